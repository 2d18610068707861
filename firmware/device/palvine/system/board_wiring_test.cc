// The board's wiring: the display service over the board's panel with its
// link, metric group and framebuffer, and the managers of the sensor
// manager's algorithm worker.

#include "vek/device/palvine/algo_worker_device_mgrs.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "am_sim/sim.h"
#include "counting_debug_log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "link_doubles.h"
#include "nemadc_sim/panel.h"
#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/device/hollin/system/display.h"
#include "vek/device/palvine/display_services.h"
#include "vek/device/palvine/gestures/gesture_sensors.h"
#include "vek/device/palvine/mag/mag_device.h"
#include "vek/device/palvine/rtt/rtt_sensors.h"
#include "vek/device/palvine/steps/step_sensors.h"
#include "vek/device/palvine/ttw/ttw_sensors.h"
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
using palvine::system::GetDisplayServiceV3;

// Each manager the image builds, by name.
std::string Name(const vek::sensors::DeviceMgrBase* mgr,
                 mf_services::debug_log::DebugLogServiceInterface& debug_log) {
  namespace p = palvine;
  const std::pair<const vek::sensors::DeviceMgrBase*, const char*> known[] = {
      {&p::steps::StepCounterMgr(), "step_counter"},
      {&p::steps::StepDetectorMgr(), "step_detector"},
      {&p::steps::StepCadenceMgr(), "step_cadence"},
      {&p::wear::HeartRateMgr(), "heart_rate"},
      {&p::ttw::TiltToWakeMgr(), "tilt_to_wake"},
      {&p::ttw::GazeMgr(), "gaze"},
      {&p::wear::LlobMgr(), "llob"},
      {&p::wear::OnDeskMgr(), "on_desk"},
      {&p::wear::CEdaMgr(), "ceda"},
      {&p::rtt::RaiseToTalkMgr(), "raise_to_talk"},
      {&p::gestures::OneHandedGesturesMgr(debug_log), "one_handed_gesture"},
      {&p::rtt::RttStateMgr(), "rtt_state"},
      {&p::mag::MisalignedChargerMgr(), "misaligned_charger_detection"},
      {&p::gestures::GlanceabilityMgr(), "glanceability_status"},
      {&p::system::AfeTelemetryMgr(), "afe_telemetry"}};
  for (const auto& [known_mgr, name] : known) {
    if (mgr == known_mgr) return name;
  }
  return "?";
}

TEST(BoardWiringTest, AlgorithmWorkerManagersInStartOrder) {
  mf_services::debug_log::test::CountingDebugLog debug_log;
  const auto algo = palvine::system::AlgoWorkerDeviceMgrs(debug_log);
  std::vector<std::string> names;
  for (vek::sensors::DeviceMgrBase* mgr : algo) names.push_back(Name(mgr, debug_log));
  EXPECT_THAT(names, ::testing::ElementsAre("step_counter", "step_detector", "step_cadence",
                                            "heart_rate", "tilt_to_wake", "gaze", "llob", "on_desk",
                                            "ceda", "raise_to_talk", "one_handed_gesture",
                                            "rtt_state", "misaligned_charger_detection",
                                            "glanceability_status", "afe_telemetry"));
  EXPECT_EQ(algo.size(), palvine::system::kAlgoWorkerDeviceMgrs);
  EXPECT_EQ(palvine::system::AlgoWorkerDeviceMgrs(debug_log).data(), algo.data());
  // Off-body and on-desk share one node.
  EXPECT_STREQ(palvine::wear::AsWearMgr(algo[6])->registry_path(), "/algo/obd");
  EXPECT_STREQ(palvine::wear::AsWearMgr(algo[7])->registry_path(), "/algo/obd");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(palvine::steps::AsStepMgr(algo[i])->registry_path(), nullptr);
  // The telemetry manager has no controller to register.
  EXPECT_EQ(algo[14]->GetController(), nullptr);
}

// Takes the service's posts (the other services are not built here).
class NullRouter final : public msgframework::VirtualRouter {
 public:
  pw::Status DoPost(mf_services::ServiceId, mf_services::ServiceId,
                    msgframework::Message*) override {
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
  msgframework::Message to_init(DisplayServiceV3::kModeUpdate,
                                static_cast<uint32_t>(DisplayMode::kInit));
  service.Dispatch(&to_init);
  EXPECT_EQ(GetDisplay().GetDisplayMode(), DisplayMode::kOff);
  msgframework::Message take(DisplayServiceV3::kTakeControl);
  service.Dispatch(&take);
  EXPECT_EQ(service.control_state(), DisplayServiceV3::ControlState::kMcu);
  service.Dispatch(&to_init);
  EXPECT_EQ(GetDisplay().GetDisplayMode(), DisplayMode::kInit);

  // The checkerboard switches only on change; a correction stays pending on
  // this host, which has no checkerboard pattern.
  msgframework::Message checkerboard_on(DisplayServiceV3::kCheckerboardOn);
  service.Dispatch(&checkerboard_on);
  EXPECT_FALSE(GetDisplay().AcceptingBrightnessUpdates());
  GetDisplay().Restore();
  service.Dispatch(&checkerboard_on);
  EXPECT_TRUE(GetDisplay().AcceptingBrightnessUpdates());
  service.SetRouter(nullptr);
}

}  // namespace
}  // namespace vek::device::hollin::system
