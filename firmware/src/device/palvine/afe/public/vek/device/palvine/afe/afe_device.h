#pragma once

// The optical front end's board wiring over its device layer: the operation
// manager over the board's registry, the board's closed-loop LED algorithm
// factory, and the board's front-end device manager: the controller of
// "/dev/afe4510" with the LED supply on the power-management IC, one
// device (id 0) and the sensors queued for it. Until the PPG pipeline
// lands, the queue holds the board's test sensor, a front-end sensor that
// programs the phases of its registry node and answers the framework's
// hardware-sensor requests (register dump, ping, register write).

#include <array>
#include <cstdint>

#include "pw_span/span.h"
#include "vek/device/palvine/afe/afe_doubles.h"
#include "vek/hardware/pmic/pmx7300.h"
#include "vek/sensors/afe/ti/device_mgr.h"
#include "vek/sensors/afe/ti/led_supply.h"
#include "vek/sensors/afe/ti/operation_manager.h"
#include "vek/sensors/afe/ti/sensor.h"

namespace vek::device::palvine::afe {

// The board's operation registry paired with the front end's matcher.
ops::OperationManager CreateOperationManager();

clc::AlgorithmFactory& GetLedAlgorithmFactory();

// A front-end sensor of PPG type on the node "afe_test" below the device:
// its "phases" children become the device's optical phases; one FIFO word
// a frame; every sample is published as it is.
class AfeTestSensor final : public sensors::afe::ti::Sensor {
 public:
  static constexpr vud::VudSensorType kFrameworkType = 200;
  static constexpr char kName[] = "AFE Test Sensor";

  AfeTestSensor();
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr LoadConfig() override;
  vud::VudErr StartSampling() override;
  void OnFifoSample(const sensors::afe::ti::FifoSample& sample) override;
};

class DeviceMgr final : public sensors::afe::ti::gen2::afe4510::DeviceMgrImpl {
 public:
  using Pmx7300 = hardware::pmic::Pmx7300;
  // `pmic` gives the power-management IC when the manager starts.
  DeviceMgr(clc::AlgorithmFactory& algo_factory, Pmx7300& (*pmic)());

  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }
  pw::span<sensors::afe::ti::DeviceSensorQueue> GetDeviceSensors() override {
    return device_sensors_;
  }
  clc::AlgorithmFactory* ppg_algo_factory() const { return algo_factory_; }
  AfeTestSensor& test_sensor() { return test_sensor_; }

 protected:
  sensors::DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  clc::AlgorithmFactory* algo_factory_;
  Pmx7300& (*pmic_)();
  sensors::afe::ti::ops::NoOperationManager operations_;
  std::optional<sensors::afe::ti::gen2::Pmx7300LedSupply> supply_;
  refcount::reffed_ptr<sensors::afe::ti::gen2::afe4510::DeviceControllerImplPmic> controller_;
  AfeTestSensor test_sensor_;
  std::array<sensors::afe::ti::DeviceSensorQueue, 1> device_sensors_{};
};

// The board's manager (target palvine_afe_board), on the board's PMIC.
DeviceMgr& GetDeviceMgr();

}  // namespace vek::device::palvine::afe
