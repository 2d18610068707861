// Link-channel transports: one transport per channel, answers on the same
// channel split to the link's message size, and the disconnect notice.

#include "vud/vud_spi_transport.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_msg_frag.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"
#include "vud/vud_server.h"

namespace vud {
namespace {

using vek::mf_services::ap::MessageService;
using vek::mf_services::ap::PellakTransport;

// A link double: records every message offered per channel; can refuse.
// With a capacity it holds at most that many messages per channel until
// the test drains them, and refuses more meanwhile (as a channel adapter
// with a full queue does).
class ChannelDouble : public PellakTransport {
 public:
  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    std::lock_guard lock(mutex_);
    if (size < 1 || size > 255) return pw::Status::InvalidArgument();
    offered[channel].emplace_back(bytes, bytes + size);
    if (refuse || (capacity != 0 && held[channel] >= capacity)) {
      return pw::Status::ResourceExhausted();
    }
    ++held[channel];
    sent[channel].emplace_back(bytes, bytes + size);
    return pw::OkStatus();
  }
  // The held messages have gone out on the wire.
  void Drain() {
    std::lock_guard lock(mutex_);
    held.clear();
  }
  pw::Status AddMessageListener(MessageService service, MessageListener* l) override {
    if (listeners.count(service) != 0) return pw::Status::AlreadyExists();
    listeners[service] = l;
    return pw::OkStatus();
  }
  void RemoveMessageListener(MessageService service, MessageListener*) override {
    listeners.erase(service);
  }
  void Deliver(uint8_t channel, const std::vector<uint8_t>& bytes) {
    (void)listeners.at(SpiTransportMgr::kMessageService)
        ->DoOnMessage(channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  std::mutex mutex_;
  bool refuse = false;
  size_t capacity = 0;  // 0: no limit
  std::map<uint8_t, size_t> held;
  std::map<uint8_t, std::vector<std::vector<uint8_t>>> sent;
  std::map<uint8_t, std::vector<std::vector<uint8_t>>> offered;
  std::map<MessageService, MessageListener*> listeners;
};

// The client's receive path: collects whole responses.
class Collector : public VudMsgReceiver {
 public:
  std::vector<std::vector<uint8_t>> resps;

 protected:
  VudErr DispatchMsg(const VudMsg* msg, bool) override {
    if (msg->msg_type() == VudMsgType::Resp && msg->data() != nullptr) {
      resps.emplace_back(msg->data()->data(), msg->data()->data() + msg->data()->size());
    }
    return kErrNone;
  }
};

class SpiTransportTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudTransportMgr::Init(), kErrNone);
    ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
    ASSERT_EQ(mgr_.Init(), kErrNone);
  }
  void TearDown() override {
    for (uint8_t ch = 1; ch <= 15; ++ch) (void)mgr_.RemoveTransportForChannel(ch);
    Settle();
    VudRegistryMgr::Deinit();
    VudTransportMgr::Deinit();
    VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }

  // Sends a request on `channel`, split to the link's size.
  void DeliverRequest(uint8_t channel, int32_t type, uint32_t handle,
                      flatbuffers::FlatBufferBuilder& payload) {
    flatbuffers::FlatBufferBuilder req(256);
    auto d = req.CreateVector(payload.GetBufferPointer(), payload.GetSize());
    req.Finish(CreateVudMsgReq(req, type, ++req_id_, static_cast<int32_t>(handle), d));
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Req);
    msg.SetData(req.GetBufferPointer(), req.GetSize());
    if (msg.GetSize() <= 255) {
      link_.Deliver(channel, {msg.GetBufferPointer(), msg.GetBufferPointer() + msg.GetSize()});
    } else {
      EXPECT_EQ(VudMsgSplitIntoFrags(msg.GetBufferPointer(), msg.GetSize(), 255,
                                     [&](const uint8_t* b, size_t n) {
                                       link_.Deliver(channel, {b, b + n});
                                       return kErrNone;
                                     }),
                kErrNone);
    }
    Settle();
  }

  // Lets the link drain the channel's transport until its queue is empty.
  void Pump(uint8_t channel) {
    for (int i = 0; i < 2000; ++i) {
      auto t = mgr_.FindTransportForChannel(channel);
      if (!t || t->tx_queue().empty()) return;
      link_.Drain();
      AdvanceMs(10);
    }
    ADD_FAILURE() << "the queue of channel " << int(channel) << " did not drain";
  }

  // The payload of the one (reassembled) response among the messages sent
  // on `channel` from index `from` on.
  const VudMsgResp* Collect(uint8_t channel, size_t from) {
    client_.resps.clear();
    for (size_t i = from; i < link_.sent[channel].size(); ++i) {
      EXPECT_LE(link_.sent[channel][i].size(), 255u);
      client_.ProcessMsg(link_.sent[channel][i].data(), link_.sent[channel][i].size(), true);
    }
    EXPECT_EQ(client_.resps.size(), 1u);
    if (client_.resps.empty()) return nullptr;
    const VudMsgResp* resp = nullptr;
    EXPECT_EQ(VudMsgGet(client_.resps.back().data(), client_.resps.back().size(), &resp), kErrNone);
    return resp;
  }

  const VudMsgResp* Call(uint8_t channel, int32_t type, uint32_t handle,
                         flatbuffers::FlatBufferBuilder& payload) {
    const size_t before = link_.sent[channel].size();
    DeliverRequest(channel, type, handle, payload);
    Pump(channel);
    return Collect(channel, before);
  }

  uint32_t GetRegistryHandle(uint8_t channel) {
    flatbuffers::FlatBufferBuilder fbb;
    auto uuid = fbb.CreateVector(reinterpret_cast<const uint8_t*>(&kVudRegistryServerUuid), 16);
    fbb.Finish(CreateVudMsgGetServerReq(fbb, uuid));
    const VudMsgResp* resp = Call(channel, kVudReqGetServer, kVudServerMgrHandle, fbb);
    const VudMsgGetServerResp* get = nullptr;
    if (resp == nullptr || VudMsgGet(resp->data(), &get) != kErrNone) return 0;
    return static_cast<uint32_t>(get->server_handle());
  }

  static flatbuffers::Offset<flatbuffers::Vector<int8_t>> Str(flatbuffers::FlatBufferBuilder& fbb,
                                                              const std::string& s) {
    return fbb.CreateVector(reinterpret_cast<const int8_t*>(s.c_str()), s.size() + 1);
  }

  ChannelDouble link_;
  SpiTransportMgr mgr_{link_};
  Collector client_;
  int32_t req_id_ = 0;
};

TEST_F(SpiTransportTest, EachChannelGetsItsOwnTransport) {
  EXPECT_EQ(mgr_.Init(), kErrAlreadyExists);
  const uint32_t handle = GetRegistryHandle(3);
  EXPECT_NE(handle, 0u);
  auto t3 = mgr_.FindTransportForChannel(3);
  ASSERT_TRUE(t3);
  EXPECT_EQ(t3->max_msg_size(), 255u);
  EXPECT_EQ(t3->kind(), kVudTransportKindAp);
  EXPECT_EQ(mgr_.created_count(), 1u);
  EXPECT_EQ(GetRegistryHandle(3), handle);
  EXPECT_EQ(mgr_.created_count(), 1u);
  EXPECT_EQ(GetRegistryHandle(7), handle);
  EXPECT_EQ(mgr_.created_count(), 2u);
  EXPECT_NE(mgr_.FindTransportForChannel(7).get(), t3.get());
  EXPECT_EQ(mgr_.CreateTransportForChannel(7), kErrInvalidValue);
  EXPECT_EQ(mgr_.RemoveTransportForChannel(9), kErrNotFound);
}

TEST_F(SpiTransportTest, RegistryClientSetsAndReadsBackLargeValuesInFragments) {
  const uint32_t handle = GetRegistryHandle(1);
  ASSERT_NE(handle, 0u);
  std::string script;
  while (script.size() < 3000) script += "+/dev/line " + std::to_string(script.size()) + "\n";
  {
    flatbuffers::FlatBufferBuilder fbb;
    auto zen = CreateVudMsgRegistryProp(fbb, Str(fbb, "zen_mode"), Str(fbb, "1"));
    auto big = CreateVudMsgRegistryProp(fbb, Str(fbb, "script"), Str(fbb, script));
    flatbuffers::Offset<VudMsgRegistryProp> props[] = {zen, big};
    fbb.Finish(CreateVudMsgRegistrySetReq(fbb, Str(fbb, "/settings"), fbb.CreateVector(props, 2)));
    ASSERT_GT(fbb.GetSize(), 2 * 255u);
    const VudMsgResp* resp = Call(1, kVudReqRegistrySet, handle, fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(static_cast<int>(resp->err()), 0);
  }
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(CreateVudMsgRegistryGetReq(fbb, Str(fbb, "/settings")));
  const size_t before = link_.sent[1].size();
  const VudMsgResp* resp = Call(1, kVudReqRegistryGet, handle, fbb);
  ASSERT_NE(resp, nullptr);
  EXPECT_GE(link_.sent[1].size() - before, 12u);  // over 3 KB in messages of at most 255 bytes
  const VudMsgRegistryGetResp* get = nullptr;
  ASSERT_EQ(VudMsgGet(resp->data(), &get), kErrNone);
  ASSERT_EQ(get->prop_list()->size(), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(get->prop_list()->Get(0)->value()->data()), "1");
  EXPECT_EQ(reinterpret_cast<const char*>(get->prop_list()->Get(1)->value()->data()), script);

  // A script of that size: loaded from fragments, produced back whole.
  std::string loaded = "+/vendor\n";
  for (int i = 0; loaded.size() < 3000; ++i) {
    loaded += "\n+/vendor/cal" + std::to_string(i) + "\noffset=" + std::to_string(i * 7) + "\n";
  }
  {
    flatbuffers::FlatBufferBuilder load;
    load.Finish(CreateVudMsgRegistryLoadScriptReq(load, Str(load, loaded)));
    ASSERT_GT(load.GetSize(), 2 * 255u);
    const VudMsgResp* loaded_resp = Call(1, kVudReqRegistryLoadScript, handle, load);
    ASSERT_NE(loaded_resp, nullptr);
    EXPECT_EQ(static_cast<int>(loaded_resp->err()), 0);
    EXPECT_EQ(loaded_resp->resp_type(), kVudReqRegistryLoadScript);
  }
  flatbuffers::FlatBufferBuilder prod;
  prod.Finish(CreateVudMsgRegistryProdScriptReq(prod, Str(prod, "/vendor")));
  const size_t sent_before = link_.sent[1].size();
  const VudMsgResp* produced = Call(1, kVudReqRegistryProdScript, handle, prod);
  ASSERT_NE(produced, nullptr);
  EXPECT_EQ(produced->resp_type(), kVudReqRegistryProdScript);
  EXPECT_GE(link_.sent[1].size() - sent_before, 12u);
  const VudMsgRegistryProdScriptResp* text = nullptr;
  ASSERT_EQ(VudMsgGet(produced->data(), &text), kErrNone);
  ASSERT_NE(text->script(), nullptr);
  EXPECT_EQ(reinterpret_cast<const char*>(text->script()->data()), loaded);
}

// Replies far above the queue's message bound in fragments: a 20 KB echo
// and the script of the whole built-in registry. The link holds eight
// messages at a time; the rest of a reply waits in its one queue entry and
// leaves as the link drains.
TEST_F(SpiTransportTest, LargeRepliesLeaveAsTheLinkDrainsAndReassemble) {
  VudRegistryScriptParser parser;
  ASSERT_EQ(parser.ParseRegScript(vud_registry::kVudRegistry), kErrNone);
  VudString whole_registry;
  ASSERT_EQ(
      VudRegistryScriptProducer::ProduceRegScript(VudRegistryMgr::GetRootNode(), &whole_registry),
      kErrNone);
  ASSERT_GT(whole_registry.length(), 20000u);
  const uint32_t registry = GetRegistryHandle(2);
  ASSERT_NE(registry, 0u);

  std::vector<uint8_t> echo_bytes(20 * 1024);
  for (size_t i = 0; i < echo_bytes.size(); ++i) echo_bytes[i] = static_cast<uint8_t>(i * 29 + 5);

  struct Case {
    const char* name;
    int32_t type;
    uint32_t handle;
  };
  const Case cases[] = {
      {"echo", kVudReqEcho, kVudServerMgrHandle},
      {"produce script of /", kVudReqRegistryProdScript, registry},
  };
  link_.capacity = 8;
  const uint64_t drops = testing::StatU64("msg_stat", 0, "tx_drop_count");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flatbuffers::FlatBufferBuilder payload;
    if (c.type == kVudReqEcho) {
      payload.Finish(CreateVudMsgEchoReq(payload, payload.CreateVector(echo_bytes)));
    } else {
      payload.Finish(CreateVudMsgRegistryProdScriptReq(payload, Str(payload, "/")));
    }
    link_.Drain();
    const size_t before = link_.sent[2].size();
    DeliverRequest(2, c.type, c.handle, payload);
    // The first eight fragments are out; the reply is one entry that still
    // has the rest.
    EXPECT_EQ(link_.sent[2].size() - before, 8u);
    auto transport = mgr_.FindTransportForChannel(2);
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->tx_queue().count(), 1u);
    Pump(2);
    EXPECT_GT(link_.sent[2].size() - before, 80u);
    const VudMsgResp* resp = Collect(2, before);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(static_cast<int>(resp->err()), 0);
    EXPECT_EQ(resp->resp_type(), c.type);
    if (c.type == kVudReqEcho) {
      const VudMsgEchoResp* echo = nullptr;
      ASSERT_EQ(VudMsgGet(resp->data(), &echo), kErrNone);
      ASSERT_NE(echo->data(), nullptr);
      EXPECT_EQ(std::vector<uint8_t>(echo->data()->begin(), echo->data()->end()), echo_bytes);
    } else {
      const VudMsgRegistryProdScriptResp* text = nullptr;
      ASSERT_EQ(VudMsgGet(resp->data(), &text), kErrNone);
      ASSERT_NE(text->script(), nullptr);
      EXPECT_STREQ(reinterpret_cast<const char*>(text->script()->data()), whole_registry.c_str());
    }
  }
  EXPECT_EQ(testing::StatU64("msg_stat", 0, "tx_drop_count"), drops);
  EXPECT_TRUE(mgr_.FindTransportForChannel(2)->is_connected());
}

TEST_F(SpiTransportTest, RefusedSendsDisconnectTheChannel) {
  const uint32_t handle = GetRegistryHandle(5);
  ASSERT_NE(handle, 0u);
  auto first = mgr_.FindTransportForChannel(5);
  const uint32_t events = SpiTransportDisconnectEvents();
  link_.refuse = true;
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(CreateVudMsgRegistryGetReq(fbb, Str(fbb, "/")));
  flatbuffers::FlatBufferBuilder req(256);
  auto d = req.CreateVector(fbb.GetBufferPointer(), fbb.GetSize());
  req.Finish(CreateVudMsgReq(req, kVudReqRegistryGet, 99, static_cast<int32_t>(handle), d));
  VudTxMsg msg;
  msg.SetMsgType(VudMsgType::Req);
  msg.SetData(req.GetBufferPointer(), req.GetSize());
  link_.Deliver(5, {msg.GetBufferPointer(), msg.GetBufferPointer() + msg.GetSize()});
  Settle();
  AdvanceMs(9000);
  EXPECT_TRUE(mgr_.FindTransportForChannel(5));
  AdvanceMs(1100);
  EXPECT_FALSE(mgr_.FindTransportForChannel(5));
  EXPECT_EQ(SpiTransportDisconnectEvents(), events + 1);
  ASSERT_FALSE(link_.offered[5].empty());
  EXPECT_EQ(link_.offered[5].back(), (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff}));
  EXPECT_FALSE(first->is_connected());

  link_.refuse = false;
  EXPECT_EQ(GetRegistryHandle(5), handle);
  auto fresh = mgr_.FindTransportForChannel(5);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), first.get());
  EXPECT_EQ(mgr_.created_count(), 2u);
}

}  // namespace
}  // namespace vud
