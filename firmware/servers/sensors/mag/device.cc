// Runs one or two magnetometer chips, from register access up to delivery of corrected samples. A
// shared trigger timer starts a measurement on each enabled chip; the chip's interrupt reads it,
// acknowledges it and picks the next step, which may be a magnetic reading after a temperature
// one, or a calibration pulse. Samples then wait in a queue until a worker job hands them to the
// callbacks, by way of haptics compensation when that is on. The timer and interrupt paths share
// per-chip state, so the order of their steps matters.
#define PW_LOG_MODULE_NAME "Mmc3630"

#include "vek/sensors/mag/mmc3630/device.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_mem.h"
#include "vud/vud_thread.h"

namespace vek::sensors::mag {
namespace {
// This is a borrowed pointer, so the hook must outlive its use here. With null or an empty hook,
// MagSleepNs really sleeps.
SleepHook* sleep_hook = nullptr;
}  // namespace

void MagSleepNs(uint64_t ns) {
  if (sleep_hook != nullptr && *sleep_hook) {
    (*sleep_hook)(ns);
    return;
  }
  vud::VudSleepNs(ns);
}

void SetMagSleepHook(SleepHook* hook) { sleep_hook = hook; }

// Returns the first metric of that name in the group. An unknown name gives 0, which looks the
// same as a metric that is still zero.
uint32_t MetricValue(const pw::metric::Group& group, const char* name) {
  for (const pw::metric::Metric* m = group.metrics(); m != nullptr; m = m->next()) {
    if (std::strcmp(m->name(), name) == 0) return m->as_int();
  }
  return 0;
}

float MetricFloat(const pw::metric::Group& group, const char* name) {
  for (const pw::metric::Metric* m = group.metrics(); m != nullptr; m = m->next()) {
    if (std::strcmp(m->name(), name) == 0) return m->as_float();
  }
  return 0;
}

}  // namespace vek::sensors::mag

namespace vek::sensors::mag::mmc3630 {
namespace {

using vud::VudErr;

constexpr uint64_t kMagWaitNs = 20'000'000;
constexpr uint64_t kTempWaitNs = 2'000'000;
constexpr uint64_t kPulseWaitNs = 1'000'000;
constexpr uint64_t kBringUpWaitNs = 20'000'000;
// The counter has to exceed this, so the eleventh not-ready reading since a start or the last
// stall is counted as a stall.
constexpr uint32_t kStallLimit = 10;
constexpr uint8_t kAllStatusBits = 7;

int Err(VudErr e) { return static_cast<int>(e); }

}  // namespace

// --- decoding ----------------------------------------------------------------

int TrimCodeToSigned(uint8_t code) { return code < 32 ? code : 32 - code; }

// Trim codes are six bits with the top bit as sign: 5 means 5 and 33 means -1. The z code is split
// across both bytes. For r0 0xC5 and r1 0x02, y is 5 and scales by 1.03, while z is (2 << 2) | 3 =
// 11 and scales by 1.066 * 1.35 = 1.4391.
std::array<float, 3> TrimScale(uint8_t r0, uint8_t r1) {
  const int y = TrimCodeToSigned(r0 & 0x3F);
  const int z = TrimCodeToSigned(static_cast<uint8_t>(((r1 & 0x0F) << 2) | (r0 >> 6)));
  return {1.0f, 1.0f + static_cast<float>(y) * 0.006f,
          (1.0f + static_cast<float>(z) * 0.006f) * 1.35f};
}

// Bytes arrive low first, and 32768 is zero field. The y and z words are mixed as y - z and y + z
// in 16-bit arithmetic, which removes the midpoint, and the XOR puts it back: with both words at
// 32768, each result is 0 before the XOR and 32768 after, so both axes read 0. A mixed word of
// 33792 is 1024 above the midpoint and gives 100 before trim.
std::array<float, 3> DecodeMag(const uint8_t* raw, const std::array<float, 3>& trim) {
  const uint16_t x = static_cast<uint16_t>(raw[0] | (raw[1] << 8));
  const uint16_t y = static_cast<uint16_t>(raw[2] | (raw[3] << 8));
  const uint16_t z = static_cast<uint16_t>(raw[4] | (raw[5] << 8));
  const uint16_t mixed[3] = {x, static_cast<uint16_t>(static_cast<uint16_t>(y - z) ^ 0x8000),
                             static_cast<uint16_t>(static_cast<uint16_t>(y + z) ^ 0x8000)};
  std::array<float, 3> out{};
  for (int k = 0; k < 3; ++k) {
    out[k] = trim[k] * ((static_cast<float>(mixed[k]) - 32768.0f) / 1024.0f) * 100.0f;
  }
  return out;
}

// One count is 0.8 degrees, starting from -75, so a raw value of 125 gives 25.
float DecodeTemperature(uint8_t raw) { return std::fma(static_cast<float>(raw), 0.8f, -75.0f); }

uint64_t ClampPeriodNs(uint64_t period_ns) {
  return period_ns < kMinPeriodNs   ? kMinPeriodNs
         : period_ns > kMaxPeriodNs ? kMaxPeriodNs
                                    : period_ns;
}

// --- IoImpl ------------------------------------------------------------------

bool IoImpl::IsCached(uint16_t a) {
  return a == 0x08 || a == 0x09 || a == 0x0A || a == 0x0F || a == 0x12 || a == 0x13 || a == 0x20;
}

// One-byte reads of the cached registers do not touch the bus and do not use up a pending
// fail_count_. Longer reads go to the bus even when they start at a cached address.
VudErr IoImpl::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  if (length == 1 && IsCached(address)) {
    data[0] = cache_[address];
    return vud::kErrNone;
  }
  if (fail_count_ > 0) {
    --fail_count_;
    return fail_err_;
  }
  return I2cIoBase::ReadReg(address, data, length);
}

// Reads and writes draw on the same fail_count_. The cache is updated after a successful write, so
// it holds what the chip accepted, and a burst updates each cached address that it covers.
VudErr IoImpl::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  if (fail_count_ > 0) {
    --fail_count_;
    return fail_err_;
  }
  const VudErr err = I2cIoBase::WriteReg(address, data, length);
  if (err == vud::kErrNone) {
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t a = address + i;
      if (a < sizeof(cache_) && IsCached(static_cast<uint16_t>(a))) cache_[a] = data[i];
    }
  }
  return err;
}

// --- Device: registers -------------------------------------------------------

Device::Device(CurrentProvider& current, std::array<IoBase*, 2> io,
               std::array<imu::VudInterrupt*, 2> interrupts,
               std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy,
               InitCallbackContext&& context)
    : DeviceBase(std::move(context)),
      io_(io),
      interrupts_(interrupts),
      drdy_(drdy),
      pmic_(current) {
  metrics_.Add(chip_metrics_[0].group);
  metrics_.Add(chip_metrics_[1].group);
}

// The trigger timer calls back with a raw pointer to this device, so it must be cancelled before
// the members go away.
Device::~Device() { StopTriggerTimer(); }

// Halts on a bad index and otherwise returns it, so one call at the top of a method covers the
// later uses of i there.
uint8_t Device::Checked(uint8_t i) {
  PW_CHECK(i < kMagDeviceCount, "Check failed: device_index (=%u) < kMagDeviceCount (=%u). ",
           static_cast<unsigned>(i), kMagDeviceCount);
  return i;
}

// Interrupts, current sampling and the base share one worker. The pointer is moved in the last
// call, so nothing may use it after that.
void Device::SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
  for (imu::VudInterrupt* intr : interrupts_) {
    if (intr != nullptr) intr->SetWorker(worker);
  }
  pmic_.SetWorker(worker);
  DeviceBase::SetWorker(std::move(worker));
}

void Device::SetIoWorker(refcount::reffed_ptr<vud::VudWorker> worker) {
  io_worker_ = std::move(worker);
}

// i2c_rd_errors counts the current run of failures. The next success adds the run to the total and
// clears it: three failed reads followed by a good one add 3. WriteReg keeps its own pair of
// counters in the same way.
VudErr Device::ReadReg(uint8_t i, uint8_t reg, uint8_t* buf, uint32_t len) {
  ChipMetrics& m = chip_metrics_[Checked(i)];
  const VudErr err = io_[i]->ReadReg(reg, buf, len);
  if (err != vud::kErrNone) {
    m.i2c_rd_errors.Increment();
    PW_LOG_ERROR("Error %d reading from I2C address 0x%02X, device %d", Err(err), reg, i);
  } else if (m.i2c_rd_errors.value() != 0) {
    m.i2c_rd_err_total.Increment(m.i2c_rd_errors.value());
    m.i2c_rd_errors.Set(0);
  }
  return err;
}

VudErr Device::WriteReg(uint8_t i, uint8_t reg, const uint8_t* buf, uint32_t len) {
  ChipMetrics& m = chip_metrics_[Checked(i)];
  const VudErr err = io_[i]->WriteReg(reg, buf, len);
  if (err != vud::kErrNone) {
    m.i2c_wr_errors.Increment();
    PW_LOG_ERROR("Error %d writing to I2C address 0x%02X, device %d", Err(err), reg, i);
  } else if (m.i2c_wr_errors.value() != 0) {
    m.i2c_wr_err_total.Increment(m.i2c_wr_errors.value());
    m.i2c_wr_errors.Set(0);
  }
  return err;
}

// Writes changed control registers in index order and stops at the first failure. A register's
// mark is cleared after its write succeeds, so the failed one and those after it stay pending for
// the next flush.
VudErr Device::FlushRegisters(uint8_t i) {
  SensorRegs& regs = state_[Checked(i)].regs;
  for (int r = 0; r < 3; ++r) {
    if (!regs.changed(r)) continue;
    const uint8_t v = regs.value(r);
    const VudErr err = WriteReg(i, kCtrlRegAddrs[r], &v, 1);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Error updating control register %d", r);
      flush_reg_errors_.Increment();
      return err;
    }
    regs.clear_changed(r);
  }
  return vud::kErrNone;
}

// Reads through io_ directly instead of ReadReg, so probing an unfitted chip does not add to the
// error counters. A successful read is what counts, whatever ID comes back.
bool Device::IsPresent(uint8_t i) {
  uint8_t id = 0;
  const VudErr err =
      io_[Checked(i)] != nullptr ? io_[i]->ReadReg(kRegProductId, &id, 1) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_DEBUG("Failed to read chip ID register, err = %d", Err(err));
    return false;
  }
  return true;
}

// A chip without a pin gives an error status, not false, so callers must test ok() before using
// the value.
pw::Result<bool> Device::IsMagDrdyPinAsserted(uint8_t i) {
  if (i >= kMagDeviceCount || drdy_[i] == nullptr) return pw::Status::InvalidArgument();
  const pw::Result<pw::digital_io::State> state = drdy_[i]->GetState();
  if (!state.ok()) {
    PW_LOG_ERROR("Mag DRDY read failed for device %d: %d", i,
                 static_cast<int>(state.status().code()));
    return state.status();
  }
  return *state == pw::digital_io::State::kActive;
}

// --- Device: bring-up --------------------------------------------------------

VudErr Device::InternalInit() {
  // Both slots need a registry child and a working I/O set-up, even with one chip fitted. Which
  // chips are there is found out later by probing.
  for (uint8_t i = 0; i < kMagDeviceCount; ++i) {
    char name[4];
    std::snprintf(name, sizeof(name), "%u", static_cast<unsigned>(i));
    refcount::reffed_ptr<vud::VudRegistryNode> child;
    VudErr err = node() != nullptr ? node()->FindChild(name, &child) : vud::kErrNotFound;
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to find child %s", Err(err), name);
      return err;
    }
    if ((err = io_[i]->Init(child.get())) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Init Io failed for child %s", Err(err), name);
      return err;
    }
    if (interrupts_[i] != nullptr && (err = interrupts_[i]->Init(child.get())) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: initializing interrupt #%u failed", Err(err), i);
      return err;
    }
    PW_LOG_DEBUG("Finished initializing mag device %u", i);
  }
  MagSleepNs(kBringUpWaitNs);
  count_ = 0;
  for (uint8_t i = 0; i < kMagDeviceCount; ++i) {
    state_[i].present = IsPresent(i);
    state_[i].index = i;
    if (state_[i].present) {
      ++count_;
    } else {
      PW_LOG_DEBUG("Device #%u not found on bus", i);
    }
  }
  // Only a run of answering chips from 0 is used: a second chip only when
  // both answer.
  if (!state_[0].present) count_ = 0;
  if (count_ == 0) return vud::kErrNotFound;
  VudErr err = pmic_.Init();
  if (err != vud::kErrNone) return err;
  // Triggers and data rate are cleared first. Settings and trim must then be in place before
  // InitSensorState, because its measurements are decoded with them.
  for (uint8_t i = 0; i < count_; ++i) {
    if ((err = SetIdleState(i, false)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to enter low power state for device %u", Err(err), i);
      return err;
    }
  }
  for (uint8_t i = 0; i < count_; ++i) {
    if ((err = LoadPropertiesByDevice(i)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to load properties for device %u", Err(err), i);
      return err;
    }
  }
  for (uint8_t i = 0; i < count_; ++i) {
    if ((err = LoadTrimData(i)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Couldn't load trim data for device %u", Err(err), i);
      return err;
    }
    (void)SetIdleState(i, false);
    if ((err = InitSensorState(i)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Couldn't get initial measurements for device %u", Err(err), i);
      return err;
    }
    // The start-up measurements can leave status bits set. Clearing them here means that the first
    // enabled interrupt belongs to a new measurement.
    if ((err = WriteInterruptAcknowledge(i, kAllStatusBits)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Couldn't clear initial interrupt state for device %u", Err(err), i);
      return err;
    }
  }
  return vud::kErrNone;
}

VudErr Device::InternalDeinit() {
  // The timer stops first, so no new measurement starts while interrupts are being turned off. The
  // loop covers both slots, since ConfigureInterrupt accepts one without an interrupt.
  StopTriggerTimer();
  for (uint8_t i = 0; i < kMagDeviceCount; ++i) (void)ConfigureInterrupt(i, false);
  return vud::kErrNone;
}

// Clears triggers, data rate and measurement mask either way. The flag decides the interrupt
// source: start-up passes false and keeps it on, shutdown passes true and turns it off.
VudErr Device::SetIdleState(uint8_t i, bool idle) {
  SensorRegs& regs = state_[Checked(i)].regs;
  regs.ClearFactoryBits();
  regs.ClearTriggerBits();
  regs.ConfigureDataRate(0);
  regs.ConfigureMeasurementMask(0);
  regs.ConfigureInterruptSource(idle ? 0 : 1);
  const VudErr err = FlushRegisters(i);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to flush registers", Err(err));
  return err;
}

// A one-way switch: leaving shutdown is refused. shutdown_ is set once the chips in use have gone
// idle and the timer has stopped; from then on StartSampling and StopSampling return success
// without doing anything.
VudErr Device::SetShutdownState(bool shutdown) {
  if (!shutdown) {
    PW_LOG_ERROR("Sensor does not support resuming from shutdown");
    return vud::kErrNotSupported;
  }
  for (uint8_t i = 0; i < count_; ++i) {
    const VudErr err = SetIdleState(i, true);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to set shutdown mode", Err(err));
      return err;
    }
  }
  StopTriggerTimer();
  shutdown_ = true;
  PW_LOG_INFO("MMC3630 shutdown mode enabled. Reboot to enable normal operation");
  return vud::kErrNone;
}

void Device::OnConfigurationChange(const char* path) { (void)LoadProperties(path); }

// A path other than chip 1's, including null, reloads chip 0, whose pass carries the settings
// shared by both chips.
VudErr Device::LoadProperties(const char* path) {
  const VudErr err =
      LoadPropertiesByDevice(path != nullptr && std::strcmp(path, kChip1NodePath) == 0 ? 1 : 0);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to parse device properties, err = %d", Err(err));
  return err;
}

VudErr Device::LoadPropertiesByDevice(uint8_t i) {
  SensorDeviceState& st = state_[Checked(i)];
  if (st.on_orientation) {
    const VudErr err = st.on_orientation();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error reloading orientation transform", Err(err));
      return err;
    }
  }
  // Chip 1 has just its orientation and factory calibration to reload. Everything below belongs to
  // chip 0's pass, which applies the register settings to each chip in use.
  if (i == 1) {
    if (st.on_factory_calibration) {
      const VudErr err = st.on_factory_calibration();
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Error reloading factory calibration", Err(err));
        return err;
      }
    }
    return vud::kErrNone;
  }
  // The values are addressed below by their position in this list, so adding or moving a key means
  // updating those indexes and the count of 14.
  static constexpr const char* kKeys[] = {
      "shutdown_mode", "bandwidth",        "inhibit_mask",  "cal_interval",       "polling_enabled",
      "trim_enabled",  "pulse_width",      "sw_temp_comp",  "external_temp",      "cal_enable",
      "cal_bandwidth", "cal_split_thr_hz", "debug_offsets", "offset_threshold_ut"};
  uint32_t v[14] = {};
  refcount::reffed_ptr<vud::VudRegistryNode> mag;
  VudErr err = node() != nullptr ? node()->FindChild(kRegistryMag1Root, &mag) : vud::kErrNotFound;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to find child node %s", Err(err), kRegistryMag1Root);
    return err;
  }
  // The whole list is read before the first value is applied, so a missing key leaves these
  // settings as they were.
  for (size_t k = 0; k < 14; ++k) {
    unsigned int value = 0;
    if ((err = mag->GetPropValue(kKeys[k], &value)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Property '%s/%s' not found in registry", Err(err), kRegistryMag1Root,
                   kKeys[k]);
      return err;
    }
    v[k] = value;
  }
  // Shutdown ends the load here, and the remaining settings are not applied.
  if (v[0] != 0) return SetShutdownState(true);
  bandwidth_ = current_bandwidth_ = static_cast<uint8_t>(v[1] & 3);
  inhibit_mask_ = static_cast<uint8_t>(v[2] & 7);
  pulse_width_ = static_cast<uint8_t>(v[6] & 3);
  for (uint8_t c = 0; c < count_; ++c) {
    if ((err = ApplySensorProperties(c)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Couldn't apply properties to primary mag sensor", Err(err));
      return err;
    }
  }
  polling_enabled_ = v[4] != 0;
  for (uint8_t c = 0; c < kMagDeviceCount; ++c) {
    if (!state_[c].present) continue;
    state_[c].trim_enabled = (v[5] & 1) != 0;
    PW_LOG_INFO("Device #%u Trim data is %s", c, state_[c].trim_enabled ? "enabled" : "disabled");
  }
  cal_interval_ = v[3];
  offset_threshold_ut_ = static_cast<float>(v[13]);
  cal_bandwidth_ = static_cast<uint8_t>(v[10] & 3);
  sw_temp_comp_ = v[7] != 0;
  external_temp_ = temp_comp_.external_temp = v[8] != 0;
  cal_enable_ = v[9] != 0;
  debug_offsets_ = v[12] != 0;
  // Turns a rate in Hz into a period: 100 Hz gives about 10,000,000 ns. Zero stays zero instead of
  // being divided by, and StartSampling then finds no nonzero period short enough for split
  // calibration.
  cal_split_period_ns_ =
      v[11] == 0 ? 0 : static_cast<uint64_t>((1.0f / static_cast<float>(v[11])) / 1e-9f);
  float thresholds[3] = {30.0f, 30.0f, 30.0f};
  if ((err = mag->GetPropArray("spike_threshold_ut", 3, thresholds)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading spike detector thresholds", Err(err));
    PW_LOG_ERROR("err %d: Can't load mag spike detector properties", Err(err));
    return err;
  }
  spike_detector_.SetThresholds(thresholds);
  PW_LOG_INFO("CAL Enable:%d Bandwidth:%d Hz:%d Period:%lluns Threshold:%f", cal_enable_,
              cal_bandwidth_, static_cast<int>(v[11]),
              static_cast<unsigned long long>(cal_split_period_ns_),
              static_cast<double>(offset_threshold_ut_));
  if ((err = LoadCompensationProperties()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't load current compensation properties", Err(err));
    return err;
  }
  if ((err = LoadHapticsCompensationProperties(mag.get())) != vud::kErrNone) return err;
  // With two chips in use, haptics compensation stays off whatever the matrix says, and chip 0's
  // samples go straight to their callback. This must follow the load above, which sets the flag
  // from the matrix.
  if (count_ == 2) haptics_enabled_ = false;
  return vud::kErrNone;
}

VudErr Device::LoadHapticsCompensationProperties(vud::VudRegistryNode* mag) {
  float transform[9] = {};
  const VudErr err = mag->GetPropArray("haptics_transform", 9, transform);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading haptics transform properties", Err(err));
    return err;
  }
  haptics_.SetTransform(transform);
  // One nonzero element is enough to turn the correction on; an all-zero matrix would subtract
  // nothing. Turning it on does not start the accelerometer here, as FlushSampleQueue does that
  // when a sample first needs it.
  haptics_enabled_ = false;
  for (float t : transform) haptics_enabled_ = haptics_enabled_ || t != 0.0f;
  if (!haptics_enabled_ && accel_running_) {
    StopAccelClient();
    PW_LOG_INFO("haptics compensation disabled");
  }
  return vud::kErrNone;
}

VudErr Device::StartAccelClient() {
  PW_LOG_INFO("Starting accel client for haptics compensation");
  VudErr err = vud::kErrNone;
  // Init runs until it has succeeded once, and later starts reuse the client. accel_running_ is
  // set after Start succeeds, so after a failure FlushSampleQueue tries again with the next
  // sample.
  if (!accel_ready_) {
    if ((err = accel_client_.Init(worker())) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init accel client", Err(err));
      return err;
    }
    accel_ready_ = true;
  }
  ClientDefaultConfig config;
  config.sampling_period_ns = 20'000'000;
  config.max_latency_ns = 40'000'000;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  if ((err = accel_client_.Start(config)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start accel client", Err(err));
    return err;
  }
  accel_running_ = true;
  return vud::kErrNone;
}

void Device::StopAccelClient() {
  if (!accel_running_) return;
  accel_running_ = false;
  (void)accel_client_.Stop();
}

void Device::OnAccelData(imu::AccelClient::Iterator* it) {
  while (const imu::ThreeAxesSample* a = it->GetNext()) haptics_.OnAccelData(*a);
}

VudErr Device::LoadCompensationProperties() {
  refcount::reffed_ptr<vud::VudRegistryNode> mag;
  VudErr err = node()->FindChild(kRegistryMag1Root, &mag);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error getting child node", Err(err));
    return err;
  }
  float coeffs[3] = {0, 0, 0};
  if ((err = mag->GetPropArray("cc_coeffs", 3, coeffs)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading current compensation coefficients", Err(err));
    return err;
  }
  current_comp_.SetCoefficients(coeffs);
  int enable = 0;
  if ((err = mag->GetPropValue("cc_enable", &enable)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading current compensation enable", Err(err));
    return err;
  }
  current_comp_.enable = enable != 0;
  int threshold_ms = 0;
  if ((err = mag->GetPropValue("cc_threshold_ms", &threshold_ms)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading compensation threshold", Err(err));
    return err;
  }
  // A negative threshold becomes 0, and 0 means no limit: current compensation then applies at any
  // sampling rate.
  cc_threshold_ns_ = static_cast<uint64_t>(threshold_ms < 0 ? 0 : threshold_ms) * 1'000'000ull;
  if ((err = pmic_.LoadProperties(mag.get())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load PMIC properties", Err(err));
    return err;
  }
  // Hardware is checked when compensation is asked for. A failure turns compensation off and is
  // counted, but the rest of the load goes on.
  if (current_comp_.enable) {
    const uint32_t bcl = pmic_.IsBclConfigured();
    if (bcl != 0) {
      if (bcl == 12) {
        PW_LOG_ERROR("Error: PMIC register not initialized");
      } else {
        PW_LOG_ERROR("Error: Couldn't write to PMIC register");
      }
      current_comp_.enable = false;
      PW_LOG_ERROR("Disabling current compensation; BCL is not configured");
      bcl_not_ready_.Increment();
    }
  }
  PW_LOG_INFO("Current compensation %s, coeffs:(%.3f, %.3f, %.3f)",
              current_comp_.enable ? "enabled" : "disabled", static_cast<double>(coeffs[0]),
              static_cast<double>(coeffs[1]), static_cast<double>(coeffs[2]));
  float slope[3] = {0, 0, 0};
  float offset[3] = {0, 0, 0};
  float bias = 0;
  // The three reads are chained through err and land in locals, so temp_comp_ changes after all of
  // them have succeeded and does not end up half updated.
  err = mag->GetPropArray("tempco_slope", 3, slope);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: error reading tempco slope properties", Err(err));
  if (err == vud::kErrNone &&
      (err = mag->GetPropArray("tempco_offset", 3, offset)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading tempco offset properties", Err(err));
  }
  if (err == vud::kErrNone &&
      (err = mag->GetPropValue("tempco_bias_threshold", &bias)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading tempco bias threshold", Err(err));
  }
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't load tempco properties", Err(err));
    return err;
  }
  for (int k = 0; k < 3; ++k) {
    temp_comp_.slope[k] = slope[k];
    temp_comp_.offset[k] = offset[k];
  }
  temp_comp_.bias_threshold = bias;
  return vud::kErrNone;
}

VudErr Device::ApplySensorProperties(uint8_t i) {
  SensorRegs& regs = state_[Checked(i)].regs;
  regs.ConfigureBandwidth(current_bandwidth_);
  VudErr err = FlushRegisters(i);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set bandwidth", Err(err));
    return err;
  }
  regs.ConfigureMeasurementMask(inhibit_mask_);
  err = FlushRegisters(i);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to set measurement mask", Err(err));
  return err;
}

VudErr Device::LoadTrimData(uint8_t i) {
  SensorDeviceState& st = state_[Checked(i)];
  if (!st.present) return vud::kErrNone;
  // The two trim bytes are read between switching the third control register to 0x80 and back to
  // 0x00. These writes bypass the shadow in regs, and start-up calls SetIdleState once more after
  // this returns.
  VudErr err = WriteReg(i, kRegPassword, kOtpPassword);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write password", Err(err));
    return err;
  }
  if ((err = WriteReg(i, kRegOtpMode, 0x11)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write OTP mode", Err(err));
    return err;
  }
  if ((err = WriteReg(i, kRegTestMode, 0x80)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write test mode", Err(err));
    return err;
  }
  if ((err = WriteReg(i, kCtrlRegAddrs[2], 0x80)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to enable ULP_SEL", Err(err));
    return err;
  }
  uint8_t r0 = 0;
  uint8_t r1 = 0;
  if ((err = ReadReg(i, kRegTrim0, &r0, 1)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read residual value 0", Err(err));
    return err;
  }
  if ((err = ReadReg(i, kRegTrim1, &r1, 1)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read residual value 1", Err(err));
    return err;
  }
  if ((err = WriteReg(i, kCtrlRegAddrs[2], 0x00)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to disable ULP_SEL", Err(err));
    return err;
  }
  // Set 0 is the nominal scale and set 1 comes from the chip. ReadMagSample picks one by
  // trim_enabled on each read, so that property can change without reading the chip's trim again.
  st.trim[0] = {1.0f, 1.0f, 1.35f};
  st.trim[1] = TrimScale(r0, r1);
  for (int set = 0; set < 2; ++set) {
    PW_LOG_INFO("Device #%u Trim set #%d: %.4f, %.4f, %.4f", i, set,
                static_cast<double>(st.trim[set][0]), static_cast<double>(st.trim[set][1]),
                static_cast<double>(st.trim[set][2]));
  }
  st.trim_word = static_cast<uint16_t>(r0 | (r1 << 8));
  trim_words_[i] = st.trim_word;
  return vud::kErrNone;
}

VudErr Device::ReadMagSample(uint8_t i, Sample& s) {
  uint8_t raw[6] = {};
  // A single six-byte read brings the three axes over in one bus transfer.
  const VudErr err = ReadReg(i, kRegXout, raw, 6);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read raw mag sample", Err(err));
    return err;
  }
  const SensorDeviceState& st = state_[i];
  const auto v = DecodeMag(raw, st.trim[st.trim_enabled ? 1 : 0]);
  s.x = v[0];
  s.y = v[1];
  s.z = v[2];
  // Magnetic samples carry the latest chip temperature, which the software
  // temperature correction reads.
  s.temperature = st.last_measurement.temperature;
  return vud::kErrNone;
}

VudErr Device::ReadTempSample(uint8_t i, Sample& s) {
  uint8_t raw = 0;
  const VudErr err = ReadReg(i, kRegTout, &raw, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't read raw temp sample", Err(err));
    return err;
  }
  s.temperature = DecodeTemperature(raw);
  // Kept for the magnetic samples that follow, which take their temperature from here.
  state_[i].last_measurement.temperature = s.temperature;
  return vud::kErrNone;
}

// The blocking path used during start-up: trigger, sleep for the time this type needs, then look
// at the status once. If the done bit is not set by then, the result is kErrInvalidState and no
// data is read. The status is not acknowledged here; InternalInit does that at the end.
VudErr Device::GetSingleMeasurement(uint8_t i, SensorType type, Sample& out) {
  SensorRegs& regs = state_[Checked(i)].regs;
  regs.ClearMeasurementBits();
  uint64_t wait = kMagWaitNs;
  if (type == kTemperature) {
    regs.TriggerMeasurement(0b10);
    wait = kTempWaitNs;
  } else if (type == kMagnetic) {
    regs.TriggerMeasurement(0b01);
  } else {
    PW_LOG_ERROR("Unknown sensor type %d", static_cast<int>(type));
  }
  VudErr err = FlushRegisters(i);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't flush registers", Err(err));
    return err;
  }
  // The trigger has been sent, so its two bits leave the shadow and are not carried into a later
  // flush.
  regs.ClearShadowBits(0, 0x03);
  MagSleepNs(wait);
  StatusReg status = 0;
  if ((err = ReadStatusFlags(i, status)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't read measurement status", Err(err));
    return err;
  }
  const uint8_t bit = type == kTemperature ? kStatusTempDone : kStatusMagDone;
  if ((status & bit) == 0) return vud::kErrInvalidState;
  if (type == kTemperature) {
    err = ReadTempSample(i, out);
    if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Couldn't read temp sample", Err(err));
  } else {
    err = ReadMagSample(i, out);
    if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Couldn't read mag sample", Err(err));
  }
  return err;
}

// Sends a set (0b01) or reset (0b10) pulse and waits 1 ms before anything is measured. The
// measurement triggers leave the shadow first, so the same write does not start a measurement too.
// The pulse bits, 0x18, leave it afterwards, so a later flush does not repeat the pulse.
VudErr Device::PulseStrap(uint8_t i, StrapType strap) {
  SensorRegs& regs = state_[Checked(i)].regs;
  if (strap != kStrapSet && strap != kStrapReset) {
    PW_LOG_ERROR("Unknown strap type %d", static_cast<int>(strap));
    return vud::kErrInvalidArg;
  }
  regs.ClearShadowBits(0, 0x03);
  regs.TriggerStrapPulse(strap == kStrapSet ? 0b01 : 0b10);
  const VudErr err = FlushRegisters(i);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't pulse strap", Err(err));
    return err;
  }
  regs.ClearShadowBits(0, 0x18);
  MagSleepNs(kPulseWaitNs);
  (strap == kStrapSet ? set_cycles_ : reset_cycles_).Increment();
  return vud::kErrNone;
}

VudErr Device::InitSensorState(uint8_t i) {
  SensorDeviceState& st = state_[Checked(i)];
  Sample temp;
  // Temperature comes first, since magnetic samples copy it. One reading after a reset pulse and
  // one after a set pulse then give ComputeOffset its inputs. The normal reading is taken last,
  // with the chip left in set polarity.
  VudErr err = GetSingleMeasurement(i, kTemperature, temp);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't get initial temp measurement", Err(err));
    return err;
  }
  if ((err = PulseStrap(i, kStrapReset)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't trigger reset pulse", Err(err));
    return err;
  }
  if ((err = GetSingleMeasurement(i, kMagnetic, st.reset_measurement)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't get initial mag reset measurement", Err(err));
    return err;
  }
  if ((err = PulseStrap(i, kStrapSet)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't trigger set pulse", Err(err));
    return err;
  }
  if ((err = GetSingleMeasurement(i, kMagnetic, st.set_measurement)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't get initial mag set measurement", Err(err));
    return err;
  }
  Sample normal;
  if ((err = GetSingleMeasurement(i, kMagnetic, normal)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't get mag normal measurement", Err(err));
    return err;
  }
  for (int k = 0; k < 3; ++k) {
    movingAverageInitialize(&st.offset_average[k], st.offset_storage[k], 3);
    st.rejection_history[k] = 0;
  }
  // Three passes fill the three-deep averages. If the first offset lies too far from the new
  // average it is rejected as a lone jump, and the repeat of the same value is then accepted.
  for (int n = 0; n < 3; ++n) ComputeOffset(i);
  if (st.offset_valid) {
    normal.x -= st.offset.x;
    normal.y -= st.offset.y;
    normal.z -= st.offset.z;
  }
  normal.temperature = temp.temperature;
  st.last_measurement = normal;
  PW_LOG_INFO("Initial state for device #%u", i);
  PW_LOG_DEBUG("S/R state: O:(%.3f,%.3f,%.3f) R:(%.3f,%.3f,%.3f) S:(%.3f,%.3f,%.3f)",
               static_cast<double>(st.offset.x), static_cast<double>(st.offset.y),
               static_cast<double>(st.offset.z), static_cast<double>(st.reset_measurement.x),
               static_cast<double>(st.reset_measurement.y),
               static_cast<double>(st.reset_measurement.z),
               static_cast<double>(st.set_measurement.x), static_cast<double>(st.set_measurement.y),
               static_cast<double>(st.set_measurement.z));
  PW_LOG_INFO("Initial measurements: M:(%.3f, %.3f, %.3f) T:%.3f", static_cast<double>(normal.x),
              static_cast<double>(normal.y), static_cast<double>(normal.z),
              static_cast<double>(normal.temperature));
  return vud::kErrNone;
}

VudErr Device::ConfigureInterrupt(uint8_t i, bool enable) {
  imu::VudInterrupt* intr = interrupts_[Checked(i)];
  // Having no interrupt counts as success, which lets InternalDeinit loop over both slots.
  if (intr == nullptr) return vud::kErrNone;
  if (!enable) {
    intr->Disable();
    return vud::kErrNone;
  }
  const VudErr err = i == 0 ? intr->Enable([this](uint64_t time_ns) { OnInterrupt(0, time_ns); })
                            : intr->Enable([this](uint64_t time_ns) { OnInterrupt(1, time_ns); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to register interrupt for device #%zu", static_cast<size_t>(i));
  }
  return err;
}

// --- Device: sampling control ------------------------------------------------

void Device::SetOnSampleCallback(uint8_t i, SensorType type, SampleCallback cb) {
  state_[Checked(i)].on_sample[type & 1] = std::move(cb);
  if (i == 0 && type == kMagnetic) {
    // The output looks up the callback for each sample, so one registered later takes effect. An
    // empty callback gives kErrInvalidState, and the haptics code then keeps the sample.
    haptics_.SetOutput([this](const Sample& s) {
      SampleCallback& out = state_[0].on_sample[kMagnetic];
      return out ? out(s) : vud::kErrInvalidState;
    });
  }
}
void Device::SetOnHwSamplingPeriodChangeCallback(uint8_t i, SensorType type, PeriodCallback cb) {
  state_[Checked(i)].on_hw_period[type < 3 ? type : 2] = std::move(cb);
}
void Device::SetOnOrientationTransformChangeCallback(uint8_t i, ReloadCallback cb) {
  state_[Checked(i)].on_orientation = std::move(cb);
}
void Device::SetOnFactoryCalibrationChangeCallback(uint8_t i, ReloadCallback cb) {
  state_[Checked(i)].on_factory_calibration = std::move(cb);
}

uint64_t Device::GetSamplePeriodNs(uint8_t i, SensorType type) {
  const SensorDeviceState& st = state_[Checked(i)];
  return st.enabled.test(type) ? st.requested_period_ns[type] : UINT64_MAX;
}

bool Device::AnySensorsRunningByDevice(uint8_t i) const { return state_[i].enabled.any(); }

bool Device::AnySensorsRunning() const {
  for (uint8_t i = 0; i < count_; ++i) {
    if (AnySensorsRunningByDevice(i)) return true;
  }
  return false;
}

VudErr Device::StartSampling(uint8_t i, SensorType type, uint64_t period_ns, uint64_t latency_ns) {
  (void)latency_ns;
  if (shutdown_) return vud::kErrNone;
  SensorDeviceState& st = state_[Checked(i)];
  // A start or rate change abandons a calibration in progress. In split mode a chip that has had
  // its reset pulse gets the set pulse now, because the dropped calibration would otherwise leave
  // it in reset polarity.
  if (st.calibration_pending) {
    st.calibration_pending = false;
    if (split_calibration_ && st.operation_state == kResetPulsed) (void)PulseStrap(i, kStrapSet);
    st.operation_state = kIdle;
  }
  const uint64_t period = ClampPeriodNs(period_ns);
  // Must be tested before the enabled bit is set below. A rate change keeps the spike history,
  // while a start from off clears it, so new values are not compared with ones from an earlier
  // run.
  if (i == 0 && type == kMagnetic && !st.enabled.test(kMagnetic)) spike_detector_.Reset();
  st.enabled.set(type);
  st.requested_period_ns[type] = period;
  st.stall_counter[type & 1] = 0;
  st.stall_limit[type & 1] = kStallLimit;
  // Drops the next reading of each kind, which may come from a measurement begun before this
  // change.
  st.discard_countdown[0] = st.discard_countdown[1] = 1;
  VudErr err = ReconfigureTriggerRate();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to reconfigure trigger rate", Err(err));
    return err;
  }
  // Split calibration is for fast sampling. With a 10 ms split period, a 5 ms request uses it and
  // lets two ordinary ticks supply the reset and set readings, while a 20 ms request does both
  // extra readings inside one tick.
  split_calibration_ = cal_split_period_ns_ >= period;
  // ApplyCompensation repeats this test against the trigger period, so the two conditions must be
  // kept alike.
  if (current_comp_.enable && (cc_threshold_ns_ == 0 || cc_threshold_ns_ >= period)) {
    if ((err = pmic_.StartSampling(pmic_.period_ns())) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Couldn't start PMIC sampling", Err(err));
      return err;
    }
  } else if ((err = pmic_.StopSampling()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't stop PMIC sampling", Err(err));
    return err;
  }
  if ((err = ConfigureInterrupt(i, true)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to register interrupt", Err(err));
  }
  return err;
}

VudErr Device::StopSampling(uint8_t i, SensorType type) {
  if (shutdown_) return vud::kErrNone;
  SensorDeviceState& st = state_[Checked(i)];
  if (!st.enabled.test(type)) {
    PW_LOG_INFO("Sensor type %d was already stopped, nothing to do", static_cast<int>(type));
    return vud::kErrNone;
  }
  // The type counts as stopped from here on, even when a later step returns an error.
  st.enabled.reset(type);
  st.requested_period_ns[type] = 0;
  if (!st.on_hw_period[type]) {
    PW_LOG_ERROR("MMC3630 device #%u sensor %u has null HW period callback", i, type);
    return vud::kErrInvalidArg;
  }
  VudErr err = st.on_hw_period[type](0);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't set device #%u sensor %u period to zero", Err(err), i, type);
    return err;
  }
  // When the last type on this chip stops, a finished measurement may be left unread. An asserted
  // line is therefore acknowledged before the interrupt is disabled, and the cycle goes back to
  // idle with no calibration pending.
  if (!st.enabled.any()) {
    const pw::Result<bool> asserted = IsMagDrdyPinAsserted(i);
    if (asserted.ok() && *asserted) {
      if ((err = WriteInterruptAcknowledge(i, kAllStatusBits)) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Couldn't acknowledge pending interrupt", Err(err));
      }
    }
    (void)ConfigureInterrupt(i, false);
    st.operation_state = kIdle;
    st.calibration_pending = false;
  }
  // Sensors still running may now allow a slower shared timer. When none are left, current
  // sampling, the timer and the accelerometer client stop as well.
  if (AnySensorsRunning()) return ReconfigureTriggerRate();
  (void)pmic_.StopSampling();
  StopTriggerTimer();
  trigger_period_ns_ = UINT64_MAX;
  StopAccelClient();
  return vud::kErrNone;
}

// --- Device: the cycle -------------------------------------------------------

VudErr Device::ReconfigureTriggerRate() {
  if (!AnySensorsRunning()) {
    PW_LOG_ERROR("Error, can't set trigger rate with sensors disabled");
    return vud::kErrInvalidArg;
  }
  // One timer serves both chips, so it runs at the shortest enabled period: 10 ms magnetic with 1
  // s temperature gives 10 ms. The callbacks below are told this shared period, not the one their
  // sensor asked for.
  uint64_t period = UINT64_MAX;
  for (uint8_t i = 0; i < count_; ++i) {
    for (int t = 0; t < 3; ++t) {
      if (state_[i].enabled.test(static_cast<size_t>(t)) &&
          state_[i].requested_period_ns[t] < period) {
        period = state_[i].requested_period_ns[t];
      }
    }
  }
  trigger_period_ns_ = period;
  PW_LOG_INFO("Set trigger timer to %llu ns", static_cast<unsigned long long>(period));
  StartTriggerTimer(period);
  for (uint8_t i = 0; i < count_; ++i) {
    for (int t = 0; t < 3; ++t) {
      if (!state_[i].enabled.test(static_cast<size_t>(t)) || !state_[i].on_hw_period[t]) continue;
      const VudErr err = state_[i].on_hw_period[t](period);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to update HW sampling period during start/reconfigure",
                     Err(err));
      }
    }
  }
  return vud::kErrNone;
}

void Device::StartTriggerTimer(uint64_t period_ns) {
  // The tick's register traffic runs on the I/O worker when one is set, else on the main worker.
  vud::VudWorker* w = io_worker_ ? io_worker_.get() : worker();
  const VudErr err = vud::VudTimer::AddTimer(period_ns, vud::VudTimer::kPeriodic, w,
                                             &Device::OnTriggerTimer, this, &trigger_timer_);
  if (err == vud::kErrNoMem) {
    PW_LOG_ERROR("err %d: Failed to allocate trigger timer", Err(err));
  } else if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start trigger timer", Err(err));
  }
}

void Device::StopTriggerTimer() {
  if (trigger_timer_) trigger_timer_->Cancel();
  trigger_timer_ = nullptr;
}

void Device::OnTriggerTimer(void* ctx) {
  auto* self = static_cast<Device*>(ctx);
  const VudErr err = self->TriggerTimerCallback(vud::VudGetCurrentTimeNs());
  if (err != vud::kErrNone)
    PW_LOG_ERROR("Error running trigger timer callback, err = %d", Err(err));
}

VudErr Device::TriggerTimerCallback(uint64_t now_ns) {
  // A tick that follows the last one too closely is counted and skipped. Its time is still stored,
  // so spacing is measured between neighbouring ticks, skipped ones included. Zero means that no
  // tick has happened yet.
  if (last_tick_ns_ != 0 && now_ns - last_tick_ns_ < kMinTickSpacingNs) {
    last_tick_ns_ = now_ns;
    trigger_overlap_.Increment();
    return vud::kErrNone;
  }
  last_tick_ns_ = now_ns;
  // First of two passes. Old results are acknowledged and trigger bits cleared on the chips here,
  // and the second pass sets the triggers, so two chips start close together without one chip's
  // clean-up in between.
  for (uint8_t i = 0; i < count_; ++i) {
    SensorDeviceState& st = state_[i];
    if (i != 0 && !st.enabled.test(kMagnetic) && !st.enabled.test(kTemperature)) continue;
    if (st.operation_state == kIdle) st.operation_state = kMeasuring;
    const pw::Result<bool> asserted = IsMagDrdyPinAsserted(i);
    // A line still asserted at the next tick means that the earlier result was not taken in time.
    // It is counted and then acknowledged, so that the line can signal the new measurement.
    if (asserted.ok() && *asserted) {
      CheckOverruns(i);
      const VudErr err = WriteInterruptAcknowledge(i, kAllStatusBits);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Couldn't acknowledge interrupt for device #%u", Err(err), i);
        return err;
      }
    }
    if (st.enabled.any()) {
      if (!split_calibration_ && current_bandwidth_ != bandwidth_) {
        st.regs.ConfigureBandwidth(bandwidth_);
      }
      st.regs.ClearMeasurementBits();
      const VudErr err = FlushRegisters(i);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to clear measurement triggers for device #%u", Err(err), i);
        return err;
      }
    }
  }
  for (uint8_t i = 0; i < count_; ++i) {
    SensorDeviceState& st = state_[i];
    if (!st.enabled.any()) continue;
    // Temperature goes first when enabled, and the interrupt then starts the magnetic reading for
    // the same tick. measurement_kind is 2 for temperature and 1 for magnetic, which tells
    // CheckOverruns what was lost.
    st.measuring_temperature = st.enabled.test(kTemperature);
    st.measurement_kind = st.measuring_temperature ? 2 : 1;
    st.regs.TriggerMeasurement(st.measuring_temperature ? 0b10 : 0b01);
    const VudErr err = FlushRegisters(i);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to retrigger measurement for device #%u", Err(err), i);
      return err;
    }
  }
  return vud::kErrNone;
}

void Device::CheckOverruns(uint8_t i) {
  SensorDeviceState& st = state_[i];
  switch (st.operation_state) {
    case kMeasuring:
      if (st.measurement_kind == 1) mag_overrun_.Increment();
      if (st.measurement_kind == 2) temp_overrun_.Increment();
      // A magnetic sample read while idle can still be published, but it does not count towards
      // the calibration interval.
      st.operation_state = kIdle;
      break;
    case kSetPulsed:
      // In split mode the pulsed states normally last from one tick to the next, so they are not
      // overruns there.
      if (!split_calibration_) set_overrun_.Increment();
      break;
    case kResetPulsed:
      if (!split_calibration_) reset_overrun_.Increment();
      break;
    case kIdle:
      break;
    default:
      PW_LOG_ERROR("Unknown operation state %d", static_cast<int>(st.operation_state));
  }
}

void Device::OnInterrupt(uint8_t i, uint64_t time_ns) {
  const pw::Result<bool> asserted = IsMagDrdyPinAsserted(i);
  // This is just counted; the status register below decides whether there is work to do.
  if (!asserted.ok() || !*asserted) spurious_irq_.Increment();
  StatusReg status = 0;
  VudErr err = ReadStatusFlags(i, status);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Couldn't read status, err = %d", Err(err));
    status_errors_.Increment();
    return;
  }
  if ((status & kAllStatusBits) == 0) {
    lost_readiness_.Increment();
    return;
  }
  if ((err = ReadSamples(i, time_ns, status)) != vud::kErrNone) {
    PW_LOG_ERROR("Error reading sample, err = %d", Err(err));
    sample_errors_.Increment();
    return;
  }
  // The acknowledge must come after the data is read and before the sequence advances. Advancing
  // can start a new measurement, and a later acknowledge could wipe out its done bit. The mask
  // clears just the bits seen in status. When a step fails and returns early, a later timer tick
  // acknowledges the line if it is still asserted.
  if ((err = WriteInterruptAcknowledge(i, status & kAllStatusBits)) != vud::kErrNone) {
    PW_LOG_ERROR("Couldn't acknowledge interrupt, err = %d", Err(err));
    irq_ack_errors_.Increment();
    return;
  }
  if ((err = AdvanceTriggerSequenceInInterrupt(i)) != vud::kErrNone) {
    PW_LOG_ERROR("Couldn't advance trigger sequence, err = %d", Err(err));
  }
}

VudErr Device::ReadSamples(uint8_t i, uint64_t time_ns, StatusReg status) {
  SensorDeviceState& st = state_[i];
  const int kind = st.measuring_temperature ? kTemperature : kMagnetic;
  const uint8_t done = kind == kTemperature ? kStatusTempDone : kStatusMagDone;
  if (!st.enabled.test(static_cast<size_t>(kind)) || (status & done) == 0) {
    (kind == kTemperature ? temp_not_ready_ : mag_not_ready_).Increment();
    if (++st.stall_counter[kind] > st.stall_limit[kind]) {
      common_stalls_.Increment();
      st.stall_counter[kind] = 0;
    }
  }
  // The countdown set by StartSampling holds back the first reading of each kind. In full
  // calibration the readings after a pulse are extra ones taken for the offset, so they are not
  // published either.
  bool publish = st.discard_countdown[kind] == 0;
  if (!publish) --st.discard_countdown[kind];
  if (!split_calibration_ &&
      (st.operation_state == kSetPulsed || st.operation_state == kResetPulsed)) {
    publish = false;
  }
  Sample s;
  s.time = time_ns;
  if (kind == kTemperature) {
    const VudErr err = ReadTempSample(i, s);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Couldn't read temp sample", Err(err));
      return err;
    }
    if (publish && st.enabled.test(kTemperature)) {
      QueueSample({i, 1, s});
      return EnqueueSampleQueueFlushTask();
    }
    return vud::kErrNone;
  }
  const VudErr err = ReadMagSample(i, s);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Couldn't read mag sample", Err(err));
    return err;
  }
  switch (st.operation_state) {
    case kResetPulsed:
      st.reset_measurement = s;
      // Split mode still owes a sample for this tick, but the field reads with reversed sign after
      // a reset pulse, so the axes of the last normal reading are sent instead. The real reading
      // is already saved for ComputeOffset.
      if (split_calibration_) {
        s.x = st.last_measurement.x;
        s.y = st.last_measurement.y;
        s.z = st.last_measurement.z;
      }
      break;
    case kSetPulsed:
      st.set_measurement = s;
      ComputeOffset(i);
      break;
    case kMeasuring:
      if (!publish) return vud::kErrNone;
      // Stored before compensation, because split mode may send these axes again through
      // ApplyCompensation.
      st.last_measurement = s;
      break;
    default:
      break;
  }
  if (!publish || !st.enabled.test(kMagnetic)) return vud::kErrNone;
  // The spike detector must see corrected values, so this comes first. A spike is counted, and the
  // sample is queued all the same.
  ApplyCompensation(i, s);
  if (i == 0 && spike_detector_.Update(s).any()) spikes_.Increment();
  QueueSample({i, 0, s});
  return EnqueueSampleQueueFlushTask();
}

VudErr Device::TriggerMagnetic(uint8_t i) {
  SensorRegs& regs = state_[i].regs;
  regs.ClearMeasurementBits();
  regs.TriggerMeasurement(0b01);
  state_[i].measurement_kind = 1;
  const VudErr err = FlushRegisters(i);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Couldn't flush registers", Err(err));
  return err;
}

VudErr Device::AdvanceTriggerSequenceInInterrupt(uint8_t i) {
  SensorDeviceState& st = state_[i];
  // After a temperature result comes the magnetic reading that shares its tick. Calibration steps
  // follow a magnetic result, so they are not looked at here.
  if (st.measuring_temperature) {
    st.measuring_temperature = false;
    if (st.enabled.test(kMagnetic)) return TriggerMagnetic(i);
    return vud::kErrNone;
  }
  if (st.operation_state == kMeasuring && cal_enable_) {
    // The post-increment gives the count before this measurement. With cal_interval_ 3 it runs 0,
    // 1, 2, 3, so the fourth measurement starts a calibration.
    const uint32_t before = st.measurements_since_calibration++;
    if (before >= cal_interval_) {
      const uint8_t other = i == 0 ? 1 : 0;
      // One chip calibrates at a time. A deferred chip keeps its count, so it asks again after its
      // next measurement.
      if (count_ == 2 && state_[other].calibration_pending) {
        chip_metrics_[i].deferred_calibration.Increment();
      } else {
        st.calibration_pending = true;
        st.measurements_since_calibration = 0;
        chip_metrics_[i].pending_calibration.Increment();
      }
    }
  }
  if (!st.calibration_pending) {
    st.operation_state = kIdle;
    return vud::kErrNone;
  }
  VudErr err = vud::kErrNone;
  // A full calibration is a chain of reset pulse, reading, set pulse, reading, in which each step
  // starts from the interrupt of the one before. In split mode just the pulse is sent, and the
  // next tick supplies the reading. A failed pulse returns without changing the state, so the next
  // interrupt that gets here repeats the step.
  switch (st.operation_state) {
    case kIdle:
      idle_during_int_.Increment();
      break;
    case kMeasuring:
      if (!split_calibration_ && current_bandwidth_ != cal_bandwidth_) {
        current_bandwidth_ = cal_bandwidth_;
        // Not flushed here, because the flush inside PulseStrap sends it.
        st.regs.ConfigureBandwidth(cal_bandwidth_);
      }
      if ((err = PulseStrap(i, kStrapReset)) != vud::kErrNone) return err;
      if (!split_calibration_ && (err = TriggerMagnetic(i)) != vud::kErrNone) return err;
      st.operation_state = kResetPulsed;
      break;
    case kResetPulsed:
      if ((err = PulseStrap(i, kStrapSet)) != vud::kErrNone) return err;
      if (!split_calibration_ && (err = TriggerMagnetic(i)) != vud::kErrNone) return err;
      st.operation_state = kSetPulsed;
      break;
    case kSetPulsed:
      st.calibration_pending = false;
      if (!split_calibration_ && current_bandwidth_ != bandwidth_) {
        current_bandwidth_ = bandwidth_;
        st.regs.ConfigureBandwidth(bandwidth_);
        // No pulse follows to carry the bandwidth change, so it needs a flush of its own.
        if ((err = FlushRegisters(i)) != vud::kErrNone) {
          PW_LOG_ERROR("err %d: Couldn't flush registers", Err(err));
        }
      }
      st.operation_state = kIdle;
      break;
    default:
      st.operation_state = kIdle;
      break;
  }
  return err;
}

// The field changes sign between the set and reset readings while the offset does not, so half
// their sum is the offset. Field 40 with offset 5 reads 45 and -35, which gives 5.
void Device::ComputeOffset(uint8_t i) {
  SensorDeviceState& st = state_[i];
  const float set[3] = {st.set_measurement.x, st.set_measurement.y, st.set_measurement.z};
  const float reset[3] = {st.reset_measurement.x, st.reset_measurement.y, st.reset_measurement.z};
  float fresh[3];
  float avg[3];
  float diff[3];
  bool pass = true;
  for (int k = 0; k < 3; ++k) {
    fresh[k] = (set[k] + reset[k]) * 0.5f;
    avg[k] = movingAverageOutput(&st.offset_average[k]);
    diff[k] = std::fabs(fresh[k] - avg[k]);
    st.rejection_history[k] =
        static_cast<uint8_t>((st.rejection_history[k] << 1) | (diff[k] > offset_threshold_ut_));
    // The low two bits are this result and the one before. 01 is a lone deviation and is rejected;
    // 11 is a second one in a row and is taken as a real shift. With threshold 10 and average 5, a
    // first 30 is refused and a following 30 accepted. One rejected axis holds back all three.
    if ((st.rejection_history[k] & 3) == 1) pass = false;
  }
  if (pass) {
    st.offset.x = fresh[0];
    st.offset.y = fresh[1];
    st.offset.z = fresh[2];
    st.offset_valid = true;
    offs_x_.Set(fresh[0]);
    offs_y_.Set(fresh[1]);
    offs_z_.Set(fresh[2]);
  } else {
    bad_offsets_.Increment();
  }
  if (debug_offsets_) {
    PW_LOG_INFO(
        "S/R state: O:(%.1f,%.1f,%.1f | %.1f,%.1f,%.1f) A:(%.1f,%.1f,%.1f) "
        "D:(%.1f,%.1f,%.1f) Bad=%d",
        static_cast<double>(st.offset.x), static_cast<double>(st.offset.y),
        static_cast<double>(st.offset.z), static_cast<double>(fresh[0]),
        static_cast<double>(fresh[1]), static_cast<double>(fresh[2]), static_cast<double>(avg[0]),
        static_cast<double>(avg[1]), static_cast<double>(avg[2]), static_cast<double>(diff[0]),
        static_cast<double>(diff[1]), static_cast<double>(diff[2]), pass ? 0 : 1);
  }
  // Rejected values enter the average too, which lets it follow a lasting shift. This comes last,
  // so that a value is not compared with an average that already contains it.
  for (int k = 0; k < 3; ++k) movingAverageUpdate(&st.offset_average[k], fresh[k]);
}

void Device::ApplyCompensation(uint8_t i, Sample& s) {
  const SensorDeviceState& st = state_[i];
  // The order matters: the temperature correction compares its reference with axes whose offset
  // has been removed, and the current correction is taken off last.
  if (st.offset_valid) {
    s.x -= st.offset.x;
    s.y -= st.offset.y;
    s.z -= st.offset.z;
  }
  if (sw_temp_comp_) {
    // bias_events keeps counting across samples, so the metrics are given the difference made by
    // this one call.
    const uint32_t before[3] = {temp_comp_.bias_events[0], temp_comp_.bias_events[1],
                                temp_comp_.bias_events[2]};
    temp_comp_.ApplySwTemperatureCorrection(s);
    pw::metric::TypedMetric<uint32_t>* counters[3] = {&tco_cbe_0_, &tco_cbe_1_, &tco_cbe_2_};
    for (int k = 0; k < 3; ++k) counters[k]->Increment(temp_comp_.bias_events[k] - before[k]);
  }
  if (current_comp_.enable && (cc_threshold_ns_ == 0 || cc_threshold_ns_ >= trigger_period_ns_)) {
    current_comp_.current = pmic_.filtered_current();
    current_comp_.ApplyCompensation(s);
  }
}

void Device::ProcessExternalTempSample(const barometer::BarometerSample& sample) {
  temp_comp_.SetExternalTemperature(sample.value);
  external_samples_.Increment();
}

void Device::QueueSample(const SensorSample& s) {
  // A full queue gives up its oldest sample, so the newest data survives when the worker falls
  // behind.
  if (queue_.full()) {
    queue_.pop_front();
    dropped_samples_.Increment();
  }
  queue_.push_back(s);
}

VudErr Device::EnqueueSampleQueueFlushTask() {
  // One job drains the whole queue, so further samples need no second one. The flag is set after
  // Enqueue succeeds; after a failure the samples stay queued and the next one tries again.
  if (flush_task_queued_) return vud::kErrNone;
  if (worker() == nullptr) return vud::kErrInvalidState;
  const VudErr err = worker()->Enqueue(&Device::OnFlushJob, this);
  if (err == vud::kErrNone) flush_task_queued_ = true;
  return err;
}

void Device::OnFlushJob(void* ctx) { static_cast<Device*>(ctx)->FlushSampleQueue(); }

void Device::FlushSampleQueue() {
  // Cleared before draining, so that a sample added after the loop ends schedules a new job.
  flush_task_queued_ = false;
  if (queue_.size() > watermark_.value()) watermark_.Set(static_cast<uint32_t>(queue_.size()));
  while (!queue_.empty()) {
    const SensorSample record = queue_.front();
    // The record is copied and removed before its callback runs, so a failed direct callback is
    // logged and not retried. The haptics code keeps its own buffer and does retry.
    queue_.pop_front();
    if (record.kind == 0 && record.chip == 0 && haptics_enabled_) {
      // Old buffers are cleared before the accelerometer starts, so that new magnetic samples are
      // not matched with readings from an earlier run. The sample then waits in the haptics code
      // until later readings arrive.
      if (!accel_running_) {
        haptics_.ClearBuffers();
        (void)StartAccelClient();
      }
      const VudErr err = haptics_.OnMagData(record.sample);
      if (err != vud::kErrNone) PW_LOG_ERROR("Flush error %d", Err(err));
      continue;
    }
    SampleCallback& cb = state_[record.chip & 1].on_sample[record.kind & 1];
    if (!cb) continue;
    const VudErr err = cb(record.sample);
    if (err != vud::kErrNone) PW_LOG_ERROR("Flush error %d", Err(err));
  }
}

// --- controller and manager --------------------------------------------------

DeviceController::DeviceController(CurrentProvider& current,
                                   std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy,
                                   ContextFactory&& factory)
    : DeviceControllerBase(kRegistryPath, std::move(factory)), current_(current), drdy_(drdy) {}

VudErr DeviceController::CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) {
  auto* device = new (vud::kVudHeapMain)
      Device(current_, {&io_[0], &io_[1]}, {&interrupts_[0], &interrupts_[1]}, drdy_, NewContext());
  if (device == nullptr) return vud::kErrNoMem;
  // The new device already holds one reference, which is taken over here without adding another.
  // The device keeps pointers to the controller's io_ and interrupts_, so the controller must
  // outlive it.
  out->reset(device, refcount::kAdoptRef);
  device->SetWorker(worker());
  device->SetIoWorker(io_worker_);
  return vud::kErrNone;
}

VudErr DeviceController::InitSensors(Device& device,
                                     const refcount::reffed_ptr<vud::VudWorker>& worker) {
  if (device.count() == 0) {
    PW_LOG_ERROR("No sensors were detected");
    return vud::kErrNotFound;
  }
  sensor_count_ = 0;
  // The list is complete before the first Init, and DeinitSensors walks the same list. After a
  // failure part-way, the sensors not yet reached are therefore deinitialised as well.
  sensors_[sensor_count_++] = &mag0_;
  sensors_[sensor_count_++] = &temp0_;
  if (device.count() == 2) {
    sensors_[sensor_count_++] = &mag1_;
    sensors_[sensor_count_++] = &temp1_;
  }
  for (size_t k = 0; k < sensor_count_; ++k) {
    sensors_[k]->set_worker(worker);
    const VudErr err = sensors_[k]->Init(device, device.node());
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to initialize sensor", Err(err));
      return err;
    }
  }
  const VudErr err = telemetry_.Init(device.trim_words()[0], device.trim_words()[1]);
  // A telemetry failure is logged and does not stop the sensors from starting.
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Error publishing trim stats", Err(err));
  return vud::kErrNone;
}

void DeviceController::DeinitSensors() {
  telemetry_.Deinit();
  for (size_t k = 0; k < sensor_count_; ++k) sensors_[k]->Deinit();
  // Zeroing the count makes a repeated call skip the sensors, since both Deinit and
  // OnDeinitDerived can get here.
  sensor_count_ = 0;
}

DeviceMgrImpl::DeviceMgrImpl(CurrentProvider& current,
                             std::array<pw::digital_io::DigitalInInterrupt*, 2> drdy)
    : current_(current), drdy_(drdy) {}

VudErr DeviceMgrImpl::Init() {
  // A repeated Init reuses the controller. The callbacks below capture this manager, so it must
  // outlive the controller.
  if (!controller_) {
    controller_.reset(new (vud::kVudHeapMain) DeviceController(
                          current_, drdy_,
                          [this] {
                            return DeviceBase::InitCallbackContext{
                                [this](DeviceBase* d) { return OnInitDerived(d); },
                                [this](DeviceBase* d) { return OnDeinitDerived(d); }};
                          }),
                      refcount::kAdoptRef);
    if (!controller_) return vud::kErrNoMem;
  }
  // Must be set before the base Init, because CreateDevice hands the controller's I/O worker to
  // the device when it is made.
  controller_->SetIoWorker(io_worker_);
  return DeviceMgrBase::Init();
}

VudErr DeviceMgrImpl::Deinit() {
  // Sensors are shut down first. The controller is released after the base has finished, because
  // OnDeinitDerived uses it when it is still there.
  if (controller_) controller_->DeinitSensors();
  const VudErr err = DeviceMgrBase::Deinit();
  controller_ = nullptr;
  device_ = nullptr;
  return err;
}

VudErr DeviceMgrImpl::OnInitDerived(DeviceBase* base) {
  if (worker() == nullptr) {
    PW_LOG_ERROR("Failed to obtain reference to the worker task");
    return vud::kErrInternal;
  }
  device_ = static_cast<Device*>(base);
  return controller_->InitSensors(*device_, worker_ref());
}

VudErr DeviceMgrImpl::OnDeinitDerived(DeviceBase* base) {
  (void)base;
  if (controller_) controller_->DeinitSensors();
  device_ = nullptr;
  return vud::kErrNone;
}

}  // namespace vek::sensors::mag::mmc3630
