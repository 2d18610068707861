#pragma once

// Time for the application processor's programs: which clock they read and
// how they wait on it.
//
// By default the programs run on the host's steady clock. A test switches
// the process to hostsim's virtual clock (UseVirtualClock) and then moves
// time itself with hostsim::VirtualClock::Get().AdvanceBy(...): every timed
// wait made through this header (ConditionVariable, SleepFor/SleepUntil,
// the semaphores of pw_sync on this back end) and every VirtualAlarm then
// ends when virtual time reaches its deadline, not before, and never by
// waiting in real time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "pw_chrono/system_clock.h"

namespace pw::chrono::stl {

// Selects the clock of the whole process (false: the host's steady clock).
void UseVirtualClock(bool use_virtual_clock);
bool UsesVirtualClock();

// Switches to virtual time for a scope (a test) and back.
class ScopedVirtualClock {
 public:
  ScopedVirtualClock() { UseVirtualClock(true); }
  ~ScopedVirtualClock() { UseVirtualClock(false); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
};

namespace internal {
// One wait on `cv` with `lock` held, ending at a notification (or a spurious
// wake-up) or when the clock reaches `deadline`. Returns false when the
// deadline had passed.
bool WaitOnce(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
              SystemClock::time_point deadline);
}  // namespace internal

// A condition variable whose timed waits run on the clock above.
class ConditionVariable {
 public:
  void notify_one() { cv_.notify_one(); }
  void notify_all() { cv_.notify_all(); }

  void wait(std::unique_lock<std::mutex>& lock) { cv_.wait(lock); }
  template <typename Predicate>
  void wait(std::unique_lock<std::mutex>& lock, Predicate predicate) {
    cv_.wait(lock, std::move(predicate));
  }

  // Waits until `predicate` holds or the clock reaches `deadline`; returns
  // the predicate's last value.
  template <typename Predicate>
  bool wait_until(std::unique_lock<std::mutex>& lock, SystemClock::time_point deadline,
                  Predicate predicate) {
    while (!predicate()) {
      if (!internal::WaitOnce(cv_, lock, deadline)) return predicate();
    }
    return true;
  }
  template <typename Predicate>
  bool wait_for(std::unique_lock<std::mutex>& lock, SystemClock::duration timeout,
                Predicate predicate) {
    return wait_until(lock, SystemClock::now() + timeout, std::move(predicate));
  }

 private:
  std::condition_variable_any cv_;
};

void SleepUntil(SystemClock::time_point deadline);
void SleepFor(SystemClock::duration duration);

// A callback at a deadline of the virtual clock, for stand-ins of kernel
// timers (only while virtual time is in use). The callback runs on the
// thread that moves virtual time; it may arm or cancel alarms. Cancel and
// the destructor wait for a callback that is running on another thread.
class VirtualAlarm {
 public:
  explicit VirtualAlarm(std::function<void()> callback);
  ~VirtualAlarm();
  VirtualAlarm(const VirtualAlarm&) = delete;
  VirtualAlarm& operator=(const VirtualAlarm&) = delete;

  void ArmAt(SystemClock::time_point deadline);
  void Cancel();
  bool armed() const;

 private:
  friend struct AlarmAccess;
  std::function<void()> callback_;
  bool armed_ = false;
};

// For tests: the number of threads now blocked in a timed wait on the
// virtual clock, and a real-time wait (at most `limit`) until at least
// `count` of them are. A test that moves time only once the threads it
// drives are waiting cannot race them.
size_t VirtualWaiterCount();
bool WaitForVirtualWaiters(size_t count,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Conversions between the virtual clock's ticks and this clock's time.
SystemClock::time_point FromVirtualTicks(uint64_t ticks);
uint64_t ToVirtualTicksRoundingUp(SystemClock::time_point time);

}  // namespace pw::chrono::stl
