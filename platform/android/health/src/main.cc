// vek_health_service: the simulated watch's health HAL. Registers IHealth
// under "android.hardware.health.IHealth/default"; its charger is the
// property "vendor.sim.charger" ("ac", "usb", "wireless", "dock", anything
// else none), set by tests. Every registered callback gets a report at
// registration and after every change of the property.
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aidl/android/hardware/health/IHealth.h"
#include "android-base/properties.h"

namespace {

using aidl::android::hardware::health::BatteryStatus;
using aidl::android::hardware::health::BnHealth;
using aidl::android::hardware::health::HealthInfo;
using aidl::android::hardware::health::IHealth;
using aidl::android::hardware::health::IHealthInfoCallback;

constexpr char kChargerProperty[] = "vendor.sim.charger";

// Compares the whole value, case included: "usb" sets only chargerUsbOnline and CHARGING, while
// "USB" or an unset property leaves all four flags false with DISCHARGING.
HealthInfo CurrentInfo() {
  const std::string charger = android::base::GetProperty(kChargerProperty, "");
  HealthInfo info;
  info.chargerAcOnline = charger == "ac";
  info.chargerUsbOnline = charger == "usb";
  info.chargerWirelessOnline = charger == "wireless";
  info.chargerDockOnline = charger == "dock";
  info.batteryStatus =
      charger == "ac" || charger == "usb" || charger == "wireless" || charger == "dock"
          ? BatteryStatus::CHARGING
          : BatteryStatus::DISCHARGING;
  return info;
}

// The callback list is shared by the binder thread that registers and the main thread that
// reports, so mutex_ guards each access to it.
class SimHealth final : public BnHealth {
 public:
  ndk::ScopedAStatus registerCallback(
      const std::shared_ptr<IHealthInfoCallback>& callback) override {
    if (callback == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    {
      std::lock_guard lock(mutex_);
      // Added before the first report is sent. The other way round, a change falling between the
      // two steps would never reach this callback.
      callbacks_.push_back(callback);
    }
    // Called without the lock: a callback that registers another one from inside its handler would
    // otherwise block on mutex_.
    callback->healthInfoChanged(CurrentInfo());
    return ndk::ScopedAStatus::ok();
  }
  void ReportToAll() {
    std::vector<std::shared_ptr<IHealthInfoCallback>> callbacks;
    {
      std::lock_guard lock(mutex_);
      callbacks = callbacks_;
    }
    // Read once, so all callbacks in this round get the same report. The returned statuses are
    // ignored, and one failing callback does not keep the report from the rest.
    const HealthInfo info = CurrentInfo();
    for (const auto& callback : callbacks) callback->healthInfoChanged(info);
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<IHealthInfoCallback>> callbacks_;
};

}  // namespace

int main() {
  // One pool thread takes registrations while the main thread stays in the loop below. The limit
  // has to be set before the pool starts.
  ABinderProcess_setThreadPoolMaxThreadCount(1);
  auto service = ndk::SharedRefBase::make<SimHealth>();
  const std::string instance = std::string(IHealth::descriptor) + "/default";
  if (AServiceManager_addService(service->asBinder().get(), instance.c_str()) != EX_NONE) {
    std::fprintf(stderr, "vek_health_service: could not register the service\n");
    return 1;
  }
  ABinderProcess_startThreadPool();
  std::string charger = android::base::GetProperty(kChargerProperty, "");
  uint32_t serial = android::base::GetPropertySerial();
  while (true) {
    serial = android::base::WaitForPropertySerialChange(serial);
    const std::string now = android::base::GetProperty(kChargerProperty, "");
    // The serial moves when any property changes, so most wake-ups may concern others; comparing
    // the value filters them out. A change between two unknown values still sends a report, though
    // its contents are the same.
    if (now == charger) continue;
    charger = now;
    service->ReportToAll();
  }
}
