/*
 * Passes location and measurement traffic between the gnss provider interface and the adapter.
 * Handlers are kept in the provider and the adapter gets lambdas that look them up through this,
 * so the provider must outlive its registration. Subscription updates go the other way, straight
 * to the adapter.
 */
#include "vek/hardware/adsp/gnss_providers.h"

namespace vek::hardware::adsp {
namespace {

gnss::Subscription ToSubscription(bool enabled) {
  return enabled ? gnss::Subscription::kOn : gnss::Subscription::kOff;
}

}  // namespace

void DspLocationProvider::SetHandlers(SubscriptionHandler&& subscription, DataHandler&& data) {
  subscription_ = std::move(subscription);
  data_ = std::move(data);
  // If either handler is missing, both are cleared in the adapter, so the lambdas below cannot
  // call an empty function.
  if (subscription_ == nullptr || data_ == nullptr) {
    adapter_.DoSetLocationHandlers(nullptr, nullptr);
    return;
  }
  adapter_.DoSetLocationHandlers([this](bool enabled) { subscription_(ToSubscription(enabled)); },
                                 [this](chreGnssLocationEvent* event) { data_(event); });
}

void DspLocationProvider::DoUpdateSubscription(gnss::Subscription subscription,
                                               gnss::Ticks interval) {
  // Anything but kOn counts as off. The interval is passed as a bare tick count without
  // conversion.
  adapter_.DoUpdateLocationSubscription(subscription == gnss::Subscription::kOn,
                                        chrono::SteadyClock::duration(interval.count()));
}

void DspMeasurementProvider::SetHandlers(SubscriptionHandler&& subscription, DataHandler&& data) {
  subscription_ = std::move(subscription);
  data_ = std::move(data);
  if (subscription_ == nullptr || data_ == nullptr) {
    adapter_.DoSetMeasurementHandlers(nullptr, nullptr);
    return;
  }
  // Same scheme as for locations, except that the event arrives as a wrapper passed by value.
  adapter_.DoSetMeasurementHandlers(
      [this](bool enabled) { subscription_(ToSubscription(enabled)); },
      [this](gnss::ChreGnssDataEventWrapper event) { data_(event); });
}

void DspMeasurementProvider::DoUpdateSubscription(gnss::Subscription subscription,
                                                  gnss::Ticks interval) {
  adapter_.DoUpdateMeasurementSubscription(subscription == gnss::Subscription::kOn,
                                           chrono::SteadyClock::duration(interval.count()));
}

}  // namespace vek::hardware::adsp
