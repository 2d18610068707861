#pragma once

// Offers the DSP's location channel to the context hub as its GNSS location
// and measurement provider: subscriptions with intervals become an event
// mask and start/stop requests. The context hub side reaches it through
// GnssProvider (its GNSS platform calls the Do* operations); the channel
// delivers events through LocationController::Handler.
//
// Subscription changes are serialised by the request mutex, held while the
// DSP answers their requests. The subscriptions and the callbacks are under
// the adapter's mutex, which is never held across a request: the channel
// delivers events on the DSP link's thread, and an event that arrives while
// a request waits must go through, or the answer queued behind it would miss
// the request's deadline. The first event after a subscription confirms it
// (status callback with true) before the data callback gets the event.
// Events arriving without an active subscription go straight back to the
// allocator.

#include <chrono>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_sync/mutex.h"
#include "vek/chrono/steady_clock.h"
#include "vek/hardware/adsp/location_channel.h"

namespace vek::hardware::adsp {

// The context hub's view of a GNSS source (its GNSS platform drives it).
class GnssProvider {
 public:
  using StatusCallback = pw::Function<void(bool enabled)>;
  using LocationCallback = pw::Function<void(chreGnssLocationEvent* event)>;
  using MeasurementCallback = pw::Function<void(gnss::ChreGnssDataEventWrapper event)>;

  virtual ~GnssProvider() = default;
  virtual void DoSetLocationHandlers(StatusCallback&& status, LocationCallback&& data) = 0;
  virtual void DoUpdateLocationSubscription(bool enable,
                                            chrono::SteadyClock::duration interval) = 0;
  virtual void DoSetMeasurementHandlers(StatusCallback&& status, MeasurementCallback&& data) = 0;
  virtual void DoUpdateMeasurementSubscription(bool enable,
                                               chrono::SteadyClock::duration interval) = 0;
};

class LocationControllerAdapter final : public GnssProvider, public LocationController::Handler {
 public:
  LocationControllerAdapter(LocationController& controller, GnssEventAllocator& allocator);

  void DoSetLocationHandlers(StatusCallback&& status, LocationCallback&& data) override;
  void DoUpdateLocationSubscription(bool enable, chrono::SteadyClock::duration interval) override;
  void HandleLocationEvent(chreGnssLocationEvent* event) override;
  void HandleMeasurementEvent(gnss::ChreGnssDataEventWrapper event) override;
  void DoSetMeasurementHandlers(StatusCallback&& status, MeasurementCallback&& data) override;
  void DoUpdateMeasurementSubscription(bool enable,
                                       chrono::SteadyClock::duration interval) override;

 private:
  struct Subscription {
    // Written under both mutexes; the requests read it under the request
    // mutex alone.
    std::optional<chrono::SteadyClock::duration> interval;
    bool active = false;
  };

  bool LocationHandlersSet() const;
  bool MeasurementHandlersSet() const;
  pw::Status ConfigureController();
  void Update(Subscription& subscription, bool& pending, StatusCallback& status, bool enable,
              chrono::SteadyClock::duration interval);

  LocationController& controller_;
  GnssEventAllocator& allocator_;
  pw::sync::Mutex request_mutex_;
  pw::sync::Mutex mutex_;
  StatusCallback location_status_;
  LocationCallback location_data_;
  StatusCallback measurement_status_;
  MeasurementCallback measurement_data_;
  Subscription location_;
  Subscription measurement_;
  // Subscribed, not yet confirmed by data.
  bool location_data_pending_ = false;
  bool measurement_data_pending_ = false;
};

}  // namespace vek::hardware::adsp
