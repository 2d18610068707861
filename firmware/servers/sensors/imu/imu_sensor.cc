// Turns sampling requests and registry settings into chip and FIFO configuration for the
// accelerometer, gyroscope and temperature sensors, and publishes their scaled samples. Starts,
// stops and registry changes meet in UpdateSamplingConfig, which compares the wanted period and
// power mode with the last applied ones before it touches the chip. Raw counts enter through
// PostSample, pass the settling filter where the sensor uses one, and leave through OnSample,
// which insists on rising timestamps. A hw_period_ns_ of 0 marks a sensor that is off. Init must
// run first, because it supplies the device the other paths use.
#define PW_LOG_MODULE_NAME "ImuSensor"

#include "vek/sensors/imu/st/lsm6dsv256x/imu_sensor.h"

#include <limits>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/imu/st/lsm6dsv256x/device.h"
#include "vud/vud_time.h"

namespace vek::sensors::imu::st::lsm6dsv256x {
namespace {

using vud::VudErr;

// The period of 60 Hz, cut to whole nanoseconds. The comparison is strict, so a rounded period of
// exactly this length still gets high performance.
constexpr uint64_t kLowPowerAbovePeriodNs = 16666666;
constexpr int64_t kMs = 1000000;

uint64_t SamplingRateToNanoseconds(float rate) {
  PW_CHECK(rate > -std::numeric_limits<float>::epsilon(),
           "sampling_rate > -std::numeric_limits<float>::epsilon()");
  return static_cast<uint64_t>(1e9f / rate);
}

// A u8 key: a missing key keeps `value` (and is logged), a present one is
// stored; `changed` tells whether it differs.
VudErr LoadU8(vud::VudRegistryNode* node, const char* key, uint8_t& value, bool& changed) {
  uint8_t read = 0;
  const VudErr err = node != nullptr ? node->GetPropValue(key, &read) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_INFO("read prop %s failed, %hhu. Default value: %hhu", key, static_cast<uint8_t>(err),
                value);
    return err;
  }
  // The flag is only ever raised here, so one flag can collect the result of several keys in a
  // row.
  if (read != value) changed = true;
  value = read;
  return vud::kErrNone;
}

}  // namespace

ImuSensor::ImuSensor(const Params& params)
    : HwSensorBase(params.name, kImuVendor, params.type, params.range, false, 1, false),
      params_(params),
      dynamic_power_mode_(params.dynamic_power_mode) {
  min_delay_ns = params.min_delay_ns;
  max_delay_ns = params.max_delay_ns;
  resolution = params.scale;
}

// The device and its register access are set before the base Init and the registry load. The FIFO
// subscription is skipped for types at or above kFifoSensorCount. A null node and a missing child
// both end in the same error path.
VudErr ImuSensor::Init(Device* device, vud::VudRegistryNode* node) {
  PW_CHECK_PTR_NE(device, nullptr, "device_ != nullptr");
  device_ = device;
  set_register_access(&device->io());
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  VudErr err = node != nullptr ? node->FindChild(params_.child, &child) : vud::kErrInvalidArg;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to find child node %s", static_cast<int>(err), params_.child);
    return err;
  }
  if ((err = SensorBase::Init(child.get())) != vud::kErrNone) return err;
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  (void)UpdateOrientationFromRegistry(child.get(), "orientation_transform", false);
  const uint8_t type = GetFifoSupportedSensorType();
  if (type < kFifoSensorCount &&
      (err = SubscribeToFifo(device->fifo(), type, *this)) != vud::kErrNone) {
    return err;
  }
  // The result is dropped: no configuration has been applied yet, so there is nothing to update.
  bool changed = false;
  return LoadRegistryConfig(changed);
}

// Equal timestamps are refused as well as older ones. After a start published_ is false, so the
// first sample passes whatever its time.
VudErr ImuSensor::OnSample(const ThreeAxesSample& sample) {
  if (published_ && sample.timestamp <= last_published_ns_) {
    PW_LOG_WARN("timestamp regression. Ignore sample.");
    return vud::kErrInvalidValue;
  }
  last_published_ns_ = sample.timestamp;
  published_ = true;
  const float values[3] = {sample.x, sample.y, sample.z};
  return ProcessSampleEvent(values, 3, sample.timestamp, vud::kVudSampleAccuracyHigh);
}

VudErr ImuSensor::PostSample(uint64_t timestamp_ns, const RawSample& raw) {
  const ThreeAxesSample sample{timestamp_ns, raw.x * params_.scale, raw.y * params_.scale,
                               raw.z * params_.scale};
  if (params_.settling_discard &&
      discard_.Take(sample, [this](const ThreeAxesSample& s) { (void)OnSample(s); })) {
    return vud::kErrNone;
  }
  return OnSample(sample);
}

// The default addresses the accelerometer channel, so a sensor on another channel must override
// this and ReadSample together, as GyroSensor does.
VudErr ImuSensor::ConfigSensor(const SensorConfig& config) {
  return device_->hal().SetSamplingConfig(kSensorAccel, config);
}

VudErr ImuSensor::ReadSample(RawSample& raw) {
  return device_->hal().ReadSample(kSensorAccel, raw);
}

// The u8 keys are optional and keep their current value when absent, but a missing power_mode
// fails the whole load, and with it Init.
VudErr ImuSensor::LoadRegistryConfig(bool& changed) {
  vud::VudRegistryNode* child = node();
  uint16_t max_freq = 0;
  // Zero is passed over because 1e9f / 0 is infinity, which has no integer value. A max_freq of
  // 240 gives 4166666 ns.
  if (child != nullptr && child->GetPropValue("max_freq", &max_freq) == vud::kErrNone &&
      max_freq != 0) {
    PW_LOG_INFO("%s set non-persistent custom max ODR to %d Hz", name(), max_freq);
    min_delay_ns = static_cast<int64_t>(SamplingRateToNanoseconds(max_freq));
  }
  if (LoadU8(child, "dynamic_power_mode", dynamic_power_mode_, changed) == vud::kErrNone) {
    PW_LOG_INFO("%s dynamic power mode %hhu", name(), dynamic_power_mode_);
  }
  if (LoadU8(child, "fifo_support", fifo_support_, changed) == vud::kErrNone) {
    PW_LOG_INFO("%s fifo_support %hhu", name(), fifo_support_);
  }
  if (LoadU8(child, "shutdown_mode", shutdown_mode_, changed) == vud::kErrNone) {
    PW_LOG_INFO("%s shutdown mode %hhu", name(), shutdown_mode_);
  }
  uint8_t power_mode = 0;
  const VudErr err =
      child != nullptr ? child->GetPropValue("power_mode", &power_mode) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: read prop %s failed", static_cast<int>(err), "power_mode");
    return err;
  }
  if (power_mode != power_mode_) changed = true;
  power_mode_ = power_mode;
  PW_LOG_INFO("set %s power mode %hhu", name(), power_mode_);
  return vud::kErrNone;
}

// Depends on power_mode_, so it has to run after the registry load.
void ImuSensor::ApplyDelayRange() {
  const bool high_accuracy = power_mode_ == kPowerModeHighAccuracyOdr;
  min_delay_ns = high_accuracy ? params_.high_accuracy_min_delay_ns : params_.min_delay_ns;
  max_delay_ns = high_accuracy ? params_.high_accuracy_max_delay_ns : params_.max_delay_ns;
}

void ImuSensor::UpdateHwPeriodNs(uint64_t period_ns) {
  hw_period_ns_ = period_ns;
  set_hw_period_ns(static_cast<int64_t>(period_ns));
  PW_LOG_INFO("%s update hw_period_ns_ %llu", name(), static_cast<unsigned long long>(period_ns));
}

void ImuSensor::BatchingEventCallback(BatchingEvent event, uint64_t time_ns) {
  if (!active()) return;
  if (event == kBatchStart) {
    StartBatch();
    return;
  }
  // The flush time is set before the batch is closed. The filter is rearmed only afterwards, so
  // the discard count starts with the samples that follow this batch.
  SetHwFifoFlushTime(time_ns);
  EndBatch();
  if (rate_changed_) {
    SetupFilterBuffer(params_.discard_after_rate_change);
    rate_changed_ = false;
  }
}

// True also when this sensor is in another mode but the FIFO reports high accuracy. The null check
// allows a call before Init.
bool ImuSensor::ChipHighAccuracy() const {
  return power_mode_ == kPowerModeHighAccuracyOdr ||
         (device_ != nullptr && device_->fifo().high_accuracy());
}

uint16_t ImuSensor::FixedRateInputRate(uint64_t period_ns) const {
  return PeriodToRoundedRate(period_ns, ChipHighAccuracy());
}

// ChipHighAccuracy can flip through the FIFO without any new request here, and the same requested
// period may then round to another chip period.
void ImuSensor::OdrUpdateEventHandler() {
  const uint64_t rounded = RoundPeriodNs(static_cast<uint64_t>(period_ns()), ChipHighAccuracy());
  if (rounded != hw_period_ns_) UpdateHwPeriodNs(rounded);
}

// High accuracy wins over everything. Otherwise the dynamic choice applies only when
// dynamic_power_mode_ is exactly 1, and it judges the period rounded to a chip rate, not the
// requested one.
PowerMode ImuSensor::GetConfigPowerMode(uint64_t period_ns) const {
  if (power_mode_ == kPowerModeHighAccuracyOdr) return kPowerModeHighAccuracyOdr;
  if (dynamic_power_mode_ != 1) return static_cast<PowerMode>(power_mode_);
  return RoundPeriodNs(period_ns, false) > kLowPowerAbovePeriodNs ? kPowerModeLowPower
                                                                  : kPowerModeHighPerformance;
}

// Shutdown mode is expressed as period 0, so a client can start normally while the chip stays off.
VudErr ImuSensor::UpdateSamplingConfig() {
  uint64_t period = 0;
  if (shutdown_mode_ != 0) {
    PW_LOG_INFO("%s is in shutdown mode", name());
  } else {
    period = static_cast<uint64_t>(period_ns());
  }
  const PowerMode mode = GetConfigPowerMode(period);
  // applied_ tells "nothing configured yet" from "configured with period 0", so the first stop
  // still reaches the chip.
  if (applied_ && period == applied_period_ns_ && mode == applied_mode_) return vud::kErrNone;
  SensorConfig config;
  config.sampling_period_ns = period;
  config.power_mode = mode;
  VudErr err = ConfigSensor(config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: config %s sensor failed", static_cast<int>(err), name());
    return err;
  }
  // Recorded only after ConfigSensor succeeded, so a request that failed there is not taken for an
  // applied one next time.
  applied_period_ns_ = period;
  applied_mode_ = mode;
  applied_ = true;
  const uint8_t type = GetFifoSupportedSensorType();
  if (type < kFifoSensorCount) {
    err = device_->fifo().Config(type, config);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: config Fifo for %s failed", static_cast<int>(err), name());
      return err;
    }
  }
  // Going from off to on. The FIFO needs a start time as the origin for stamping its first batch.
  if (hw_period_ns_ == 0 && period != 0) {
    if (type < kFifoSensorCount) {
      err = device_->fifo().SetSensorStartTimestamp(type, vud::VudGetCurrentTimeNs());
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: set start timestamp failed, type %d", static_cast<int>(err), type);
        return err;
      }
    }
    UpdateHwPeriodNs(RoundPeriodNs(period, ChipHighAccuracy()));
    if (params_.settling_discard) {
      PW_CHECK(hw_period_ns_ != 0, "hw_period_ns_ should be non-zero");
      // Needs hw_period_ns_ from the call above as its divisor. At 8333333 ns the gyroscope's 80
      // ms give 9 samples and the accelerometer's 10 ms give 1, since the division rounds down.
      SetupFilterBuffer(static_cast<uint16_t>(params_.settle_time_ns / hw_period_ns_));
    }
    published_ = false;
    return vud::kErrNone;
  }
  // Already running: the discard is only flagged here, and BatchingEventCallback rearms the filter
  // when a batch ends. hw_period_ns_ is left alone, as OdrUpdateEventHandler recomputes it.
  if (period != 0) {
    if (params_.settling_discard && params_.discard_after_rate_change != 0) rate_changed_ = true;
    return vud::kErrNone;
  }
  err = device_->hal().SyncSensorsSettings();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: sync %s sensor settings failed", static_cast<int>(err), name());
    return err;
  }
  UpdateHwPeriodNs(0);
  return vud::kErrNone;
}

void ImuSensor::SetupFilterBuffer(uint16_t count) {
  discard_.Reset(count);
  PW_LOG_INFO("%s ODR was updated, noise samples to be discarded %hu", name(), discard_.count());
}

VudErr ImuSensor::StartSampling() { return UpdateSamplingConfig(); }

VudErr ImuSensor::StopSampling() {
  // Still active after the stop, so the current configuration stays.
  if (active()) return vud::kErrNone;
  return UpdateSamplingConfig();
}

// Reads one sample straight from the HAL instead of the FIFO, stamped with the caller's time. A
// failed read publishes nothing.
void ImuSensor::ProcessSamples(uint64_t time_ns) {
  RawSample raw{};
  const VudErr err = ReadSample(raw);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("read %s data failed, %d", name(), static_cast<int>(err));
    return;
  }
  (void)PostSample(time_ns, raw);
}

// Reloads every key whatever the path. The load is virtual, so the accelerometer and gyroscope
// refresh their delay range too, even when no change is reported.
void ImuSensor::OnConfigurationChange(const char* path) {
  (void)path;
  bool changed = false;
  VudErr err = LoadRegistryConfig(changed);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("update on registry change failed, %hhu", static_cast<uint8_t>(err));
    return;
  }
  if (!changed) return;
  if ((err = UpdateSamplingConfig()) != vud::kErrNone) {
    PW_LOG_ERROR("update sampling config failed %hhu", static_cast<uint8_t>(err));
    return;
  }
  if ((err = device_->hal().SyncSensorsSettings()) != vud::kErrNone) {
    PW_LOG_ERROR("sync sensor settings failed %hhu", static_cast<uint8_t>(err));
  }
}

pw::span<const RegisterRange> ImuSensor::GetDumpableRegisters() const {
  return kReadableRegisterRanges;
}

VudErr ImuSensor::RunSelfTest(bool* passed) {
  (void)passed;
  return vud::kErrNotSupported;
}

// --- Accelerometer and gyroscope ---

namespace {
// The range is 16 g at 9.81188 m/s² per g. The normal delays span 240 Hz to 30 Hz and the high
// accuracy ones 200 Hz to 25 Hz. 33333334 is rounded up so that a 30 Hz request fits.
constexpr ImuSensor::Params kAccelParams{"Accelerometer", 1,        156.99f,  "accel", 0.0047882f,
                                         kFifoLowGAccel,  true,     10 * kMs, 9,       0,
                                         4166666,         33333334, 5000000,  40000000};
// The range is 2000 degrees per second in rad/s, and one count is 0.07 degrees per second.
constexpr ImuSensor::Params kGyroParams{"Gyroscope", 2,        34.9066f, "gyro",  0.00122173f,
                                        kFifoGyro,   true,     80 * kMs, 9,       1,
                                        4166666,     33333334, 5000000,  40000000};
// Without FIFO support this sensor skips the subscription and the FIFO configuration. Both delay
// ranges are equal, so the power mode does not alter its limits.
constexpr ImuSensor::Params kTempParams{
    "Imu Temperature", 8,          85.0f,     "temp",    1.0f / 256.0f,
    kFifoNotSupported, false,      0,         0,         0,
    100000000,         1000000000, 100000000, 1000000000};
}  // namespace

AccelSensor::AccelSensor(pw::span<FixedRateImuSensor* const> fixed_rate)
    : FixedRateFeedingSensor(kAccelParams, fixed_rate) {}

VudErr AccelSensor::LoadRegistryConfig(bool& changed) {
  const VudErr err = ImuSensor::LoadRegistryConfig(changed);
  if (err == vud::kErrNone) ApplyDelayRange();
  return err;
}

// The verdict is only in *passed: a failed test or a missing device gives false, while the return
// value stays kErrNone.
VudErr AccelSensor::RunSelfTest(bool* passed) {
  const VudErr err =
      device_ != nullptr ? device_->hal().SelfTest(true, false) : vud::kErrInvalidState;
  if (passed != nullptr) *passed = err == vud::kErrNone;
  return vud::kErrNone;
}

GyroSensor::GyroSensor(pw::span<FixedRateImuSensor* const> fixed_rate)
    : FixedRateFeedingSensor(kGyroParams, fixed_rate) {}

VudErr GyroSensor::LoadRegistryConfig(bool& changed) {
  const VudErr err = ImuSensor::LoadRegistryConfig(changed);
  if (err == vud::kErrNone) ApplyDelayRange();
  return err;
}

VudErr GyroSensor::ConfigSensor(const SensorConfig& config) {
  return device_->hal().SetSamplingConfig(kSensorGyro, config);
}

VudErr GyroSensor::ReadSample(RawSample& raw) {
  return device_->hal().ReadSample(kSensorGyro, raw);
}

VudErr GyroSensor::RunSelfTest(bool* passed) {
  const VudErr err =
      device_ != nullptr ? device_->hal().SelfTest(false, true) : vud::kErrInvalidState;
  if (passed != nullptr) *passed = err == vud::kErrNone;
  return vud::kErrNone;
}

// --- Temperature ---

TempSensor::TempSensor(AccelSensor& accel)
    : KeptAccelTemperature(kTempParams, accel, kAccelPeriodNs, 0) {}

VudErr TempSensor::ReadSample(RawSample& raw) {
  return device_->hal().ReadSample(kSensorTemp, raw);
}

// Zero counts mean 25 °C and 256 counts make one degree, so 512 reads as 27 °C and -1280 as 20 °C.
float TempSensor::Celsius(int16_t raw) const { return static_cast<float>(raw) / 256.0f + 25.0f; }

}  // namespace vek::sensors::imu::st::lsm6dsv256x
