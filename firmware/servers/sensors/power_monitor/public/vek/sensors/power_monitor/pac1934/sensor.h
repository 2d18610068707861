/*
 * Declares the chain that leads from a registry node to published energies. The manager holds two
 * sensors and a controller; the controller creates the devices, and the manager's init callback
 * binds each device to the sensor with its node's number. From then on the sensor drives the
 * device: it enables the hardware, reads it when samples are due and posts the result. A sensor
 * without a bound device is unavailable and refuses to start.
 */
#pragma once

// The power monitors' framework sensors, "Quad DC Power Monitor 1" and
// "Quad DC Power Monitor 2" (type 78, four channels' energies in uJ per
// reading), and the manager and controller of "/dev/pac1934". Everything
// runs on the device worker.

#include <array>
#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/power_monitor/pac1934/device.h"
#include "vek/sensors/sensor_base.h"

namespace vek::sensors::power_monitor::pac1934 {

// Ten seconds, in force until the registry supplies a polling rate; the value needs 64 bits.
inline constexpr int64_t kDefaultMinDelayNs = 10'000'000'000;
inline constexpr uint8_t kMaxPollingOdr = 10;

class PowerSensor : public HwSensorBase {
 public:
  explicit PowerSensor(const char* name);

  using SensorBase::Init;
  // Keeps a plain pointer to the device, so Deinit must run before the device goes away. A null
  // device leaves the sensor unavailable.
  vud::VudErr Init(Device* device, vud::VudRegistryNode* node);
  void Deinit() override;
  vud::VudErr LoadRegistry();
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  void ProcessSamples(uint64_t timestamp_ns) override;
  bool IsAvailable() const override;
  uint32_t GetDataVectorSize() override { return 4; }
  pw::span<const RegisterRange> GetDumpableRegisters() const override;

  uint32_t priority() const { return priority_; }
  // Told of every published sample (tests and tools).
  void SetPublishObserver(pw::Function<void(const ODPMVudSample&)> observer) {
    observer_ = std::move(observer);
  }

 protected:
  void OnConfigurationChange(const char* path) override;

 private:
  Device* device_ = nullptr;
  uint32_t priority_ = 0;
  pw::Function<void(const ODPMVudSample&)> observer_;
};

class DeviceController : public DeviceControllerBase {
 public:
  DeviceController(const BoardPins& pins, ContextFactory&& factory);
  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;
  Device* device(size_t i) const { return i < devices_.size() ? devices_[i] : nullptr; }

 private:
  const BoardPins& pins_;
  // Filled in creation order, not by node number, and without holding a reference; unfilled slots
  // stay null.
  std::array<Device*, 2> devices_{};
  size_t count_ = 0;
};

class DeviceMgrImpl : public DeviceMgrBase {
 public:
  explicit DeviceMgrImpl(const BoardPins& pins) : pins_(pins) {}
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }
  DeviceController* controller() { return controller_.get(); }
  // An index above 1 yields the second sensor.
  PowerSensor& sensor(size_t i) { return sensors_[i < 2 ? i : 1]; }
  vud::VudErr OnInitDerived(DeviceBase* device);
  vud::VudErr OnDeinitDerived(DeviceBase* device);

 protected:
  DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  const BoardPins& pins_;
  refcount::reffed_ptr<DeviceController> controller_;
  // Indexed by node number: node "0" feeds monitor 1 and node "1" monitor 2.
  PowerSensor sensors_[2] = {PowerSensor(kQuadMonitor1Name), PowerSensor(kQuadMonitor2Name)};
};

}  // namespace vek::sensors::power_monitor::pac1934
