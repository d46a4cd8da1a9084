// The desktop's notification service (org.freedesktop.Notifications on the
// session bus), for sessions where the popup cannot place itself. Its
// default action (a click on the bubble) calls the activation function.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

namespace zvui {

class CDesktopNotification : public QObject {
  Q_OBJECT

 public:
  CDesktopNotification();
  ~CDesktopNotification() override;

  void SetOnActivated(std::function<void()> fn) { onActivated_ = std::move(fn); }
  // Shows (or replaces) the bubble for timeoutMs. 1 when the service took it.
  int Show(const std::string& summary, const std::string& body, int timeoutMs);

 private slots:
  void ActionInvoked(uint id, const QString& action);

 private:
  uint32_t lastId_ = 0;
  std::function<void()> onActivated_;
};

}  // namespace zvui
