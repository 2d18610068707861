#pragma once

// The local engine's subscription updates, made on a thread of their own.
// The DSP link's location channel waits for the DSP's answer to each of its
// messages (up to 200 ms), so an update made on "service_queue" would hold
// up every service there, the RPC server among them, for as long as the DSP
// is slow or absent. The location service gives its updates to these two
// providers instead: they queue them in order (at most kCapacity, both
// streams together) and the worker passes them to the engine. The engine's
// status reports and events reach the service from the worker's or the
// engine's thread, as from any engine; handlers and releases pass straight
// through.
//
// An update that finds the queue full is dropped, logged and counted; a
// dropped subscribe is reported as unsubscribed, so the service sees the
// failure and retries as for any failed subscription.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "chre/target_platform/gnss_providers.h"
#include "pw_containers/inline_queue.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/mutex.h"

namespace vek::mf_services::location {

class QueuedEngine {
 public:
  static constexpr size_t kCapacity = 8;

  QueuedEngine(gnss::LocationProvider& location, gnss::MeasurementProvider& measurement);

  gnss::LocationProvider& location_provider() { return location_; }
  gnss::MeasurementProvider& measurement_provider() { return measurement_; }

  // The worker's body: waits for updates and passes them on, forever.
  void Run();
  // Passes every queued update to the engine on the calling thread; returns
  // how many it passed.
  size_t RunPending();

  uint32_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  template <typename Event>
  class Front final : public gnss::Provider<Event> {
   public:
    using Base = gnss::Provider<Event>;
    Front(QueuedEngine& engine, Base& target, bool location)
        : engine_(engine), target_(target), location_(location) {}
    void SetHandlers(typename Base::SubscriptionHandler&& status,
                     typename Base::DataHandler&& data) override;
    void DoUpdateSubscription(gnss::Subscription subscription, gnss::Ticks interval) override {
      engine_.Enqueue(location_, subscription, interval);
    }
    void Release(Event event) override { target_.Release(event); }

    Base& target() { return target_; }
    void ReportUnsubscribed() {
      if (status_ != nullptr) status_(gnss::Subscription::kOff);
    }

   private:
    QueuedEngine& engine_;
    Base& target_;
    bool location_;
    typename Base::SubscriptionHandler status_;
    typename Base::DataHandler data_;
  };

  struct Update {
    bool location = true;
    gnss::Subscription subscription = gnss::Subscription::kOff;
    gnss::Ticks interval{0};
  };

  void Enqueue(bool location, gnss::Subscription subscription, gnss::Ticks interval);

  Front<chreGnssLocationEvent*> location_;
  Front<gnss::ChreGnssDataEventWrapper> measurement_;
  pw::sync::Mutex mutex_;
  pw::InlineQueue<Update, kCapacity> updates_;
  pw::sync::BinarySemaphore ready_;
  std::atomic<uint32_t> dropped_{0};
};

}  // namespace vek::mf_services::location
