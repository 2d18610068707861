#pragma once

// The test server behind its fuzz targets and their seed programs: the
// server started on the framework's test environment with Android time
// synchronised, a peer link that hands it requests and test messages, and
// a bandwidth consumer expecting four messages of 16 bytes. Made once per
// process.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_req.h"
#include "vud/vud_test_server.h"
#include "vud/vud_test_transport.h"
#include "vud/vud_time.h"

namespace vud::testing {

// What a record of the test-message target is (selector modulo the count).
enum TestMsgFuzzAction : uint8_t {
  kTestMsgFuzzMessage = 0,  // the payload is the data of a test message
  kTestMsgFuzzReset = 1,    // a new consumer (payload: repetition count, size)
  kTestMsgFuzzActionCount = 2,
};

inline constexpr uint32_t kTestFuzzConsumerRepetitions = 3;
inline constexpr uint32_t kTestFuzzConsumerSize = 16;

// Bounds on what one input may ask of the virtual clock: a request asking
// for more is not delivered (it is still read by the same verifier first).
inline constexpr uint32_t kTestFuzzMaxRepetitions = 8;
inline constexpr uint32_t kTestFuzzMaxPeriodNs = 2000000;
inline constexpr uint32_t kTestFuzzMaxStressMs = 20;
inline constexpr uint32_t kTestFuzzMaxPacket = 4096;
inline constexpr uint32_t kTestFuzzSettleMs = 40;

class VudTestFuzzEnv : public VudTestEnv {
 public:
  VudTestFuzzEnv() {
    SetUp();
    if (VudReqMgr::Init() != kErrNone || VudServerMgr::Init() != kErrNone ||
        VudTransportMgr::Init() != kErrNone ||
        VudTestServer::Start(*NewThreadAttrs("VudTestWorker")) != kErrNone) {
      std::abort();
    }
    VudTimeMgr::SyncAndroidTime(1000000000ull, VudGetCurrentTimeNs());
    transport = refcount::AdoptRef(new FuzzReqTransport());
    if (transport->Init() != kErrNone) std::abort();
    ResetConsumer(kTestFuzzConsumerRepetitions, kTestFuzzConsumerSize);
  }
  void TestBody() override {}
  using VudTestEnv::AdvanceMs;
  using VudTestEnv::Settle;

  // Whether a verified request stays within what one input may take.
  static bool Bounded(const VudMsgTestReq* req, bool waits_for_consumer) {
    switch (req->test_instruction_type()) {
      case VudTestInstruction::VudTestStartSleepTest: {
        const auto* t = req->test_instruction_as_VudTestStartSleepTest();
        return t == nullptr || (t->repetition_count() <= kTestFuzzMaxRepetitions &&
                                t->sleep_time_ns() <= kTestFuzzMaxPeriodNs);
      }
      case VudTestInstruction::VudTestStartOneShotTimerTest: {
        const auto* t = req->test_instruction_as_VudTestStartOneShotTimerTest();
        return t == nullptr || (t->repetition_count() <= kTestFuzzMaxRepetitions &&
                                t->timer_period_ns() <= kTestFuzzMaxPeriodNs);
      }
      case VudTestInstruction::VudTestStartRecurringTimerTest: {
        const auto* t = req->test_instruction_as_VudTestStartRecurringTimerTest();
        return t == nullptr ||
               (t->repetition_count() <= kTestFuzzMaxRepetitions &&
                t->timer_period_ns() >= 1000000 && t->timer_period_ns() <= kTestFuzzMaxPeriodNs);
      }
      case VudTestInstruction::VudTestStartWorkSchedulingTest: {
        const auto* t = req->test_instruction_as_VudTestStartWorkSchedulingTest();
        return t == nullptr || t->repetition_count() <= kTestFuzzMaxRepetitions;
      }
      case VudTestInstruction::VudTestStartTransportStressTest: {
        // No end, or no interval, would keep the worker busy in virtual time.
        const auto* t = req->test_instruction_as_VudTestStartTransportStressTest();
        return t == nullptr ||
               (t->duration_ms() != 0 && t->duration_ms() <= kTestFuzzMaxStressMs &&
                t->interval_ms() != 0 && t->packet_size_byte() <= kTestFuzzMaxPacket);
      }
      case VudTestInstruction::VudTestStartTransportBandwidthTest: {
        const auto* t = req->test_instruction_as_VudTestStartTransportBandwidthTest();
        if (t == nullptr) return true;
        // A result request to an unfinished consumer waits 10 s of virtual
        // time.
        if (t->transport_type() == 4) return !waits_for_consumer;
        return t->repetition_count() <= kTestFuzzMaxRepetitions &&
               t->packet_size_byte() <= kTestFuzzMaxPacket;
      }
      default:
        return true;
    }
  }

  // Hands a test request with `payload` as its table to the test server.
  void DeliverReq(int32_t req_id, const uint8_t* payload, size_t size) {
    VudTestServer* server = VudTestServer::Instance();
    if (server == nullptr) return;
    VudMsgAlignedBytes aligned;
    if (aligned.Set(payload, size) == kErrNone) {
      const VudMsgTestReq* req = nullptr;
      if (VudMsgGet(aligned.data(), aligned.size(), &req) == kErrNone &&
          !Bounded(req, server->consumer() && !server->consumer()->complete())) {
        return;
      }
    }
    transport->Deliver(kVudReqTest, server->handle(), req_id, payload, size);
    Settle();
  }

  // Ends whatever the input started and lets its timers run out.
  void EndInput() {
    AdvanceMs(kTestFuzzSettleMs);
    if (VudTestServer* server = VudTestServer::Instance(); server != nullptr) {
      flatbuffers::FlatBufferBuilder fbb(64);
      fbb.Finish(CreateVudMsgTestReq(fbb, VudTestInstruction::VudTestCancelAllTests,
                                     CreateVudTestCancelAllTests(fbb).Union()));
      transport->Deliver(kVudReqTest, server->handle(), 0, fbb.GetBufferPointer(), fbb.GetSize());
    }
    AdvanceMs(2);
  }

  // A test message whose data is `payload`, through the receive path.
  void DeliverTestMsg(const uint8_t* payload, size_t size) {
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Test);
    if (size > 0) msg.SetData(payload, size);
    (void)transport->ProcessMsg(msg.GetBufferPointer(), msg.GetSize(), true);
  }

  void ResetConsumer(uint32_t repetitions, uint32_t size) {
    if (VudTestTransportConsumer::Create(&consumer, repetitions, size) != kErrNone) std::abort();
  }

  refcount::reffed_ptr<FuzzReqTransport> transport;
  refcount::reffed_ptr<VudTestTransportConsumer> consumer;
};

}  // namespace vud::testing
