#pragma once

// Deadlines for the legacy generation's work. Starting a watch takes the
// tag's wakelock vote; stopping it withdraws the vote. While a watch runs,
// a pet every 500 ms counts the deadlines down (TX and RX 5 s, HciQueued
// 15 s, UserialVoted 500 ms); a watch that runs out barks: it is recorded
// and, for TX, RX and HciQueued, a coredump is asked of the debug central
// (reasons 1, 2 and 3). At most one watch barks per pet; a barked watch's
// vote stays with the wakelock.
//
// Every operation takes the watchdog's recursive mutex, then (when it needs
// it) the wakelock's. The pet runs on the timer's thread; `Bark` calls the
// debug central with the mutex held.

#include <map>
#include <memory>
#include <mutex>

#include "bluetooth_hal/legacy/common/alarm_timer.h"
#include "bluetooth_hal/legacy/common/wakelock.h"

namespace android::hardware::bluetooth {

class Watchdog {
 public:
  using WakelockTag = Wakelock::WakelockTag;
  static constexpr std::chrono::milliseconds kPetPeriod{500};

  static Watchdog& Get();
  explicit Watchdog(Wakelock& wakelock) : wakelock_(wakelock) {}
  ~Watchdog();

  // Only the four tags of the deadline table are accepted.
  void StartWatchdog(WakelockTag tag);
  void StopWatchdog(WakelockTag tag);
  void Clear();
  // The remaining pets of a running watch, 0 when it does not run.
  int Countdown(WakelockTag tag);

 private:
  void StartWatchdogTimer();
  void DisarmTimer();
  void WatchdogTimerCallback();
  void Pet();
  void Bark(WakelockTag tag);

  Wakelock& wakelock_;
  std::recursive_mutex mutex_;
  std::map<WakelockTag, int> countdowns_;
  std::unique_ptr<AlarmTimer> pet_timer_;
};

}  // namespace android::hardware::bluetooth
