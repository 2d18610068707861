#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/location_controller_adapter.h"

#include <algorithm>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::hardware::adsp {

LocationControllerAdapter::LocationControllerAdapter(LocationController& controller,
                                                     GnssEventAllocator& allocator)
    : controller_(controller), allocator_(allocator) {
  controller_.RegisterHandler(this);
}

bool LocationControllerAdapter::LocationHandlersSet() const {
  return location_status_ != nullptr && location_data_ != nullptr;
}

bool LocationControllerAdapter::MeasurementHandlersSet() const {
  return measurement_status_ != nullptr && measurement_data_ != nullptr;
}

void LocationControllerAdapter::DoSetLocationHandlers(StatusCallback&& status,
                                                      LocationCallback&& data) {
  std::lock_guard lock(mutex_);
  location_status_ = std::move(status);
  location_data_ = std::move(data);
}

void LocationControllerAdapter::DoSetMeasurementHandlers(StatusCallback&& status,
                                                         MeasurementCallback&& data) {
  std::lock_guard lock(mutex_);
  measurement_status_ = std::move(status);
  measurement_data_ = std::move(data);
}

pw::Status LocationControllerAdapter::ConfigureController() {
  if (!location_.interval.has_value() && !measurement_.interval.has_value()) {
    const pw::Status status = controller_.SendStopLocation();
    if (!status.ok()) PW_LOG_WARN("Failed to unsubscribe from data: %s", status.str());
    return status;
  }
  uint64_t mask = 0;
  chrono::SteadyClock::duration interval = chrono::SteadyClock::duration::max();
  if (location_.interval.has_value()) {
    mask |= kLocationEventMaskBit;
    interval = std::min(interval, *location_.interval);
  }
  if (measurement_.interval.has_value()) {
    mask |= kMeasurementEventMaskBit;
    interval = std::min(interval, *measurement_.interval);
  }
  pw::Status status = controller_.SendRegisterEvents(mask);
  if (!status.ok()) {
    PW_LOG_WARN("Failed to register: %s", status.str());
    return status;
  }
  const uint64_t ticks = interval.count() < 0 ? 0 : static_cast<uint64_t>(interval.count());
  // ticks x 125 / 4096 without overflowing 64 bits.
  const uint64_t ms = ticks / 4096 * 125 + ticks % 4096 * 125 / 4096;
  const uint32_t interval_ms = static_cast<uint32_t>(std::clamp<uint64_t>(ms, 1, 0xFFFFFFFFu));
  status = controller_.SendStartLocation(interval_ms);
  if (!status.ok()) PW_LOG_WARN("Failed to subscribe: %s", status.str());
  return status;
}

void LocationControllerAdapter::Update(Subscription& subscription, bool& pending,
                                       StatusCallback& status, bool enable,
                                       chrono::SteadyClock::duration interval) {
  bool was_on;
  {
    std::lock_guard lock(mutex_);
    was_on = subscription.active || pending;
    if (enable) {
      subscription.interval = interval;
    } else {
      subscription.interval.reset();
    }
  }
  const pw::Status result = ConfigureController();
  std::lock_guard lock(mutex_);
  if (enable) {
    if (!result.ok()) {
      subscription.interval.reset();
      subscription.active = false;
      pending = false;
      status(false);
      return;
    }
    subscription.active = true;
    pending = true;
  } else {
    subscription.active = false;
    pending = false;
    if (was_on) status(false);
  }
}

void LocationControllerAdapter::DoUpdateLocationSubscription(
    bool enable, chrono::SteadyClock::duration interval) {
  std::lock_guard request(request_mutex_);
  {
    std::lock_guard lock(mutex_);
    PW_CHECK(LocationHandlersSet());
    if (enable) {
      PW_CHECK(!location_data_pending_,
               "Attempted to subscribe to location data with pending subscription.");
    }
  }
  Update(location_, location_data_pending_, location_status_, enable, interval);
}

void LocationControllerAdapter::DoUpdateMeasurementSubscription(
    bool enable, chrono::SteadyClock::duration interval) {
  std::lock_guard request(request_mutex_);
  {
    std::lock_guard lock(mutex_);
    PW_CHECK(MeasurementHandlersSet());
    if (enable) {
      PW_CHECK(!measurement_data_pending_,
               "Attempted to subscribe to measurement data with pending subscription.");
    }
  }
  Update(measurement_, measurement_data_pending_, measurement_status_, enable, interval);
}

void LocationControllerAdapter::HandleLocationEvent(chreGnssLocationEvent* event) {
  std::lock_guard lock(mutex_);
  if (!location_.active || location_data_ == nullptr) {
    allocator_.Free(event);
    return;
  }
  if (location_data_pending_) {
    location_data_pending_ = false;
    location_status_(true);
  }
  location_data_(event);
}

void LocationControllerAdapter::HandleMeasurementEvent(gnss::ChreGnssDataEventWrapper event) {
  std::lock_guard lock(mutex_);
  if (!measurement_.active || measurement_data_ == nullptr) {
    allocator_.Free(event);
    return;
  }
  if (measurement_data_pending_) {
    measurement_data_pending_ = false;
    measurement_status_(true);
  }
  measurement_data_(event);
}

}  // namespace vek::hardware::adsp
