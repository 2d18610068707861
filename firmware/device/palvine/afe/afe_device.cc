// Wires the board's optical, ECG, lead and GSR sensors into one manager and ties its hardware
// parts to Init and Deinit. The constructor only links members and stores the two getters. Init
// calls them to build the supply and controller before the base class starts.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/device/palvine/afe/afe_device.h"

#include <new>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/device.h"

namespace vek::device::palvine::afe {

pw::span<const float> GetRlpGoldenData(sensors::afe::ti::OpticsVendor vendor) {
  return RlpGoldenDataRegistry::GetData(static_cast<uint8_t>(vendor));
}

DeviceMgr::DeviceMgr(Pmx7300& (*pmic)(), PmicService& (*pmic_service)())
    : pmic_(pmic), pmic_service_(pmic_service) {
  ppg_sensor_.SetOperationManager(&operations_);
  ppg_sensor_.SetAlgoFactory(&factory_);
  device_sensors_[0].push(&ppg_sensor_);
  device_sensors_[0].push(&ecg_sensor_);
  device_sensors_[0].push(&ecg_lead_detector_);
  device_sensors_[0].push(&gsr_sensor_);
}

vud::VudErr DeviceMgr::Init() {
  if (pmic_ == nullptr) return vud::kErrNotFound;
  vud::VudErr err = ops_loader_.Init(nullptr);
  if (err != vud::kErrNone) return err;
  // Deinit leaves the supply in place, so a later Init reuses it and only builds a new controller
  // around it.
  if (!supply_.has_value()) supply_.emplace(pmic_());
  if (!controller_) {
    controller_.reset(new (vud::kVudHeapMain)
                          sensors::afe::ti::gen2::afe4510::DeviceControllerImplPmic(
                              [this] { return CreateInitCallbackContext(); }, 0, operations_,
                              *supply_, pmic_service_ != nullptr ? &pmic_service_() : nullptr),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  return DeviceMgrImpl::Init();
}

vud::VudErr DeviceMgr::Deinit() {
  // The base class shuts down while the controller still exists; its error is returned only after
  // the rest is released.
  const vud::VudErr err = DeviceMgrImpl::Deinit();
  controller_ = nullptr;
  ops_loader_.Deinit();
  return err;
}

}  // namespace vek::device::palvine::afe
