/*
 * Connects the framework's sensors to one shared Device. Start and stop requests go down from a
 * Sensor to the Device with the sensor's spec, and samples come back through callbacks that the
 * controller binds to its own sensor members. The manager owns the controller, which creates the
 * device and then initialises the sensors on the manager's worker. A Sensor only borrows the
 * Device, so it has to be deinitialised before the Device goes away.
 */
#pragma once

// The skin-temperature chips' framework sensors: "Skin temperature sensor"
// (type 61, bottom chip), "Skin temperature sensor (top)" (type 61, top
// chip) and "Heat flux sensor" (type 72, both chips), and the chip manager
// and controller of "/dev/tmp11x". Everything runs on the device worker.

#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/skintemp/client.h"
#include "vek/sensors/skintemp/tmp11x/device.h"

namespace vek::sensors::skintemp::tmp11x {

class Sensor : public HwSensorBase {
 public:
  Sensor(const char* name, vud::VudSensorType type, SensorSpec spec);

  using SensorBase::Init;
  // The using line above keeps the base's own Init overloads visible, which this declaration would
  // otherwise hide.
  vud::VudErr Init(Device* device, vud::VudRegistryNode* node);
  void Deinit() override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override;
  pw::span<const RegisterRange> GetDumpableRegisters() const override;
  // Also the number of floats OnSample reads from the start of the temperature array. A one-value
  // sensor therefore publishes element 0, so the top chip's reading must be placed there for its
  // own sensor.
  uint32_t GetDataVectorSize() override { return spec_.type == 2 ? 2 : 1; }
  vud::VudErr OnSample(const HeatFluxSample& s);

  // Set it before Init, which uses the spec to pick the chip whose registers the sensor exposes.
  void set_spec_id(uint8_t id) { spec_.id = id; }
  const SensorSpec& spec() const { return spec_; }
  // Told of every published sample (tests and tools).
  void SetPublishObserver(pw::Function<void(const HeatFluxSample&)> observer) {
    observer_ = std::move(observer);
  }

 protected:
  void OnConfigurationChange(const char* path) override;

 private:
  // Null outside Init and Deinit; the methods that reach the device test it first.
  Device* device_ = nullptr;
  SensorSpec spec_;
  pw::Function<void(const HeatFluxSample&)> observer_;
};

class SkinTemperatureSensor : public Sensor {
 public:
  SkinTemperatureSensor(const char* name, uint8_t chip) : Sensor(name, 61, {1, chip}) {}
};

class HeatFluxSensor : public Sensor {
 public:
  HeatFluxSensor() : Sensor(kHeatFluxSensorName, 72, {2, 0}) {}
};

class DeviceController : public DeviceControllerBase {
 public:
  DeviceController(bool dual_chip, ContextFactory&& factory);
  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;
  vud::VudErr InitSensors(Device& device, const refcount::reffed_ptr<vud::VudWorker>& worker);
  void DeinitSensors();
  // The index is not checked; only 0 and 1 exist.
  SkinTemperatureSensor& skin(size_t i) { return skin_[i]; }
  HeatFluxSensor& heat_flux() { return heat_flux_; }

 private:
  bool dual_chip_;
  IoImpl io_[2];
  // Built from io_, so it must stay declared after it: members are initialised in declaration
  // order and destroyed in reverse.
  RetryableIoBase retry_io_[2] = {RetryableIoBase(io_[0]), RetryableIoBase(io_[1])};
  // The elements are constructed in place, so the sensor type needs no copy or move.
  SkinTemperatureSensor skin_[2] = {SkinTemperatureSensor("Skin temperature sensor", 0),
                                    SkinTemperatureSensor("Skin temperature sensor (top)", 1)};
  HeatFluxSensor heat_flux_;
};

class DeviceMgrImpl : public DeviceMgrBase {
 public:
  explicit DeviceMgrImpl(bool dual_chip) : dual_chip_(dual_chip) {}
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }
  DeviceController* controller() { return controller_.get(); }
  vud::VudErr OnInitDerived(DeviceBase* device);

 protected:
  DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  bool dual_chip_;
  // Created by the first Init and dropped at the end of Deinit.
  refcount::reffed_ptr<DeviceController> controller_;
};

}  // namespace vek::sensors::skintemp::tmp11x
