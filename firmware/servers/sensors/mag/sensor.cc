#define PW_LOG_MODULE_NAME "MagSensor"

#include "vek/sensors/mag/mmc3630/sensor.h"

#include <cstdio>
#include <string>

#include "pw_log/log.h"
#include "vek/sensors/mag/mmc3630/device.h"
#include "vud/vud_sensor_mgr.h"

namespace vek::sensors::mag::mmc3630 {
namespace {
using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

// Whether the framework lists a sensor of `type` (a list failure counts as
// absent).
bool IsExternalTempSensorAvailable(vud::VudSensorType type) {
  vud::VudVector<refcount::reffed_ptr<vud::VudSensor>> list;
  const VudErr err = vud::VudSensorMgr::GetSensorList(&list);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get sensor list,  err = %d", Err(err));
    return false;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] && list[i]->type == type) return true;
  }
  return false;
}
}  // namespace

Sensor::Sensor(const char* name, vud::VudSensorType type, float max_range, float res,
               std::string_view root, uint8_t chip, bool telemetry)
    : HwSensorBase(name, kVendor, type, max_range, false, 1, telemetry), root_(root), chip_(chip) {
  resolution = res;
  min_delay_ns = static_cast<int64_t>(kMinPeriodNs);
  max_delay_ns = static_cast<int64_t>(kMaxPeriodNs);
}

VudErr Sensor::Init(Device& device, vud::VudRegistryNode* node) {
  device_ = &device;
  set_register_access(device.GetIo(chip_));
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  const std::string root(root_);
  VudErr err = node != nullptr ? node->FindChild(root.c_str(), &child) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to find child node %s", Err(err), root.c_str());
    return err;
  }
  if ((err = SensorBase::Init(child.get())) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to initialize sensor, err = %d", Err(err));
    SensorBase::Deinit();
    return err;
  }
  return RegisterConfigurationListener();
}

bool Sensor::IsAvailable() const { return device_ != nullptr && device_->IsPresent(0); }

void Sensor::OnConfigurationChange(const char* path) {
  if (device_ != nullptr) device_->OnConfigurationChange(path);
}

VudErr Sensor::ProcessSensorMode(int32_t operation, int32_t& status) {
  status = kSensorModeStatusNone;
  if (device_ == nullptr) return vud::kErrInvalidState;
  switch (operation) {
    case 0:
      status = device_->shutdown() ? kSensorModeStatusDisabled : kSensorModeStatusEnabled;
      return vud::kErrNone;
    case 1:
      status = device_->shutdown() ? kSensorModeStatusNone : kSensorModeStatusEnabled;
      return vud::kErrNone;
    case 2: {
      if (device_->shutdown()) {
        status = kSensorModeStatusDisabled;
        return vud::kErrNone;
      }
      const VudErr err = device_->SetShutdownState(true);
      if (err != vud::kErrNone) return err;
      status = kSensorModeStatusDisabled;
      return SetEnabled(false);
    }
    default:
      return vud::kErrNone;
  }
}

// --- MagSensor ---------------------------------------------------------------

MagSensor::MagSensor(uint8_t chip, vud::VudSensorType type, std::string_view root, bool telemetry)
    : Sensor(kMagSensorName, type, 3276.7f, 0.1f, root, chip, telemetry) {}

VudErr MagSensor::Init(Device& device, vud::VudRegistryNode* node) {
  VudErr err = Sensor::Init(device, node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init super class", Err(err));
    return err;
  }
  device_node_ = node;
  device.SetOnSampleCallback(chip_, kMagnetic, [this](const Sample& s) { return OnSample(s); });
  device.SetOnHwSamplingPeriodChangeCallback(chip_, kMagnetic, [this](uint64_t p) {
    set_hw_period_ns(static_cast<int64_t>(p));
    return vud::kErrNone;
  });
  device.SetOnOrientationTransformChangeCallback(chip_,
                                                 [this] { return LoadOrientationTransform(); });
  device.SetOnFactoryCalibrationChangeCallback(chip_, [this] { return LoadFactoryCalibration(); });
  if ((err = LoadOrientationTransform()) != vud::kErrNone) return err;
  if (chip_ == 1) err = LoadFactoryCalibration();
  return err;
}

VudErr MagSensor::LoadOrientationTransform() {
  const char* path = chip_ == 0 ? "mag" : "1";
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  VudErr err = device_node_ != nullptr ? device_node_->FindChild(path, &node) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't locate mag node", Err(err));
    return err;
  }
  if ((err = UpdateOrientationFromRegistry(node.get(), "orientation_transform", false)) !=
      vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load property: %s", Err(err), "orientation_transform");
    return err;
  }
  PW_LOG_INFO("Loaded orientation transform for device #%zu from path '/%s'",
              static_cast<size_t>(chip_), path);
  return vud::kErrNone;
}

VudErr MagSensor::LoadFactoryCalibration() {
  const char* path = chip_ == 0 ? "mag" : "1";
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  VudErr err = device_node_ != nullptr ? device_node_->FindChild(path, &node) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't locate mag node", Err(err));
    return err;
  }
  bool applied = false;
  if ((err = ReadAndApplyFactoryCalibration(node.get(), &applied)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load factory calibration", Err(err));
    return err;
  }
  PW_LOG_INFO("Loaded factory calibration for device #%zu from path '/%s'",
              static_cast<size_t>(chip_), path);
  return vud::kErrNone;
}

VudErr MagSensor::StartSampling() {
  PW_LOG_INFO("Start mag sampling: device #%zu, period %llu ns", static_cast<size_t>(chip_),
              static_cast<unsigned long long>(period_ns()));
  VudErr err = device_->StartSampling(chip_, kMagnetic, static_cast<uint64_t>(period_ns()),
                                      static_cast<uint64_t>(latency_ns()));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start magnetometer sampling", Err(err));
    return err;
  }
  if (device_->external_temp()) {
    err = StartExternalTempClient();
    if (err == vud::kErrUnavailable) {
      if (!external_unavailable_logged_)
        PW_LOG_WARN("External temperature sensor is not available");
      external_unavailable_logged_ = true;
      err = vud::kErrNone;
    } else if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to start external temp client, err = %d", Err(err));
    }
  }
  return err;
}

VudErr MagSensor::StartExternalTempClient() {
  if (!device_->temp_compensation().external_temp) return vud::kErrUnavailable;
  if (!IsExternalTempSensorAvailable(kExternalTempSensorType)) {
    PW_LOG_WARN("External temp sensor not available, defaulting to internal sensor");
    device_->DisableExternalTemp();
    return vud::kErrUnavailable;
  }
  VudErr err = vud::kErrNone;
  if (!external_temp_client_initialised_) {
    if ((err = external_temp_client_.Init(worker())) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init external mag temp client", Err(err));
      return err;
    }
    external_temp_client_initialised_ = true;
    PW_LOG_INFO("Lazy initialization of external mag temp client successful");
  }
  ClientDefaultConfig config;
  config.sampling_period_ns = static_cast<int64_t>(kExternalTempPeriodNs);
  config.max_latency_ns = static_cast<int64_t>(kExternalTempLatencyNs);
  config.reporting_mode = vud::kVudReportingModeContinuous;
  if ((err = external_temp_client_.Start(config)) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to start external mag temp client", Err(err));
  return err;
}

void MagSensor::OnExternalTempInput(barometer::BarometerTempClient::Iterator* it) {
  if (device_ == nullptr) return;
  while (const barometer::BarometerSample* s = it->GetNext())
    device_->ProcessExternalTempSample(*s);
}

VudErr MagSensor::StopSampling() {
  PW_LOG_INFO("Stop mag sampling: device #%zu", static_cast<size_t>(chip_));
  VudErr err = device_->StopSampling(chip_, kMagnetic);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop magnetometer sampling", Err(err));
    return err;
  }
  if (device_->temp_compensation().external_temp && external_temp_client_initialised_ &&
      (err = external_temp_client_.Stop()) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Error stopping external mag temp client", Err(err));
  return err;
}

VudErr MagSensor::OnSample(const Sample& s) {
  const float values[3] = {s.x, s.y, s.z};
  return ProcessSampleEvent(values, 3, s.time, vud::kVudSampleAccuracyUnknown);
}

// --- TempSensor --------------------------------------------------------------

TempSensor::TempSensor(uint8_t chip, vud::VudSensorType type)
    : Sensor(kMagTempSensorName, type, 129.0f, 0.8f, "temp", chip, false) {}

VudErr TempSensor::Init(Device& device, vud::VudRegistryNode* node) {
  const VudErr err = Sensor::Init(device, node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to init super class", Err(err));
    return err;
  }
  device.SetOnSampleCallback(chip_, kTemperature, [this](const Sample& s) { return OnSample(s); });
  device.SetOnHwSamplingPeriodChangeCallback(chip_, kTemperature, [this](uint64_t p) {
    set_hw_period_ns(static_cast<int64_t>(p));
    return vud::kErrNone;
  });
  return vud::kErrNone;
}

VudErr TempSensor::StartSampling() {
  PW_LOG_INFO("Start mag temp sampling: device #%zu, period %llu ns", static_cast<size_t>(chip_),
              static_cast<unsigned long long>(period_ns()));
  const VudErr err = device_->StartSampling(chip_, kTemperature, static_cast<uint64_t>(period_ns()),
                                            static_cast<uint64_t>(latency_ns()));
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: failed to start temperature sampling", Err(err));
  return err;
}

VudErr TempSensor::StopSampling() {
  PW_LOG_INFO("Stop mag temp sampling: device #%zu", static_cast<size_t>(chip_));
  const VudErr err = device_->StopSampling(chip_, kTemperature);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: failed to stop temperature sampling", Err(err));
  return err;
}

VudErr TempSensor::OnSample(const Sample& s) {
  return ProcessSampleEvent(&s.temperature, 1, s.time, vud::kVudSampleAccuracyUnknown);
}

// --- Telemetry ---------------------------------------------------------------

namespace {
struct TrimRow {
  char mag_trim[Telemetry::kRowSize];
};
constexpr vud::VudStatFieldDesc kTrimStatColDesc[] = {
    VUD_STAT_FIELD(TrimRow, mag_trim, "mag_trim", vud::kVudStatTypeString, vud::kVudStatValue)};
constexpr vud::VudStatRecDesc kTrimStatRecDesc = VUD_STAT_REC_DESC(TrimRow, kTrimStatColDesc);
}  // namespace

bool Telemetry::FormatRow(uint16_t trim0, uint16_t trim1, char (&out)[kRowSize]) {
  const int n = std::snprintf(out, kRowSize, "%04X,%04X", static_cast<unsigned>(trim0),
                              static_cast<unsigned>(trim1));
  return n > 0 && static_cast<size_t>(n) < kRowSize;
}

VudErr Telemetry::Init(uint16_t trim0, uint16_t trim1) {
  if (!FormatRow(trim0, trim1, row_)) {
    PW_LOG_ERROR("Failed to format trim numbers");
    return vud::kErrInvalidValue;
  }
  if (!vud::VudStatMgr::IsInitialized()) return vud::kErrNone;
  Deinit();
  VudErr err = vud::VudStatMgr::AddTable(kTrimStatTableName, &kTrimStatRecDesc, &table_);
  if (err != vud::kErrNone) return err;
  err = table_->AddRow(row_, &stat_row_);
  return err;
}

void Telemetry::Deinit() {
  if (table_ && stat_row_) table_->RemoveRow(stat_row_.get());
  stat_row_ = nullptr;
  if (table_) vud::VudStatMgr::RemoveTable(table_.get());
  table_ = nullptr;
}

}  // namespace vek::sensors::mag::mmc3630
