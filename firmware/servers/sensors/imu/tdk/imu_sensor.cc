// Implements the common base of the accelerometer, gyroscope and temperature sensors, and what
// differs in each. Sampling starts, stops and changed registry flags meet in UpdateSamplingConfig,
// which configures the chip through the virtual ConfigSensor and then uses either the FIFO or a
// sample timer as the data source. PostSample scales raw counts and can hold back the first
// samples after a start; OnSample drops bad timestamps and publishes the rest. The shared state is
// hw_period_ns_, where 0 means stopped, so the next start with a FIFO takes a new start time. Init
// must come first, as it sets device_.
#define PW_LOG_MODULE_NAME "TdkImuSensor"

#include "vek/sensors/imu/tdk/imu_sensor.h"

#include <limits>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/imu/tdk/device.h"
#include "vek/sensors/prop_loader.h"
#include "vud/vud_time.h"

namespace vek::sensors::imu::tdk {
namespace {

using vud::VudErr;

constexpr uint64_t kRestartWindowNs = 30000000;
constexpr uint64_t kHighPowerBelowNs = 20000000;
constexpr vud::VudSensorType kTempType = 8;

// Truncates to whole nanoseconds: 200 Hz gives 5000000.
uint64_t RateToNanoseconds(float rate) {
  PW_CHECK(rate > -std::numeric_limits<float>::epsilon(),
           "sampling_rate > -std::numeric_limits<float>::epsilon()");
  return static_cast<uint64_t>(1e9f / rate);
}

// An 8-bit flag: a missing key keeps `value` (logged); `changed` tells
// whether a read value differs.
VudErr LoadFlag(vud::VudRegistryNode* node, const char* key, bool& value, bool* changed) {
  uint8_t read = 0;
  // A null node is handled like a missing key, so the caller's default stays in place.
  const VudErr err = node != nullptr ? node->GetPropValue(key, &read) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_INFO("read prop %s failed, %hhu. Default value: %hhu", key, static_cast<uint8_t>(err),
                static_cast<uint8_t>(value));
    return err;
  }
  const bool flag = read != 0;
  // The flag is set here but never cleared, so a caller can pass one variable through several
  // loads and learn whether at least one value differed. The caller must start it at false.
  if (changed != nullptr && flag != value) *changed = true;
  value = flag;
  return vud::kErrNone;
}

}  // namespace

ImuSensor::ImuSensor(const Params& params)
    : HwSensorBase(params.name, kImuVendor, params.type, params.range, false, 1, false),
      params_(params) {
  min_delay_ns = params.min_period_ns;
  max_delay_ns = params.max_period_ns;
  resolution = params.resolution;
}

// Before Init device_ is null and the sensor reports itself unavailable.
bool ImuSensor::IsAvailable() const { return device_ != nullptr && device_->IsPresent(); }

VudErr ImuSensor::Init(Device* device, vud::VudRegistryNode* node) {
  // A null device stops the program, while a missing registry child below is an ordinary error
  // returned to the caller.
  PW_CHECK_PTR_NE(device, nullptr, "device_ != nullptr");
  device_ = device;
  set_register_access(&device->io());
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  VudErr err = node != nullptr ? node->FindChild(params_.child, &child) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to find child node %s", static_cast<int>(err), params_.child);
    return err;
  }
  if ((err = SensorBase::Init(child.get())) != vud::kErrNone) return err;
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  if ((err = UpdateOrientationFromRegistry(child.get(), "orientation_transform", false)) !=
      vud::kErrNone) {
    return err;
  }
  // A fifo_type of kTdkFifoSensorCount or more means the sensor has no FIFO stream; it is then
  // neither subscribed nor given usage statistics.
  if (params_.fifo_type < kTdkFifoSensorCount &&
      (err = SubscribeToFifo(device->fifo(), params_.fifo_type, *this)) != vud::kErrNone) {
    return err;
  }
  if (params_.fifo_type < kTdkFifoSensorCount && worker() != nullptr) {
    usage_.emplace(static_cast<uint8_t>(params_.type), 0);
    // kAddRef gives the usage object a reference of its own; worker() returns a plain pointer, and
    // adopting that without adding a reference would release the worker once too often.
    usage_->set_worker(refcount::reffed_ptr<vud::VudWorker>(worker(), refcount::kAddRef));
    (void)usage_->Init();
  }
  // The result is not used: the flags are read again by UpdateSamplingConfig when sampling starts,
  // so there is nothing to reconfigure yet.
  bool changed = false;
  (void)LoadRegistryConfig(changed);
  return vud::kErrNone;
}

void ImuSensor::Deinit() {
  usage_.reset();
  HwSensorBase::Deinit();
}

VudErr ImuSensor::LoadRegistryConfig(bool& changed) {
  // The temperature sensor reads none of these settings and keeps its defaults.
  if (params_.type == kTempType) return vud::kErrNone;
  vud::VudRegistryNode* child = node();
  uint16_t max_freq = 0;
  if (child != nullptr && child->GetPropValue("max_freq", &max_freq) == vud::kErrNone) {
    PW_LOG_INFO("%s set non-persistent custom max ODR to %d Hz", name(), max_freq);
    // A max_freq of 100 makes the shortest period 10000000 ns. This moves the limit but does not
    // set changed, so by itself it causes no chip update.
    min_delay_ns = static_cast<int64_t>(RateToNanoseconds(max_freq));
  }
  if (LoadFlag(child, "low_power", low_power_, &changed) == vud::kErrNone) {
    PW_LOG_INFO("%s enforced low power mode %hhu", name(), static_cast<uint8_t>(low_power_));
  }
  if (LoadFlag(child, "dynamic_power_mode", dynamic_power_mode_, &changed) == vud::kErrNone) {
    PW_LOG_INFO("%s dynamic power mode %hhu", name(), static_cast<uint8_t>(dynamic_power_mode_));
  }
  // No changed pointer here: a new value does not trigger an update by itself but is picked up the
  // next time UpdateSamplingConfig runs.
  if (LoadFlag(child, "fifo_support", fifo_support_, nullptr) == vud::kErrNone) {
    PW_LOG_INFO("%s fifo_support %hhu", name(), static_cast<uint8_t>(fifo_support_));
  }
  if (LoadFlag(child, "shutdown_mode", shutdown_mode_, &changed) == vud::kErrNone) {
    PW_LOG_INFO("%s shutdown mode %hhu", name(), static_cast<uint8_t>(shutdown_mode_));
  }
  return vud::kErrNone;
}

void ImuSensor::OnConfigurationChange(const char* path) {
  (void)path;
  bool changed = false;
  (void)LoadRegistryConfig(changed);
  // Without this test a notification that altered none of the tracked flags would still rewrite
  // the chip's configuration.
  if (!changed) return;
  const VudErr err = UpdateSamplingConfig();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("update sampling config failed %hhu", static_cast<uint8_t>(err));
  }
}

// The forced low-power flag wins over everything, and without dynamic mode the answer is then high
// power at any rate. In dynamic mode the rounded period decides: 10 ms is high power, while 20 ms
// and 40 ms are low power because the comparison is strict.
bool ImuSensor::IsHighPowerMode() const {
  if (low_power_) return false;
  if (!dynamic_power_mode_) return true;
  return RoundPeriodNs(static_cast<uint64_t>(period_ns())) < kHighPowerBelowNs;
}

// The base version addresses the accelerometer. GyroSensor overrides both this and ReadSample, and
// the two must name the same chip sensor.
VudErr ImuSensor::ConfigSensor(const SensorConfig& config) {
  Hal& hal = device_->hal();
  VudErr err = hal.SetSamplingConfig(kSensorAccel, config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: config accel sampling failed", static_cast<int>(err));
    return err;
  }
  err = hal.SetSensorLowPowerMode(kSensorAccel, !IsHighPowerMode());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set accel sensor power mode failed", static_cast<int>(err));
  }
  return err;
}

VudErr ImuSensor::ReadSample(RawSample& raw) {
  return device_->hal().ReadSample(kSensorAccel, raw);
}

VudErr ImuSensor::UpdateSamplingConfig() {
  // A period of 0 means off. Shutdown mode leaves it at 0, so a start request then takes the same
  // route as a stop.
  uint64_t period = 0;
  if (shutdown_mode_) {
    PW_LOG_INFO("%s is in shutdown mode", name());
  } else {
    period = static_cast<uint64_t>(period_ns());
  }
  SensorConfig config;
  config.sampling_period_ns = period;
  config.full_scale = full_scale_;
  VudErr err = ConfigSensor(config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: config %s sensor failed", static_cast<int>(err), name());
    return err;
  }
  Hal& hal = device_->hal();
  // With the FIFO in use no sample timer is started; the FIFO gets the same config as the sensor,
  // so that both work with one period and full scale.
  if (fifo_support_ && params_.fifo_type < kTdkFifoSensorCount) {
    Fifo& fifo = device_->fifo();
    err = fifo.Config(params_.fifo_type, config);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: config Fifo for %s failed", static_cast<int>(err), name());
      return err;
    }
    if (period == 0) {
      err = hal.SyncSensorsSettings();
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: sync %s sensor settings failed", static_cast<int>(err), name());
        return err;
      }
      // Zero marks the sensor as stopped. The next start then sets a new start timestamp instead
      // of being taken for a rate change.
      hw_period_ns_ = 0;
      set_hw_period_ns(0);
      return vud::kErrNone;
    }
    const uint64_t now = vud::VudGetCurrentTimeNs();
    // Three cases: a stopped sensor records its start time; a change within kRestartWindowNs of
    // the start adopts the new period below; a later one returns and leaves hw_period_ns_ to
    // OdrUpdateEventHandler. A change 20 ms after the start is adopted here, one after 40 ms is
    // not.
    if (hw_period_ns_ == 0) {
      start_time_ns_ = now;
      err = fifo.SetSensorStartTimestamp(params_.fifo_type, now);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: set start timestamp failed, type %d", static_cast<int>(err),
                     params_.fifo_type);
        return err;
      }
    } else if (now - start_time_ns_ >= kRestartWindowNs) {
      // Later rate changes reach the hardware period through the FIFO's
      // rate-change flag.
      return vud::kErrNone;
    }
    UpdateHwPeriodNs(RoundPeriodNs(period));
    if (params_.noise_window_ns != 0) {
      PW_CHECK(hw_period_ns_ != 0, "hw_period_ns_ should be non-zero");
      // Number of samples that fill the noise window, rounded down: 35000000 / 5000000 gives 7 and
      // 35000000 / 10000000 gives 3. It is capped at kMaxHeld, and the check above rules out a
      // division by zero.
      const uint64_t count = params_.noise_window_ns / hw_period_ns_;
      noise_.Reset(static_cast<uint16_t>(count < kMaxHeld ? count : kMaxHeld));
    }
    return vud::kErrNone;
  }
  err = hal.SyncSensorsSettings();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: sync %s sensor settings failed", static_cast<int>(err), name());
    return err;
  }
  UpdateHwPeriodNs(RoundPeriodNs(period));
  if (period == 0) {
    StopSampleTimer();
    return vud::kErrNone;
  }
  // The timer runs at the requested period, while hw_period_ns_ holds the rounded one.
  return StartSampleTimer(period);
}

// Keeps this class's copy and the base class's copy of the period equal; changing one alone would
// let them drift apart.
void ImuSensor::UpdateHwPeriodNs(uint64_t period_ns) {
  hw_period_ns_ = period_ns;
  set_hw_period_ns(static_cast<int64_t>(period_ns));
  PW_LOG_INFO("%s update hw_period_ns_ %llu", name(), static_cast<unsigned long long>(period_ns));
}

uint16_t ImuSensor::FixedRateInputRate(uint64_t period_ns) const {
  return PeriodToRoundedRate(period_ns);
}

// Completes a rate change that UpdateSamplingConfig left open: it adopts the rounded period now
// requested, for example 5 ms in place of 20 ms. The noise hold-back is not restarted here.
void ImuSensor::OdrUpdateEventHandler() {
  const uint64_t rounded = RoundPeriodNs(static_cast<uint64_t>(period_ns()));
  if (rounded != hw_period_ns_) UpdateHwPeriodNs(rounded);
}

VudErr ImuSensor::StartSampling() {
  if (usage_) usage_->LogSensorEnable();
  return UpdateSamplingConfig();
}

VudErr ImuSensor::StopSampling() {
  if (usage_) usage_->LogSensorDisable();
  // The same call serves start and stop; it turns the sensor off when period_ns() has dropped to 0
  // by now.
  return UpdateSamplingConfig();
}

void ImuSensor::ProcessSamples(uint64_t time_ns) {
  RawSample raw{};
  const VudErr err = ReadSample(raw);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("read %s data failed, %d", name(), static_cast<int>(err));
    return;
  }
  (void)PostSample(time_ns, raw);
}

VudErr ImuSensor::PostSample(uint64_t time_ns, const RawSample& raw) {
  // Converts counts to physical units. With the accelerometer's initial resolution of 32 g /
  // 32768, a raw value of 1024 becomes 1 g in m/s².
  const ThreeAxesSample sample{time_ns, resolution * raw.x, resolution * raw.y, resolution * raw.z};
  // When Take returns true it has dealt with the sample, and publishing it here as well would send
  // it twice. The lambda lets Take pass samples on through the same timestamp checks. A window of
  // 0, as for the accelerometer, skips this step.
  if (params_.noise_window_ns != 0 &&
      noise_.Take(sample, [this](const ThreeAxesSample& s) { (void)OnSample(s); })) {
    return vud::kErrNone;
  }
  const VudErr err = OnSample(sample);
  if (usage_) usage_->LogSample();
  return err;
}

VudErr ImuSensor::OnSample(const ThreeAxesSample& sample) {
  const uint64_t now = vud::VudGetCurrentTimeNs();
  if (sample.timestamp > now) {
    PW_LOG_WARN("skip an unrealistic timestamp %llu at %llu",
                static_cast<unsigned long long>(sample.timestamp),
                static_cast<unsigned long long>(now));
    return vud::kErrInvalidValue;
  }
  // Timestamps must strictly increase, so a repeated one is refused as well as an older one.
  if (sample.timestamp <= last_timestamp_ns_) {
    PW_LOG_WARN("timestamp moving backward old %llu new %llu",
                static_cast<unsigned long long>(last_timestamp_ns_),
                static_cast<unsigned long long>(sample.timestamp));
    return vud::kErrInvalidValue;
  }
  // Moved on only for accepted samples. Otherwise one rejected timestamp from the future would
  // block the valid ones after it.
  last_timestamp_ns_ = sample.timestamp;
  const float values[3] = {sample.x, sample.y, sample.z};
  // data_size limits what is published: 3 axes for the accelerometer and gyroscope, x alone for
  // the temperature.
  return ProcessSampleEvent(values, params_.data_size, sample.timestamp,
                            vud::kVudSampleAccuracyUnknown);
}

void ImuSensor::BatchingEventCallback(BatchingEvent event, uint64_t time_ns) {
  if (!active()) return;
  if (event == kBatchStart) {
    StartBatch();
    return;
  }
  // An event other than kBatchStart ends the batch; the flush time is set before EndBatch closes
  // it.
  SetHwFifoFlushTime(time_ns);
  EndBatch();
  // A new full scale changes the resolution only here, after EndBatch, so the samples of a batch
  // are not scaled with two different factors.
  if (resolution_update_pending_) {
    UpdateResolution();
    resolution_update_pending_ = false;
  }
}

pw::span<const RegisterRange> ImuSensor::GetDumpableRegisters() const {
  return Device::kReadableRegisterRanges_;
}

VudErr ImuSensor::RunSelfTest(bool* passed) {
  (void)passed;
  return vud::kErrNotSupported;
}

// --- Accelerometer and gyroscope ---

namespace {
constexpr ImuSensor::Params kAccelParams{"Accelerometer",
                                         1,
                                         313.98016f,
                                         32.0f * kStandardGravity / 32768.0f,
                                         "accel",
                                         5000000,
                                         80000000,
                                         3,
                                         0,
                                         0};
constexpr ImuSensor::Params kGyroParams{"Gyroscope", 2, 34.906586f, 0.0010652969f, "gyro", 5000000,
                                        80000000,    3, 1,          35000000};
constexpr ImuSensor::Params kTempParams{"Imu Temperature", 8,          85.0f, 0.0078125f, "temp",
                                        100000000,         1000000000, 1,     kNoFifo,    0};
}  // namespace

AccelSensor::AccelSensor(pw::span<FixedRateImuSensor* const> fixed_rate)
    : FixedRateFeedingSensor(kAccelParams, fixed_rate) {}

void AccelSensor::OnConfigurationChange(const char* path) {
  // The base class handles the common flags first and may already update the chip; a changed full
  // scale causes a second update below.
  ImuSensor::OnConfigurationChange(path);
  constexpr uint16_t kAbsent = 0xFFFF;
  uint16_t value = kAbsent;
  const VudErr err = node() != nullptr
                         ? LoadOptionalProp<uint16_t, uint16_t>(node(), "full_scale", value, true)
                         : vud::kErrNone;
  // Tested before err, so that a missing key ends quietly and is not logged as a failure.
  if (value == kAbsent) return;  // the chip keeps its full scale
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Load optional %s registry failed %hhu", "full_scale", static_cast<uint8_t>(err));
    return;
  }
  if (value != 2 && value != 4 && value != 8 && value != 16 && value != 32) {
    PW_LOG_WARN("Got an unsupported full scale value %huuse default +/- %hhuG", value,
                static_cast<uint8_t>(32));
    value = 32;
  }
  if (value == full_scale_) return;
  full_scale_ = value;
  // Set before the chip is updated; BatchingEventCallback sees it at the end of a batch and calls
  // UpdateResolution.
  resolution_update_pending_ = true;
  PW_LOG_INFO("Accel set non-persistent custom Fullscale to %hu", full_scale_);
  const VudErr update = UpdateSamplingConfig();
  if (update != vud::kErrNone) {
    PW_LOG_ERROR("update sampling config with new resolution_ value failed %hhu",
                 static_cast<uint8_t>(update));
  }
}

void AccelSensor::UpdateResolution() {
  resolution = static_cast<float>(full_scale_) * kStandardGravity / 32767.0f;
  PW_LOG_INFO("Accel updated resolution %f", static_cast<double>(resolution));
}

VudErr AccelSensor::RunSelfTest(bool* passed) {
  const VudErr err = device_->hal().SelfTest(true, false);
  // The verdict goes into *passed, which may be null; the return value says that the test is
  // supported, so it is kErrNone even when the chip fails.
  if (passed != nullptr) *passed = err == vud::kErrNone;
  return vud::kErrNone;
}

GyroSensor::GyroSensor(pw::span<FixedRateImuSensor* const> fixed_rate)
    : FixedRateFeedingSensor(kGyroParams, fixed_rate) {}

VudErr GyroSensor::ConfigSensor(const SensorConfig& config) {
  Hal& hal = device_->hal();
  VudErr err = hal.SetSamplingConfig(kSensorGyro, config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: config gyro sampling failed", static_cast<int>(err));
    return err;
  }
  err = hal.SetSensorLowPowerMode(kSensorGyro, !IsHighPowerMode());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set gyro sensor power mode failed", static_cast<int>(err));
  }
  return err;
}

VudErr GyroSensor::ReadSample(RawSample& raw) {
  return device_->hal().ReadSample(kSensorGyro, raw);
}

VudErr GyroSensor::RunSelfTest(bool* passed) {
  // The two arguments choose the sensor: the accelerometer passes true, false and the gyroscope
  // false, true.
  const VudErr err = device_->hal().SelfTest(false, true);
  if (passed != nullptr) *passed = err == vud::kErrNone;
  return vud::kErrNone;
}

// --- Temperature ---

TempSensor::TempSensor(AccelSensor& accel)
    : KeptAccelTemperature(kTempParams, accel, kAccelPeriodNs, kAccelLatencyNs) {}

VudErr TempSensor::ReadSample(RawSample& raw) {
  return device_->hal().ReadSample(kSensorTemp, raw);
}

// Raw 0 is 25 °C and 128 counts are one degree, so 1280 gives 35 °C.
float TempSensor::Celsius(int16_t raw) const { return 25.0f + static_cast<float>(raw) / 128.0f; }

}  // namespace vek::sensors::imu::tdk
