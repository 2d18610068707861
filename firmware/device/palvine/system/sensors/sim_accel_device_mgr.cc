#define PW_LOG_MODULE_NAME "SENSORS"

#include "vek/device/palvine/sim_accel_device_mgr.h"

#include <new>

#include "pw_log/log.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_time.h"

namespace vek::device::palvine::system::sensors {
namespace {

constexpr float kStandardGravity = 9.80665f;

class SimAccelDevice : public vud::VudDevice {
 protected:
  vud::VudErr InitDevice() override {
    auto* c = static_cast<SimAccelController*>(controller());
    sensor_.reset(new (vud::kVudHeapMain) SimAccelSensor(), refcount::kAdoptRef);
    if (!sensor_) return vud::kErrNoMem;
    sensor_->set_worker(refcount::reffed_ptr<vud::VudWorker>(c->worker(), refcount::kAddRef));
    vud::VudErr err = sensor_->Init(node());
    if (err == vud::kErrNone) err = vud::VudSensorMgr::AddSensor(sensor_.get());
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to initialize the simulated accelerometer, err = %d",
                   static_cast<int>(err));
      sensor_->Deinit();
      sensor_ = nullptr;
      return err;
    }
    set_present(true);
    return vud::kErrNone;
  }
  void DeinitDevice() override {
    if (!sensor_) return;
    vud::VudSensorMgr::RemoveSensor(sensor_.get());
    sensor_->Deinit();
    sensor_ = nullptr;
  }

 private:
  refcount::reffed_ptr<SimAccelSensor> sensor_;
};

}  // namespace

SimAccelSensor::SimAccelSensor() : VudSensor(uint32_t{0}) {
  type = vud::kVudSensorTypeAccelerometer;
  max_range = 8 * kStandardGravity;
  resolution = 0.0024f;
  min_delay_ns = 5000000;
  max_delay_ns = 1000000000;
  vendor = "Simulation";
  set_name("Simulated Accelerometer");
}

vud::VudErr SimAccelSensor::StartSampling() {
  const uint64_t period = static_cast<uint64_t>(period_ns());
  next_ts_ = vud::VudGetCurrentTimeNs() + period;
  return StartSampleTimer(period);
}

vud::VudErr SimAccelSensor::StopSampling() {
  StopSampleTimer();
  return vud::kErrNone;
}

void SimAccelSensor::ProcessSamples(uint64_t time_ns) {
  const uint64_t period = static_cast<uint64_t>(period_ns());
  if (period == 0) return;
  StartBatch();
  while (next_ts_ <= time_ns) {
    const float v[3] = {0.0f, 0.0f, kStandardGravity};
    (void)ProcessSampleEvent(v, 3, next_ts_, vud::kVudSampleAccuracyHigh);
    next_ts_ += period;
  }
  EndBatch();
}

vud::VudErr SimAccelController::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  out->reset(new (vud::kVudHeapMain) SimAccelDevice(), refcount::kAdoptRef);
  return *out ? vud::kErrNone : vud::kErrNoMem;
}

vud::VudErr SimAccelDeviceMgr::Init() {
  if (worker() == nullptr) return vud::kErrInternal;
  controller_.reset(new (vud::kVudHeapMain) SimAccelController(
                        refcount::reffed_ptr<vud::VudWorker>(worker(), refcount::kAddRef)),
                    refcount::kAdoptRef);
  if (!controller_) return vud::kErrNoMem;
  return DeviceMgrBase::Init();
}

vud::VudErr SimAccelDeviceMgr::Deinit() {
  const vud::VudErr err = DeviceMgrBase::Deinit();
  controller_ = nullptr;
  return err;
}

}  // namespace vek::device::palvine::system::sensors
