#pragma once

// The HAL's one system wakelock, held by per-source votes: taken at the
// first vote, released a short delay after the last one ends. A watchdog
// times every vote: too long a vote is warned about (bark) and then, for
// every source but the transport's, ends the process (bite).

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/util/power/wake_source.h"
#include "bluetooth_hal/util/power/wakelock_logger.h"
#include "bluetooth_hal/util/timer_manager.h"

namespace bluetooth_hal::util::power {

class Wakelock {
 public:
  virtual ~Wakelock() = default;

  static Wakelock& GetWakelock();

  virtual void Acquire(WakeSource source, hci::HciPacketType type) = 0;
  virtual void Acquire(WakeSource source) = 0;
  virtual void Release(WakeSource source) = 0;
  // Whether any source votes (not whether the system wakelock is still held
  // during the release delay).
  virtual bool IsAcquired() = 0;
  virtual bool IsWakeSourceAcquired(WakeSource source) = 0;
  virtual void SetWakelockTimeout(int timeout_ms) = 0;
};

class WakelockImpl : public Wakelock {
 public:
  static constexpr int kDefaultReleaseDelayMs = 100;

  ~WakelockImpl() override;

  void Acquire(WakeSource source, hci::HciPacketType type) override;
  void Acquire(WakeSource source) override { Acquire(source, hci::HciPacketType::kUnknown); }
  void Release(WakeSource source) override;
  bool IsAcquired() override;
  bool IsWakeSourceAcquired(WakeSource source) override;
  void SetWakelockTimeout(int timeout_ms) override;

  // Whether the system wakelock is held (also during the release delay).
  bool IsSystemWakelockHeld();

 private:
  void ReleaseSystemWakelock();
  std::string VoteList() const;

  std::recursive_mutex mutex_;
  std::set<WakeSource> votes_;
  bool system_wakelock_held_ = false;
  Timer release_timer_;
  int release_delay_ms_ = kDefaultReleaseDelayMs;
  WakelockLogger logger_;
};

class WakelockWatchdog {
 public:
  virtual ~WakelockWatchdog() = default;

  static WakelockWatchdog& GetWatchdog();

  virtual void Start(WakeSource source) = 0;
  virtual void Stop(WakeSource source) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

class WakelockWatchdogImpl : public WakelockWatchdog {
 public:
  static constexpr uint32_t kTickMs = 1000;

  ~WakelockWatchdogImpl() override;

  void Start(WakeSource source) override;
  void Stop(WakeSource source) override;
  void Pause() override;
  void Resume() override;

 private:
  void Tick();
  void Bark(WakeSource source, int remaining_ms);
  void Bite(WakeSource source);

  std::recursive_mutex mutex_;
  std::map<WakeSource, int> remaining_ms_;
  bool paused_ = false;
  Timer tick_timer_;
};

// The process-ending ends of the watchdog's bites, one per fatal source.
class WatchdogBiteHandler {
 public:
  [[noreturn]] static void TxTimeout();
  [[noreturn]] static void RxTimeout();
  [[noreturn]] static void HciTimeout();
  [[noreturn]] static void RouterTaskTimeout();
  [[noreturn]] static void InitializeTimeout();
  [[noreturn]] static void CloseTimeout();
};

}  // namespace bluetooth_hal::util::power
