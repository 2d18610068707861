#define PW_LOG_MODULE_NAME "LOCSVC"

#include "vek/mf_services/location/queued_engine.h"

#include <mutex>
#include <optional>

#include "pw_log/log.h"

namespace vek::mf_services::location {

template <typename Event>
void QueuedEngine::Front<Event>::SetHandlers(typename Base::SubscriptionHandler&& status,
                                             typename Base::DataHandler&& data) {
  status_ = std::move(status);
  data_ = std::move(data);
  if (status_ == nullptr || data_ == nullptr) {
    target_.SetHandlers(nullptr, nullptr);
    return;
  }
  target_.SetHandlers([this](gnss::Subscription subscription) { status_(subscription); },
                      [this](Event event) { data_(event); });
}

QueuedEngine::QueuedEngine(gnss::LocationProvider& location, gnss::MeasurementProvider& measurement)
    : location_(*this, location, /*location=*/true),
      measurement_(*this, measurement, /*location=*/false) {}

void QueuedEngine::Enqueue(bool location, gnss::Subscription subscription, gnss::Ticks interval) {
  {
    std::lock_guard lock(mutex_);
    if (!updates_.full()) {
      updates_.push(Update{location, subscription, interval});
      ready_.release();
      return;
    }
  }
  dropped_.fetch_add(1, std::memory_order_relaxed);
  PW_LOG_ERROR("Local %s update dropped: %u updates already queued",
               location ? "location" : "measurement", static_cast<unsigned>(kCapacity));
  if (subscription == gnss::Subscription::kOn) {
    location ? location_.ReportUnsubscribed() : measurement_.ReportUnsubscribed();
  }
}

size_t QueuedEngine::RunPending() {
  size_t passed = 0;
  while (true) {
    std::optional<Update> update;
    {
      std::lock_guard lock(mutex_);
      if (updates_.empty()) return passed;
      update = updates_.front();
      updates_.pop();
    }
    if (update->location) {
      location_.target().DoUpdateSubscription(update->subscription, update->interval);
    } else {
      measurement_.target().DoUpdateSubscription(update->subscription, update->interval);
    }
    ++passed;
  }
}

void QueuedEngine::Run() {
  while (true) {
    ready_.acquire();
    RunPending();
  }
}

}  // namespace vek::mf_services::location
