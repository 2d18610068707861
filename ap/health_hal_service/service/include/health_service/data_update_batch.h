#pragma once

// Between the sensor clients and the listener: availability reports with
// repeats suppressed, and the batch that hands data updates over at most one
// second after the first update of a batch, or at once at 3000 updates.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServicesCallback.h>

#include "health_service/sensor_data_type.h"
#include "health_service/timer.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

struct Availability {
  enum class Status : uint8_t { kUnknown = 0, kAcquiring = 1, kAvailable = 2, kOffBody = 3 };
  SensorDataType sensor_data_type = SensorDataType::kUnsupported;
  uint64_t time_stamp_ns = 0;
  Status status = Status::kUnknown;
  bool operator==(const Availability&) const = default;
};

// Each reports the status for the given types, leaving out every type whose
// last reported status it already is. The last-status table is process-wide
// and locked.
std::vector<Availability> OnAvailabilityAcquiring(const std::vector<SensorDataType>& types,
                                                  uint64_t time_stamp_ns);
std::vector<Availability> OnAvailabilityAvailable(const std::vector<SensorDataType>& types,
                                                  uint64_t time_stamp_ns);
std::vector<Availability> OnAvailabilityUnavailableDeviceOffBody(
    const std::vector<SensorDataType>& types, uint64_t time_stamp_ns);
// Forgets the types' last status, so that their next report passes.
void OnAvailabilityUnknown(const std::vector<SensorDataType>& types);

std::vector<hs::AvailabilityUpdate> BuildAvailabilityUpdates(
    const std::vector<Availability>& availabilities);

class DataUpdateBatch {
 public:
  static constexpr size_t kMaxPending = 3000;
  static constexpr uint64_t kFlushDelayNs = 1000000000u;
  static constexpr std::chrono::seconds kLockTimeout{5};

  explicit DataUpdateBatch(TimerFactory& timers = PosixTimers());
  DataUpdateBatch(const DataUpdateBatch&) = delete;
  DataUpdateBatch& operator=(const DataUpdateBatch&) = delete;

  void SetDataListener(std::shared_ptr<hs::IHealthServicesCallback> listener);
  // Takes metric, location and statistics updates (judged by the first one);
  // PPG-foundation metrics go to the listener at once.
  void OnDataUpdate(const std::vector<hs::DataUpdate>& updates);
  // Sends what is pending and stops the timer.
  void Flush();

  size_t pending() const;

 private:
  std::shared_ptr<hs::IHealthServicesCallback> listener() const;

  mutable std::mutex listener_mutex_;
  std::shared_ptr<hs::IHealthServicesCallback> listener_;
  mutable std::recursive_timed_mutex batch_mutex_;
  std::vector<hs::DataUpdate> pending_;
  std::unique_ptr<Timer> flush_timer_;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
