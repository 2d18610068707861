// Requests sent by a client: callbacks, cancellation, synchronous waiting
// with time-outs, server look-up and the request builders' bytes.

#include "vud/vud_client.h"

#include <atomic>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_thread.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;

constexpr VudUuid kTestUuid = {{0x11111111, 0x22222222, 0x33333333, 0x44444444}};
// Not registered by the fixture, so looking it up has to fail.
constexpr VudUuid kUnknownUuid = {{1, 2, 3, 4}};

// A server that answers nothing and keeps what it was asked.
class SilentServer : public VudServer {
 public:
  explicit SilentServer(const VudUuid* uuid) : VudServer(uuid) {}
  VudErr ProcessReq(VudServerReq* req) override {
    // The extra reference keeps the request alive after ProcessReq returns, so a test can choose
    // when, or whether, to answer it with SendResp.
    last = reffed_ptr<VudServerReq>(req, refcount::kAddRef);
    ++count;
    return kErrNone;
  }
  reffed_ptr<VudServerReq> last;
  int count = 0;
};

// Runs a loopback client against one registered SilentServer. Requests stay pending until a test
// answers, cancels, drops or disconnects them, which gives it full control over the order of
// events.
class VudClientTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudReqMgr::Init(), kErrNone);
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudTransportMgr::Init(), kErrNone);
    silent_ = AdoptRef(new SilentServer(&kTestUuid));
    ASSERT_EQ(VudServerMgr::AddServer(silent_.get()), kErrNone);
    ASSERT_EQ(VudLoopbackTransportClient::Create(&client_), kErrNone);
    ASSERT_EQ(client_->Connect(), kErrNone);
  }
  void TearDown() override {
    // Teardown undoes SetUp backwards: the client goes first, while the server and the managers
    // still exist, then the server, then the managers.
    client_->Disconnect();
    client_ = nullptr;
    VudServerMgr::RemoveServer(silent_.get());
    silent_ = nullptr;
    VudTransportMgr::Deinit();
    VudServerMgr::Deinit();
    VudReqMgr::Deinit();
    VudTestEnv::TearDown();
  }

  reffed_ptr<VudLoopbackTransportClient> client_;
  reffed_ptr<SilentServer> silent_;
};

// Callback context that counts runs and keeps the last error. It is passed as a raw pointer, so it
// must outlive the pending request. err starts as kErrUnknown, which no test here expects, so a
// callback that never ran can't pass for a success.
struct Calls {
  int count = 0;
  VudErr err = kErrUnknown;
  static void Fn(VudReq*, const VudResp* resp, void* ctx) {
    auto* c = static_cast<Calls*>(ctx);
    ++c->count;
    c->err = resp->err();
  }
};

TEST_F(VudClientTest, GetServerFindsTheHandleOrReportsNotFound) {
  uint32_t handle = 0;
  EXPECT_EQ(VudClientGetServer(client_.get(), &kTestUuid, &handle), kErrNone);
  EXPECT_EQ(handle, silent_->handle());
  // A marker value: if it is still 77 after the failed look-up, the output was left alone.
  handle = 77;
  EXPECT_EQ(VudClientGetServer(client_.get(), &kUnknownUuid, &handle), kErrNotFound);
  EXPECT_EQ(handle, 77u);
}

TEST_F(VudClientTest, CallbackRunsOnceWhicheverOfResponseAndCancelComesFirst) {
  // Cancelled first: the late response finds no pending request.
  auto req = AdoptRef(new VudReq());
  req->SetReqType(1);
  req->SetServerHandle(silent_->handle());
  Calls calls;
  ASSERT_EQ(client_->SendRequest(req.get(), &Calls::Fn, static_cast<void*>(&calls)), kErrNone);
  Settle();
  ASSERT_EQ(silent_->count, 1);
  // The id seen by the server must equal the client's, as it is what ties a later response to its
  // pending request.
  EXPECT_EQ(silent_->last->GetReqId(), req->req_id());
  EXPECT_NE(req->req_id(), 0);
  EXPECT_EQ(calls.count, 0);  // the silent server has not answered
  req->Cancel(kErrCancelled);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.err, kErrCancelled);
  VudServerResp resp;
  ASSERT_EQ(silent_->SendResp(silent_->last.get(), &resp), kErrNone);
  Settle();
  EXPECT_EQ(calls.count, 1);
  // False means the request is no longer pending, so there is nothing left to cancel.
  EXPECT_FALSE(client_->CancelRequest(req.get()));

  // Answered first: a later cancel does not run the callback again.
  auto second = AdoptRef(new VudReq());
  second->SetReqType(1);
  second->SetServerHandle(silent_->handle());
  Calls second_calls;
  ASSERT_EQ(client_->SendRequest(second.get(), &Calls::Fn, static_cast<void*>(&second_calls)),
            kErrNone);
  Settle();
  VudServerResp answer;
  // Differs from the kErrTimeout passed to Cancel below, so the recorded error shows which of the
  // two reached the callback.
  answer.SetErr(kErrPermission);
  ASSERT_EQ(silent_->SendResp(silent_->last.get(), &answer), kErrNone);
  Settle();
  second->Cancel(kErrTimeout);
  EXPECT_EQ(second_calls.count, 1);
  EXPECT_EQ(second_calls.err, kErrPermission);
}

TEST_F(VudClientTest, SendErrorUnlinksTheRequestWithoutCallback) {
  // Makes the send itself fail, before the server can see the request.
  client_->SetIsConnected(false);
  auto req = AdoptRef(new VudReq());
  req->SetReqType(1);
  Calls calls;
  EXPECT_EQ(client_->SendRequest(req.get(), &Calls::Fn, static_cast<void*>(&calls)),
            kErrPermission);
  EXPECT_FALSE(client_->CancelRequest(req.get()));
  EXPECT_EQ(calls.count, 0);
  // The look-up passes the send error straight back instead of waiting for its time-out.
  uint32_t handle = 0;
  EXPECT_EQ(VudClientGetServer(client_.get(), &kTestUuid, &handle), kErrPermission);
}

// The pending list does not keep a request alive: dropping the last reference takes it off the
// list, and the answer that follows finds no callback to run.
TEST_F(VudClientTest, RequestDroppedWhilePendingLeavesTheList) {
  auto req = AdoptRef(new VudReq());
  req->SetReqType(1);
  req->SetServerHandle(silent_->handle());
  Calls calls;
  ASSERT_EQ(client_->SendRequest(req.get(), &Calls::Fn, static_cast<void*>(&calls)), kErrNone);
  Settle();
  VudReq* raw = req.get();
  req = nullptr;
  EXPECT_FALSE(client_->CancelRequest(raw));
  VudServerResp resp;
  ASSERT_EQ(silent_->SendResp(silent_->last.get(), &resp), kErrNone);
  Settle();
  EXPECT_EQ(calls.count, 0);
}

// Carries the arguments into the waiting thread and the results back out. It lives on the test's
// stack, so the thread must be done with it before the test returns.
struct SyncRun {
  VudLoopbackTransportClient* client;
  VudReq* req;
  uint64_t timeout_ns;
  std::atomic<int> done{0};
  VudErr err = kErrUnknown;
  VudResp resp;
};

void RunSync(void* arg) {
  auto* run = static_cast<SyncRun*>(arg);
  run->err = run->client->SendSyncRequest(run->req, &run->resp, run->timeout_ns);
  // Stored last: once the test reads 1 from this atomic, err and resp are complete and can be read
  // without a lock.
  run->done = 1;
}

// The limit of 5000000000 ns is 5000 ms. At 4999 ms the call must still be waiting; 2 ms more
// makes 5001 and it must have ended with kErrTimeout.
TEST_F(VudClientTest, SyncRequestTimesOutOnTheVirtualClock) {
  auto req = AdoptRef(new VudReq());
  req->SetReqType(1);
  req->SetServerHandle(silent_->handle());
  SyncRun run{client_.get(), req.get(), 5000000000ull};
  reffed_ptr<VudThread> thread;
  ASSERT_EQ(
      VudThread::Create(&RunSync, &run, kVudHeapMain, nullptr, NewThreadAttrs("sync"), &thread),
      kErrNone);
  // Lets the new thread send and start waiting before the clock moves, so that its time-out counts
  // from the time the test assumes.
  Settle();
  AdvanceMs(4999);
  EXPECT_EQ(run.done, 0);
  AdvanceMs(2);
  ASSERT_EQ(run.done, 1);
  EXPECT_EQ(run.err, kErrTimeout);
  EXPECT_FALSE(client_->CancelRequest(req.get()));
  thread->Join();
  // The answer that comes too late is dropped.
  VudServerResp resp;
  EXPECT_EQ(silent_->SendResp(silent_->last.get(), &resp), kErrNone);
  Settle();
}

// A time-out of 0 means no limit: after 60000 ms of virtual time the call is still waiting, and
// only the response ends it.
TEST_F(VudClientTest, SyncRequestWithoutTimeOutWaitsForTheResponse) {
  auto req = AdoptRef(new VudReq());
  req->SetReqType(1);
  req->SetServerHandle(silent_->handle());
  SyncRun run{client_.get(), req.get(), 0};
  reffed_ptr<VudThread> thread;
  ASSERT_EQ(
      VudThread::Create(&RunSync, &run, kVudHeapMain, nullptr, NewThreadAttrs("sync"), &thread),
      kErrNone);
  Settle();
  AdvanceMs(60000);
  EXPECT_EQ(run.done, 0);
  const uint8_t answer[] = {9, 8};
  VudServerResp resp;
  resp.SetRespType(1);
  resp.SetData(answer, sizeof(answer));
  ASSERT_EQ(silent_->SendResp(silent_->last.get(), &resp), kErrNone);
  Settle();
  ASSERT_EQ(run.done, 1);
  EXPECT_EQ(run.err, kErrNone);
  EXPECT_EQ(run.resp.GetReqId(), req->req_id());
  ASSERT_NE(run.resp.msg_resp()->data(), nullptr);
  EXPECT_EQ(run.resp.msg_resp()->data()->size(), 2u);
  thread->Join();
}

// No request was ever sent with this callback, so nothing could wake it. Wait reports that at once
// instead of blocking.
TEST_F(VudClientTest, SyncCallbackWithoutRequestRefusesToWait) {
  VudReqSyncCallback sync;
  EXPECT_EQ(sync.Wait(1), kErrInvalidState);
}

// A request can be turned into its server form without a client or a transport. The test never
// calls Finish itself, so finding the fields in the payload shows that Create does.
TEST_F(VudClientTest, LocalRequestBecomesAServerRequest) {
  VudSetGsrEnforceReq req;
  req.client_id = 5;
  req.enforce = true;
  req.SetServerHandle(silent_->handle());
  reffed_ptr<VudServerReq> server_req;
  ASSERT_EQ(VudServerReq::Create(&req, &server_req), kErrNone);
  EXPECT_EQ(server_req->transport(), nullptr);
  EXPECT_EQ(server_req->GetReqType(), 1013);
  EXPECT_EQ(server_req->GetServerHandle(), static_cast<int32_t>(silent_->handle()));
  EXPECT_EQ(server_req->GetReqId(), req.req_id());
  const VudMsgSetGsrEnforceReq* gsr = nullptr;
  ASSERT_EQ(VudServerReqGetMsg(server_req.get(), &gsr), kErrNone);
  EXPECT_EQ(gsr->client_id(), 5u);
  EXPECT_TRUE(gsr->enforce());
}

TEST_F(VudClientTest, StartSamplingWritesEveryFieldDefaultsIncluded) {
  VudStartSamplingReq req;
  req.SetServerHandle(silent_->handle());
  // The one payload field set here; the 3 and 1 expected below are what the request holds when
  // nobody touches them.
  req.period_ns = 20000000;
  reffed_ptr<VudServerReq> server_req;
  ASSERT_EQ(VudServerReq::Create(&req, &server_req), kErrNone);
  const VudMsgStartSamplingReq* start = nullptr;
  ASSERT_EQ(VudServerReqGetMsg(server_req.get(), &start), kErrNone);
  EXPECT_EQ(start->period_ns(), 20000000);
  EXPECT_EQ(start->transform_level(), 3);
  EXPECT_EQ(start->report_format(), 1);
  // Every one of the 17 fields is present in the table, not left to the
  // reader's defaults.
  for (flatbuffers::voffset_t field = 0; field < 17; ++field) {
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(start);
    // A FlatBuffers vtable opens with two 16-bit sizes, then has one 16-bit slot per field, so
    // field n sits at byte 4 + 2n: field 0 at 4, field 16 at 36. CheckField is true only if the
    // field was really written.
    EXPECT_TRUE(table->CheckField(static_cast<flatbuffers::voffset_t>(4 + 2 * field)))
        << "field " << field;
  }
}

TEST_F(VudClientTest, PpgLedChannelsAreBuiltOnlyWhenAllWereAddedOrNoneReserved) {
  VudSetPpgLedChannelsReq unreserved;
  EXPECT_EQ(unreserved.AddChannel(1, 2), kErrUnavailable);

  VudSetPpgLedChannelsReq req;
  req.client_id = 3;
  ASSERT_EQ(req.BuildChannelList(2), kErrNone);
  EXPECT_EQ(req.AddChannel(1, 0x10), kErrNone);
  req.Finish();
  EXPECT_FALSE(req.finished());  // one channel missing: nothing built
  // The refused Finish has left the builder open, so the missing channel can still be added.
  EXPECT_EQ(req.AddChannel(2, 0x20), kErrNone);
  // Both reserved slots are taken. The refusal changes nothing, and the request still builds with
  // two entries.
  EXPECT_EQ(req.AddChannel(3, 0x30), kErrOutOfRange);
  reffed_ptr<VudServerReq> server_req;
  ASSERT_EQ(VudServerReq::Create(&req, &server_req), kErrNone);
  const VudMsgSetPpgLedChannelsReq* ppg = nullptr;
  ASSERT_EQ(VudServerReqGetMsg(server_req.get(), &ppg), kErrNone);
  EXPECT_EQ(ppg->client_id(), 3u);
  ASSERT_NE(ppg->led_channels(), nullptr);
  ASSERT_EQ(ppg->led_channels()->size(), 2u);
  // Index 1 is the second channel added, so this also checks that entries keep their order.
  EXPECT_EQ(ppg->led_channels()->Get(1)->led_type(), 2u);
  EXPECT_EQ(ppg->led_channels()->Get(1)->channel_category_mask(), 0x20u);

  // No list reserved: the client id alone, which ends the client's request.
  VudSetPpgLedChannelsReq none;
  none.client_id = 4;
  reffed_ptr<VudServerReq> none_req;
  ASSERT_EQ(VudServerReq::Create(&none, &none_req), kErrNone);
  const VudMsgSetPpgLedChannelsReq* empty = nullptr;
  ASSERT_EQ(VudServerReqGetMsg(none_req.get(), &empty), kErrNone);
  EXPECT_EQ(empty->client_id(), 4u);
  EXPECT_EQ(empty->led_channels(), nullptr);
}

// Nobody but the callback holds the request once it is sent, so a missed Unref would show up as a
// main heap block that is never freed.
TEST_F(VudClientTest, StopSamplingWithoutWaitingReleasesTheRequestOnAnswer) {
  // Blocks now in use on the main heap, as allocations minus frees.
  auto live = [] {
    const VudMemStat& stat = g_mem_stat_list[kVudHeapMain];
    return stat.alloc_count.load() - stat.dealloc_count.load();
  };
  // ASSERT macros return from the enclosing function, here the lambda, so a failure inside ends
  // that round but not the test.
  auto round_trip = [this](uint32_t sampling_id) {
    ASSERT_EQ(StopSensorSamplingAsyncIgnoreResponse(client_.get(), silent_->handle(), sampling_id),
              kErrNone);
    Settle();
    ASSERT_NE(silent_->last, nullptr);
    EXPECT_EQ(silent_->last->GetReqType(), 9);
    const VudMsgStopSamplingReq* stop = nullptr;
    ASSERT_EQ(VudServerReqGetMsg(silent_->last.get(), &stop), kErrNone);
    EXPECT_EQ(stop->sampling_id(), sampling_id);
    VudServerResp resp;
    ASSERT_EQ(silent_->SendResp(silent_->last.get(), &resp), kErrNone);
    Settle();
    // Drops the server's reference too, or the kept request would count as live memory in the
    // comparison below.
    silent_->last = nullptr;
  };
  round_trip(41);  // the first round fills the message pools
  const uint64_t before = live();
  round_trip(42);
  EXPECT_EQ(live(), before);
}

TEST_F(VudClientTest, DisconnectEndsRequestsStillWaitingForTheirAnswer) {
  // A stop that owns itself until answered and a request with a callback,
  // then the client goes before the server answers: both end, the callback
  // with the link's error, and neither holds the client any more.
  EXPECT_EQ(client_->ref_count(), 1u);
  ASSERT_EQ(StopSensorSamplingAsyncIgnoreResponse(client_.get(), silent_->handle(), 42), kErrNone);
  auto req = AdoptRef(new VudReq());
  req->SetReqType(1);
  req->SetServerHandle(silent_->handle());
  Calls calls;
  ASSERT_EQ(client_->SendRequest(req.get(), &Calls::Fn, static_cast<void*>(&calls)), kErrNone);
  Settle();
  ASSERT_EQ(silent_->count, 2);
  // One reference is the fixture's, and each of the two pending requests holds another.
  EXPECT_EQ(client_->ref_count(), 3u);
  client_->Disconnect();
  EXPECT_EQ(calls.count, 1);
  // Disconnect itself runs the callback, with no Settle in between, so the sender learns of the
  // lost link at once.
  EXPECT_EQ(calls.err, kErrUnavailable);
  EXPECT_FALSE(client_->CancelRequest(req.get()));
  EXPECT_EQ(client_->ref_count(), 2u);  // the request's sender still holds it
  req = nullptr;
  // Freeing the request gives back its hold on the client. The stop request already did so when
  // its callback dropped its only reference, which is why the count above was 2 and not 3.
  EXPECT_EQ(client_->ref_count(), 1u);
  silent_->last = nullptr;
}

}  // namespace
}  // namespace vud
