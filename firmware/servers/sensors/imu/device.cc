// Brings up and tears down the IMU chip and the sensors built on it. The controller makes one
// Device, which opens the bus and pins, checks the chip id and resets the chip. The manager's init
// callback then hands out workers, initialises the primary sensors from a step table and finishes
// with the fixed-rate sensors, which depend on them. Teardown releases those dependents first. The
// worker and the optional sample-processing proxy must be set before that callback runs.
#define PW_LOG_MODULE_NAME "ImuDevice"

#include "vek/sensors/imu/st/lsm6dsv256x/device.h"

#include <new>

#include "pw_log/log.h"
#include "vek/sensors/imu/sensor_parts.h"
#include "vud/vud_mem.h"

namespace vek::sensors::imu::st::lsm6dsv256x {
namespace {
using vud::VudErr;
}  // namespace

// --- Device ---

Device::Device(IoBase& io, HalImpl& hal, InitCallbackContext&& context)
    : DeviceBase(std::move(context)), io_(io), hal_(hal) {}

// Both pins and the FIFO share the device's worker. The base call comes last because it moves the
// reference away; the earlier calls still need it.
void Device::SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
  pin1_.SetWorker(worker);
  pin2_.SetWorker(worker);
  fifo_.SetDeviceWorker(worker);
  DeviceBase::SetWorker(std::move(worker));
}

// The first failing step ends the sequence and its error is returned. The reset waits until the
// chip id has matched.
VudErr Device::InternalInit() {
  VudErr err = InitIoAndPins(io_, node(), pin1_, pin2_);
  if (err != vud::kErrNone) return err;
  err = hal_.Init();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: init HAL failed", static_cast<int>(err));
    return err;
  }
  bool found = false;
  // Up to kChipIdTries probes, ending at the first match, so one bad read at power-up does not
  // fail the init.
  for (int attempt = 0; attempt < kChipIdTries && !found; ++attempt) found = hal_.CheckChipId();
  if (!found) {
    PW_LOG_ERROR("cannot found IMU on the bus");
    return vud::kErrUnavailable;
  }
  PW_LOG_INFO("found an IMU on the bus");
  if (!hal_.SoftReset()) {
    PW_LOG_ERROR("soft reset failed");
    return vud::kErrUnknown;
  }
  return vud::kErrNone;
}

// The interrupts are disabled before the bus is closed, since the FIFO handler reads registers
// through io_. Their results are ignored; the caller sees the I/O result.
VudErr Device::InternalDeinit() {
  (void)interrupt_.Disable(Interrupt::kFlagFifo);
  (void)interrupt_.Disable(Interrupt::kFlagMotion);
  return io_.Deinit();
}

VudErr DeviceController::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  auto* device = new (vud::kVudHeapMain) Device(io_, hal_, NewContext());
  if (device == nullptr) return vud::kErrNoMem;
  // A new object already carries one reference, which is adopted here; adding another would keep
  // the device alive forever.
  out->reset(device, refcount::kAdoptRef);
  device->SetWorker(worker());
  return vud::kErrNone;
}

// --- Manager ---

DeviceMgrImpl::DeviceMgrImpl(pw::span<FixedRateImuSensor* const> fixed_rate_accel,
                             pw::span<FixedRateImuSensor* const> fixed_rate_gyro)
    : fixed_rate_accel_(fixed_rate_accel), fixed_rate_gyro_(fixed_rate_gyro) {}

void DeviceMgrImpl::SetSampleProcessingWorkerProxy(
    refcount::reffed_ptr<vud::VudWorkerProxy> proxy) {
  sample_processing_proxy_ = std::move(proxy);
}

VudErr DeviceMgrImpl::Init() {
  if (!controller_) {
    // The controller is created once and reused by later calls until Deinit drops it. Its
    // callbacks capture this, so the manager must outlive it.
    controller_.reset(new (vud::kVudHeapMain) DeviceController([this] {
                        return DeviceBase::InitCallbackContext{
                            [this](DeviceBase* device) { return OnInitDerived(device); },
                            [this](DeviceBase*) { return DeinitSensors(); }};
                      }),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  return DeviceMgrBase::Init();
}

VudErr DeviceMgrImpl::Deinit() {
  const VudErr err = DeviceMgrBase::Deinit();
  controller_ = nullptr;
  return err;
}

VudErr DeviceMgrImpl::OnInitDerived(DeviceBase* base) {
  if (worker() == nullptr) {
    PW_LOG_ERROR("null worker");
    return vud::kErrInternal;
  }
  // The cast relies on CreateDevice, which builds a Device and no other type.
  auto* device = static_cast<Device*>(base);
  device_ = device;
  for (SensorBase* sensor : std::initializer_list<SensorBase*>{
           &accel_, &gyro_, &high_g_, &instant_motion_, &stationary_, &temp_}) {
    sensor->set_worker(worker_ref());
  }
  // Without a proxy the FIFO processes its batches on the device worker. kAddRef gives the FIFO
  // its own reference beside the one held by this member.
  if (sample_processing_proxy_) {
    device->fifo().SetBatchWorker(
        refcount::reffed_ptr<vud::VudWorker>(sample_processing_proxy_.get(), refcount::kAddRef));
  }
  vud::VudRegistryNode* node = device->node();
  struct Step {
    VudErr (*init)(DeviceMgrImpl&, Device*, vud::VudRegistryNode*);
    const char* what;
  };
  static constexpr Step kSteps[] = {
      {[](DeviceMgrImpl& m, Device* d, vud::VudRegistryNode* n) { return m.accel_.Init(d, n); },
       "accel sensor"},
      {[](DeviceMgrImpl& m, Device* d, vud::VudRegistryNode* n) { return m.high_g_.Init(d, n); },
       "highg accel sensor"},
      {[](DeviceMgrImpl& m, Device* d, vud::VudRegistryNode* n) { return m.gyro_.Init(d, n); },
       "gyro sensor"},
      {[](DeviceMgrImpl& m, Device* d, vud::VudRegistryNode* n) {
         return m.instant_motion_.Init(d, n);
       },
       "instant motion sensor"},
      {[](DeviceMgrImpl& m, Device* d, vud::VudRegistryNode* n) {
         return m.stationary_.Init(d, n);
       },
       "stationary sensor"},
      {[](DeviceMgrImpl& m, Device* d, vud::VudRegistryNode* n) { return m.temp_.Init(d, n); },
       "temp sensor"},
  };
  // Steps run in table order. The first error skips the remaining steps and the fixed-rate
  // sensors, and the log names the sensor concerned.
  for (const Step& step : kSteps) {
    const VudErr err = step.init(*this, device, node);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init %s", static_cast<int>(err), step.what);
      return err;
    }
  }
  const VudErr err = InitFixedRateSensors(fixed_rate_accel_, fixed_rate_gyro_, worker_ref(), node);
  if (err != vud::kErrNone) return err;
  PW_LOG_INFO("Imu sensors inited");
  return vud::kErrNone;
}

VudErr DeviceMgrImpl::DeinitSensors() {
  // The fixed-rate sensors and the motion detection let go of their
  // primary sensors before those go.
  DeinitFixedRateSensors(fixed_rate_accel_, fixed_rate_gyro_);
  motion_detection_.Deinit();
  for (SensorBase* sensor : std::initializer_list<SensorBase*>{&temp_, &gyro_, &high_g_, &accel_,
                                                               &instant_motion_, &stationary_}) {
    sensor->Deinit();
  }
  device_ = nullptr;
  return vud::kErrNone;
}

}  // namespace vek::sensors::imu::st::lsm6dsv256x
