// Implements the passage of requests from sensors to the device and of samples back, together with
// the set-up and teardown around it. The manager creates the controller, the controller creates
// the device, and the device's init callback leads back through OnInitDerived to InitSensors.
// Teardown runs the other way, with the sensors letting go of the device first. The log module
// name has to be defined before the log header is included, or the header would choose its own
// default.
#define PW_LOG_MODULE_NAME "SkinTemp"

#include "vek/sensors/skintemp/tmp11x/sensor.h"

#include "pw_log/log.h"

namespace vek::sensors::skintemp::tmp11x {
using vud::VudErr;

Sensor::Sensor(const char* name, vud::VudSensorType type, SensorSpec spec)
    : HwSensorBase(name, "TI", type, 125.0f, true, 2, false), spec_(spec) {
  // One raw count, the same value as kCelsiusPerCount. The two delays below bound the period to
  // 125 ms up to 1 s, or 8 down to 1 sample a second.
  resolution = 0.0078125f;
  min_delay_ns = static_cast<int64_t>(kMinPeriodNs);
  max_delay_ns = 1'000'000'000;
}

VudErr Sensor::Init(Device* device, vud::VudRegistryNode* node) {
  // A failed base Init is undone at once, and device_ is left as it was.
  VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) {
    SensorBase::Deinit();
    return err;
  }
  // Set before the listener is registered, so that a change reported straight away reaches the
  // device instead of being dropped by the null test in OnConfigurationChange.
  device_ = device;
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  if (device != nullptr) set_register_access(static_cast<IoBase*>(device->GetIo(spec_)));
  return vud::kErrNone;
}

void Sensor::Deinit() {
  // Cleared first, so while the base shuts down a start or stop gets kErrInvalidState and
  // IsAvailable answers false.
  device_ = nullptr;
  SensorBase::Deinit();
}

void Sensor::OnConfigurationChange(const char* path) {
  if (device_ != nullptr) device_->OnConfigurationChange(path);
}

VudErr Sensor::StartSampling() {
  if (device_ == nullptr) return vud::kErrInvalidState;
  // The period goes in before the enable; the other way round, sampling could begin with the
  // slot's old period. If the period is refused, the sensor is not enabled.
  VudErr err = device_->SetSamplingConfig(spec_, {static_cast<uint64_t>(period_ns())});
  if (err != vud::kErrNone) return err;
  return device_->EnableSensor(spec_);
}

VudErr Sensor::StopSampling() {
  if (device_ == nullptr) return vud::kErrInvalidState;
  return device_->DisableSensor(spec_);
}

bool Sensor::IsAvailable() const { return device_ != nullptr && device_->IsPresent(spec_); }

pw::span<const RegisterRange> Sensor::GetDumpableRegisters() const {
  return device_ != nullptr ? device_->GetDumpableRegisters(spec_)
                            : pw::span<const RegisterRange>();
}

VudErr Sensor::OnSample(const HeatFluxSample& s) {
  // Runs before the event is handed to the framework, so the observer sees the sample whatever the
  // framework then returns.
  if (observer_) observer_(s);
  return ProcessSampleEventWithAccuracy(s.temperature.data(), GetDataVectorSize(), s.timestamp,
                                        static_cast<vud::VudSampleAccuracy>(s.accuracy));
}

// --- controller and manager --------------------------------------------------

DeviceController::DeviceController(bool dual_chip, ContextFactory&& factory)
    : DeviceControllerBase(kRegistryPath, std::move(factory)), dual_chip_(dual_chip) {}

VudErr DeviceController::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  // The array order is the slot order: bottom, top, heat flux. The lambdas hold a plain pointer to
  // this controller, which must therefore outlive the device's last sample.
  std::array<Device::SampleCallback, 3> callbacks = {
      [this](const HeatFluxSample& s) { return skin_[0].OnSample(s); },
      [this](const HeatFluxSample& s) { return skin_[1].OnSample(s); },
      [this](const HeatFluxSample& s) { return heat_flux_.OnSample(s); }};
  auto* device = new (vud::kVudHeapMain)
      Device(dual_chip_, {&retry_io_[0], &retry_io_[1]}, std::move(callbacks), NewContext());
  if (device == nullptr) return vud::kErrNoMem;
  // Adopts the reference the new object starts with; adding another would keep the device from
  // ever being freed.
  out->reset(device, refcount::kAdoptRef);
  device->SetWorker(worker());
  return vud::kErrNone;
}

VudErr DeviceController::InitSensors(Device& device,
                                     const refcount::reffed_ptr<vud::VudWorker>& worker) {
  // With one chip found, only skin_[0] is initialised. The heat flux sensor below is initialised
  // in either case and then carries kAbsentChipCelsius for the top chip.
  for (size_t i = 0; i < device.count() && i < 2; ++i) {
    skin_[i].set_worker(worker);
    skin_[i].set_spec_id(static_cast<uint8_t>(i));
    const VudErr err = skin_[i].Init(&device, device.node());
    if (err != vud::kErrNone) return err;
  }
  heat_flux_.set_worker(worker);
  heat_flux_.set_spec_id(0);
  return heat_flux_.Init(&device, device.node());
}

void DeviceController::DeinitSensors() {
  skin_[0].Deinit();
  skin_[1].Deinit();
  heat_flux_.Deinit();
}

VudErr DeviceMgrImpl::Init() {
  // A second Init without a Deinit between keeps the existing controller, to which device
  // callbacks and sensors are bound.
  if (!controller_) {
    controller_.reset(new (vud::kVudHeapMain)
                          DeviceController(dual_chip_,
                                           [this] {
                                             return DeviceBase::InitCallbackContext{
                                                 [this](DeviceBase* d) { return OnInitDerived(d); },
                                                 [this](DeviceBase*) {
                                                   // The manager may already have dropped its
                                                   // controller when a device is torn down, hence the
                                                   // test.
                                                   if (controller_) controller_->DeinitSensors();
                                                   return vud::kErrNone;
                                                 }};
                                           }),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  return DeviceMgrBase::Init();
}

VudErr DeviceMgrImpl::Deinit() {
  // The sensors drop their device pointers before the base takes the devices down. The controller
  // goes last, because GetControllerBase still hands it out while the base Deinit runs.
  if (controller_) controller_->DeinitSensors();
  const VudErr err = DeviceMgrBase::Deinit();
  controller_ = nullptr;
  return err;
}

VudErr DeviceMgrImpl::OnInitDerived(DeviceBase* device) {
  // The sensors are given this worker in InitSensors, so without one the device's initialisation
  // is made to fail here.
  if (worker() == nullptr) {
    PW_LOG_ERROR("Failed to obtain reference to the worker task");
    return vud::kErrInternal;
  }
  return controller_->InitSensors(*static_cast<Device*>(device), worker_ref());
}

}  // namespace vek::sensors::skintemp::tmp11x
