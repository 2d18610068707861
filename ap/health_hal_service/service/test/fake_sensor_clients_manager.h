#pragma once

// A sensor clients manager for the service's tests: it records calls, answers
// from fields the test sets, and can hold StopTracking until released.

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "health_service/sensor_clients_manager.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

class FakeSensorClientsManager : public SensorClientsManager {
 public:
  std::vector<SensorDataType> BuildSupportedDataTypesForDevice() override { return supported; }
  std::vector<::aidl::vendor::norvale_hathwick::healthservices::MetricsMapping> GetMetricsMapping()
      override {
    return mapping;
  }
  bool DumpDebugInfo(int fd, const char**, uint32_t) override {
    dprintf(fd, "manager\n");
    return true;
  }
  std::vector<SensorDataType> GetAllTrackedDataTypes() override { return tracked; }
  bool StopTracking(const std::vector<SensorDataType>& types) override {
    std::unique_lock lock(mutex);
    stopped.push_back(types);
    in_stop = true;
    changed.notify_all();
    changed.wait(lock, [this] { return !hold_stop; });
    in_stop = false;
    return accept;
  }
  bool SetSwimmingPoolLength(float meters) override {
    pool_length = meters;
    return accept;
  }
  bool SetOemCustomConfiguration(int32_t, const std::vector<uint8_t>&) override { return accept; }

  void WaitUntilStopping() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return in_stop; });
  }
  void WaitForStops(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopped.size() >= n; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    hold_stop = false;
    changed.notify_all();
  }

  std::vector<SensorDataType> supported;
  std::vector<SensorDataType> tracked;
  std::vector<::aidl::vendor::norvale_hathwick::healthservices::MetricsMapping> mapping;
  bool accept = true;
  float pool_length = 0.0f;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<SensorDataType>> stopped;
  bool hold_stop = false;
  bool in_stop = false;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
