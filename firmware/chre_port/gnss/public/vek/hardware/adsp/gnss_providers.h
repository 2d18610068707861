#pragma once

// The DSP's location channel as the location service's providers for the
// context hub's GNSS platform: subscriptions go to the channel's controller
// adapter, its events come back as provider data, and a returned event goes
// back to the allocator that supplied it.
//
// Threads: as the adapter (its calls are serialised by its mutex); Release
// may come from any thread (the allocator locks).

#include "vek/hardware/adsp/gnss_types.h"
#include "vek/hardware/adsp/location_channel.h"
#include "vek/hardware/adsp/location_controller_adapter.h"

namespace vek::hardware::adsp {

class DspLocationProvider final : public gnss::LocationProvider {
 public:
  DspLocationProvider(GnssProvider& adapter, GnssEventAllocator& allocator)
      : adapter_(adapter), allocator_(allocator) {}

  void SetHandlers(SubscriptionHandler&& subscription, DataHandler&& data) override;
  void DoUpdateSubscription(gnss::Subscription subscription, gnss::Ticks interval) override;
  void Release(chreGnssLocationEvent* event) override { allocator_.Free(event); }

 private:
  GnssProvider& adapter_;
  GnssEventAllocator& allocator_;
  SubscriptionHandler subscription_;
  DataHandler data_;
};

class DspMeasurementProvider final : public gnss::MeasurementProvider {
 public:
  DspMeasurementProvider(GnssProvider& adapter, GnssEventAllocator& allocator)
      : adapter_(adapter), allocator_(allocator) {}

  void SetHandlers(SubscriptionHandler&& subscription, DataHandler&& data) override;
  void DoUpdateSubscription(gnss::Subscription subscription, gnss::Ticks interval) override;
  void Release(gnss::ChreGnssDataEventWrapper event) override { allocator_.Free(event); }

 private:
  GnssProvider& adapter_;
  GnssEventAllocator& allocator_;
  SubscriptionHandler subscription_;
  DataHandler data_;
};

}  // namespace vek::hardware::adsp
