// Sets up the optical front end for this board: the test sensor, its phases from the registry, and
// the device manager that owns the power supply and chip controller. Init builds the supply, then
// the controller on top of it, then runs the shared manager's Init; Deinit goes the other way but
// keeps the supply. The test sensor fills the chip's phase configuration in LoadConfig and passes
// each FIFO sample on as one float.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/device/palvine/afe/afe_device.h"

#include <new>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/device.h"

namespace vek::device::palvine::afe {

using sensors::afe::ti::FifoSample;
using sensors::afe::ti::PhaseConfig;
using sensors::afe::ti::PpgConfig;
using sensors::afe::ti::SensorType;

ops::OperationManager CreateOperationManager() {
  // Static, so the matcher outlives every manager returned with it.
  static const ops::OperationMatcher matcher;
  return ops::OperationManager(matcher);
}

clc::AlgorithmFactory& GetLedAlgorithmFactory() {
  static clc::AlgorithmFactoryImpl factory;
  return factory;
}

// --- the test sensor ------------------------------------------------------------

AfeTestSensor::AfeTestSensor() : Sensor(SensorType::kPpg, kName, kFrameworkType, "afe_test") {}

vud::VudErr AfeTestSensor::LoadConfig() {
  // A missing device or node counts as nothing to load, not as an error.
  if (device() == nullptr || node() == nullptr) return vud::kErrNone;
  // The cast is unchecked, so this sensor must only be attached to an AFE4510 device.
  auto& chip = static_cast<sensors::afe::ti::gen2::afe4510::DeviceImpl&>(*device());
  PpgConfig& config = chip.ppg_config();
  // Cleared first, so a registry without phases leaves none active from an earlier load.
  config.phase_count = 0;
  config.active_phase_mask = 0;
  refcount::reffed_ptr<vud::VudRegistryNode> phases;
  if (node()->FindChild("phases", &phases) != vud::kErrNone || !phases) return vud::kErrNone;
  // Children are named by index without a leading zero: 7 is written as "07" and read from its
  // second character, 12 is used whole.
  for (uint32_t i = 0; i < config.phases.size(); ++i) {
    char name[4];
    name[0] = static_cast<char>('0' + i / 10);
    name[1] = static_cast<char>('0' + i % 10);
    name[2] = '\0';
    const char* text = i < 10 ? name + 1 : name;
    refcount::reffed_ptr<vud::VudRegistryNode> child;
    // The first missing index ends the list, so children 0, 1 and 3 load only two phases.
    if (phases->FindChild(text, &child) != vud::kErrNone || !child) break;
    PhaseConfig phase;
    const vud::VudErr err = sensors::afe::ti::LoadPhaseConfigFromRegistry(child.get(), phase);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to load phase %u", static_cast<int>(err),
                   static_cast<unsigned>(i));
      return err;
    }
    config.phases[i] = phase;
    // Bit i marks phase i, so three loaded phases give a mask of 7 and a count of 3.
    config.active_phase_mask |= 1u << i;
    ++config.phase_count;
  }
  return vud::kErrNone;
}

vud::VudErr AfeTestSensor::StartSampling() {
  // The base class starts first; on its error the sampling configuration is left alone.
  const vud::VudErr err = Sensor::StartSampling();
  if (err != vud::kErrNone) return err;
  return SetSamplingConfig(period_ns(), latency_ns(), 1, 0);
}

void AfeTestSensor::OnFifoSample(const FifoSample& sample) {
  const float value = static_cast<float>(sample.value);
  (void)ProcessSampleEventWithAccuracy(&value, 1, sample.timestamp_ns, vud::kVudSampleAccuracyHigh);
}

// --- the manager --------------------------------------------------------------------

DeviceMgr::DeviceMgr(clc::AlgorithmFactory& algo_factory, Pmx7300& (*pmic)())
    : algo_factory_(&algo_factory), pmic_(pmic) {
  device_sensors_[0].push(&test_sensor_);
}

vud::VudErr DeviceMgr::Init() {
  if (pmic_ == nullptr) return vud::kErrNotFound;
  // The controller keeps using this supply, so it must exist first. The PMIC is fetched here and
  // not in the constructor, so the manager can be built before the board is ready.
  if (!supply_.has_value()) supply_.emplace(pmic_());
  if (!controller_) {
    // The new object's initial reference is adopted, not added to, so clearing controller_ can
    // free it.
    controller_.reset(new (vud::kVudHeapMain)
                          sensors::afe::ti::gen2::afe4510::DeviceControllerImplPmic(
                              [this] { return CreateInitCallbackContext(); }, 0, operations_,
                              *supply_),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  return DeviceMgrImpl::Init();
}

vud::VudErr DeviceMgr::Deinit() {
  const vud::VudErr err = DeviceMgrImpl::Deinit();
  // Released only after the base class has shut down; the next Init then builds a new controller.
  controller_ = nullptr;
  return err;
}

}  // namespace vek::device::palvine::afe
