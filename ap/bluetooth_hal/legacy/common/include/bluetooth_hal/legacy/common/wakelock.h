#pragma once

// The legacy generation's kernel wake lock "veder_wakelock", held on behalf
// of votes. A vote is a `WakelockTag` naming a kind of work; the lock is
// taken with the first vote and let go a delay after the last vote is
// withdrawn ("vendor.bluetooth.wakelock_timeout" in milliseconds, 100 when
// it does not parse or is 0 or below), unless a new vote comes first.
//
// Every operation takes the one recursive mutex; the release timer's expiry
// runs on its own thread and takes it too. The wakelock never calls the
// watchdog (lock order: watchdog, then wakelock).

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "bluetooth_hal/legacy/common/alarm_timer.h"

namespace android::hardware::bluetooth {

class Wakelock {
 public:
  enum class WakelockTag : uint8_t {
    kTx = 0,
    kRx = 1,
    kHciQueued = 2,
    kUserialVoted = 3,
  };
  static constexpr char kWakeLockName[] = "veder_wakelock";
  static constexpr char kTimeoutProperty[] = "vendor.bluetooth.wakelock_timeout";
  static constexpr int64_t kDefaultTimeoutMs = 100;
  // Results of AcquireImpl and ReleaseImpl.
  static constexpr int kDone = 0;
  static constexpr int kNothingToDo = 2;

  static Wakelock& Get();
  Wakelock() = default;
  ~Wakelock();

  int AcquireImpl(WakelockTag tag);
  int ReleaseImpl(WakelockTag tag);
  bool IsTagAcquiredImpl(WakelockTag tag);
  // "[TX, RX]": the held votes in order of acquisition.
  std::string ToString();
  bool IsWakelockHeld();

  static const char* TagName(WakelockTag tag);

 private:
  void StartWakelockTimer();
  void WakelockTimerTimeout();
  void ReleaseWakelock();

  bool wakelock_held_ = false;
  std::recursive_mutex mutex_;
  std::list<WakelockTag> votes_;
  std::unique_ptr<AlarmTimer> release_timer_;
  int64_t timeout_ms_ = kDefaultTimeoutMs;
};

}  // namespace android::hardware::bluetooth
