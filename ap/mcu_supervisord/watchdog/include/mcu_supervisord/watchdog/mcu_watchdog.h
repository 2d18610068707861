#pragma once

// Checks about every 10 s that the MCU's sensor framework answers an echo
// of its test server. When the MCU stays silent for the configured time the
// watchdog collects the MCU's status and trace buffer (for at most 10 s),
// reports the event to the crash reporter and ends the daemon, so that a
// new daemon boots the MCU again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mcu_supervisord/io_loop/timer_fd.h"
#include "vud/sensorlink.h"

namespace mcu_supervisord {

inline constexpr char kWatchdogEnabledProperty[] = "persist.vendor.mcu_watchdog_enabled";
inline constexpr char kWatchdogTimeoutProperty[] = "persist.vendor.mcu_watchdog_timeout_val";
inline constexpr int64_t kDefaultWatchdogTimeoutSeconds = 75;
inline constexpr char kTraceBufferFile[] = "/data/vendor/log/mcu/debug_log.tag3";

class McuWatchdog {
 public:
  struct Hooks {
    // The crash reporter's HandleApWatchdogCrash.
    std::function<void(int64_t seconds, bool connected, int32_t error)> report_crash;
    std::function<bool(const std::string&)> console;  // SendSablenRpc
    std::function<void(int)> exit;
  };

  explicit McuWatchdog(Hooks hooks);
  ~McuWatchdog();

  void Run();
  void Init();
  void CheckMcu();
  int32_t CheckVudTestServer();
  int32_t InitVudTestServer();
  static void CreateEchoRequest(vud::VudEchoRequest* request);

  uint32_t attempt_count() const { return attempt_count_; }
  bool connected() const { return connected_; }
  void OnConnectionEvent(const vud::VudConnectionEvent& event);

 private:
  void Wait(int seconds);

  Hooks hooks_;
  uint32_t attempt_count_ = 0;
  std::atomic<bool> connected_{false};
  TimerFd period_timer_;
  uint32_t test_server_ = 0;
  std::shared_ptr<vud::VudTransportClient> client_;
  int listener_id_ = -1;
};

void handleVudConnectionEvent(McuWatchdog* watchdog, const vud::VudConnectionEvent& event);

}  // namespace mcu_supervisord
