#pragma once

// The optical front end's board wiring over its PPG pipeline: the board's
// generated operations with their registry loader, matcher and manager, the
// board's closed-loop algorithm (the operation executor with the heart-rate
// cadence lock mode) and its factory, the AFE4510 PPG sensor with the
// board's golden optics data, and the board's front-end device manager: the
// controller of "/dev/afe4510" with the LED supply on the power-management
// IC and the power-management service's battery samples, one device (id 0) and its PPG, ECG, ECG
// lead detector and EDA sensors queued for it.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_span/span.h"
#include "vek/device/palvine/afe/afe_wiring.h"
#include "vek/hardware/pmic/pmx7300.h"
#include "vek/mf_services/pmic/pmic_service.h"
#include "vek/sensors/afe/ti/clc/algorithm.h"
#include "vek/sensors/afe/ti/device_mgr.h"
#include "vek/sensors/afe/ti/ecg/ecg_sensor.h"
#include "vek/sensors/afe/ti/ecg/lead_detector.h"
#include "vek/sensors/afe/ti/gsr/gsr_sensor.h"
#include "vek/sensors/afe/ti/led_supply.h"
#include "vek/sensors/afe/ti/ops/generated_operations.h"
#include "vek/sensors/afe/ti/ops/operation_manager_impl.h"
#include "vek/sensors/afe/ti/ppg/ppg_sensor.h"

namespace vek::device::palvine::afe {

namespace clc::tarvix {

// The board's closed-loop algorithm (id 2): the operation executor with one
// mode, the heart-rate cadence lock (48).
class Algorithm final : public sensors::afe::ti::clc::gen2::tarvix::AlgorithmImpl {
 public:
  using AlgorithmImpl::AlgorithmImpl;
  pw::span<sensors::afe::ti::clc::tarvix::Mode* const> GetModes() override { return modes_; }

 private:
  sensors::afe::ti::clc::tarvix::HeartRateCadenceLock lock_;
  std::array<sensors::afe::ti::clc::tarvix::Mode*, 1> modes_{&lock_};
};

}  // namespace clc::tarvix

// The 52 golden RLP values of the board's optics (the same for every
// vendor), from the golden reference table.
pw::span<const float> GetRlpGoldenData(sensors::afe::ti::OpticsVendor vendor);

class DeviceMgr final : public sensors::afe::ti::gen2::afe4510::DeviceMgrImpl {
 public:
  using Pmx7300 = hardware::pmic::Pmx7300;
  using PmicService = mf_services::pmic::PmicService;
  // `pmic` gives the power-management IC when the manager starts, and
  // `pmic_service` the service whose battery samples the LED supply follows
  // (without it the supply does not follow the battery).
  explicit DeviceMgr(Pmx7300& (*pmic)(), PmicService& (*pmic_service)() = nullptr);

  // Loads "/ops", then the chip and its sensors.
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }
  pw::span<sensors::afe::ti::DeviceSensorQueue> GetDeviceSensors() override {
    return device_sensors_;
  }
  sensors::afe::ti::clc::AlgorithmFactory& ppg_algo_factory() { return factory_; }
  sensors::afe::ti::gen2::afe4510::PpgSensorImpl& ppg_sensor() { return ppg_sensor_; }
  sensors::afe::ti::gen2::afe4510::ecg::SensorImpl& ecg_sensor() { return ecg_sensor_; }
  sensors::afe::ti::gen2::afe4510::gsr::SensorImpl& gsr_sensor() { return gsr_sensor_; }
  sensors::afe::ti::ops::OperationManagerImpl& operation_manager() { return operations_; }
  const sensors::afe::ti::ops::OperationRegistry& operation_registry() const { return registry_; }
  // The LED supply on the PMIC once Init built it, else null.
  sensors::afe::ti::regulator::LedPowerSupply* led_supply() {
    return supply_.has_value() ? &*supply_ : nullptr;
  }

 protected:
  sensors::DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  Pmx7300& (*pmic_)();
  PmicService& (*pmic_service_)();
  sensors::afe::ti::ops::codegen::GeneratedOperationRegistry registry_;
  sensors::afe::ti::ops::OperationRegistryLoader ops_loader_{registry_};
  sensors::afe::ti::ops::OperationMatcher matcher_{registry_};
  sensors::afe::ti::ops::OperationManagerImpl operations_{registry_, matcher_};
  sensors::afe::ti::gen2::afe4510::PpgSensorImpl ppg_sensor_{&GetRlpGoldenData};
  sensors::afe::ti::gen2::afe4510::ecg::SensorImpl ecg_sensor_;
  sensors::afe::ti::gen2::afe4510::ecg::LeadDetectorSensorImpl ecg_lead_detector_;
  sensors::afe::ti::gen2::afe4510::gsr::SensorImpl gsr_sensor_;
  clc::tarvix::Algorithm algorithm_{ppg_sensor_.ppg_config()};
  sensors::afe::ti::clc::AlgorithmFactoryImpl factory_{algorithm_};
  std::optional<sensors::afe::ti::gen2::Pmx7300LedSupply> supply_;
  refcount::reffed_ptr<sensors::afe::ti::gen2::afe4510::DeviceControllerImplPmic> controller_;
  std::array<sensors::afe::ti::DeviceSensorQueue, 1> device_sensors_{};
};

// The board's manager (target palvine_afe_board), on the board's PMIC.
DeviceMgr& GetDeviceMgr();

}  // namespace vek::device::palvine::afe
