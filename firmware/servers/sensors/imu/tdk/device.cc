#define PW_LOG_MODULE_NAME "TdkImuDevice"

#include "vek/sensors/imu/tdk/device.h"

#include "pw_log/log.h"
#include "vek/sensors/imu/sensor_parts.h"

namespace vek::sensors::imu::tdk {

using vud::VudErr;

Device::Device(IoBase& io, Hal& hal, InitCallbackContext&& context)
    : DeviceBase(std::move(context)), io_(io), hal_(hal) {}

void Device::SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
  pin1_.SetWorker(worker);
  pin2_.SetWorker(worker);
  fifo_.SetDeviceWorker(worker);
  DeviceBase::SetWorker(std::move(worker));
}

VudErr Device::InternalInit() {
  VudErr err = InitIoAndPins(io_, node(), pin1_, pin2_);
  if (err != vud::kErrNone) return err;
  err = hal_.Init();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: init hal failed", static_cast<int>(err));
    return err;
  }
  bool found = false;
  for (int attempt = 0; attempt < kChipIdTries && !found; ++attempt) {
    if (attempt > 0) ImuSleepNs(kChipIdRetryNs);
    found = hal_.CheckChipId();
  }
  if (!found) {
    PW_LOG_ERROR("device not found on bus");
    return vud::kErrNotFound;
  }
  if (!hal_.SoftReset()) {
    PW_LOG_ERROR("soft reset device failed");
    return vud::kErrUnknown;
  }
  return vud::kErrNone;
}

VudErr Device::InternalDeinit() {
  (void)interrupt_.Disable(Interrupt::kFlagFifo);
  (void)interrupt_.Disable(Interrupt::kFlagMotion);
  return io_.Deinit();
}

}  // namespace vek::sensors::imu::tdk
