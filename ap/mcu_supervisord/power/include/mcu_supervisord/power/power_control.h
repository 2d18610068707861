#pragma once

// The MCU's power behaviour kept in step with the application processor:
// whether it may enter deep sleep (wake-lock RPC, or the link driver's node
// when the RPC fails), set at start-up and after every MCU restart, and the
// charger state from the health HAL, written into the MCU's registry.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "aidl/android/hardware/health/IHealth.h"
#include "mcu_supervisord/mcu_log/mcu_uart.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "mcu_supervisord/rpc_pool/unary_call.h"
#include "mcu_supervisord/sync/system_property_sync.h"

namespace mcu_supervisord {

inline constexpr char kDeepSleepProperty[] = "persist.vendor.mcu_deep_sleep_enabled";
inline constexpr char kPellakWakeLockNode[] = "/sys/devices/virtual/pellak/pellak_comms/wake_lock";

class DeepSleepController final : public McuUartHandler {
 public:
  // One WakeLockSet call over a new "WakeLockRpc" connection; null when no
  // connection opened.
  using WakeLockCaller = std::function<std::optional<UnaryAnswer>(pw::ConstByteSpan request)>;
  static WakeLockCaller PoolWakeLockCaller(DataLinkPool& pool);

  explicit DeepSleepController(WakeLockCaller call, std::function<void(int)> exit = nullptr);
  ~DeepSleepController() override;

  void configureDeepSleepInBackground();
  bool setDeepSleepRpc(bool enable);
  bool setDeepSleepPellak(bool enable);
  void handle(const std::string& line, const Json::Value& json) override;

  // Waits for the background configuration's thread (tests).
  void JoinForTest();

 private:
  bool SetOnce(bool enable);

  WakeLockCaller call_;
  std::function<void(int)> exit_;
  std::atomic<bool> configuring_{false};
  std::optional<std::thread> thread_;
};

class ChargerMonitor final : public McuUartHandler {
 public:
  using HealthGetter = std::function<std::shared_ptr<::aidl::android::hardware::health::IHealth>()>;
  struct Hooks {
    HealthGetter get_health;        // the declared HAL, or null
    RegSetFunction reg_set;         // the registry write
    std::function<void(int)> exit;  // ends the process
  };

  explicit ChargerMonitor(Hooks hooks = {});
  ~ChargerMonitor() override;

  void Start();
  bool Setup();
  void SendChargerStatus();
  void handle(const std::string& line, const Json::Value& json) override;
  void serviceDied();
  // A health report (the HAL's callback).
  void OnHealthInfo(const ::aidl::android::hardware::health::HealthInfo& info);

 private:
  class HealthInfoCallback;
  void Post();
  void MonitorThread();

  Hooks hooks_;
  std::atomic<bool> online_{false};
  std::atomic<bool> stop_{false};
  std::counting_semaphore<> posts_{0};
  std::optional<std::thread> thread_;
  std::shared_ptr<::aidl::android::hardware::health::IHealth> health_;
  std::shared_ptr<HealthInfoCallback> callback_;
  ndk::ScopedAIBinder_DeathRecipient death_;
};

}  // namespace mcu_supervisord
