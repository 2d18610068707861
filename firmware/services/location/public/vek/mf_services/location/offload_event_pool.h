#pragma once

// A fixed pool of GNSS events made from what the phone sends: location
// events, and measurement events with one measurement (the C/N0 value).
// Allocation returns null (or an empty wrapper) when the pool is spent; a
// receiver gives events back through its provider's Release. Any thread.

#include <array>
#include <cstddef>
#include <mutex>

#include "chre/target_platform/gnss_providers.h"
#include "pw_sync/mutex.h"

namespace vek::mf_services::location {

template <size_t kEvents>
class OffloadEventPool {
 public:
  chreGnssLocationEvent* AllocateLocationEvent() {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kEvents; ++i) {
      if (!location_used_[i]) {
        location_used_[i] = true;
        locations_[i] = {};
        return &locations_[i];
      }
    }
    return nullptr;
  }

  gnss::ChreGnssDataEventWrapper AllocateDataEvent() {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kEvents; ++i) {
      if (!data_used_[i]) {
        data_used_[i] = true;
        data_[i] = {};
        measurements_[i] = {};
        data_[i].measurements = &measurements_[i];
        return {&data_[i], &measurements_[i]};
      }
    }
    return {};
  }

  void Free(chreGnssLocationEvent* event) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kEvents; ++i) {
      if (&locations_[i] == event) location_used_[i] = false;
    }
  }

  void Free(gnss::ChreGnssDataEventWrapper event) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kEvents; ++i) {
      if (&data_[i] == event.event) data_used_[i] = false;
    }
  }

  size_t locations_in_use() {
    std::lock_guard lock(mutex_);
    size_t used = 0;
    for (bool in_use : location_used_) used += in_use ? 1 : 0;
    return used;
  }

 private:
  pw::sync::Mutex mutex_;
  std::array<chreGnssLocationEvent, kEvents> locations_{};
  std::array<chreGnssDataEvent, kEvents> data_{};
  std::array<chreGnssMeasurement, kEvents> measurements_{};
  std::array<bool, kEvents> location_used_{};
  std::array<bool, kEvents> data_used_{};
};

}  // namespace vek::mf_services::location
