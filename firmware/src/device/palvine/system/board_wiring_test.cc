// The board variant's wiring: the display service over the board's panel
// with its link, metric group and framebuffer, and the two lists of sensor
// device managers.

#include "vek/device/hollin/system/board_wiring.h"

#include <cstring>
#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "link_doubles.h"
#include "nemadc_sim/panel.h"
#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/device/hollin/system/display.h"
#include "vek/device/palvine/doubles/device_mgr_double.h"
#include "vek/device/palvine/steps/step_sensors.h"
#include "vek/device/palvine/wear/wear_sensors.h"
#include "xrb/board.h"

namespace vek::device::palvine::system {
namespace {

// A worker that leaves scheduled work to the test.
class IdleWorker : public shared::data_link::McuPellakDataLinkWorker {
 public:
  IdleWorker() : McuPellakDataLinkWorker(slots_) {}

 private:
  void DoScheduleRead(uint8_t) override {}
  void DoScheduleWrite(uint8_t) override {}
  void DoScheduleClose(uint8_t) override {}
  std::array<Client*, 7> slots_{};
};

shared::data_link::testing::FakeTransport ap_transport;
IdleWorker data_link_worker;

}  // namespace

// The composition root's link objects.
mf_services::ap::PellakTransport& GetApTransport() { return ap_transport; }
shared::data_link::McuPellakDataLinkWorker& GetDataLinkWorker() { return data_link_worker; }

}  // namespace vek::device::palvine::system

namespace vek::device::hollin::system {
namespace {

using hardware::display::DisplayMode;
using mf_services::display::v3::DisplayServiceV3;
using palvine::doubles::DeviceMgrDouble;
using palvine::system::GetDisplayServiceV3;

// The stand-ins and the built virtual-sensor managers both keep a name.
const char* Name(const vek::sensors::DeviceMgrBase* mgr) {
  if (const auto* wear = palvine::wear::AsWearMgr(mgr)) return wear->name();
  if (const auto* step = palvine::steps::AsStepMgr(mgr)) return step->name();
  return static_cast<const DeviceMgrDouble*>(mgr)->name();
}

std::vector<std::string> Names(pw::span<vek::sensors::DeviceMgrBase* const> mgrs) {
  std::vector<std::string> names;
  for (vek::sensors::DeviceMgrBase* mgr : mgrs) names.push_back(Name(mgr));
  return names;
}

TEST(BoardWiringTest, DeviceMgrListsInStartOrder) {
  EXPECT_THAT(
      Names(GetAlgoWorkerDeviceMgrs()),
      ::testing::ElementsAre("step_counter", "step_detector", "step_cadence", "heart_rate",
                             "tilt_to_wake", "gaze", "llob", "on_desk", "ceda", "raise_to_talk",
                             "one_handed_gesture", "rtt_state", "misaligned_charger_detection",
                             "glanceability_status", "afe_telemetry"));
  // Off-body and on-desk share one node.
  const auto algo = GetAlgoWorkerDeviceMgrs();
  EXPECT_STREQ(palvine::wear::AsWearMgr(algo[6])->registry_path(), "/algo/obd");
  EXPECT_STREQ(palvine::wear::AsWearMgr(algo[7])->registry_path(), "/algo/obd");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(palvine::steps::AsStepMgr(algo[i])->registry_path(), nullptr);
}

TEST(BoardWiringTest, ManagersNotYetBuiltFailInitAndAreDeinitialised) {
  for (auto list : {GetAlgoWorkerDeviceMgrs()}) {
    for (vek::sensors::DeviceMgrBase* mgr : list) {
      if (palvine::wear::AsWearMgr(mgr) != nullptr) continue;  // built
      if (palvine::steps::AsStepMgr(mgr) != nullptr) continue;
      auto* double_mgr = static_cast<DeviceMgrDouble*>(mgr);
      const uint32_t deinits = double_mgr->deinit_calls();
      EXPECT_EQ(mgr->Init(), vud::kErrNotFound) << double_mgr->name();
      EXPECT_EQ(double_mgr->deinit_calls(), deinits + 1) << double_mgr->name();
    }
  }
}

// Takes the service's posts (the other services are not built here).
class NullRouter final : public mf_services::msgframework::VirtualRouter {
 public:
  pw::Status DoPost(mf_services::ServiceId, mf_services::ServiceId, mf_services::msgframework::Message*) override {
    ++posts;
    return pw::OkStatus();
  }
  const char* GetServiceName(mf_services::ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }
  int posts = 0;

 private:
  pw::sync::InterruptSpinLock lock_;
};

class DisplayServiceWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    nemadc_sim::Reset();
    hardware::ambiq::apollo5::SteadyClockInternal::ResetForTest();
    hardware::ambiq::apollo5::SteadyTimerCallbackStimer::ResetForTest();
  }
};

TEST_F(DisplayServiceWiringTest, ServiceRunsTheBoardsPanelWithItsConfiguration) {
  xrb::Board::Instance().Init();
  DisplayServiceV3& service = GetDisplayServiceV3();
  EXPECT_EQ(&GetDisplayServiceV3(), &service);  // built once
  EXPECT_EQ(service.Id(), 9);
  EXPECT_STREQ(service.Name(), "Display");
  const DisplayServiceV3::Config& config = service.config();
  EXPECT_EQ(&config.display, &GetDisplay());
  EXPECT_FALSE(config.img_retention_mitigation_supported);
  EXPECT_EQ(config.brightness_hold, 1);
  ASSERT_NE(config.framebuffer, nullptr);
  EXPECT_EQ(&config.framebuffer->info(), &xrb::Board::Instance().framebuffer_info());
  EXPECT_EQ(config.framebuffer->info().width, 480u);

  // Setup enables the panel: host initialised, panel off.
  NullRouter router;
  service.SetRouter(&router);
  service.Setup();
  EXPECT_TRUE(nemadc_sim::Controller().controller_initialised);
  EXPECT_EQ(GetDisplay().GetDisplayMode(), DisplayMode::kOff);

  // The AP drives the panel until the service takes it: mode requests wait
  // for the take-over, then reach the panel driver (modes without panel
  // sequences: the sequences themselves are the driver's tests').
  EXPECT_EQ(service.control_state(), DisplayServiceV3::ControlState::kAp);
  mf_services::msgframework::Message to_init(DisplayServiceV3::kModeUpdate,
                                             static_cast<uint32_t>(DisplayMode::kInit));
  service.Dispatch(&to_init);
  EXPECT_EQ(GetDisplay().GetDisplayMode(), DisplayMode::kOff);
  mf_services::msgframework::Message take(DisplayServiceV3::kTakeControl);
  service.Dispatch(&take);
  EXPECT_EQ(service.control_state(), DisplayServiceV3::ControlState::kMcu);
  service.Dispatch(&to_init);
  EXPECT_EQ(GetDisplay().GetDisplayMode(), DisplayMode::kInit);

  // The checkerboard switches only on change; a correction stays pending on
  // this host, which has no checkerboard pattern.
  mf_services::msgframework::Message checkerboard_on(DisplayServiceV3::kCheckerboardOn);
  service.Dispatch(&checkerboard_on);
  EXPECT_FALSE(GetDisplay().AcceptingBrightnessUpdates());
  GetDisplay().Restore();
  service.Dispatch(&checkerboard_on);
  EXPECT_TRUE(GetDisplay().AcceptingBrightnessUpdates());
  service.SetRouter(nullptr);
}

}  // namespace
}  // namespace vek::device::hollin::system
