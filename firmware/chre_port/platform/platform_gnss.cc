#include "chre/platform/platform_gnss.h"

#include <mutex>

#include "chre/core/gnss_manager.h"
#include "chre/platform/log.h"
#include "pw_assert/check.h"

namespace vek::chre {
namespace {

::chre::GnssManager& manager() { return *::chre::GnssManagerSingleton::get(); }

}  // namespace

PlatformGnssBaseFromProviders::PlatformGnssBaseFromProviders(gnss::LocationProvider& location,
                                                             gnss::MeasurementProvider& measurement)
    : location_provider_(location), measurement_provider_(measurement) {}

PlatformGnssBaseFromProviders::~PlatformGnssBaseFromProviders() {
  location_provider_.SetHandlers(nullptr, nullptr);
  measurement_provider_.SetHandlers(nullptr, nullptr);
  std::lock_guard lock(mutex_);
  for (chreGnssLocationEvent* event : location_events_) location_provider_.Release(event);
  for (const gnss::ChreGnssDataEventWrapper& event : measurement_events_) {
    measurement_provider_.Release(event);
  }
  location_events_.clear();
  measurement_events_.clear();
}

gnss::Ticks PlatformGnssBaseFromProviders::ToTicks(uint64_t milliseconds) {
  // Saturates where ms x 4096 leaves 64 bits (about 71,000 years).
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX) / 4096;
  const int64_t ms = static_cast<int64_t>(milliseconds > kLimit ? kLimit : milliseconds);
  return gnss::Ticks(ms * 4096 / 125);
}

void PlatformGnssBaseFromProviders::InitLocationProvider() {
  location_provider_.SetHandlers(
      [this](gnss::Subscription subscription) { HandleLocationStatusChange(subscription); },
      [this](chreGnssLocationEvent* event) { HandleLocationEvent(event); });
  location_provider_.DoUpdateSubscription(gnss::Subscription::kOff, gnss::Ticks(0));
}

void PlatformGnssBaseFromProviders::InitMeasurementProvider() {
  measurement_provider_.SetHandlers(
      [this](gnss::Subscription subscription) { HandleMeasurementStatusChange(subscription); },
      [this](gnss::ChreGnssDataEventWrapper event) { HandleMeasurementEvent(event); });
  measurement_provider_.DoUpdateSubscription(gnss::Subscription::kOff, gnss::Ticks(0));
}

void PlatformGnssBaseFromProviders::HandleLocationEvent(chreGnssLocationEvent* event) {
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    if (location_events_.full()) {
      ++counters_.location_overflows;
      LOGW("GNSS location event dropped: %u held", static_cast<unsigned>(kMaxHeldEvents));
    } else {
      location_events_.push_back(event);
      held = true;
    }
  }
  if (!held) {
    location_provider_.Release(event);
    return;
  }
  manager().getLocationSession().handleReportEvent(event);
}

void PlatformGnssBaseFromProviders::HandleMeasurementEvent(gnss::ChreGnssDataEventWrapper event) {
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    if (measurement_events_.full()) {
      ++counters_.measurement_overflows;
      LOGW("GNSS measurement event dropped: %u held", static_cast<unsigned>(kMaxHeldEvents));
    } else {
      measurement_events_.push_back(event);
      held = true;
    }
  }
  if (!held) {
    measurement_provider_.Release(event);
    return;
  }
  manager().getMeasurementSession().handleReportEvent(event.event);
}

void PlatformGnssBaseFromProviders::HandleLocationStatusChange(gnss::Subscription subscription) {
  manager().getLocationSession().handleStatusChange(subscription == gnss::Subscription::kOn,
                                                    CHRE_ERROR_NONE);
}

void PlatformGnssBaseFromProviders::HandleMeasurementStatusChange(gnss::Subscription subscription) {
  manager().getMeasurementSession().handleStatusChange(subscription == gnss::Subscription::kOn,
                                                       CHRE_ERROR_NONE);
}

}  // namespace vek::chre

namespace chre {

void PlatformGnss::init() {
  InitLocationProvider();
  InitMeasurementProvider();
}

bool PlatformGnss::controlLocationSession(bool enable, Milliseconds minInterval,
                                          Milliseconds /*minTimeToNextFix*/) {
  if (enable) {
    location_provider_.DoUpdateSubscription(vek::gnss::Subscription::kOn,
                                            ToTicks(minInterval.getMilliseconds()));
  } else {
    location_provider_.DoUpdateSubscription(vek::gnss::Subscription::kOff, vek::gnss::Ticks(0));
  }
  return true;
}

bool PlatformGnss::controlMeasurementSession(bool enable, Milliseconds minInterval) {
  if (enable) {
    measurement_provider_.DoUpdateSubscription(vek::gnss::Subscription::kOn,
                                               ToTicks(minInterval.getMilliseconds()));
  } else {
    measurement_provider_.DoUpdateSubscription(vek::gnss::Subscription::kOff, vek::gnss::Ticks(0));
  }
  return true;
}

void PlatformGnss::releaseLocationEvent(chreGnssLocationEvent* event) {
  chreGnssLocationEvent* released = nullptr;
  {
    std::lock_guard lock(mutex_);
    PW_CHECK(!location_events_.empty() && location_events_.front() == event,
             "location_events_.front().get() == event");
    released = location_events_.front();
    location_events_.pop_front();
  }
  location_provider_.Release(released);
}

void PlatformGnss::releaseMeasurementDataEvent(chreGnssDataEvent* event) {
  vek::gnss::ChreGnssDataEventWrapper released;
  {
    std::lock_guard lock(mutex_);
    PW_CHECK(!measurement_events_.empty() && measurement_events_.front().event == event,
             "measurement_events_.front().event() == event");
    released = measurement_events_.front();
    measurement_events_.pop_front();
  }
  measurement_provider_.Release(released);
}

}  // namespace chre
