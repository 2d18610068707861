// Sensor bring-up: the checked steps, the device managers of one span and
// the framework's start-up through all its stages on the virtual clock.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "vek/device/palvine/sensor_manager.h"
#include "vek/device/palvine/sensors.h"
#include "vek/device/palvine/sim_accel_device_mgr.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_startup_mgr.h"

// These tests run on the test kernel, not the firmware's port: the board is
// built but never initialised, so it never hands the port its devices.
namespace vek::freertos_port {
struct BoardDevices;
void SetBoardDevices(const BoardDevices&) { PW_CRASH("The board is not initialised here."); }
}  // namespace vek::freertos_port

// The VSC glue of this image: it is ready as soon as it is asked.
namespace vud {
VudErr VudStartupInitializeVsc() {
  VudStartupMgr::Instance()->GetVscReady()->SetIsMet();
  return kErrNone;
}
}  // namespace vud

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

TEST_F(SensorBringUpTest, BringUpReachesAllEightStages) {
  SimAccelDeviceMgr sim_accel;
  vek::sensors::DeviceMgrBase* default_mgrs[] = {&sim_accel};
  SensorManager sensor_manager({}, default_mgrs);
  Init(sensor_manager);

  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  ASSERT_NE(startup, nullptr);
  EXPECT_TRUE(startup->GetVudServicesReady()->GetIsMet());
  EXPECT_FALSE(startup->GetBusesReady()->GetIsMet());  // waits for the registry

  // The registry as the application processor or the built-in script
  // leaves it: a simulated accelerometer below its controller, then loaded.
  reffed_ptr<vud::VudRegistryNode> node;
  ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath("/dev/sim_accel/accel0", &node), vud::kErrNone);
  ASSERT_EQ(node->SetProp("name", "Accelerometer 0", false), vud::kErrNone);
  ASSERT_EQ(vud::VudRegistryMgr::GetRootNode()->SetProp("loaded", "1", true), vud::kErrNone);

  for (int ms = 0; ms < 1000 && !startup->GetVudReady()->GetIsMet(); ++ms) AdvanceMs(1);
  for (int stage = 0; stage < vud::kVudStageCount; ++stage) {
    EXPECT_TRUE(startup->GetPrecondition(static_cast<vud::VudStartupStage>(stage))->GetIsMet())
        << vud::VudStartupMgr::StageName(static_cast<vud::VudStartupStage>(stage));
  }

  // The probe made the device, whose sensor joined the sensor manager on
  // the default sensor worker.
  reffed_ptr<vud::VudSensor> sensor;
  ASSERT_EQ(vud::VudSensorMgr::FindSensor(node.get(), &sensor), vud::kErrNone);
  EXPECT_STREQ(sensor->name(), "Accelerometer 0");
  EXPECT_EQ(sensor->worker(), sensor_manager.default_worker());
}

}  // namespace
}  // namespace vek::device::palvine::system::sensors
