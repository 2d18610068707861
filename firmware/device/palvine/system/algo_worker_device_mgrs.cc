/*
 * Gives the sensor manager the algorithm worker's device managers in start order, with the front
 * end's telemetry wrapped as the last of them. The first call to AlgoWorkerDeviceMgrs builds the
 * managers through their accessors; later calls return a span over the same static array.
 */
#include "vek/device/palvine/algo_worker_device_mgrs.h"

#include <array>

#include "vek/device/palvine/gestures/gesture_sensors.h"
#include "vek/device/palvine/mag/mag_device.h"
#include "vek/device/palvine/rtt/rtt_sensors.h"
#include "vek/device/palvine/steps/step_sensors.h"
#include "vek/device/palvine/ttw/ttw_sensors.h"
#include "vek/device/palvine/wear/wear_sensors.h"
#include "vek/sensors/afe/ti/telemetry/op_telemetry.h"

namespace vek::device::palvine::system {
namespace {

// The front end's operation telemetry as a manager of the algorithm
// worker: it has no controller; its clients and generator start on the
// worker the sensor manager gives it.
class TelemetryDeviceMgr final : public vek::sensors::DeviceMgrBase {
 public:
  // Reads worker(), so the manager has to be given its worker before Init.
  vud::VudErr Init() override { return telemetry_.Init(worker()); }
  // The telemetry stops first, while the base class is still initialised.
  vud::VudErr Deinit() override {
    telemetry_.Deinit();
    return DeviceMgrBase::Deinit();
  }
  vud::VudDeviceController* GetController() override { return nullptr; }

 private:
  vek::sensors::afe::ti::telemetry::TelemetryManager telemetry_;
};

}  // namespace

vek::sensors::DeviceMgrBase& AfeTelemetryMgr() {
  static TelemetryDeviceMgr mgr;
  return mgr;
}

pw::span<vek::sensors::DeviceMgrBase* const> AlgoWorkerDeviceMgrs(
    mf_services::debug_log::DebugLogServiceInterface& debug_log) {
  // Filled once, so debug_log counts on the first call only. The constant has to match the 15
  // entries: a smaller one does not compile, a larger one leaves null pointers at the end.
  static const std::array<vek::sensors::DeviceMgrBase*, kAlgoWorkerDeviceMgrs> mgrs{
      &steps::StepCounterMgr(),
      &steps::StepDetectorMgr(),
      &steps::StepCadenceMgr(),
      &wear::HeartRateMgr(),
      &ttw::TiltToWakeMgr(),
      &ttw::GazeMgr(),
      &wear::LlobMgr(),
      &wear::OnDeskMgr(),
      &wear::CEdaMgr(),
      &rtt::RaiseToTalkMgr(),
      &gestures::OneHandedGesturesMgr(debug_log),
      &rtt::RttStateMgr(),
      &mag::MisalignedChargerMgr(),
      &gestures::GlanceabilityMgr(),
      &AfeTelemetryMgr()};
  return mgrs;
}

}  // namespace vek::device::palvine::system
