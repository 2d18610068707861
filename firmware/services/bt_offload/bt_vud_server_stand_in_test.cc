// The host image's Bluetooth server of the sensor framework: HCI requests to
// the offload, control requests as the application processor's helper
// builds them, and the controller's packets back as event messages.

#include "vek/mf_services/bt_offload/bt_vud_server_stand_in.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/fake_offload_port.h"
#include "vek/shared/bt_offload/bt_control_helper.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_msg.h"
#include "vud/vud_tx_msg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using refcount::AdoptRef;
using refcount::reffed_ptr;
using vek::mf_services::bt_offload::BtVudServerStandIn;
using vek::mf_services::bt_offload::testing::FakeOffloadPort;
namespace helper = bt::fbs::helper;

// The application processor's end: records what the server sends on it.
class HostSide : public vud::VudTransport {
 public:
  HostSide() : VudTransport(vud::kVudTransportKindAp) {}
  vud::VudErr SendMsg(vud::VudTxMsg* msg) override {
    std::lock_guard lock(mutex_);
    msg->Finish();
    sent_.emplace_back(msg->GetBufferPointer(), msg->GetBufferPointer() + msg->GetSize());
    return vud::kErrNone;
  }
  vud::VudErr FlushTxMsgQueue() override { return vud::kErrNone; }
  std::vector<Bytes> Take() {
    std::lock_guard lock(mutex_);
    return std::move(sent_);
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> sent_;
};

const vud::VudMsg* ReadMsg(const Bytes& bytes) {
  const vud::VudMsg* msg = nullptr;
  EXPECT_EQ(vud::VudMsgGet(bytes.data(), bytes.size(), &msg), vud::kErrNone);
  return msg;
}

class BtVudServerStandInTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(vud::VudServerMgr::Init(), vud::kErrNone);
    host_ = AdoptRef(new HostSide());
    ASSERT_EQ(host_->Init(), vud::kErrNone);
    server_ = AdoptRef(new BtVudServerStandIn(port_));
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override {
    server_->Stop();
    server_.reset();
    host_.reset();
    vud::VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }

  // A request of `type` as the host's helper sends it; returns the error
  // of the one response.
  int Request(int32_t type, const Bytes& data) {
    flatbuffers::FlatBufferBuilder req(256);
    auto bytes = req.CreateVector(data);
    req.Finish(
        vud::CreateVudMsgReq(req, type, ++req_id_, static_cast<int32_t>(server_->handle()), bytes));
    vud::VudTxMsg msg;
    msg.SetMsgType(vud::VudMsgType::Req);
    msg.SetData(req.GetBufferPointer(), req.GetSize());
    msg.Finish();
    const vud::VudMsg* in = nullptr;
    EXPECT_EQ(vud::VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in), vud::kErrNone);
    vud::VudServerMgr::ProcessReq(host_.get(), in);
    Settle();
    auto sent = host_->Take();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return -1;
    const vud::VudMsg* out = ReadMsg(sent[0]);
    EXPECT_EQ(out->msg_type(), vud::VudMsgType::Resp);
    const vud::VudMsgResp* resp = nullptr;
    EXPECT_EQ(vud::VudMsgGet(out->data(), &resp), vud::kErrNone);
    if (resp == nullptr) return -1;
    EXPECT_EQ(resp->req_id(), req_id_);
    return static_cast<int>(resp->err());
  }

  FakeOffloadPort port_;
  reffed_ptr<HostSide> host_;
  reffed_ptr<BtVudServerStandIn> server_;
  pw::log_host::ScopedCapture logs_;
  int32_t req_id_ = 0;
};

TEST_F(BtVudServerStandInTest, RegistersUnderTheHelpersIdentifier) {
  const uint8_t kUuid[16] = {0x2A, 0x47, 0x9B, 0x26, 0x3C, 0x2F, 0x6F, 0xCB,
                             0x37, 0x19, 0xF2, 0xB2, 0x1D, 0x4F, 0x64, 0xA8};
  vud::VudUuid uuid;
  std::memcpy(&uuid, kUuid, sizeof(uuid));
  reffed_ptr<vud::VudServer> found;
  ASSERT_EQ(vud::VudServerMgr::FindServer(&uuid, &found), vud::kErrNone);
  EXPECT_EQ(found.get(), static_cast<vud::VudServer*>(server_.get()));
}

TEST_F(BtVudServerStandInTest, HciRequestsReachTheOffloadAsH4Packets) {
  // Flag, H4 type, then HCI_Reset.
  EXPECT_EQ(Request(8, {1, 1, 0x03, 0x0C, 0x00}), 0);
  ASSERT_EQ(port_.hci.size(), 1u);
  EXPECT_EQ(port_.hci[0], (Bytes{1, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(port_.calls.back(), "hci 1");
  EXPECT_EQ(Request(8, {0, 2, 0x01, 0x20, 0x01, 0x00, 0xAA}), 0);
  EXPECT_EQ(port_.calls.back(), "hci 0");

  // Too short, a flag that is neither 0 nor 1, a refused packet.
  EXPECT_EQ(Request(8, {1, 1}), vud::kErrInvalidMsg);
  EXPECT_EQ(Request(8, {2, 1, 0x03, 0x0C, 0x00}), vud::kErrInvalidMsg);
  port_.accept_hci = false;
  EXPECT_EQ(Request(8, {1, 1, 0x03, 0x0C, 0x00}), vud::kErrNoSpace);
  EXPECT_EQ(port_.hci.size(), 3u);
}

TEST_F(BtVudServerStandInTest, ControlRequestsSteerTheOffload) {
  struct Case {
    Bytes request;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {helper::EncodeSetPower(true, true), {"power 1 1"}},
      {helper::EncodeSetPower(false, true), {"power 0 1"}},
      {helper::EncodeSetBaudRate(6144000, 2), {"baud 6144000 2"}},
      {helper::EncodeSetBaudRate(3000000, 1), {"baud 3000000 1"}},
      {helper::EncodeSetLowPowerMode(true, 24), {"lpm 1 24"}},
      {helper::EncodeGetDebugDump(), {"dump"}},
      {helper::EncodeNotifyConfig(false, true), {"hw 0", "snoop 1"}},
  };
  for (const Case& c : cases) {
    port_.calls.clear();
    EXPECT_EQ(Request(39, c.request), 0);
    EXPECT_EQ(port_.calls, c.calls);
  }
  port_.calls.clear();
  EXPECT_EQ(Request(39, {1, 2, 3, 4, 5, 6, 7, 8}), vud::kErrInvalidMsg);
  EXPECT_EQ(Request(39, {}), vud::kErrInvalidMsg);
  EXPECT_EQ(Request(39, helper::EncodeSetBaudRate(-5, 1)), vud::kErrInvalidArg);
  EXPECT_TRUE(port_.calls.empty());
  EXPECT_EQ(Request(7, {}), vud::kErrNotSupported);
}

TEST_F(BtVudServerStandInTest, ControllerPacketsLeaveAsEventMessagesOncePassthroughIsOn) {
  const Bytes complete = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  auto span = [](const Bytes& b) {
    return pw::ConstByteSpan(reinterpret_cast<const std::byte*>(b.data()), b.size());
  };
  EXPECT_EQ(server_->SendPacketToAP(4, span(complete)), pw::Status::FailedPrecondition());

  EXPECT_EQ(Request(39, helper::EncodeNotifyConfig(true, false)), 0);
  ASSERT_EQ(port_.sink, static_cast<vek::mf_services::bt_offload::PacketSink*>(server_.get()));
  struct Case {
    uint8_t h4_type;
    int event_type;
  };
  for (const Case c : {Case{4, 8}, Case{2, 9}, Case{3, 10}, Case{5, 11}}) {
    ASSERT_TRUE(port_.sink->SendPacketToAP(c.h4_type, span(complete)).ok());
    auto sent = host_->Take();
    ASSERT_EQ(sent.size(), 1u);
    const vud::VudMsg* msg = ReadMsg(sent[0]);
    EXPECT_EQ(static_cast<int>(msg->msg_type()), 8);
    ASSERT_NE(msg->data(), nullptr);
    flatbuffers::Verifier verifier(msg->data()->data(), msg->data()->size());
    ASSERT_TRUE(verifier.VerifyBuffer<vud::VudMsgEvent>(nullptr));
    const auto* event = flatbuffers::GetRoot<vud::VudMsgEvent>(msg->data()->data());
    EXPECT_EQ(static_cast<int>(event->event_type()), c.event_type);
    ASSERT_NE(event->data(), nullptr);
    EXPECT_EQ(Bytes(event->data()->begin(), event->data()->end()), complete);
  }
  EXPECT_EQ(server_->SendPacketToAP(1, span(complete)), pw::Status::InvalidArgument());
  EXPECT_EQ(server_->SendPacketToAP(4, span(Bytes(2801, 0))), pw::Status::InvalidArgument());
}

}  // namespace
