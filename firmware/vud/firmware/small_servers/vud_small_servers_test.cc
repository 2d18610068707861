// The sensor-manager, sample-channel, time and display-information servers
// and the emulated shared-memory map.

#include "vud/vud_small_servers.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud/testing/recording_transport.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_sh_mem_map.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_time.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using testing::RecordingTransport;

class Sensors : public VudSensorListSource {
 public:
  VudErr GetSensorServers(VudVector<reffed_ptr<VudServer>>* out) override {
    out->clear();
    for (auto& s : list) {
      if (out->push_back(s) != kErrNone) return kErrNoMem;
    }
    return kErrNone;
  }
  std::vector<reffed_ptr<VudServer>> list;
};

class Channels : public VudSampleChannelRegistry {
 public:
  VudErr RegisterChannel(VudServerReq* req, uint32_t* handle) override {
    const VudMsgRegSampleChannelReq* reg = nullptr;
    EXPECT_EQ(req->GetMsgReq(&reg), kErrNone);
    EXPECT_NE(req->transport(), nullptr);
    registered.push_back(reg->sh_mem_handle());
    *handle = static_cast<uint32_t>(registered.size());
    return kErrNone;
  }
  VudErr UnregisterChannel(uint32_t handle) override {
    unregistered.push_back(handle);
    return handle <= registered.size() ? kErrNone : kErrNotFound;
  }
  std::vector<uint64_t> registered;
  std::vector<uint32_t> unregistered;
};

// Refuses every message.
class DeadTransport : public VudTransport {
 public:
  DeadTransport() : VudTransport(kVudTransportKindAp) {}
  VudErr SendMsg(VudTxMsg*) override { return kErrUnavailable; }
  VudErr FlushTxMsgQueue() override { return kErrNone; }
};

class VudSmallServersTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudTimeMgr::InitServer(), kErrNone);
    ASSERT_EQ(VudDispInfoServerMgr::Init(), kErrNone);
    sensor_server_ = AdoptRef(new VudSensorMgrServer(&sensors_));
    channel_server_ = AdoptRef(new VudSampleEventChannelServer(&channels_));
    ASSERT_EQ(VudServerMgr::AddServer(sensor_server_.get()), kErrNone);
    ASSERT_EQ(VudServerMgr::AddServer(channel_server_.get()), kErrNone);
  }
  void TearDown() override {
    Settle();
    VudServerMgr::RemoveServer(channel_server_.get());
    VudServerMgr::RemoveServer(sensor_server_.get());
    VudDispInfoServerMgr::Deinit();
    VudTimeMgr::DeinitServer();
    VudServerMgr::Deinit();
    VudStartupMgr::Deinit();
    VudTestEnv::TearDown();
  }

  const VudMsgResp* Request(VudTransport* transport, uint32_t handle, int32_t type,
                            flatbuffers::FlatBufferBuilder* payload) {
    flatbuffers::FlatBufferBuilder req(256);
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> d;
    if (payload != nullptr) d = req.CreateVector(payload->GetBufferPointer(), payload->GetSize());
    req.Finish(CreateVudMsgReq(req, type, 5, static_cast<int32_t>(handle), d));
    if (transport == nullptr) {
      transport_->Deliver(req.GetBufferPointer(), req.GetSize());
      Settle();
      return transport_->OnlyResponse();
    }
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Req);
    msg.SetData(req.GetBufferPointer(), req.GetSize());
    const VudMsg* in = nullptr;
    EXPECT_EQ(VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in), kErrNone);
    (void)VudServerMgr::ProcessReq(transport, in);
    Settle();
    return nullptr;
  }
  const VudMsgResp* Request(uint32_t handle, int32_t type,
                            flatbuffers::FlatBufferBuilder* payload = nullptr) {
    return Request(nullptr, handle, type, payload);
  }

  Sensors sensors_;
  Channels channels_;
  reffed_ptr<VudSensorMgrServer> sensor_server_;
  reffed_ptr<VudSampleEventChannelServer> channel_server_;
  reffed_ptr<RecordingTransport> transport_ = AdoptRef(new RecordingTransport());
};

TEST_F(VudSmallServersTest, ClientsFindEachServerByItsIdentifier) {
  struct Known {
    const char* name;
    const char* uuid;
  };
  const Known known[] = {
      {"Sensor Manager", "6b31cbf0744a14a1d4e8ae8a3e09fc4d"},
      {"Sample event channel", "ca185f2c64426f9543d22783b36ee139"},
      {"Time Services", "8bb81b18254c299f0a45deb4d8cbc541"},
      {"Display Info Server", "a88ec62410402aedcab9a5aad6a2eed2"},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.name);
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
      bytes[i] = static_cast<uint8_t>(std::stoi(std::string(k.uuid + 2 * i, 2), nullptr, 16));
    flatbuffers::FlatBufferBuilder fbb;
    fbb.Finish(CreateVudMsgGetServerReq(fbb, fbb.CreateVector(bytes, 16)));
    const VudMsgResp* resp = Request(kVudServerMgrHandle, kVudReqGetServer, &fbb);
    ASSERT_NE(resp, nullptr);
    const VudMsgGetServerResp* get = nullptr;
    ASSERT_EQ(VudMsgGet(resp->data(), &get), kErrNone);
    reffed_ptr<VudServer> server;
    ASSERT_EQ(VudServerMgr::FindServer(static_cast<uint32_t>(get->server_handle()), &server),
              kErrNone);
    EXPECT_STREQ(server->name(), k.name);
  }
}

TEST_F(VudSmallServersTest, SensorListAndItsStatus) {
  const VudMsgResp* resp = Request(sensor_server_->handle(), kVudReqSensorList);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->resp_type(), kVudReqSensorList);
  const VudMsgSensorListResp* list = nullptr;
  ASSERT_EQ(VudMsgGet(resp->data(), &list), kErrNone);
  ASSERT_NE(list->handle_list(), nullptr);
  EXPECT_EQ(list->handle_list()->size(), 0u);

  // Sensors are servers; the list carries their handles in list order.
  for (int i = 0; i < 2; ++i) {
    sensors_.list.push_back(AdoptRef(new VudServer(static_cast<const VudUuid*>(nullptr))));
    ASSERT_EQ(VudServerMgr::AddServer(sensors_.list.back().get()), kErrNone);
  }
  resp = Request(sensor_server_->handle(), kVudReqSensorList);
  ASSERT_NE(resp, nullptr);
  ASSERT_EQ(VudMsgGet(resp->data(), &list), kErrNone);
  ASSERT_EQ(list->handle_list()->size(), 2u);
  EXPECT_EQ(static_cast<uint32_t>(list->handle_list()->Get(0)), sensors_.list[0]->handle());
  EXPECT_EQ(static_cast<uint32_t>(list->handle_list()->Get(1)), sensors_.list[1]->handle());
  for (auto& s : sensors_.list) VudServerMgr::RemoveServer(s.get());

  auto status = [&]() {
    const VudMsgResp* r = Request(sensor_server_->handle(), kVudReqSensorListStatus);
    EXPECT_NE(r, nullptr);
    if (r == nullptr) return std::string("<none>");
    if (r->err() != VudMsgReqErr::None)
      return "<" + std::to_string(static_cast<int>(r->err())) + ">";
    EXPECT_EQ(r->resp_type(), kVudReqSensorListStatus);
    const VudMsgGetSensorListStatusResp* s = nullptr;
    EXPECT_EQ(VudMsgGet(r->data(), &s), kErrNone);
    return std::string(s != nullptr && s->is_initialized() ? "ready" : "not ready");
  };
  EXPECT_EQ(status(), "not ready");
  VudStartupMgr::Instance()->GetVudReady()->SetIsMet();
  Settle();
  EXPECT_EQ(status(), "ready");
  VudStartupMgr::Deinit();
  EXPECT_EQ(status(), "<8>");  // kErrNotSupported without a start-up manager
  ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
}

TEST_F(VudSmallServersTest, SampleChannelsRegisterAndUnregister) {
  flatbuffers::FlatBufferBuilder reg;
  reg.Finish(CreateVudMsgRegSampleChannelReq(reg, 0xABCD00000001ull, 4096));
  const VudMsgResp* resp = Request(channel_server_->handle(), kVudReqRegSampleChannel, &reg);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->resp_type(), kVudReqRegSampleChannel);
  const VudMsgRegSampleChannelResp* got = nullptr;
  ASSERT_EQ(VudMsgGet(resp->data(), &got), kErrNone);
  EXPECT_EQ(got->handle(), 1u);
  EXPECT_EQ(channels_.registered, (std::vector<uint64_t>{0xABCD00000001ull}));

  flatbuffers::FlatBufferBuilder unreg;
  unreg.Finish(CreateVudMsgUnregSampleChannelReq(unreg, 1));
  resp = Request(channel_server_->handle(), kVudReqUnregSampleChannel, &unreg);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->err(), VudMsgReqErr::None);
  EXPECT_FALSE(flatbuffers::IsFieldPresent(resp, VudMsgResp::VT_RESP_TYPE));

  flatbuffers::FlatBufferBuilder unknown;
  unknown.Finish(CreateVudMsgUnregSampleChannelReq(unknown, 77));
  resp = Request(channel_server_->handle(), kVudReqUnregSampleChannel, &unknown);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->err(), VudMsgReqErr::NotFound);

  // A client that cannot be answered does not keep a channel.
  auto dead = AdoptRef(new DeadTransport());
  Request(dead.get(), channel_server_->handle(), kVudReqRegSampleChannel, &reg);
  EXPECT_EQ(channels_.registered.size(), 2u);
  EXPECT_EQ(channels_.unregistered, (std::vector<uint32_t>{1, 77, 2}));
}

TEST_F(VudSmallServersTest, TimeServerSynchronisesAndTellsTheTime) {
  reffed_ptr<VudServer> time;
  ASSERT_EQ(VudServerMgr::FindServer(&kVudTimeServerUuid, &time), kErrNone);
  AdvanceMs(20);
  const uint64_t core = VudGetCurrentTimeNs();
  flatbuffers::FlatBufferBuilder sync;
  sync.Finish(CreateVudMsgSyncTimeReq(sync, 5000000000ull, core));
  const VudMsgResp* resp = Request(time->handle(), kVudReqSyncTime, &sync);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->err(), VudMsgReqErr::None);
  EXPECT_FALSE(flatbuffers::IsFieldPresent(resp, VudMsgResp::VT_RESP_TYPE));
  EXPECT_TRUE(VudTimeMgr::IsAndroidTimeSynced());
  uint64_t android = 0;
  ASSERT_EQ(VudTimeMgr::GetAndroidTimeNs(core, &android), kErrNone);
  EXPECT_EQ(android, 5000000000ull);

  AdvanceMs(30);
  resp = Request(time->handle(), kVudReqGetTime);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->resp_type(), kVudReqGetTime);
  const VudMsgGetTimeResp* now = nullptr;
  ASSERT_EQ(VudMsgGet(resp->data(), &now), kErrNone);
  EXPECT_EQ(now->server_time_ns(), VudGetCurrentTimeNs());
  EXPECT_GT(now->server_time_ns(), core + 29000000ull);  // 30 ms in whole clock ticks
}

TEST_F(VudSmallServersTest, DisplayInfoIsRepublishedByVersion) {
  std::vector<VudDispInfoContent> seen;
  VudEventListener* listener = nullptr;
  ASSERT_EQ(VudDispInfoServerMgr::GetDispEventType()->AddListener(
                [](void* ctx, VudEvent* e) {
                  static_cast<std::vector<VudDispInfoContent>*>(ctx)->push_back(
                      static_cast<VudDispEvent*>(e)->content());
                },
                &seen, &listener),
            kErrNone);
  reffed_ptr<VudServer> disp;
  ASSERT_EQ(VudServerMgr::FindServer(&kVudDispInfoServerUuid, &disp), kErrNone);
  struct Case {
    uint8_t version;
    std::vector<float> luma;
    std::vector<float> leakage;
    float want_luma2;
    float want_leakage4;
    uint8_t want_context;
  };
  const Case cases[] = {
      {0, {1, 2, 3}, {1, 2, 3, 4, 5}, 0, 0, 0},
      {1, {1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}, 3, 5, 0},
      {2, {7}, {}, 0, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    seen.clear();
    pw::log_host::ScopedCapture log;
    flatbuffers::FlatBufferBuilder fbb;
    auto luma = fbb.CreateVector(c.luma);
    auto leakage = fbb.CreateVector(c.leakage);
    fbb.Finish(CreateVudMsgDisplayInfoEvent(fbb, 180, 2, 60, 1, 0.5f, 0.25f, 1000, 120, -1,
                                            c.version, luma, leakage, 9, 123456789));
    const VudMsgResp* resp = Request(disp->handle(), kVudReqDisplayInfo, &fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->err(), VudMsgReqErr::None);
    ASSERT_EQ(seen.size(), 1u);
    const VudDispInfoContent& got = seen[0];
    EXPECT_EQ(got.brightness, 180u);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.refresh_rate, 60u);
    EXPECT_EQ(got.display_id, 1);
    EXPECT_EQ(got.luma, 0.25f);
    EXPECT_EQ(got.pwm_mode, -1);
    EXPECT_EQ(got.version, c.version);
    EXPECT_EQ(got.luma_arr[2], c.want_luma2);
    EXPECT_EQ(got.leakage_arr[4], c.want_leakage4);
    EXPECT_EQ(got.luma_arr[0], c.version >= 1 ? c.luma[0] : 0.0f);
    EXPECT_EQ(got.context_bits, c.want_context);
    EXPECT_EQ(got.timestamp_ns, c.version >= 2 ? 123456789u : 0u);
    EXPECT_EQ(log.Contains("Luma array size (=4) abnormal!"), c.version == 1);
    EXPECT_EQ(log.Contains("Leakage array size (=6) abnormal!"), c.version == 1);
  }
  VudDispInfoServerMgr::GetDispEventType()->RemoveListener(listener);
}

TEST_F(VudSmallServersTest, SharedMemoryRangesStayInsideAndFlushWithTheirOffset) {
  auto map = AdoptRef(new VudServerShMemMap(0x1234, 4096));
  VudShMemRange range;
  EXPECT_EQ(map->MapRange(1, 4096, &range), kErrOutOfRange);
  EXPECT_EQ(map->MapRange(-1, 16, &range), kErrOutOfRange);
  ASSERT_EQ(map->MapRange(0, 4096, &range), kErrNone);
  map->UnmapRange(&range);
  ASSERT_EQ(map->MapRange(100, 64, &range), kErrNone);
  for (uint32_t i = 0; i < range.size; ++i) range.buffer[i] = static_cast<uint8_t>(i);

  EXPECT_EQ(map->Flush(&range, 10, 10), kErrInvalidState);  // not bound to a client yet
  map->SetTransportServer(transport_.get());
  ASSERT_EQ(map->Flush(&range, 10, 10), kErrNone);
  ASSERT_EQ(transport_->sent.size(), 1u);
  const VudMsg* msg = nullptr;
  ASSERT_EQ(VudMsgGet(transport_->sent[0].data(), transport_->sent[0].size(), &msg), kErrNone);
  EXPECT_EQ(msg->msg_type(), VudMsgType::Event);
  const VudMsgEvent* event = nullptr;
  ASSERT_EQ(VudMsgGet(msg->data(), &event), kErrNone);
  EXPECT_EQ(event->event_type(), VudMsgEventType::FlushShMem);
  const VudMsgFlushShMem* flush = nullptr;
  ASSERT_EQ(VudMsgGet(event->data(), &flush), kErrNone);
  EXPECT_EQ(flush->handle(), 0x1234u);
  EXPECT_EQ(flush->offset(), 110u);
  ASSERT_EQ(flush->data()->size(), 10u);
  EXPECT_EQ(flush->data()->Get(0), 10);
  EXPECT_EQ(flush->data()->Get(9), 19);

  // Bytes past the mapped range are never sent.
  EXPECT_EQ(map->Flush(&range, 60, 5), kErrOutOfRange);
  EXPECT_EQ(map->Flush(&range, 0xFFFFFFF0u, 0x20), kErrOutOfRange);
  EXPECT_EQ(transport_->sent.size(), 1u);
  map->UnmapRange(&range);
}

}  // namespace
}  // namespace vud
