// Sensor bring-up: the checked steps, the device managers of one span and
// the framework's start-up through all its stages on the virtual clock, with
// the framework's transport on a recording link.

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "chre/target_platform/context.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "vek/device/palvine/sensor_manager.h"
#include "vek/device/palvine/sensors.h"
#include "vek/device/palvine/sim_accel_device_mgr.h"
#include "vek/korrima/pellak_transport.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_stat.h"

// These tests run on the test kernel, not the firmware's port: the board is
// built but never initialised, so it never hands the port its devices.
namespace vek::freertos_port {
struct BoardDevices;
void SetBoardDevices(const BoardDevices&) { PW_CRASH("The board is not initialised here."); }
}  // namespace vek::freertos_port

// The context hub's heap and assertion handler, which the image takes from
// heap_mh and the runtime.
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* ptr) { std::free(ptr); }
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

// The link service's transport, as the composition root gives it: here a
// link that records what is sent and lets the test deliver messages.
namespace {
class RecordingApTransport : public vek::mf_services::ap::PellakTransport {
 public:
  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(channel, std::vector<uint8_t>(bytes, bytes + size));
    return pw::OkStatus();
  }
  pw::Status AddMessageListener(vek::mf_services::ap::MessageService service,
                                MessageListener* listener) override {
    if (service != vek::mf_services::ap::MessageService::kVud) return pw::Status::Unimplemented();
    listener_ = listener;
    return pw::OkStatus();
  }
  void RemoveMessageListener(vek::mf_services::ap::MessageService, MessageListener*) override {
    listener_ = nullptr;
  }
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  MessageListener* listener_ = nullptr;

 private:
  std::mutex mutex_;
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent_;
};
RecordingApTransport ap_transport;
}  // namespace

namespace vek::device::palvine::system {
mf_services::ap::PellakTransport& GetApTransport() { return ap_transport; }
}  // namespace vek::device::palvine::system

namespace vek::device::palvine::system::sensors {
namespace {

using refcount::reffed_ptr;
using vud::VudErr;

class RecordingMgr : public vek::sensors::DeviceMgrBase {
 public:
  RecordingMgr(const char* name, VudErr result, std::vector<std::string>* log)
      : name_(name), result_(result), log_(log) {}
  VudErr Init() override {
    log_->push_back(name_ + ":init");
    worker_at_init = worker();
    return result_;
  }
  VudErr Deinit() override {
    log_->push_back(name_ + ":deinit");
    return vud::kErrNone;
  }
  vud::VudDeviceController* GetController() override { return nullptr; }

  vud::VudWorker* worker_at_init = nullptr;

 private:
  std::string name_;
  VudErr result_;
  std::vector<std::string>* log_;
};

using SensorManagerTest = vud::testing::VudTestEnv;

TEST_F(SensorManagerTest, AFailingDeviceManagerIsDeinitialisedAndTheNextOnesStart) {
  std::vector<std::string> log;
  RecordingMgr a("a", vud::kErrNone, &log);
  RecordingMgr b("b", vud::kErrFailure, &log);
  RecordingMgr c("c", vud::kErrNone, &log);
  vek::sensors::DeviceMgrBase* mgrs[] = {&a, &b, &c};
  auto worker = NewWorker("sensors");
  SensorManager::InitDeviceMgrs(mgrs, worker);
  EXPECT_EQ(log, (std::vector<std::string>{"a:init", "b:init", "b:deinit", "c:init"}));
  for (RecordingMgr* m : {&a, &b, &c}) EXPECT_EQ(m->worker_at_init, worker.get());
  log.clear();
  SensorManager::DeinitDeviceMgrs(mgrs);
  EXPECT_EQ(log, (std::vector<std::string>{"a:deinit", "b:deinit", "c:deinit"}));
}

TEST(SensorBringUpDeathTest, AFailingInterruptPinNamesItsIndex) {
  const InterruptPin pins[] = {{0, nullptr}, {1, nullptr}, {40, nullptr}, {3, nullptr}};
  EXPECT_DEATH(ConfigureInterruptPins(pins),
               "Check failed: vud::VudIntrMgr::ConfigurIntrPin\\( intr_pins\\[idx\\]\\.vud_pin, "
               "intr_pins\\[idx\\]\\.digital_interrupt\\) == VudErr::kErrNone\\. Configuring "
               "interrupt pin 2 failed\\.");
}

class SensorBringUpTest : public vud::testing::VudTestEnv {
 protected:
  SensorBringUpTest() { init_managers_ = false; }
};

// An echo request to the server manager, as a client on the application
// processor sends it.
std::vector<uint8_t> EchoRequest(int32_t req_id, const std::vector<uint8_t>& payload) {
  flatbuffers::FlatBufferBuilder echo;
  echo.Finish(vud::CreateVudMsgEchoReq(echo, echo.CreateVector(payload)));
  flatbuffers::FlatBufferBuilder req;
  req.Finish(vud::CreateVudMsgReq(req, vud::kVudReqEcho, req_id, /*server_handle=*/1,
                                  req.CreateVector(echo.GetBufferPointer(), echo.GetSize())));
  flatbuffers::FlatBufferBuilder msg;
  msg.Finish(vud::CreateVudMsg(msg, vud::VudMsgType::Req,
                               msg.CreateVector(req.GetBufferPointer(), req.GetSize())));
  return std::vector<uint8_t>(msg.GetBufferPointer(), msg.GetBufferPointer() + msg.GetSize());
}

TEST_F(SensorBringUpTest, BringUpReachesAllEightStages) {
  SimAccelDeviceMgr sim_accel;
  vek::sensors::DeviceMgrBase* default_mgrs[] = {&sim_accel};
  SensorManager sensor_manager({}, default_mgrs);
  Init(sensor_manager);

  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  ASSERT_NE(startup, nullptr);
  EXPECT_TRUE(startup->GetVudServicesReady()->GetIsMet());
  EXPECT_FALSE(startup->GetBusesReady()->GetIsMet());  // waits for the registry
  // The framework listens on its link channels.
  ASSERT_NE(ap_transport.listener_, nullptr);

  // The board's registry holds the simulated accelerometer chip; a client
  // then marks the registry loaded.
  reffed_ptr<vud::VudRegistryNode> node;
  ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath("/dev/sim_accel/0", &node), vud::kErrNone);
  ASSERT_EQ(vud::VudRegistryMgr::GetRootNode()->SetProp("loaded", "1", true), vud::kErrNone);

  for (int ms = 0; ms < 1000 && !startup->GetVudReady()->GetIsMet(); ++ms) AdvanceMs(1);
  for (int stage = 0; stage < vud::kVudStageCount; ++stage) {
    EXPECT_TRUE(startup->GetPrecondition(static_cast<vud::VudStartupStage>(stage))->GetIsMet())
        << vud::VudStartupMgr::StageName(static_cast<vud::VudStartupStage>(stage));
  }
  AdvanceMs(1);
  // "VUD Ready" started the context hub's thread.
  EXPECT_NE(chre::chreEventLoopTask.get_id(), pw::thread::Thread::id());

  // The probe made the device, whose sensor joined the sensor manager on
  // the default sensor worker.
  reffed_ptr<vud::VudSensor> sensor;
  ASSERT_EQ(vud::VudSensorMgr::FindSensor(node.get(), &sensor), vud::kErrNone);
  EXPECT_STREQ(sensor->name(), "Simulated Accelerometer");
  EXPECT_EQ(sensor->worker(), sensor_manager.default_worker());

  // A request on a link channel is answered on that channel.
  const std::vector<uint8_t> request = EchoRequest(7, {1, 2, 3});
  EXPECT_TRUE(
      ap_transport.listener_->DoOnMessage(3, request.data(), static_cast<uint32_t>(request.size()))
          .ok());
  for (int ms = 0; ms < 100 && ap_transport.sent().empty(); ++ms) AdvanceMs(1);
  const auto sent = ap_transport.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 3);
  const vud::VudMsg* msg = nullptr;
  ASSERT_EQ(vud::VudMsgGet(sent[0].second.data(), sent[0].second.size(), &msg), vud::kErrNone);
  ASSERT_EQ(msg->msg_type(), vud::VudMsgType::Resp);
  const vud::VudMsgResp* resp = nullptr;
  ASSERT_EQ(vud::VudMsgGet(msg->data(), &resp), vud::kErrNone);
  EXPECT_EQ(resp->req_id(), 7);
  EXPECT_EQ(resp->err(), vud::VudMsgReqErr::None);
  const vud::VudMsgEchoResp* echo = nullptr;
  ASSERT_EQ(vud::VudRespGetMsg(resp, &echo), vud::kErrNone);
  ASSERT_NE(echo->data(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(echo->data()->begin(), echo->data()->end()),
            (std::vector<uint8_t>{1, 2, 3}));

  // The framework's statistics tables are up.
  for (const char* name :
       {"profile_stat", "statvar_stat", "build_stat", "mem_stat", "mf_queue_stat", "sensor_stat",
        "sample_latency_stat", "sample_fifo_stat", "sample_pool_stat",
        "local_sample_event_channel_stat"}) {
    reffed_ptr<vud::VudStatTable> table;
    EXPECT_EQ(vud::VudStatMgr::FindTable(name, &table), vud::kErrNone) << name;
  }
  // The context hub's thread runs for the life of the firmware.
  chre::chreEventLoopTask.detach();
}

}  // namespace
}  // namespace vek::device::palvine::system::sensors
