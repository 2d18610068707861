#pragma once

// Offers the DSP's location channel to the context hub as its GNSS location
// and measurement provider: subscriptions with intervals become an event
// mask and start/stop requests. The context hub side reaches it through
// GnssProvider (its GNSS platform calls the Do* operations); the channel
// delivers events through LocationController::Handler.
//
// Calls are serialised by the adapter's mutex. The first event after a
// subscription confirms it (status callback with true) before the data
// callback gets the event. Events arriving without an active subscription
// go straight back to the allocator.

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
