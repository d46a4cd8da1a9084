// The count behind the power-off countdown dialog (CShutdownComputer): it
// starts at 30 and is ticked once a second; the OK button shows "Ok (%d)" with
// the count after every tick, and the tick after the count reached 0 ends the
// dialog as if OK had been pressed. The first caption shown carries 29, and
// the dialog ends itself about 31 seconds after it opened.
#pragma once

#include <cstdio>
#include <string>

class CShutdownCountdown {
 public:
  static constexpr int kStart = 30;
  static constexpr int kTickMs = 1000;

  // One tick: true when the countdown has run out (end as OK).
  bool Tick() {
    if (counter_ > 0) {
      --counter_;
      return false;
    }
    return true;
  }
  int Counter() const { return counter_; }
  std::string OkCaption() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Ok (%d)", counter_);
    return buf;
  }

 private:
  int counter_ = kStart;
};
