#pragma once

// This board's GNSS platform: an adapter over the location service's
// location and measurement providers. Session requests become provider
// subscriptions (intervals in 1/32,768 s ticks); provider data becomes the
// GNSS sessions' reports. The platform holds each delivered event until the
// runtime releases it, and then hands it back to its provider.
//
// Threads: the handlers run on the providers' threads and only append to a
// deque and hand the event on; releases run on the event loop. Each deque
// holds five events: a sixth that arrives while five are held is handed
// back to its provider at once, undelivered, and counted.

#include <cstddef>
#include <cstdint>

#include "chre/target_platform/gnss_providers.h"
#include "pw_containers/inline_deque.h"
#include "pw_sync/mutex.h"

namespace vek::chre {

class PlatformGnssBaseFromProviders {
 public:
  static constexpr size_t kMaxHeldEvents = 5;

  struct Counters {
    uint32_t location_overflows = 0;
    uint32_t measurement_overflows = 0;
  };

  PlatformGnssBaseFromProviders(gnss::LocationProvider& location,
                                gnss::MeasurementProvider& measurement);
  ~PlatformGnssBaseFromProviders();
  PlatformGnssBaseFromProviders(const PlatformGnssBaseFromProviders&) = delete;
  PlatformGnssBaseFromProviders& operator=(const PlatformGnssBaseFromProviders&) = delete;

  // Milliseconds to provider ticks: floor(ms x 4096 / 125).
  static gnss::Ticks ToTicks(uint64_t milliseconds);

  size_t held_location_events() const { return location_events_.size(); }
  size_t held_measurement_events() const { return measurement_events_.size(); }
  Counters counters() const { return counters_; }

 protected:
  void InitLocationProvider();
  void InitMeasurementProvider();
  void HandleLocationEvent(chreGnssLocationEvent* event);
  void HandleMeasurementEvent(gnss::ChreGnssDataEventWrapper event);
  void HandleLocationStatusChange(gnss::Subscription subscription);
  void HandleMeasurementStatusChange(gnss::Subscription subscription);

  pw::InlineDeque<chreGnssLocationEvent*, kMaxHeldEvents> location_events_;
  pw::InlineDeque<gnss::ChreGnssDataEventWrapper, kMaxHeldEvents> measurement_events_;
  // Guards the deques: appends on the providers' threads, removals on the loop.
  pw::sync::Mutex mutex_;
  gnss::LocationProvider& location_provider_;
  gnss::MeasurementProvider& measurement_provider_;
  Counters counters_;
};

}  // namespace vek::chre

namespace chre {
using PlatformGnssBase = ::vek::chre::PlatformGnssBaseFromProviders;
}  // namespace chre
