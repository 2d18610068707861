/*
 * Lets a test stand at both ends of the GNSS and settings paths. The nanoapp double copies what it
 * needs out of each event into vectors under a mutex, because event data lasts only for the
 * handler call; a run-in-nanoapp event calls the test's function instead and leaves no record. The
 * provider double keeps the two handlers installed in it and calls them on the test's own thread
 * when told to answer or deliver, so they must be set first.
 */
#pragma once

// Test doubles for the runtime's services: a built-in nanoapp with chosen
// permissions and target API that records the events it gets, and GNSS
// providers that record their subscriptions and the events handed back.

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "chre.h"
#include "chre/target_platform/gnss_providers.h"
#include "chre/target_platform/static_nanoapp.h"
#include "chre/user_settings.h"
#include "chre_test/test_nanoapp.h"

namespace chre_test {

struct AsyncResult {
  uint8_t request_type;
  bool success;
  uint8_t error_code;
  const void* cookie;
};

class ServiceNanoapp : public vek::chre::StaticNanoapp {
 public:
  ServiceNanoapp(const char* name, uint64_t app_id, uint32_t permissions,
                 uint32_t target_api = CHRE_API_VERSION)
      : StaticNanoapp(name, app_id, /*version=*/1, permissions) {
    // info() is read-only to callers, so the cast is what lets a test pick the target API. It
    // happens during construction, before the app can be loaded.
    const_cast<chre::chreNslNanoappInfo&>(info()).targetApiVersion = target_api;
  }

  bool DoStart() override { return true; }
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override {
    if (type == kRunInNanoappEvent) {
      (*static_cast<const std::function<void()>*>(data))();
      // Returns before the lock is taken, so the function may itself call Count(); a std::mutex
      // cannot be locked twice by one thread.
      return;
    }
    std::lock_guard lock(mutex_);
    types.push_back(type);
    if (type == CHRE_EVENT_GNSS_ASYNC_RESULT) {
      const auto* result = static_cast<const chreAsyncResult*>(data);
      results.push_back({result->requestType, result->success, result->errorCode, result->cookie});
    } else if (type == CHRE_EVENT_GNSS_DATA) {
      measurement_counts.push_back(static_cast<const chreGnssDataEvent*>(data)->measurement_count);
    } else if (type >= CHRE_EVENT_SETTING_CHANGED_FIRST_EVENT &&
               type < CHRE_EVENT_SETTING_CHANGED_FIRST_EVENT + 5) {
      // The range takes in five consecutive types, from the first up to first + 4.
      settings.push_back(*static_cast<const chreUserSettingChangedEvent*>(data));
    }
    // The mutex is still held here, so on_event must read the vectors directly; calling Count()
    // from it would lock the same mutex again.
    if (on_event) on_event(sender, type, data);
  }

  size_t Count(uint16_t type) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (uint16_t t : types) n += t == type ? 1 : 0;
    return n;
  }

  std::mutex mutex_;
  std::vector<uint16_t> types;
  std::vector<AsyncResult> results;
  std::vector<unsigned> measurement_counts;
  std::vector<chreUserSettingChangedEvent> settings;
  TestNanoapp::EventFunction on_event;
};

// A GNSS provider that records what the platform asks and gives back.
template <typename Event>
class ProviderDouble : public vek::gnss::Provider<Event> {
 public:
  using Base = vek::gnss::Provider<Event>;
  struct Update {
    vek::gnss::Subscription subscription;
    int64_t ticks;
    bool operator==(const Update&) const = default;
  };

  void SetHandlers(typename Base::SubscriptionHandler&& subscription,
                   typename Base::DataHandler&& data) override {
    status_ = std::move(subscription);
    data_ = std::move(data);
  }
  void DoUpdateSubscription(vek::gnss::Subscription subscription,
                            vek::gnss::Ticks interval) override {
    std::lock_guard lock(mutex_);
    updates.push_back({subscription, interval.count()});
  }
  void Release(Event event) override {
    std::lock_guard lock(mutex_);
    released.push_back(event);
  }

  // As the provider's thread would.
  void Answer(bool on) {
    // No lock is held during the call, so the handler may come back into DoUpdateSubscription() or
    // Release() on the same thread.
    status_(on ? vek::gnss::Subscription::kOn : vek::gnss::Subscription::kOff);
  }
  void Deliver(Event event) { data_(event); }
  bool attached() const { return status_ != nullptr && data_ != nullptr; }

  // Returns a copy made under the lock, so the caller can inspect it while other threads keep
  // recording.
  std::vector<Update> Updates() {
    std::lock_guard lock(mutex_);
    return updates;
  }
  std::vector<Event> Released() {
    std::lock_guard lock(mutex_);
    return released;
  }

  std::mutex mutex_;
  std::vector<Update> updates;
  std::vector<Event> released;

 private:
  typename Base::SubscriptionHandler status_;
  typename Base::DataHandler data_;
};

using LocationProviderDouble = ProviderDouble<chreGnssLocationEvent*>;
using MeasurementProviderDouble = ProviderDouble<vek::gnss::ChreGnssDataEventWrapper>;

}  // namespace chre_test
