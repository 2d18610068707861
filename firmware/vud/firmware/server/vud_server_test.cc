// Server registration, lookup by identifier, dispatch of incoming requests
// and the responses they get.

#include "vud/vud_server.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;

// Records every message sent on it; can be told to refuse.
class RecordingTransport : public VudTransport {
 public:
  explicit RecordingTransport(VudTransportKind kind = kVudTransportKindAp) : VudTransport(kind) {}
  VudErr SendMsg(VudTxMsg* msg) override {
    std::lock_guard lock(mutex_);
    if (refuse_ != kErrNone) return refuse_;
    const uint8_t* p = msg->GetBufferPointer();
    sent_.emplace_back(p, p + msg->GetSize());
    return kErrNone;
  }
  VudErr FlushTxMsgQueue() override { return kErrNone; }
  std::vector<std::vector<uint8_t>> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  VudErr refuse_ = kErrNone;

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> sent_;
};

std::vector<uint8_t> ReqMsg(int32_t type, int32_t id, int32_t handle, const uint8_t* data,
                            size_t size) {
  flatbuffers::FlatBufferBuilder req(256);
  auto d = data != nullptr ? req.CreateVector(data, size) : 0;
  VudMsgReqBuilder rb(req);
  rb.add_req_type(type);
  rb.add_req_id(id);
  rb.add_server_handle(handle);
  if (data != nullptr) rb.add_data(d);
  req.Finish(rb.Finish());
  VudTxMsg msg;
  msg.SetMsgType(VudMsgType::Req);
  msg.SetData(req.GetBufferPointer(), req.GetSize());
  return {msg.GetBufferPointer(), msg.GetBufferPointer() + msg.GetSize()};
}

template <typename Table>
std::vector<uint8_t> Payload(flatbuffers::FlatBufferBuilder& fbb, flatbuffers::Offset<Table> root) {
  fbb.Finish(root);
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

std::vector<uint8_t> GetServerPayload(const VudUuid& uuid, size_t bytes = sizeof(VudUuid)) {
  flatbuffers::FlatBufferBuilder fbb(64);
  auto v = fbb.CreateVector(reinterpret_cast<const uint8_t*>(&uuid), bytes);
  return Payload(fbb, CreateVudMsgGetServerReq(fbb, v));
}

const VudMsgResp* ReadResp(const std::vector<uint8_t>& bytes) {
  const VudMsg* msg = nullptr;
  EXPECT_EQ(VudMsgGet(bytes.data(), bytes.size(), &msg), kErrNone);
  if (msg == nullptr) return nullptr;
  EXPECT_EQ(msg->msg_type(), VudMsgType::Resp);
  const VudMsgResp* resp = nullptr;
  EXPECT_EQ(VudMsgGet(msg->data(), &resp), kErrNone);
  return resp;
}

constexpr VudUuid kRegistryUuid = {{0xde777fc6, 0xe4bc2a85, 0x7d5b96f1, 0xa6079324}};

class VudServerTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
  }
  void TearDown() override {
    for (auto& s : servers_) VudServerMgr::RemoveServer(s.get());
    servers_.clear();
    VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }
  VudServer* Add(VudServer* raw, const char* name = nullptr) {
    if (name != nullptr) raw->set_name(name);
    servers_.push_back(AdoptRef(raw));
    EXPECT_EQ(VudServerMgr::AddServer(raw), kErrNone);
    return raw;
  }
  // Feeds a request message as a transport would and lets the workers run.
  VudErr Deliver(const std::vector<uint8_t>& bytes) {
    const VudMsg* msg = nullptr;
    EXPECT_EQ(VudMsgGet(bytes.data(), bytes.size(), &msg), kErrNone);
    VudErr err = VudServerMgr::ProcessReq(transport_.get(), msg);
    Settle();
    return err;
  }

  reffed_ptr<RecordingTransport> transport_ = AdoptRef(new RecordingTransport());
  std::vector<reffed_ptr<VudServer>> servers_;
};

TEST_F(VudServerTest, HandlesAreAssignedFromTwoAndFixedHandlesAreKept) {
  VudServer* a = Add(new VudServer(&kRegistryUuid), "Registry");
  VudServer* b = Add(new VudServer(static_cast<const VudUuid*>(nullptr)));
  VudServer* c = Add(new VudServer(static_cast<const VudUuid*>(nullptr)));
  VudServer* fixed = Add(new VudServer(40u));
  EXPECT_EQ(a->handle(), 2u);
  EXPECT_EQ(b->handle(), 3u);
  EXPECT_EQ(c->handle(), 4u);
  EXPECT_EQ(fixed->handle(), 40u);

  // The manager's own row first, then one row per server in order.
  ASSERT_EQ(testing::StatRowCount("server_stat"), 5u);
  EXPECT_EQ(testing::StatString("server_stat", 0, "name"), "Server Manager");
  EXPECT_EQ(testing::StatU64("server_stat", 0, "handle"), 1u);
  EXPECT_EQ(testing::StatString("server_stat", 1, "name"), "Registry");
  EXPECT_EQ(testing::StatString("server_stat", 1, "uuid"), "de777fc6-e4bc2a85-7d5b96f1-a6079324");
  EXPECT_EQ(testing::StatString("server_stat", 2, "name"), "server 3");
  EXPECT_EQ(testing::StatString("server_stat", 2, "uuid"), "00000000-00000000-00000000-00000000");

  VudServerMgr::RemoveServer(b);
  EXPECT_EQ(testing::StatRowCount("server_stat"), 4u);
  reffed_ptr<VudServer> found;
  EXPECT_EQ(VudServerMgr::FindServer(3u, &found), kErrNotFound);
  EXPECT_EQ(VudServerMgr::FindServer(4u, &found), kErrNone);
  EXPECT_EQ(found.get(), c);
}

TEST_F(VudServerTest, GetServerAnswersTheHandleOfAKnownIdentifierOnly) {
  VudServer* reg = Add(new VudServer(&kRegistryUuid), "Registry");
  // The identifier travels as its 16 bytes in the order they are stored.
  const uint8_t bytes[16] = {0xc6, 0x7f, 0x77, 0xde, 0x85, 0x2a, 0xbc, 0xe4,
                             0xf1, 0x96, 0x5b, 0x7d, 0x24, 0x93, 0x07, 0xa6};
  VudUuid wire;
  std::memcpy(&wire, bytes, sizeof(wire));
  auto payload = GetServerPayload(wire);
  EXPECT_EQ(Deliver(ReqMsg(kVudReqGetServer, 7, 1, payload.data(), payload.size())), kErrNone);

  VudUuid unknown = kRegistryUuid;
  unknown.w[3] ^= 1;
  payload = GetServerPayload(unknown);
  EXPECT_EQ(Deliver(ReqMsg(kVudReqGetServer, 8, 1, payload.data(), payload.size())), kErrNone);
  payload = GetServerPayload(kRegistryUuid, 15);
  EXPECT_EQ(Deliver(ReqMsg(kVudReqGetServer, 9, 1, payload.data(), payload.size())), kErrNone);

  auto sent = transport_->sent();
  ASSERT_EQ(sent.size(), 3u);
  const VudMsgResp* ok = ReadResp(sent[0]);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->req_id(), 7);
  EXPECT_EQ(ok->resp_type(), kVudReqGetServer);
  EXPECT_EQ(ok->err(), VudMsgReqErr::None);
  const VudMsgGetServerResp* gs = nullptr;
  ASSERT_EQ(VudRespGetMsg(ok, &gs), kErrNone);
  EXPECT_EQ(static_cast<uint32_t>(gs->server_handle()), reg->handle());

  const VudMsgResp* missing = ReadResp(sent[1]);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->req_id(), 8);
  EXPECT_EQ(static_cast<int>(missing->err()), kErrNotFound);
  EXPECT_EQ(missing->data(), nullptr);
  const VudMsgResp* short_id = ReadResp(sent[2]);
  ASSERT_NE(short_id, nullptr);
  EXPECT_EQ(static_cast<int>(short_id->err()), kErrInvalidMsg);
}

TEST_F(VudServerTest, EchoReturnsTheSameBytesFromAnyServer) {
  VudServer* s = Add(new VudServer(static_cast<const VudUuid*>(nullptr)));
  const uint8_t text[] = {1, 2, 3, 0, 255};
  flatbuffers::FlatBufferBuilder fbb(64);
  auto payload = Payload(fbb, CreateVudMsgEchoReq(fbb, fbb.CreateVector(text, sizeof(text))));
  for (uint32_t handle : {1u, s->handle()}) {
    EXPECT_EQ(Deliver(ReqMsg(kVudReqEcho, 3, static_cast<int32_t>(handle), payload.data(),
                             payload.size())),
              kErrNone);
  }
  auto sent = transport_->sent();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& bytes : sent) {
    const VudMsgResp* resp = ReadResp(bytes);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->resp_type(), kVudReqEcho);
    const VudMsgEchoResp* echo = nullptr;
    ASSERT_EQ(VudRespGetMsg(resp, &echo), kErrNone);
    ASSERT_NE(echo->data(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(echo->data()->begin(), echo->data()->end()),
              std::vector<uint8_t>(text, text + sizeof(text)));
  }
  EXPECT_EQ(s->stat().req_count.load(), 1u);
  EXPECT_EQ(s->stat().tx_msg_count.load(), 1u);
  EXPECT_EQ(s->stat().ap_msg_count.load(), 1u);
  EXPECT_EQ(s->stat().ap_wu_msg_count.load(), 1u);
}

TEST_F(VudServerTest, UnknownHandlesAndTypesGetErrorResponses) {
  VudServer* s = Add(new VudServer(static_cast<const VudUuid*>(nullptr)));
  const uint8_t none[] = {0};
  struct Case {
    int32_t type;
    int32_t handle;
    VudErr err;
  } cases[] = {
      {kVudReqEcho, 77, kErrNotFound},
      {999, static_cast<int32_t>(s->handle()), kErrNotSupported},
      {kVudReqStatList, 1, kErrNotSupported},
  };
  for (const Case& c : cases) {
    transport_ = AdoptRef(new RecordingTransport());
    EXPECT_EQ(Deliver(ReqMsg(c.type, 5, c.handle, none, sizeof(none))), kErrNone);
    auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 1u) << c.type;
    const VudMsgResp* resp = ReadResp(sent[0]);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->req_id(), 5);
    EXPECT_EQ(static_cast<int>(resp->err()), c.err) << c.type;
  }
}

TEST_F(VudServerTest, RequestsWithoutAVerifiableBodyAreDroppedUnanswered) {
  // Empty data, no data, and data that is not a request table.
  flatbuffers::FlatBufferBuilder empty(64);
  auto ev = empty.CreateVector(static_cast<const uint8_t*>(nullptr), 0);
  std::vector<std::vector<uint8_t>> msgs;
  msgs.push_back(Payload(empty, CreateVudMsg(empty, VudMsgType::Req, ev)));
  flatbuffers::FlatBufferBuilder nodata(64);
  msgs.push_back(Payload(nodata, CreateVudMsg(nodata, VudMsgType::Req)));
  flatbuffers::FlatBufferBuilder junk(64);
  const uint8_t garbage[] = {0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4};
  msgs.push_back(Payload(
      junk, CreateVudMsg(junk, VudMsgType::Req, junk.CreateVector(garbage, sizeof(garbage)))));
  for (const auto& m : msgs) EXPECT_EQ(Deliver(m), kErrInvalidMsg);
  EXPECT_TRUE(transport_->sent().empty());
}

TEST_F(VudServerTest, RefusedSendsAreCountedAndDoNotBreakDispatch) {
  VudServer* s = Add(new VudServer(static_cast<const VudUuid*>(nullptr)));
  transport_->refuse_ = kErrTooMany;
  flatbuffers::FlatBufferBuilder fbb(64);
  auto payload = Payload(fbb, CreateVudMsgEchoReq(fbb));
  EXPECT_EQ(Deliver(ReqMsg(kVudReqEcho, 1, static_cast<int32_t>(s->handle()), payload.data(),
                           payload.size())),
            kErrNone);
  // The echo failed to send, and so did the error response after it.
  EXPECT_EQ(s->stat().tx_msg_count.load(), 0u);
  EXPECT_EQ(s->stat().tx_err_count.load(), 2u);
}

}  // namespace
}  // namespace vud
