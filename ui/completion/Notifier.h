// CNotifier: the popup that slides in when a download completes (name, size,
// time and speed) and the link notification of the update check. It owns the
// notifier core (scheduling/NotifierCore.h), which observes the download list
// on the services' threads: what they report reaches this window only as a
// queued call on the window's thread.
//
// The popup slides out of the side where the desktop's panel is. Where a
// window cannot place itself (a native Wayland session) the desktop's
// notification service shows the same texts instead, and its default action
// does what a click on the popup does.
//
// Exit and power-off after the last download are asked of the main frame by
// the signals exitRequested and shutdownComputerRequested; the frame runs the
// countdown and reports back with FinishPending.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "scheduling/NotifierCore.h"
#include "scheduling/PopupSlide.h"

class QTimer;
class CDownloadListStore;
class CSettingsStore;

namespace zvui {

class CDesktopNotification;

class CNotifier : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kChildId = 167;
  static constexpr int kPopupWidth = 330;
  static constexpr int kPopupHeight = 128;
  static constexpr int kDownloadSlideMs = 200;
  static constexpr int kLinkSlideMs = 1000;
  static constexpr int kLinkShowMs = 8000;

  enum State : int { kHidden = 0, kSlidingIn = 1, kShown = 2, kSlidingOut = 3 };

  struct Hooks {
    NotifierHooks core;  // sounds, power-off, the service's idle question; post is set here
    // Opens a file or an address with the desktop (the click).
    std::function<int(const std::string& target)> open;
    // Whether the desktop notification service replaces the popup; empty:
    // decided by the platform (a native Wayland session).
    std::function<bool()> useDesktopNotifications;
  };

  CNotifier(CDownloadListStore& store, CSettingsStore& settings, Hooks hooks, QWidget* parent = nullptr);
  ~CNotifier() override;

  CNotifierCore& Core() { return *core_; }

  // What the popup shows now.
  struct Texts {
    bool link = false;
    std::string title;   // file name, or the link notification's title
    std::string folder;  // folder of the file
    std::string path;    // folder and name joined
    std::string size, elapsed, speed;
    std::string text;  // link notification text
  };
  const Texts& Shown() const { return texts_; }
  State PopupState() const { return state_; }

  // Shows a popup: slide in, stay showMs, slide out.
  void ShowPopup(const Texts& texts, int slideInMs, int showMs, int slideOutMs);

  // From any thread (the start-up version check): a link notification is kept
  // pending and shown once no other popup shows.
  void LinkNotification(const std::string& title, const std::string& text);

  // The address a click on the link notification opens (the update page the
  // server named; only a single http or https address is used).
  void SetUpdatePage(const std::string& page);

  // The click (message 2023): hides the popup; a download's file is opened when
  // NotificationOpenOnClick is set and it exists; a link opens its address.
  void Clicked();

  // The countdown or the exit ended (see NotifierCore::FinishPending).
  int FinishPending(bool confirmed) { return core_->FinishPending(confirmed); }

  // The download service's idle notice, on the window's thread (the frame
  // queues it here): a completion that found the service still busy, because
  // its job had not yet left, is acted on now.
  void OnServiceIdle() { core_->OnServiceIdle(); }

 signals:
  void shutdownComputerRequested();  // message 1041
  void exitRequested();              // message 1042

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void OnPosted(uint32_t msg);
  void HandleCompleted();
  void SlideInTick();
  void ShowTimeOver();
  void SlideOutTick();
  void ShowPendingLink();
  bool UseDesktopNotifications() const;

  std::unique_ptr<CNotifierCore> core_;
  CSettingsStore& settings_;
  Hooks hooks_;
  Texts texts_;
  State state_ = kHidden;
  PopupSlide slide_;
  int showMs_ = 0;
  int slideOutMs_ = 0;
  bool mouseOver_ = false;
  QTimer* slideIn_ = nullptr;
  QTimer* show_ = nullptr;
  QTimer* slideOut_ = nullptr;
  // The pending link notification, filled from other threads.
  std::mutex linkMutex_;
  bool linkPending_ = false;
  std::string linkTitle_, linkText_;
  std::string updatePage_;
  std::unique_ptr<CDesktopNotification> desktop_;
};

}  // namespace zvui
