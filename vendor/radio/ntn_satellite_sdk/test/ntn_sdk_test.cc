// The SDK against a satellite service in the same process: requests as the
// service receives them, replies as the client hears them.

#include <aidl/vendor/ovt/data/ntn/BnOvmsSatelliteService.h>
#include <android/binder_manager.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "ntn_satellite_sdk.pb.h"
#include "ntn_satellite_sdk_interface.h"
#include "sdk_test_support.h"
#include "test_util.h"

namespace ovms_ntn {
namespace {

using aidl::vendor::ovt::data::ntn::BnOvmsSatelliteService;
using aidl::vendor::ovt::data::ntn::IOvmsSatelliteServiceCallback;
using testing::Call;
using testing::Record;
namespace proto = NtnSatelliteSdkProto;

// The service: records what it receives; the test answers through the
// callback object the SDK registered.
class FakeService : public BnOvmsSatelliteService {
 public:
  // Keeps the callback object for Reply and wakes WaitForRegistration. The count lets a test show
  // that the SDK did not register a second time.
  ndk::ScopedAStatus registerCallback(
      const std::shared_ptr<IOvmsSatelliteServiceCallback>& callback) override {
    std::lock_guard lock(mutex_);
    callback_ = callback;
    ++registrations_;
    cv_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  // Stores the raw bytes only. Parsing is left to WaitForRequests, so that a malformed request is
  // reported on the thread of the test that asks for it.
  ndk::ScopedAStatus sendBlob(const std::vector<uint8_t>& blob) override {
    std::lock_guard lock(mutex_);
    blobs_.push_back(blob);
    cv_.notify_all();
    return ndk::ScopedAStatus::ok();
  }

  // The requests received once there are `count` of them.
  std::vector<proto::ReqMsg> WaitForRequests(size_t count) {
    std::unique_lock lock(mutex_);
    // The count is the total since the service was made, because blobs_ is not cleared: after two
    // requests, waiting for the next one takes 3. When the 20 seconds run out the function still
    // returns what has arrived, so a caller that indexes the result should check its size first.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return blobs_.size() >= count; });
    std::vector<proto::ReqMsg> out;
    for (const auto& blob : blobs_) {
      out.emplace_back();
      EXPECT_TRUE(out.back().ParseFromArray(blob.data(), static_cast<int>(blob.size())));
    }
    return out;
  }
  std::vector<std::vector<uint8_t>> Blobs() {
    std::lock_guard lock(mutex_);
    return blobs_;
  }
  // Returns false if no callback arrives within 20 seconds. Reply needs the callback, so a test
  // has to get past this point before it answers anything.
  bool WaitForRegistration() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return callback_ != nullptr; });
  }
  int registrations() {
    std::lock_guard lock(mutex_);
    return registrations_;
  }
  // Goes through the byte overload, so a well-formed reply and a deliberately broken one take the
  // same path into the SDK.
  void Reply(const proto::RespMsg& reply) {
    std::string bytes = reply.SerializeAsString();
    Reply(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  // Copies the callback under the lock and calls it after the lock is gone. The SDK runs in the
  // same process, and a call from it back into this service would otherwise block on mutex_.
  void Reply(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<IOvmsSatelliteServiceCallback> callback;
    {
      std::lock_guard lock(mutex_);
      callback = callback_;
    }
    ASSERT_NE(callback, nullptr);
    EXPECT_TRUE(callback->sendBlob(bytes).isOk());
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::shared_ptr<IOvmsSatelliteServiceCallback> callback_;
  std::vector<std::vector<uint8_t>> blobs_;
  int registrations_ = 0;
};

class NtnSdkTest : public ::testing::Test {
 protected:
  // The record of calls is shared by the tests, so it is emptied before each one. A new SDK
  // instance also starts unbound and with its transaction ids at 1, which the tests on ids and on
  // missing bindings depend on.
  void SetUp() override {
    vek::binder_ndk::testing::TestRoot();
    Record::Get().Clear();
    sdk_ = NtnSatelliteSdkInterface::createInstance();
  }

  // Registers a fresh service and binds the SDK to it.
  void Bind() {
    // The order matters: the service must be in the service manager before the status request,
    // because that request is what makes the SDK look it up and register its callback. The
    // callback passed here, OnServiceStatus, also receives later status updates.
    service_ = ndk::SharedRefBase::make<FakeService>();
    ASSERT_EQ(AServiceManager_addService(service_->asBinder().get(), kServiceInstance), EX_NONE);
    sdk_->getSatelliteServiceStatus(testing::OnServiceStatus);
    ASSERT_TRUE(service_->WaitForRegistration());
  }

  // A request that reaches the service, so that everything queued before it
  // has been handled once the service has it.
  void Barrier(size_t requests_before) {
    // Works because the worker handles events in the order they were queued. The argument is the
    // number of requests the service gets before this one, so Barrier(1) waits for 2 in total. The
    // null callback keeps the request out of the record.
    sdk_->requestIsSatelliteSupported(nullptr);
    service_->WaitForRequests(requests_before + 1);
  }

  std::shared_ptr<NtnSatelliteSdkInterface> sdk_;
  std::shared_ptr<FakeService> service_;
};

// Builds the generic reply that is matched to a pending request by its transaction id alone.
proto::RespMsg TransactionStatus(uint64_t tid, proto::SatelliteStatus status) {
  proto::RespMsg reply;
  reply.mutable_transaction_status_msg()->set_transaction_id(tid);
  reply.mutable_transaction_status_msg()->set_sat_status(status);
  return reply;
}

// Globals, because the SDK's callbacks are plain functions with no argument for a context. The
// test points them at its own local promises.
std::promise<void>* g_release = nullptr;
std::promise<void>* g_blocked = nullptr;
void BlockingSupported(satellite_status_e, bool) {
  // Reports first that the worker is inside the callback and only then blocks it. The other way
  // round, the test would wait for a signal that could not come.
  g_blocked->set_value();
  g_release->get_future().wait();
}

// Counts the worker's wake-ups by the line it logs after select returns, as the SDK offers no
// counter of its own.
size_t SelectPasses(const vek::android_log::ScopedCapture& capture) {
  size_t n = 0;
  for (const auto& entry : capture.Entries()) {
    if (entry.text.find("select((miReadSocket+1) - Done") != std::string::npos) ++n;
  }
  return n;
}

std::atomic<size_t> g_passes_at_last{0};
const vek::android_log::ScopedCapture* g_capture = nullptr;
// The count is stored before the call is recorded. Recording the tenth call lets the test's
// WaitFor(10) return, so with the two lines swapped the test could read a stale count. Each call
// overwrites the value, which leaves that of the last one.
void CountingTransaction(uint64_t tid, satellite_status_e status) {
  g_passes_at_last = SelectPasses(*g_capture);
  testing::OnTransaction(tid, status);
}

// Holds the worker inside a callback while two threads queue five requests each, then lets it go.
// All ten must be handled without another wake-up, and each thread's requests must keep their
// order.
TEST_F(NtnSdkTest, EventsQueuedWhileTheWorkerIsBusyAreHandledInOrderInOnePass) {
  vek::android_log::ScopedCapture capture;
  g_capture = &capture;
  std::promise<void> release, blocked;
  g_release = &release;
  g_blocked = &blocked;
  // Unbound: each request is answered on the worker without the service.
  sdk_->requestIsSatelliteSupported(BlockingSupported);
  // Queuing starts only once the worker is stuck in the callback. Otherwise some of the ten could
  // be handled early, and the pass count would prove nothing.
  blocked.get_future().wait();
  auto queue_five = [&] {
    std::vector<uint64_t> tids;
    for (int i = 0; i < 5; ++i) tids.push_back(sdk_->abortSatelliteMessage(CountingTransaction));
    return tids;
  };
  auto first = std::async(std::launch::async, queue_five);
  auto second = std::async(std::launch::async, queue_five);
  std::vector<uint64_t> a = first.get(), b = second.get();
  // Taken while the worker is still held, so a wake-up after the release would make the later
  // count larger than this one.
  size_t passes = SelectPasses(capture);
  release.set_value();
  std::vector<Call> calls = Record::Get().WaitFor(10);
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(g_passes_at_last.load(), passes);  // no new wake-up was needed
  std::vector<uint64_t> order;
  for (size_t i = 0; i < calls.size(); ++i) {
    // No service is bound, so the worker answers these itself with the status for that case.
    EXPECT_EQ(calls[i].status, OVMS_NTN_STATUS_NONE);
    order.push_back(calls[i].tid);
  }
  // Each thread's requests in its own order, every one once.
  auto subsequence = [&](const std::vector<uint64_t>& tids) {
    // Compares ids by their position in `order`, not by value. With order 1, 6, 2, 7 the list {1,
    // 2} is found, whereas {2, 1} is not: after matching 2 the search has already gone past 1. An
    // id that is absent has the end position and is not found either.
    return std::includes(order.begin(), order.end(), tids.begin(), tids.end(),
                         [&](uint64_t x, uint64_t y) {
                           return std::find(order.begin(), order.end(), x) <
                                  std::find(order.begin(), order.end(), y);
                         });
  };
  EXPECT_TRUE(subsequence(a));
  EXPECT_TRUE(subsequence(b));
  std::vector<uint64_t> all = order;
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  // The ids are distinct, so ten of them spanning exactly 9 have no gap: both threads draw from
  // one counter.
  EXPECT_EQ(all.back() - all.front(), 9u);
  // The capture is a local of this test, so the global must not keep pointing at it.
  g_capture = nullptr;
}

// Ids come from one counter for the whole instance. The two threads get 1 and 2 in either order,
// the scan request gets 3 and the last request 4. Requests that return no id, such as those made
// by Bind and Barrier, use none up.
TEST_F(NtnSdkTest, IdsFromTwoThreadsAreConsecutiveAndNeverRepeat) {
  std::atomic<bool> go{false};
  auto take = [&] {
    // Both threads spin here until the flag is set, which makes their two calls as close to
    // simultaneous as possible.
    while (!go) {
    }
    return sdk_->suspendRequest(nullptr);
  };
  auto first = std::async(std::launch::async, take);
  auto second = std::async(std::launch::async, take);
  go = true;
  uint64_t x = first.get(), y = second.get();
  EXPECT_NE(x, y);
  EXPECT_EQ(std::max(x, y) - std::min(x, y), 1u);
  EXPECT_EQ(std::min(x, y), 1u);

  // Binding and the replies that used to restart the ids leave them going on.
  Bind();
  uint64_t scan = sdk_->enableCellularScanAndAttachInSatelliteEnabledMode(true, nullptr);
  service_->WaitForRequests(1);
  proto::RespMsg reply;
  reply.mutable_enable_cellular_scan_msg()->set_transaction_id(scan);
  reply.mutable_enable_cellular_scan_msg()->set_sat_status(proto::SATELLITE_STATUS_SUCCESS);
  service_->Reply(reply);
  // The scan request is the one already received, so this waits for a second. By then the worker
  // has handled the scan reply queued ahead of it, and the next id really is taken after that
  // reply.
  Barrier(1);
  EXPECT_EQ(scan, 3u);
  EXPECT_EQ(sdk_->resumeRequest(nullptr), 4u);
}

// A status request on a bound SDK is answered from the stored status: the service sees no second
// registration, and the callback still runs on another thread than the caller's.
TEST_F(NtnSdkTest, AStatusRequestWhileBoundAnswersAtOnceWithTheLastStatus) {
  Bind();
  proto::RespMsg up;
  up.mutable_service_status_update_msg()->set_service_status(
      proto::SATELLITE_SERVICE_STATUS_SERVICE_UP);
  service_->Reply(up);
  // Waiting for this first report makes sure the new status has been stored before it is asked
  // for. The report goes to the callback that Bind passed in.
  ASSERT_EQ(Record::Get().WaitFor(1).size(), 1u);
  sdk_->getSatelliteServiceStatus(testing::OnServiceStatus);
  std::vector<Call> calls = Record::Get().WaitFor(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].status, OVMS_NTN_SERVICE_STATUS_SERVICE_UP);
  EXPECT_EQ(calls[1].status, OVMS_NTN_SERVICE_STATUS_SERVICE_UP);
  EXPECT_EQ(service_->registrations(), 1);
  EXPECT_NE(calls[1].thread, std::this_thread::get_id());
}

TEST_F(NtnSdkTest, AnUnknownEventCodeIsDroppedAndTheWorkerGoesOn) {
  vek::android_log::ScopedCapture capture;
  // Puts an event with a code the worker does not know straight into the queue. The state request
  // behind it is answered only if the worker survives the event and carries on.
  sdk_->enqueueEvent(std::make_unique<NtnSatelliteSdkEvent>(42));
  sdk_->requestSatelliteState(testing::OnState);
  ASSERT_EQ(Record::Get().WaitFor(1).size(), 1u);
  EXPECT_TRUE(capture.Contains("Unknown event received. Ignore"));
}

// Without a service each request is still answered, in the order it was made, with the failure
// values of its own callback type.
TEST_F(NtnSdkTest, RequestsBeforeBindingReportTheirNoServiceValues) {
  const uint8_t text[] = {'h', 'i'};
  uint64_t tid =
      sdk_->sendSatelliteMessage({text, 0}, OVMS_NTN_PRIORITY_EMERGENCY, testing::OnTransaction);
  sdk_->requestIsSatelliteSupported(testing::OnSupported);
  sdk_->requestSatelliteCapabilities(testing::OnCapabilities);
  sdk_->requestSatelliteState(testing::OnState);
  sdk_->requestSatelliteSignalStrength(testing::OnStrength);
  std::vector<Call> calls = Record::Get().WaitFor(5);
  ASSERT_EQ(calls.size(), 5u);
  // The service check comes first: an empty message reports -1, not 1.
  EXPECT_EQ(calls[0].tid, tid);
  EXPECT_EQ(calls[0].status, -1);
  // The fillers differ by callback: support is false, the antenna list is empty, state and
  // strength are -1, and the disconnect reason is 0.
  EXPECT_EQ(calls[1].status, -1);
  EXPECT_EQ(calls[1].value, 0);
  EXPECT_EQ(calls[2].status, -1);
  EXPECT_TRUE(calls[2].antennas.empty());
  EXPECT_EQ(calls[3].status, -1);
  EXPECT_EQ(calls[3].value, -1);
  EXPECT_EQ(calls[3].reason, 0);
  EXPECT_EQ(calls[4].status, -1);
  EXPECT_EQ(calls[4].value, -1);
}

TEST_F(NtnSdkTest, RequestsWithoutContentReportInvalidArgumentAndSendNothing) {
  Bind();
  // Four real bytes stand behind all the lengths claimed below, so the SDK has to refuse the huge
  // ones by their length before it copies anything.
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const uint64_t values[] = {1, 300};
  // The second list is null with a count of 0 and the request is still refused. A null first list,
  // by contrast, is accepted and sent empty, as RequestsReachTheServiceAsTheirMessages shows.
  satellite_system_selection_specifier no_second{bytes, 1, 2, values, 0, nullptr};
  struct Case {
    const char* name;
    std::function<uint64_t()> request;
  };
  const Case cases[] = {
      {"null message",
       [&] {
         return sdk_->sendSatelliteMessage({nullptr, 4}, OVMS_NTN_PRIORITY_UNKNOWN,
                                           testing::OnTransaction);
       }},
      {"empty message",
       [&] {
         return sdk_->sendSatelliteMessage({bytes, 0}, OVMS_NTN_PRIORITY_UNKNOWN,
                                           testing::OnTransaction);
       }},
      {"message of 2^31 bytes",
       [&] {
         // 0x80000000 is 2147483648, one more than a signed 32-bit length can hold.
         return sdk_->sendSatelliteMessage({bytes, 0x80000000u}, OVMS_NTN_PRIORITY_UNKNOWN,
                                           testing::OnTransaction);
       }},
      {"empty ICCID",
       [&] {
         return sdk_->setUpSatelliteMessaging(true, OVMS_NTN_PRIORITY_EMERGENCY, false, {bytes, 0},
                                              testing::OnTransaction);
       }},
      {"ICCID of 2^32-1 bytes",
       [&] {
         return sdk_->setUpSatelliteMessaging(true, OVMS_NTN_PRIORITY_EMERGENCY, false,
                                              {bytes, 0xFFFFFFFFu}, testing::OnTransaction);
       }},
      {"values_2 null",
       [&] {
         return sdk_->updateSatelliteSystemSelectionSpecifiers(&no_second, 1,
                                                               testing::OnTransaction);
       }},
      {"no specifiers",
       [&] {
         return sdk_->updateSatelliteSystemSelectionSpecifiers(nullptr, 3, testing::OnTransaction);
       }},
  };
  for (const Case& c : cases) {
    Record::Get().Clear();
    // A refused request still gets an id of its own, and the callback reports the refusal under
    // that id.
    uint64_t tid = c.request();
    std::vector<Call> calls = Record::Get().WaitFor(1);
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].tid, tid) << c.name;
    EXPECT_EQ(calls[0].status, OVMS_NTN_STATUS_INVALID_ARG) << c.name;
  }
  // No case should have reached the service, so the barrier's request must be the first it
  // receives. Any blob besides that one came from a case that was not refused.
  Barrier(0);
  EXPECT_EQ(service_->Blobs().size(), 1u);  // only the barrier
}

TEST_F(NtnSdkTest, RequestsReachTheServiceAsTheirMessages) {
  Bind();
  const uint64_t values[] = {1, 300};
  const uint8_t selector[] = {0x5A};
  // The entries pair each list with its own count: two values then a missing first list in one,
  // and a selector of length 0 behind a valid pointer in the other.
  satellite_system_selection_specifier specifiers[] = {
      {selector, 1, 2, nullptr, 2, values},  // no first list: sent empty
      {selector, 0, 2, values, 1, values},
  };
  uint64_t update =
      sdk_->updateSatelliteSystemSelectionSpecifiers(specifiers, 2, testing::OnTransaction);
  // The caller's buffer goes away as soon as the call returns.
  auto* message = static_cast<uint8_t*>(std::malloc(3));
  std::memcpy(message, "abc", 3);
  uint64_t send = sdk_->sendSatelliteMessage({message, 3}, OVMS_NTN_PRIORITY_EMERGENCY, nullptr);
  // Overwritten before it is freed, so that an SDK still reading the caller's buffer later would
  // be unlikely to find "abc" there.
  std::memset(message, 0, 3);
  std::free(message);
  // -3 is not an action of the enum; the service must receive the unknown action instead of the
  // raw number.
  sdk_->notifySatellitePointingInfo(static_cast<satellite_action_e>(-3), nullptr);
  sdk_->setSatelliteReceiverPositionFix({1.5f, -2.0f, 0.0f, 4.25f}, nullptr);

  std::vector<proto::ReqMsg> requests = service_->WaitForRequests(4);
  ASSERT_EQ(requests.size(), 4u);
  const auto& list = requests[0].update_system_selection_specifiers_msg();
  EXPECT_EQ(list.transaction_id(), update);
  ASSERT_EQ(list.specifiers_size(), 2);
  EXPECT_EQ(list.specifiers(0).selector(), "\x5A");
  // The specifier claimed two values but gave no list, so the count is ignored.
  EXPECT_EQ(list.specifiers(0).values_1_size(), 0);
  EXPECT_EQ(list.specifiers(0).values_2(1), 300u);
  // The length decides, not the pointer: with length 0 the selector is sent empty although its
  // buffer holds a byte.
  EXPECT_EQ(list.specifiers(1).selector(), "");
  EXPECT_EQ(list.specifiers(1).values_1_size(), 2);

  EXPECT_EQ(requests[1].send_message_msg().transaction_id(), send);
  EXPECT_EQ(requests[1].send_message_msg().message(), "abc");
  EXPECT_EQ(requests[1].send_message_msg().priority(), proto::SATELLITE_PRIORITY_TYPE_EMERGENCY);
  EXPECT_EQ(requests[2].notify_pointing_msg().action(), proto::SATELLITE_ACTION_UNKNOWN);
  EXPECT_EQ(requests[3].position_fix_msg().position_fix().value_4(), 4.25f);
}

// Two requests are pending at once and are answered in reverse order, which shows that replies are
// matched by id and not by arrival.
TEST_F(NtnSdkTest, EachPendingTransactionReachesItsOwnCallbackAndStrayRepliesAreDropped) {
  Bind();
  vek::android_log::ScopedCapture capture;
  uint64_t first = sdk_->abortSatelliteMessage(testing::OnTransaction);
  uint64_t second = sdk_->suspendRequest(testing::OnOtherTransaction);
  service_->WaitForRequests(2);
  // Each of the two requests has a different callback, and the slot recorded below tells which one
  // ran.
  service_->Reply(TransactionStatus(second, proto::SATELLITE_STATUS_NETWORK_ERROR));
  service_->Reply(TransactionStatus(first, proto::SATELLITE_STATUS_SUCCESS));
  // The previous reply used up the pending entry, so the same id no longer finds a callback.
  service_->Reply(TransactionStatus(first, proto::SATELLITE_STATUS_SUCCESS));         // answered
  service_->Reply(TransactionStatus(second + 100, proto::SATELLITE_STATUS_SUCCESS));  // never
  // This request marks the end. Replies are handled in order, so a stray one that reached a
  // callback would have been recorded before the state call and would push it out of third place.
  sdk_->requestSatelliteState(testing::OnState);
  service_->WaitForRequests(3);
  proto::RespMsg state;
  state.mutable_request_state_msg()->set_sat_status(proto::SATELLITE_STATUS_SUCCESS);
  service_->Reply(state);
  std::vector<Call> calls = Record::Get().WaitFor(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].slot, 2);
  EXPECT_EQ(calls[0].tid, second);
  EXPECT_EQ(calls[0].status, OVMS_NTN_STATUS_NETWORK_ERROR);
  EXPECT_EQ(calls[1].slot, 1);
  EXPECT_EQ(calls[1].tid, first);
  EXPECT_EQ(calls[1].status, OVMS_NTN_STATUS_SUCCESS);
  EXPECT_EQ(calls[2].kind, Call::kState);
  size_t dropped = 0;
  for (const auto& entry : capture.Entries()) {
    if (entry.text.find("not waiting for one: dropped") != std::string::npos) ++dropped;
  }
  // One for the repeated reply and one for the id that was never given out.
  EXPECT_EQ(dropped, 2u);
}

TEST_F(NtnSdkTest, RepliesAndReportsAreConvertedForTheClient) {
  Bind();
  vek::android_log::ScopedCapture capture;
  sdk_->registerSatelliteClient(testing::OnEvent, nullptr);
  sdk_->requestSatelliteSignalStrength(testing::OnStrength);
  sdk_->requestSatelliteCapabilities(testing::OnCapabilities);
  // The registration counts as a request too, which makes three with strength and capabilities.
  service_->WaitForRequests(3);

  proto::RespMsg state;
  state.mutable_state_update_msg()->set_satellite_state(proto::SATELLITE_STATE_INVALID);
  state.mutable_state_update_msg()->set_disconnect_reason(
      proto::SATELLITE_DISCONNECT_REASON_SUSPENDED);
  service_->Reply(state);
  proto::RespMsg strength;
  strength.mutable_request_signal_strength_msg()->set_signal_strength(
      proto::SATELLITE_SIGNAL_STRENGTH_NONE);
  // 99 is not a known status. It must reach the client as -1 and leave a line in the log instead
  // of being passed through.
  strength.mutable_request_signal_strength_msg()->set_sat_status(
      static_cast<proto::SatelliteStatus>(99));
  service_->Reply(strength);
  proto::RespMsg capabilities;
  // This reply never sets a status, and the client is then told -1 while still getting the
  // capabilities.
  auto* caps = capabilities.mutable_request_capabilities_msg()->mutable_capabilities();
  caps->set_rat_technology(proto::SATELLITE_RADIO_TECHNOLOGY_NR_NTN);
  // 1 and 3 are known hold positions and 7 is not. The antenna with 7 stays in the list with its
  // position turned into UNKNOWN, so the client still gets three entries.
  for (int hold : {1, 7, 3}) {
    auto* antenna = caps->add_antenna_positions();
    antenna->set_hold_position(static_cast<proto::SatelliteDeviceHoldPosition>(hold));
    antenna->set_display_mode(proto::SATELLITE_DEVICE_DISPLAY_MODE_OPENED);
    antenna->set_z_axis(0.5f);
  }
  service_->Reply(capabilities);
  proto::RespMsg received;
  received.mutable_message_received_msg()->set_message("hello");
  service_->Reply(received);
  proto::RespMsg failure;
  // The code needs 37 bits, so cutting it to 32 anywhere on the way would change the value
  // compared below.
  failure.mutable_registration_failure_msg()->set_error_code(0x1234567890ull);
  service_->Reply(failure);
  proto::RespMsg band;  // not for the client
  band.mutable_satellite_camped_band_update_msg()->set_band(7);
  service_->Reply(band);
  service_->Reply(std::vector<uint8_t>{0x2A, 0x7F});  // truncated: nothing usable

  // Seven replies were sent but five calls are expected: the band update and the truncated bytes
  // yield none.
  std::vector<Call> calls = Record::Get().WaitFor(5);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, Call::kEvent);
  EXPECT_EQ(calls[0].value, OVMS_NTN_EVENT_MODEM_STATE_UPDATE);
  EXPECT_EQ(calls[0].status, OVMS_NTN_STATE_INVALID);
  EXPECT_EQ(calls[0].reason, OVMS_NTN_DISCONNECT_REASON_SUSPENDED);
  EXPECT_EQ(calls[1].kind, Call::kStrength);
  EXPECT_EQ(calls[1].status, -1);
  EXPECT_EQ(calls[1].value, OVMS_NTN_SIGNAL_STRENGTH_NONE);
  EXPECT_EQ(calls[2].kind, Call::kCapabilities);
  EXPECT_EQ(calls[2].status, -1);
  EXPECT_EQ(calls[2].value, OVMS_NTN_RAT_NR_NTN);
  ASSERT_EQ(calls[2].antennas.size(), 3u);
  EXPECT_EQ(calls[2].antennas[0].hold_position, OVMS_NTN_HOLD_POSITION_PORTRAIT);
  EXPECT_EQ(calls[2].antennas[1].hold_position, OVMS_NTN_HOLD_POSITION_UNKNOWN);
  EXPECT_EQ(calls[2].antennas[2].display_mode, OVMS_NTN_DISPLAY_MODE_OPENED);
  EXPECT_EQ(calls[2].antennas[2].z_axis, 0.5f);
  EXPECT_EQ(calls[3].value, OVMS_NTN_EVENT_MESSAGE_RECEIVED);
  EXPECT_EQ(std::string(calls[3].bytes.begin(), calls[3].bytes.end()), "hello");
  EXPECT_EQ(calls[4].value, OVMS_NTN_EVENT_REGISTRATION_FAILURE);
  EXPECT_EQ(calls[4].code, 0x1234567890ull);
  size_t hold_lines = 0;
  for (const auto& entry : capture.Entries()) {
    if (entry.text.find("unknown satellite hold position 7") != std::string::npos) ++hold_lines;
  }
  // Only the unknown position is logged, and only once.
  EXPECT_EQ(hold_lines, 1u);
  EXPECT_TRUE(capture.Contains("unknown satellite status 99"));
}

// After the deregistration reply the SDK behaves as if it had never been bound: updates from the
// service no longer reach the client, and new requests are answered without being sent.
TEST_F(NtnSdkTest, ADeregistrationReplyUnbindsAndSilencesTheClient) {
  Bind();
  sdk_->registerSatelliteClient(testing::OnEvent, nullptr);
  uint64_t tid = sdk_->deregisterSatelliteClient(testing::OnTransaction);
  // The registration and the deregistration are the two requests. The reply is sent once both have
  // arrived, so its id is pending by then.
  service_->WaitForRequests(2);
  proto::RespMsg done;
  done.mutable_deregister_msg()->set_transaction_id(tid);
  done.mutable_deregister_msg()->set_sat_status(proto::SATELLITE_STATUS_SUCCESS);
  service_->Reply(done);
  proto::RespMsg status;  // after the deregistration: neither stored nor reported
  status.mutable_service_status_update_msg()->set_service_status(
      proto::SATELLITE_SERVICE_STATUS_SERVICE_DOWN);
  service_->Reply(status);
  proto::RespMsg event;
  event.mutable_is_supported_update_msg()->set_is_supported(true);
  service_->Reply(event);
  // Queued after the two unwanted updates, so its answer also shows that they were handled. Had
  // either reached the client, it would have been recorded ahead of this call.
  uint64_t later = sdk_->resumeRequest(testing::OnTransaction);
  std::vector<Call> calls = Record::Get().WaitFor(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].tid, tid);
  EXPECT_EQ(calls[0].status, OVMS_NTN_STATUS_SUCCESS);
  EXPECT_EQ(calls[1].tid, later);
  // The deregistration itself succeeded with the service's status, whereas this request gets the
  // value for having no service.
  EXPECT_EQ(calls[1].status, OVMS_NTN_STATUS_NONE);
  // Still the two from before, so the resume request was not sent.
  EXPECT_EQ(service_->Blobs().size(), 2u);
}

}  // namespace
}  // namespace ovms_ntn
