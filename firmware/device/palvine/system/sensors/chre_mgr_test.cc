// The context hub's manager in the image's bring-up: host messages through
// the "ChreMsg" server and as top-level messages of type 6, the built-in
// nanoapps started before the loop's first event, and the fatal second
// start.

#include "vek/device/palvine/chre_mgr.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "chre/core/event_loop_manager.h"
#include "chre/host_link/vud_host_transport.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre/platform/static_nanoapps.h"
#include "chre/target_platform/context.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "vek/device/palvine/sensor_manager.h"
#include "vek/device/palvine/sensors.h"
#include "vek/device/palvine/sim_accel_device_mgr.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/korrima/pellak_transport.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"
#include "vud/vud_server.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_tx_msg.h"

namespace vek::freertos_port {
struct BoardDevices;
void SetBoardDevices(const BoardDevices&) { PW_CRASH("The board is not initialised here."); }
}  // namespace vek::freertos_port

extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* ptr) { std::free(ptr); }
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

namespace {

using Bytes = std::vector<uint8_t>;
namespace fbs = ::chre::fbs;

// A link to the application processor that nobody answers.
class SilentApTransport : public vek::mf_services::ap::PellakTransport {
 public:
  pw::Status SendMessage(uint8_t, const uint8_t*, uint32_t) override { return pw::OkStatus(); }
  pw::Status AddMessageListener(vek::mf_services::ap::MessageService, MessageListener*) override {
    return pw::OkStatus();
  }
  void RemoveMessageListener(vek::mf_services::ap::MessageService, MessageListener*) override {}
};
SilentApTransport ap_transport;

// The built-in nanoapp of this image.
chre_test::TestNanoapp static_app("static_app", 0xABC);
::chre::UniquePtr<::chre::Nanoapp> LoadStaticApp() { return vek::chre::Load(static_app); }

// The host's end of the sensor framework: keeps what the firmware sends.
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
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> sent_;
};

template <typename Make>
Bytes HostRequest(uint16_t client, fbs::ChreMessage type, Make make) {
  flatbuffers::FlatBufferBuilder builder;
  auto offset = make(builder);
  ::chre::HostProtocolChre::finalize(builder, type, offset.Union(), client);
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

Bytes ListRequest(uint16_t client) {
  return HostRequest(client, fbs::ChreMessage::NanoappListRequest,
                     [](auto& b) { return fbs::CreateNanoappListRequest(b); });
}

// A top-level sensor-framework message of `type` around `data`, placed
// `offset` bytes into the returned buffer.
Bytes TopLevel(vud::VudMsgType type, const Bytes& data, size_t offset) {
  vud::VudTxMsg msg;
  msg.SetMsgType(type);
  msg.SetData(data.data(), data.size());
  msg.Finish();
  Bytes out(offset, 0);
  out.insert(out.end(), msg.GetBufferPointer(), msg.GetBufferPointer() + msg.GetSize());
  return out;
}

// The host-protocol messages among what the firmware sent: top-level
// messages of type 6.
std::vector<Bytes> HostProtocolMessages(const std::vector<Bytes>& sent) {
  std::vector<Bytes> out;
  for (const Bytes& bytes : sent) {
    const vud::VudMsg* msg = nullptr;
    if (vud::VudMsgGet(bytes.data(), bytes.size(), &msg) != vud::kErrNone) continue;
    if (msg->msg_type() != vud::VudMsgType::ChreHostMsg || msg->data() == nullptr) continue;
    out.emplace_back(msg->data()->begin(), msg->data()->end());
  }
  return out;
}

const fbs::MessageContainer* Container(const Bytes& bytes) {
  EXPECT_TRUE(::chre::HostProtocolChre::verifyMessage(bytes.data(), bytes.size()));
  return fbs::GetMessageContainer(bytes.data());
}

}  // namespace

namespace chre {
StaticNanoappInitFunction* const kStaticNanoappList[] = {LoadStaticApp};
const size_t kStaticNanoappCount = 1;
}  // namespace chre

namespace vek::device::palvine::system {
mf_services::ap::PellakTransport& GetApTransport() { return ap_transport; }
}  // namespace vek::device::palvine::system

namespace vek::device::palvine::system::sensors {
namespace {

class ChreMgrImageTest : public vud::testing::VudTestEnv {
 protected:
  ChreMgrImageTest() { init_managers_ = false; }

  // The image's sensor bring-up, up to the registry.
  void BringUp() {
    default_mgrs_[0] = &sim_accel_;
    sensor_manager_.emplace(SensorManager::DeviceMgrs(), SensorManager::DeviceMgrs(default_mgrs_));
    Init(*sensor_manager_);
    host_ = refcount::AdoptRef(new HostSide());
    ASSERT_EQ(host_->Init(), vud::kErrNone);
  }

  void ReachFrameworkReady() {
    ASSERT_EQ(vud::VudRegistryMgr::GetRootNode()->SetProp("loaded", "1", true), vud::kErrNone);
    vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
    for (int ms = 0; ms < 1000 && !startup->GetVudReady()->GetIsMet(); ++ms) AdvanceMs(1);
    ASSERT_TRUE(startup->GetVudReady()->GetIsMet());
    AdvanceMs(1);
  }

  // A request of type 6 to the "ChreMsg" server from the host's end.
  void Request(const Bytes& data) {
    vud::VudUuid uuid;
    std::memcpy(&uuid, ::chre::VudHostTransport::kChreMsgServerUuid, sizeof(uuid));
    refcount::reffed_ptr<vud::VudServer> server;
    ASSERT_EQ(vud::VudServerMgr::FindServer(&uuid, &server), vud::kErrNone);
    flatbuffers::FlatBufferBuilder req(256);
    auto bytes = req.CreateVector(data);
    req.Finish(
        vud::CreateVudMsgReq(req, 6, ++req_id_, static_cast<int32_t>(server->handle()), bytes));
    vud::VudTxMsg msg;
    msg.SetMsgType(vud::VudMsgType::Req);
    msg.SetData(req.GetBufferPointer(), req.GetSize());
    msg.Finish();
    const vud::VudMsg* in = nullptr;
    ASSERT_EQ(vud::VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in), vud::kErrNone);
    ASSERT_EQ(vud::VudServerMgr::ProcessReq(host_.get(), in), vud::kErrNone);
    Settle();
  }

  vud::VudErr TopLevelMessage(const Bytes& buffer, size_t offset) {
    const vud::VudMsg* msg = nullptr;
    EXPECT_EQ(vud::VudMsgGet(buffer.data() + offset, buffer.size() - offset, &msg), vud::kErrNone);
    const vud::VudErr err = vud::VudTransportMgr::InvokeMsgHandler(
        host_.get(), static_cast<uint32_t>(vud::VudMsgType::ChreHostMsg), msg);
    Settle();
    return err;
  }

  SimAccelDeviceMgr sim_accel_;
  vek::sensors::DeviceMgrBase* default_mgrs_[1] = {};
  std::optional<SensorManager> sensor_manager_;
  refcount::reffed_ptr<HostSide> host_;
  int32_t req_id_ = 0;
};

TEST_F(ChreMgrImageTest, HostMessagesReachTheRuntimeAfterTheBuiltInNanoapps) {
  BringUp();
  // The host connects before the runtime's task exists: hub info is
  // answered on the receive context at once.
  Request(HostRequest(7, fbs::ChreMessage::HubInfoRequest,
                      [](auto& b) { return fbs::CreateHubInfoRequest(b); }));
  auto replies = HostProtocolMessages(host_->Take());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Container(replies[0])->message_type(), fbs::ChreMessage::HubInfoResponse);

  // A list request now waits in the loop's queue until the task has
  // started the built-in nanoapps.
  Request(ListRequest(8));
  EXPECT_TRUE(HostProtocolMessages(host_->Take()).empty());
  ReachFrameworkReady();
  replies = HostProtocolMessages(host_->Take());
  ASSERT_EQ(replies.size(), 1u);
  const auto* list = Container(replies[0])->message_as_NanoappListResponse();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->nanoapps()->size(), 1u);
  EXPECT_EQ(list->nanoapps()->Get(0)->app_id(), 0xABCu);

  // A top-level message of type 6 is decoded as it is; another type is
  // refused, and so is content that does not decode.
  EXPECT_EQ(TopLevelMessage(TopLevel(vud::VudMsgType::ChreHostMsg, ListRequest(9), 0), 0),
            vud::kErrNone);
  replies = HostProtocolMessages(host_->Take());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Container(replies[0])->host_addr()->client_id(), 9);
  EXPECT_EQ(TopLevelMessage(TopLevel(vud::VudMsgType::Event, ListRequest(9), 0), 0),
            vud::kErrInvalidArg);
  EXPECT_EQ(TopLevelMessage(TopLevel(vud::VudMsgType::ChreHostMsg, Bytes{1, 2, 3}, 0), 0),
            vud::kErrInvalidValue);
  EXPECT_TRUE(HostProtocolMessages(host_->Take()).empty());

  ::chre::chreEventLoopTask.detach();
}

TEST_F(ChreMgrImageTest, ASecondCreateThreadsStopsTheFirmware) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BringUp();
  ReachFrameworkReady();
  ChreMgr second;
  const ChreMgr::Config config{&ChreTaskThreadOptions(), &ChreTimerWorkerThreadOptions(),
                               &ChreVudWorkerThreadOptions()};
  EXPECT_DEATH((void)second.CreateThreads(config), "CHRE thread already created");
  ::chre::chreEventLoopTask.detach();
}

}  // namespace
}  // namespace vek::device::palvine::system::sensors
