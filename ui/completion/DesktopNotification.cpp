/*
 * Sends the popup's texts to the notification service over the session bus and listens for its
 * action signal. The id from the last successful call links the two: the next call passes it on to
 * replace that bubble, and incoming signals are matched against it.
 */
#include "ui/completion/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace zvui {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

}  // namespace

CDesktopNotification::CDesktopNotification() {
  QDBusConnection::sessionBus().connect(kService, kPath, kInterface, "ActionInvoked", this,
                                        SLOT(ActionInvoked(uint, QString)));
}

CDesktopNotification::~CDesktopNotification() {
  QDBusConnection::sessionBus().disconnect(kService, kPath, kInterface, "ActionInvoked", this,
                                           SLOT(ActionInvoked(uint, QString)));
}

int CDesktopNotification::Show(const std::string& summary, const std::string& body, int timeoutMs) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // The id is 0 on the first call, which asks for a new bubble. The action list holds pairs, here
  // the key "default" and its label.
  call << QStringLiteral("ZelvoDM") << static_cast<uint>(lastId_) << QStringLiteral("zelvodm")
       << QString::fromStdString(summary) << QString::fromStdString(body)
       << QStringList{QStringLiteral("default"), QString::fromStdString(summary)} << QVariantMap()
       << static_cast<int>(timeoutMs);
  // Waits at most two seconds; on failure lastId_ keeps its old value.
  QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
  if (!reply.isValid()) return 0;
  lastId_ = reply.value();
  return 1;
}

void CDesktopNotification::ActionInvoked(uint id, const QString& action) {
  // The service signals actions on other programs' bubbles too, so the id must match.
  if (id != lastId_ || action != QLatin1String("default")) return;
  if (onActivated_) onActivated_();
}

}  // namespace zvui
