#pragma once

// A one-shot timer of the legacy generation: a POSIX timer on the boot-time
// alarm clock (it runs while the system sleeps and wakes it), or on the
// boot-time clock where the alarm clock is refused (no CAP_WAKE_ALARM), that
// runs its callback on a thread of its own. While a test runs on the virtual
// clock (pw_chrono_stl) the timer is an alarm of that clock instead, and the
// callback runs on the thread that moves virtual time.
//
// Arm and Disarm may be called from the callback. The destructor waits for a
// callback that is running on the timer's thread; no callback starts after it.

#include <chrono>
#include <functional>
#include <memory>

namespace android::hardware::bluetooth {

class AlarmTimer {
 public:
  explicit AlarmTimer(std::function<void()> callback);
  ~AlarmTimer();
  AlarmTimer(const AlarmTimer&) = delete;
  AlarmTimer& operator=(const AlarmTimer&) = delete;

  // Whether the timer exists (creation may fail).
  bool created() const;
  // Arms once, relative, for `delay` (a zero delay disarms); false on failure.
  bool ArmOnce(std::chrono::milliseconds delay);
  bool Disarm();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace android::hardware::bluetooth
