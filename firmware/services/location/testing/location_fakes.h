/*
 * Stands in for what surrounds the location services, so that a test controls time, message
 * delivery and every answer from outside. Posted messages wait in a queue until the test runs it,
 * while the providers call their handlers directly on the calling thread. The wear-comms double
 * decodes outgoing requests into plain records and keeps pointers to the registered endpoint and
 * listener, through which a test can play the phone. Handlers have to be set before a test
 * delivers an event.
 */
#pragma once

// Doubles of the location services' tests: a router that keeps posts until
// the test dispatches them, GNSS providers that record subscriptions and
// hand out events the test makes, a wear-comms service that records the
// requests sent to the phone, and the simulated steady clock.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "am_sim/sim.h"
#include "chre/target_platform/gnss_providers.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "offload_location.pb.h"
#include "pb_decode.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/mf_services/wear_comms_offload/api.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::location::testing {

// Puts the simulated steady clock and its timer interrupt in place.
inline void ResetClock() {
  using namespace hardware::ambiq::apollo5;
  // The clock classes are used through static calls, so their state would carry over from one test
  // to the next. Both are reset before either is enabled again, and both are enabled on the same
  // source.
  am_sim::PowerOnReset();
  SteadyClockInternal::ResetForTest();
  SteadyTimerCallbackStimer::ResetForTest();
  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
}

// Messages are queued by value under a mutex, so posts may come from several threads while one
// thread runs the queue.
class QueueRouter final : public msgframework::VirtualRouter {
 public:
  pw::Status DoPost(ServiceId destination, ServiceId, msgframework::Message* message) override {
    std::lock_guard lock(mutex_);
    // The message is copied, so the caller's object need not outlive the call.
    posts_.push_back({destination, *message});
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "test"; }
  // This lock is separate from the mutex that guards the queue, so a holder of it can still post.
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

  // Dispatches until no post is left.
  void Run(std::initializer_list<msgframework::Service*> services) {
    while (true) {
      std::pair<ServiceId, msgframework::Message> next;
      {
        // The mutex covers only the removal of the front post. Dispatch runs without it because a
        // service may post again while handling a message, and std::mutex cannot be locked twice
        // by one thread. Such a new post goes to the back and is handled in the same run.
        std::lock_guard lock(mutex_);
        if (posts_.empty()) return;
        next = std::move(posts_.front());
        posts_.pop_front();
      }
      for (msgframework::Service* service : services) {
        // A post for a service that is not in the list is removed without being handled, so pass
        // every service whose messages matter to the test.
        if (service->Id() == next.first) service->Dispatch(&next.second);
      }
    }
  }
  // Lists the waiting message types from oldest to newest and leaves the queue as it is.
  std::vector<uint16_t> PendingTypes() {
    std::lock_guard lock(mutex_);
    std::vector<uint16_t> types;
    for (const auto& post : posts_) types.push_back(post.second.Type());
    return types;
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<ServiceId, msgframework::Message>> posts_;
  pw::sync::InterruptSpinLock lock_;
};

// A provider whose events are the test's; `auto_status` answers every
// subscription update at once, as the offload engine does.
template <typename Event>
class FakeProvider final : public gnss::Provider<Event> {
 public:
  using Base = gnss::Provider<Event>;
  void SetHandlers(typename Base::SubscriptionHandler&& status,
                   typename Base::DataHandler&& data) override {
    status_ = std::move(status);
    data_ = std::move(data);
  }
  void DoUpdateSubscription(gnss::Subscription subscription, gnss::Ticks interval) override {
    // The update is recorded before the status goes out, so a handler that looks at the list
    // already finds it. With automatic status the handler runs inside this call, before the caller
    // gets control back.
    updates.push_back({subscription, interval});
    if (auto_status) ReportStatus(subscription);
  }
  void Release(Event) override { ++released; }

  // The flag follows the last reported status, not the last request. With automatic status off, a
  // kOn request leaves it false until the test reports kOn. It changes before the handler runs.
  void ReportStatus(gnss::Subscription subscription) {
    subscribed = subscription == gnss::Subscription::kOn;
    if (status_ != nullptr) status_(subscription);
  }
  // SetHandlers must have supplied a data handler before this is called.
  void Deliver(Event event) { data_(event); }
  size_t CountUpdates(gnss::Subscription subscription) const {
    size_t count = 0;
    for (const auto& update : updates) count += update.first == subscription ? 1 : 0;
    return count;
  }

  bool auto_status = true;
  bool subscribed = false;
  std::vector<std::pair<gnss::Subscription, gnss::Ticks>> updates;
  int released = 0;

 private:
  typename Base::SubscriptionHandler status_;
  typename Base::DataHandler data_;
};

using FakeLocationProvider = FakeProvider<chreGnssLocationEvent*>;
using FakeMeasurementProvider = FakeProvider<gnss::ChreGnssDataEventWrapper>;

// A request the MCU sent to the phone, decoded.
struct SentRequest {
  // False stands for a stop request, but also for one that was not decoded. In the second case the
  // type and id stay 0 as well and only the size is filled in.
  bool start = false;
  uint32_t data_type = 0;
  uint64_t request_id = 0;
  uint32_t min_interval_ms = 0;
  size_t size = 0;
};

class FakeWearComms final : public wear_comms_offload::WearCommsOffloadApiInterface {
 public:
  pw::Status RegisterLocalEndpointClient(wear_comms_offload::LocalEndpoint& endpoint) override {
    // Only the address is kept, so the registered object must live as long as the test uses this
    // pointer.
    local = &endpoint;
    return pw::OkStatus();
  }
  pw::Status UnregisterLocalEndpointClient(std::string_view) override { return pw::OkStatus(); }
  pw::Status RegisterRemoteEndpointListener(
      wear_comms_offload::RemoteEndpointListenerInterface& registered, uint32_t id_number,
      std::string_view id, std::string_view, std::string_view) override {
    listener = &registered;
    remote_id_number = id_number;
    // The name is copied into a string because a string_view does not own its characters.
    remote_id = std::string(id);
    return pw::OkStatus();
  }
  pw::Status UnregisterRemoteEndpointListener(
      wear_comms_offload::RemoteEndpointListenerInterface&) override {
    return pw::OkStatus();
  }
  pw::Status SendMessage(std::string_view, pw::ConstByteSpan) override {
    // Code under test that takes this path gets an error, and nothing is recorded.
    return pw::Status::Unimplemented();
  }
  pw::Status SendRequest(std::string_view remote, std::string_view reply_local,
                         pw::ConstByteSpan data) override {
    gnss_offload_offload_location_MessageWrapper wrapper =
        gnss_offload_offload_location_MessageWrapper_init_zero;
    pb_istream_t stream =
        pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(data.data()), data.size());
    SentRequest sent;
    sent.size = data.size();
    // Both endpoint names must match before the bytes are decoded. A wrong name therefore shows up
    // in a test as a record with default fields.
    if (remote == "/android/location_service" && reply_local == "/mcu/location_service" &&
        pb_decode(&stream, gnss_offload_offload_location_MessageWrapper_fields, &wrapper)) {
      // The message field is a union, so the tag decides which member may be read. Each tag other
      // than start is read through the stop member, which carries no interval.
      if (wrapper.which_message == gnss_offload_offload_location_MessageWrapper_request_start_tag) {
        sent.start = true;
        sent.data_type = wrapper.message.request_start.data_type;
        sent.request_id = wrapper.message.request_start.request_id;
        sent.min_interval_ms = wrapper.message.request_start.min_interval_ms;
      } else {
        sent.data_type = wrapper.message.request_stop.data_type;
        sent.request_id = wrapper.message.request_stop.request_id;
      }
    }
    // The record is added whether or not decoding worked, so the length of the list equals the
    // number of SendRequest calls.
    requests.push_back(sent);
    return pw::OkStatus();
  }
  pw::Status SendResponse(std::string_view, uint32_t, pw::ConstByteSpan) override {
    return pw::Status::Unimplemented();
  }

  wear_comms_offload::LocalEndpoint* local = nullptr;
  wear_comms_offload::RemoteEndpointListenerInterface* listener = nullptr;
  uint32_t remote_id_number = 0;
  std::string remote_id;
  std::vector<SentRequest> requests;
};

}  // namespace vek::mf_services::location::testing
