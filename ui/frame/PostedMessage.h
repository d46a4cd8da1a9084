// A message a service posted for the window (platform/MessagePost.h), carried
// to the window's thread as a queued Qt event.
#pragma once

#include <QEvent>
#include <cstdint>

namespace zvui {

class CPostedMessage : public QEvent {
 public:
  static QEvent::Type EventType() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }
  CPostedMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam)
      : QEvent(EventType()), msg_(msg), wparam_(wparam), lparam_(lparam) {}
  ~CPostedMessage() override;

  uint32_t Msg() const { return msg_; }
  uintptr_t WParam() const { return wparam_; }
  intptr_t LParam() const { return lparam_; }
  // The receiver took what the message owns (a list notification).
  void MarkTaken() { taken_ = true; }

 private:
  uint32_t msg_;
  uintptr_t wparam_;
  intptr_t lparam_;
  bool taken_ = false;
};

}  // namespace zvui
