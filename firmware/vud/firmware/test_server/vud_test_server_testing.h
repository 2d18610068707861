#pragma once

// Test fixture of the test server: the server started on the framework's
// test environment, and a host-side transport that hands it requests and
// keeps what it answers and sends.

#include <cstdint>
#include <mutex>
#include <vector>

#include "flatbuffers/flatbuffers.h"
#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_msg.h"
#include "vud/vud_req.h"
#include "vud/vud_server.h"
#include "vud/vud_test_server.h"
#include "vud/vud_transport.h"
#include "vud/vud_tx_msg.h"

namespace vud::testing {

using Bytes = std::vector<uint8_t>;

struct TestAnswer {
  int32_t req_id = 0;
  VudErr err = kErrNone;
  VudTestResult tag = VudTestResult::NONE;
  Bytes data;  // the VudMsgTestResp buffer, when any
  const VudMsgTestResp* resp() const {
    const VudMsgTestResp* out = nullptr;
    return VudMsgGet(data.data(), data.size(), &out) == kErrNone ? out : nullptr;
  }
};

struct ReceivedTestMsg {
  uint64_t timestamp = 0;
  uint64_t seqnum = 0;
  Bytes payload;
};

// The host's end: requests go to the server manager as if they came over a
// link; answers and test messages are kept (from any thread).
class HostTransport : public VudTransport {
 public:
  HostTransport() : VudTransport(kVudTransportKindAp) {}
  VudErr SendMsg(VudTxMsg* msg) override {
    const uint8_t* p = msg->GetBufferPointer();
    std::lock_guard lock(mutex_);
    sent_.emplace_back(p, p + msg->GetSize());
    return kErrNone;
  }
  VudErr FlushTxMsgQueue() override { return kErrNone; }

  // Sends a test request with `payload` (a VudMsgTestReq) to `handle`.
  int32_t Request(uint32_t handle, const Bytes& payload) {
    flatbuffers::FlatBufferBuilder req(256);
    const int32_t id = ++next_id_;
    auto data = req.CreateVector(payload);
    req.Finish(CreateVudMsgReq(req, kVudReqTest, id, static_cast<int32_t>(handle), data));
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Req);
    msg.SetData(req.GetBufferPointer(), req.GetSize());
    const VudMsg* in = nullptr;
    EXPECT_EQ(VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in), kErrNone);
    (void)VudServerMgr::ProcessReq(this, in);
    return id;
  }

  // A test message from the host, through the receive path.
  void SendTestMsg(uint64_t timestamp, uint64_t seqnum, const Bytes& payload) {
    flatbuffers::FlatBufferBuilder fbb(1024);
    auto data = fbb.CreateVector(payload);
    fbb.Finish(CreateVudMsgTest(fbb, timestamp, seqnum, data));
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Test);
    msg.SetData(fbb.GetBufferPointer(), fbb.GetSize());
    EXPECT_EQ(ProcessMsg(msg.GetBufferPointer(), msg.GetSize(), true), kErrNone);
  }

  std::vector<TestAnswer> Answers() {
    std::vector<TestAnswer> out;
    for (const Bytes& bytes : Sent()) {
      const VudMsg* msg = nullptr;
      const VudMsgResp* resp = nullptr;
      if (VudMsgGet(bytes.data(), bytes.size(), &msg) != kErrNone ||
          msg->msg_type() != VudMsgType::Resp || VudMsgGet(msg->data(), &resp) != kErrNone) {
        continue;
      }
      TestAnswer a;
      a.req_id = resp->req_id();
      a.err = static_cast<VudErr>(resp->err());
      EXPECT_EQ(resp->resp_type(), kVudReqTest);
      if (resp->data() != nullptr) {
        a.data.assign(resp->data()->begin(), resp->data()->end());
        if (const VudMsgTestResp* r = a.resp(); r != nullptr) a.tag = r->test_result_type();
      }
      out.push_back(std::move(a));
    }
    return out;
  }
  // The answers to request `id`.
  std::vector<TestAnswer> AnswersTo(int32_t id) {
    std::vector<TestAnswer> out;
    for (TestAnswer& a : Answers()) {
      if (a.req_id == id) out.push_back(std::move(a));
    }
    return out;
  }

  std::vector<ReceivedTestMsg> TestMsgs() {
    std::vector<ReceivedTestMsg> out;
    for (const Bytes& bytes : Sent()) {
      const VudMsg* msg = nullptr;
      const VudMsgTest* test = nullptr;
      if (VudMsgGet(bytes.data(), bytes.size(), &msg) != kErrNone ||
          msg->msg_type() != VudMsgType::Test || VudMsgGet(msg->data(), &test) != kErrNone) {
        continue;
      }
      ReceivedTestMsg m{test->timestamp(), test->seqnum(), {}};
      if (test->data() != nullptr) m.payload.assign(test->data()->begin(), test->data()->end());
      out.push_back(std::move(m));
    }
    return out;
  }

 private:
  std::vector<Bytes> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  std::mutex mutex_;
  std::vector<Bytes> sent_;
  int32_t next_id_ = 0;
};

// Test requests, built as a host builds them.
inline Bytes TestReqBytes(flatbuffers::FlatBufferBuilder& fbb, VudTestInstruction tag,
                          flatbuffers::Offset<void> table) {
  fbb.Finish(CreateVudMsgTestReq(fbb, tag, table));
  return Bytes(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}
inline Bytes CancelReq() {
  flatbuffers::FlatBufferBuilder fbb;
  return TestReqBytes(fbb, VudTestInstruction::VudTestCancelAllTests,
                      CreateVudTestCancelAllTests(fbb).Union());
}
inline Bytes SleepReq(uint32_t ns, uint32_t n, bool reduce_noise = false) {
  flatbuffers::FlatBufferBuilder fbb;
  return TestReqBytes(fbb, VudTestInstruction::VudTestStartSleepTest,
                      CreateVudTestStartSleepTest(fbb, ns, n, reduce_noise).Union());
}
inline Bytes OneShotReq(uint32_t ns, uint32_t n, bool reduce_noise = false) {
  flatbuffers::FlatBufferBuilder fbb;
  return TestReqBytes(fbb, VudTestInstruction::VudTestStartOneShotTimerTest,
                      CreateVudTestStartOneShotTimerTest(fbb, ns, n, reduce_noise).Union());
}
inline Bytes RecurringReq(uint32_t ns, uint32_t n, bool reduce_noise = false) {
  flatbuffers::FlatBufferBuilder fbb;
  return TestReqBytes(fbb, VudTestInstruction::VudTestStartRecurringTimerTest,
                      CreateVudTestStartRecurringTimerTest(fbb, ns, n, reduce_noise).Union());
}
inline Bytes WorkReq(uint32_t n, bool reduce_noise = false) {
  flatbuffers::FlatBufferBuilder fbb;
  return TestReqBytes(fbb, VudTestInstruction::VudTestStartWorkSchedulingTest,
                      CreateVudTestStartWorkSchedulingTest(fbb, n, reduce_noise).Union());
}
inline Bytes ProfilingReq() {
  flatbuffers::FlatBufferBuilder fbb;
  return TestReqBytes(fbb, VudTestInstruction::VudTestStartProfilingTest,
                      CreateVudTestStartProfilingTest(fbb).Union());
}
inline Bytes StressReq(uint32_t duration_ms, uint32_t packet_size, uint32_t interval_ms) {
  flatbuffers::FlatBufferBuilder fbb;
  return TestReqBytes(
      fbb, VudTestInstruction::VudTestStartTransportStressTest,
      CreateVudTestStartTransportStressTest(fbb, duration_ms, packet_size, interval_ms).Union());
}
inline Bytes BandwidthReq(uint32_t n, uint32_t packet_size, uint32_t type) {
  flatbuffers::FlatBufferBuilder fbb;
  return TestReqBytes(fbb, VudTestInstruction::VudTestStartTransportBandwidthTest,
                      CreateVudTestStartTransportBandwidthTest(fbb, n, packet_size, type).Union());
}

class VudTestServerEnv : public VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudReqMgr::Init(), kErrNone);
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudTransportMgr::Init(), kErrNone);
    ASSERT_EQ(VudTestServer::Start(*NewThreadAttrs("VudTestWorker")), kErrNone);
    host_ = refcount::AdoptRef(new HostTransport());
    ASSERT_EQ(host_->Init(), kErrNone);
  }
  void TearDown() override {
    Settle();
    VudTestServer::Stop();
    VudTestServer::SetPlatformSetMipsForTest(nullptr);
    Settle();
    host_->Deinit();
    host_ = nullptr;
    VudTransportMgr::Deinit();
    VudServerMgr::Deinit();
    VudReqMgr::Deinit();
    VudTestEnv::TearDown();
  }

  VudTestServer* server() { return VudTestServer::Instance(); }
  // Sends a request and lets the server's worker take it.
  int32_t Request(const Bytes& payload) {
    const int32_t id = host_->Request(server()->handle(), payload);
    Settle();
    return id;
  }
  // The only answer to request `id` (a failure when there is not one).
  TestAnswer OnlyAnswer(int32_t id) {
    std::vector<TestAnswer> answers = host_->AnswersTo(id);
    EXPECT_EQ(answers.size(), 1u) << "request " << id;
    return answers.empty() ? TestAnswer{} : answers[0];
  }

  refcount::reffed_ptr<HostTransport> host_;
};

}  // namespace vud::testing
