#pragma once

// The front end's device controller and managers. The manager brings up
// the configuration-event managers, registers the controller (which creates
// one device per node below "/dev/afe4510") and initialises the front-end
// sensors queued for each device once that device is up.

#include <cstdint>

#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/sensors/afe/ti/device.h"
#include "vek/sensors/device_mgr_base.h"

namespace vek::sensors::afe::ti {

class Sensor;

inline constexpr size_t kMaxSensorsPerDevice = 8;
using DeviceSensorQueue = pw::InlineQueue<Sensor*, kMaxSensorsPerDevice>;

class DeviceMgrImplBase : public DeviceMgrBase {
 public:
  // The configuration-event managers (ECG, EDA, PPG, operation switch),
  // then the chip.
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  virtual void DeinitSensors() = 0;
  virtual pw::span<DeviceSensorQueue> GetDeviceSensors() = 0;
};

namespace gen2::afe4510 {

class DeviceMgrImpl : public DeviceMgrImplBase {
 public:
  void SetSampleProcessingWorkerProxy(refcount::reffed_ptr<vud::VudWorkerProxy> proxy) override {
    sample_processing_proxy_ = std::move(proxy);
  }
  vud::VudErr Init() override;
  void DeinitSensors() override;

  DeviceBase::InitCallbackContext CreateInitCallbackContext();
  vud::VudErr OnInitDerived(DeviceBase* device);
  vud::VudErr OnDeinitDerived(DeviceBase* device);
  static void DeinitDeviceSensors(DeviceSensorQueue& sensors);

  vud::VudWorkerProxy* sample_processing_proxy() const { return sample_processing_proxy_.get(); }

 private:
  DeviceSensorQueue* QueueOf(DeviceBase* device);

  refcount::reffed_ptr<vud::VudWorkerProxy> sample_processing_proxy_;
};

// The controller of "/dev/afe4510": one DeviceImplPmic per device node, each
// listening to the battery through `pmic` (not owned; may be null).
class DeviceControllerImplPmic final : public DeviceControllerBase {
 public:
  static constexpr char kPath[] = "/dev/afe4510";

  DeviceControllerImplPmic(ContextFactory&& factory, PinConfig pin_config,
                           ops::OperationManager& operations, regulator::LedPowerSupply& supply,
                           mf_services::pmic::PmicService* pmic)
      : DeviceControllerBase(kPath, std::move(factory)),
        pin_config_(pin_config),
        operations_(operations),
        supply_(supply),
        pmic_(pmic) {}

  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;

 private:
  PinConfig pin_config_;
  ops::OperationManager& operations_;
  regulator::LedPowerSupply& supply_;
  mf_services::pmic::PmicService* pmic_;
};

}  // namespace gen2::afe4510
}  // namespace vek::sensors::afe::ti
