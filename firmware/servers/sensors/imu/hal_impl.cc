// Drives an LSM6DSV256X motion sensor: it turns requested sample periods into rate codes, runs the
// FIFO, sets up motion detection and carries out the self test. Register traffic goes through one
// Io, either directly or through ST's kit functions, which reach it by a single global context. A
// sampling request is first stored in settings_ and marked dirty; SyncSensorsSettings later writes
// it to the chip. Init has to fill the setter pointers before that can work. The stored settings,
// FIFO configuration and motion flag also let RestoreImuConfig rebuild the chip's state after the
// resets a self test needs.
#define PW_LOG_MODULE_NAME "Lsm6dsv256xHalImpl"

#include "vek/sensors/imu/st/lsm6dsv256x/hal_impl.h"

#include <cmath>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::sensors::imu::st::lsm6dsv256x {
namespace {

using vud::VudErr;

// Rates are kept in millihertz so that fractions stay whole numbers. A code's rate is base <<
// (code - 2): code 3 gives 15 Hz here, and 12.5 Hz from the high accuracy base.
constexpr uint64_t kNormalBaseMilliHz = 7500;
constexpr uint64_t kHighAccuracyBaseMilliHz = 6250;
// Added to a nonzero low-g or gyro rate code to pick the high accuracy set; 10 ms becomes 0x26
// instead of 0x06.
constexpr uint8_t kHighAccuracySelection = 0x20;
constexpr uint8_t kMinOdrCode = 3;
constexpr uint8_t kMaxOdrCode = 12;
constexpr uint8_t kMaxHighGCode = 7;
// Codes 3 to 5 are reported by PeriodToRoundedRate as a flat 50 or 60 Hz, whatever the chip's real
// rate.
constexpr uint8_t kRatedBelowCode = 6;
// With the 2 ms sleep before each poll, a reset gets about 10 ms to finish.
constexpr int kResetPolls = 5;
constexpr uint64_t kResetPollTicksNs = 2 * 1000000;  // two system-clock ticks of 1 ms
// One self test sleeps about 400 ms: two phases, each with this settling time plus five reads 20
// ms apart.
constexpr uint64_t kSelfTestSettleNs = 100000000;
constexpr uint64_t kSelfTestReadNs = 20000000;
constexpr int kSelfTestReads = 5;
constexpr uint8_t kFifoTimestampEveryBatch = LSM6DSV256X_TMSTMP_DEC_1;

// Motion detection: wake-up after 1 sample over 9 threshold steps, sleep
// after one sleep-duration unit, on INT2.
constexpr uint8_t kFunctionsEnableMotion = 0x80;
constexpr uint8_t kFunctionsEnableInactMask = 0x03;
// Bits under a Keep mask retain what the chip held and the Value supplies the rest: a WAKE_UP_DUR
// of 0xFF is rewritten as 0x10 | 0x21 = 0x31.
constexpr uint8_t kWakeUpDurKeep = 0x10;
constexpr uint8_t kWakeUpDurValue = 0x21;
constexpr uint8_t kInactivityDurValue = 4;
constexpr uint8_t kWakeUpThsValue = 9;
constexpr uint8_t kInactivityThsKeep = 0xC0;
constexpr uint8_t kInactivityThsValue = 2;
constexpr uint8_t kMd2WakeAndSleepChange = 0xA0;

// Self-test configurations (CTRL1..CTRL10).
constexpr uint8_t kLowGSelfTestCtrl[10] = {0x05, 0x00, 0x44, 0x00, 0x00,
                                           0x08, 0x00, 0x01, 0x00, 0x00};
constexpr uint8_t kHighGSelfTestCtrl[10] = {0x00, 0x00, 0x44, 0x00, 0x00,
                                            0x08, 0x00, 0x00, 0x00, 0x00};
// Written from CTRL2_XL_HG upwards, so the first byte lands in the register that HighGSelfTestMode
// later switches, and it starts out with the self test off.
constexpr uint8_t kHighGSelfTestCtrlXlHg[2] = {0x00, 0x98};
constexpr uint8_t kGyroSelfTestCtrl[10] = {0x00, 0x07, 0x44, 0x00, 0x00,
                                           0x0D, 0x00, 0x00, 0x00, 0x00};
// Each factor belongs to the full-scale range set by the matching self-test table, not to the
// ranges SetDefaultConfig selects, so table and factor must change together. A low-g reading of
// 8197 is about 1000 mg.
constexpr float kLowGSelfTestMgPerLsb = 0.122f;
constexpr float kHighGSelfTestMgPerLsb = 0.976f;
constexpr float kGyroSelfTestDpsPerLsb = 0.14f;
// Limits for how far an axis mean must move when the self test is switched on, both ends included:
// mg for the two accelerometers, dps for the gyro.
constexpr float kAccelSelfTestMinMg = 50.0f;
constexpr float kAccelSelfTestMaxMg = 1700.0f;
constexpr float kGyroSelfTestMinDps = 150.0f;
constexpr float kGyroSelfTestMaxDps = 700.0f;
constexpr uint8_t kLowGSelfTestOn = 0x01;
constexpr uint8_t kGyroSelfTestOn = 0x04;
constexpr uint8_t kHighGSelfTestOn = 0x01;

// The kit's one context; its handle is the one HalImpl's Io.
lsm6dsv256x_ctx_t kit_context{};

// The kit hands back this handle untyped, so it must be an Io*. Callers of the kit treat any
// nonzero result as failure, which relies on kErrNone converting to 0.
int32_t KitWrite(void* handle, uint8_t reg, const uint8_t* data, uint16_t len) {
  return static_cast<int32_t>(static_cast<Io*>(handle)->WriteReg(reg, data, len));
}
int32_t KitRead(void* handle, uint8_t reg, uint8_t* data, uint16_t len) {
  return static_cast<int32_t>(static_cast<Io*>(handle)->ReadReg(reg, data, len));
}

// Both tables need the same type for the conditional to yield the table itself, which is returned
// by reference. They are indexed by rate code.
const auto& Table(bool high_accuracy) {
  return high_accuracy ? kHAOdrModeSampleIntervalNs : kSampleIntervalNs;
}

}  // namespace

// --- Rate tables ---

uint64_t BitsValueToNanoseconds(uint8_t code, bool high_accuracy) {
  // Codes outside 3 to 12 give 0, the same value that stands for a sensor that is off. The check
  // also keeps the shift below from getting a negative count.
  if (code < kMinOdrCode || code > kMaxOdrCode) return 0;
  const uint64_t base = high_accuracy ? kHighAccuracyBaseMilliHz : kNormalBaseMilliHz;
  // 10^12 divided by millihertz gives nanoseconds, rounded down: normal code 6 is 7500 << 4 =
  // 120000 mHz, or 8333333 ns.
  return 1000000000000ull / (base << (code - 2));
}

// Walks from the slowest rate to the fastest and takes the first whose period, less 10 %, fits the
// request. For 10 ms in normal mode, code 5 needs at least 15 ms and code 6 only 7.5 ms, so the
// result is 6. The chip may thus run slightly slower than asked, but a request beyond the fastest
// rate is held at code 12.
uint8_t SampleIntervalNsToBitsValue(uint64_t period_ns, bool high_accuracy) {
  if (period_ns == 0) return 0;
  const auto& table = Table(high_accuracy);
  for (uint8_t code = kMinOdrCode; code < kMaxOdrCode; ++code) {
    if (period_ns >= table[code] * 9 / 10) return code;
  }
  return kMaxOdrCode;
}

// High-g rates start at 480 Hz, or 400 Hz in high accuracy mode, for code 3 and double up to code
// 7; other codes give 0.
uint64_t HighGAccelBitsValueToNanoseconds(uint8_t code, bool high_accuracy) {
  if (code < kMinOdrCode || code > kMaxHighGCode) return 0;
  const uint64_t base = high_accuracy ? 400 : 480;
  return 1000000000ull / (base << (code - 3));
}

// Same 10 % tolerance as the low-g search, but over codes 3 to 7, so requests slower than code 3
// still run at 480 or 400 Hz.
uint8_t HighGAccelSampleIntervalNsToBitsValue(uint64_t period_ns, bool high_accuracy) {
  if (period_ns == 0) return 0;
  const auto& table =
      high_accuracy ? kHighGAccelHAOdrModeSampleIntervalNs : kHighGAccelSampleIntervalNs;
  for (uint8_t code = kMinOdrCode; code < kMaxHighGCode; ++code) {
    if (period_ns >= table[code] * 9 / 10) return code;
  }
  return kMaxHighGCode;
}

// Gives the period the chip will really use by going to a code and back: 10 ms becomes 8333333 ns
// in normal mode and stays 10 ms in high accuracy mode. Zero stays zero.
uint64_t RoundPeriodNs(uint64_t period_ns, bool high_accuracy) {
  return BitsValueToNanoseconds(SampleIntervalNsToBitsValue(period_ns, high_accuracy),
                                high_accuracy);
}

// Returns whole hertz. The fastest normal rate, 7680, fits easily in 16 bits.
uint16_t PeriodToRoundedRate(uint64_t period_ns, bool high_accuracy) {
  const uint8_t code = SampleIntervalNsToBitsValue(period_ns, high_accuracy);
  if (code == 0) return 0;
  if (code < kRatedBelowCode) return high_accuracy ? 50 : 60;
  const uint64_t base = high_accuracy ? kHighAccuracyBaseMilliHz : kNormalBaseMilliHz;
  return static_cast<uint16_t>((base << (code - 2)) / 1000);
}

// --- Register access ---

uint16_t IoSpiImpl::GetNextChunkAddr(uint16_t address) const {
  // FIFO words all come out through this one address, so the next chunk of a long read must start
  // there again; ordinary registers continue where the last chunk ended.
  if (address == LSM6DSV256X_FIFO_DATA_OUT_TAG) return address;
  return static_cast<uint16_t>(address + kMaxPayload);
}

// --- HAL ---

HalImpl::HalImpl(Io& io) : io_(io) { kit_context = {&KitWrite, &KitRead, &io_}; }

// Clears the context shared by every kit call, so only one HalImpl may be alive at a time; a
// second one would also have redirected the first one's kit calls to its own Io.
HalImpl::~HalImpl() { kit_context = {}; }

const lsm6dsv256x_ctx_t* HalImpl::context() const { return &kit_context; }

// Only fills the dispatch table and does not touch the bus. SyncSensorsSettings calls set_odr
// without a null check, so this must come before any sampling request.
VudErr HalImpl::Init() {
  settings_[kFifoLowGAccel].set_odr = &HalImpl::SetAccelOdr;
  settings_[kFifoLowGAccel].set_mode = &HalImpl::SetAccelMode;
  settings_[kFifoGyro].set_odr = &HalImpl::SetGyroOdr;
  settings_[kFifoGyro].set_mode = &HalImpl::SetGyroMode;
  settings_[kFifoHighGAccel].set_odr = &HalImpl::SetHighGOdr;
  // High-g has no power mode of its own; SyncSensorsSettings skips the mode step on null.
  settings_[kFifoHighGAccel].set_mode = nullptr;
  return vud::kErrNone;
}

bool HalImpl::CheckChipId() {
  uint8_t id = 0;
  if (lsm6dsv256x_device_id_get(&kit_context, &id) != 0) return false;
  // Logged before the comparison so that a wrong id shows up in the log too.
  PW_LOG_INFO("WHO_AM_I: %x", id);
  return id == kWhoAmI || id == kWhoAmIAlternate;
}

// Returns true only once the chip reports the reset finished and the defaults are written again,
// because a reset wipes them. The sampling, FIFO and motion settings are not put back here;
// RestoreImuConfig does that.
bool HalImpl::SoftReset() {
  if (lsm6dsv256x_reset_set(&kit_context, 1) != 0) {
    PW_LOG_ERROR("trigger reset failed");
    return false;
  }
  for (int poll = 0; poll < kResetPolls; ++poll) {
    ImuSleepNs(kResetPollTicksNs);
    uint8_t busy = 1;
    // A failed read uses up one poll instead of ending the wait, since the chip may not answer
    // while it resets.
    if (lsm6dsv256x_reset_get(&kit_context, &busy) != 0) continue;
    if (busy != 0) continue;
    const VudErr err = SetDefaultConfig();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("reset successfully but failed to set default config, %d",
                   static_cast<int>(err));
      return false;
    }
    return true;
  }
  PW_LOG_ERROR("soft reset failed");
  return false;
}

// Read, change and write back, leaving the other bits as they were. Clearing comes before setting,
// so a bit named in both masks ends up set.
VudErr HalImpl::UpdateRegister(uint8_t address, uint8_t clear, uint8_t set) {
  uint8_t value = 0;
  VudErr err = io_.ReadReg(address, &value, 1);
  if (err != vud::kErrNone) return err;
  value = static_cast<uint8_t>((value & ~clear) | set);
  return io_.WriteReg(address, &value, 1);
}

// Sends consecutive registers in one transfer: values[i] goes to address first + i.
VudErr HalImpl::WriteRegisters(uint8_t first, const uint8_t* values, uint16_t count) {
  return io_.WriteReg(first, values, count);
}

VudErr HalImpl::SetDefaultConfig() {
  // Block data update keeps the two bytes of an axis from coming from different samples when a
  // read overlaps a conversion.
  if (lsm6dsv256x_block_data_update_set(&kit_context, 1) != 0) {
    PW_LOG_ERROR("set block data update failed");
    return vud::kErrUnknown;
  }
  if (lsm6dsv256x_xl_full_scale_set(&kit_context, LSM6DSV256X_16g) != 0) {
    PW_LOG_ERROR("set low-g accel fullscale failed");
    return vud::kErrUnknown;
  }
  if (lsm6dsv256x_hg_xl_full_scale_set(&kit_context, LSM6DSV256X_256g) != 0) {
    PW_LOG_ERROR("set high-g accel fullscale failed");
    return vud::kErrUnknown;
  }
  if (lsm6dsv256x_gy_full_scale_set(&kit_context, LSM6DSV256X_2000dps) != 0) {
    PW_LOG_ERROR("set gyro fullscale failed");
    return vud::kErrUnknown;
  }
  VudErr err = UpdateRegister(LSM6DSV256X_IF_CFG, 0, LSM6DSV256X_IF_CFG_H_LACTIVE);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set interrupt active level failed", static_cast<int>(err));
    return err;
  }
  err = UpdateRegister(LSM6DSV256X_CTRL5, 0, 0x01);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set interrupt setting in CTRL5 failed", static_cast<int>(err));
    return err;
  }
  return vud::kErrNone;
}

// Uses high_accuracy_ as it stands, so SyncSensorsSettings must update that flag before it calls
// the setters with a new period.
VudErr HalImpl::SetAccelOdr(uint64_t period_ns) {
  uint8_t code = SampleIntervalNsToBitsValue(period_ns, high_accuracy_);
  // Code 0 means off and must stay 0, without the selection bit.
  if (high_accuracy_ && code != 0) code |= kHighAccuracySelection;
  return lsm6dsv256x_xl_data_rate_set(&kit_context, code) == 0 ? vud::kErrNone : vud::kErrUnknown;
}

VudErr HalImpl::SetGyroOdr(uint64_t period_ns) {
  uint8_t code = SampleIntervalNsToBitsValue(period_ns, high_accuracy_);
  if (high_accuracy_ && code != 0) code |= kHighAccuracySelection;
  return lsm6dsv256x_gy_data_rate_set(&kit_context, code) == 0 ? vud::kErrNone : vud::kErrUnknown;
}

// High accuracy only changes the table used for the lookup here; no selection bit is added to the
// code.
VudErr HalImpl::SetHighGOdr(uint64_t period_ns) {
  const uint8_t code = HighGAccelSampleIntervalNsToBitsValue(period_ns, high_accuracy_);
  return lsm6dsv256x_hg_xl_data_rate_set(&kit_context, code, 1) == 0 ? vud::kErrNone
                                                                     : vud::kErrUnknown;
}

VudErr HalImpl::SetAccelMode(PowerMode mode) {
  // Indexed by PowerMode, so the order must follow that enum. A value of 3 or more falls back to
  // high performance.
  static constexpr uint8_t kModes[] = {LSM6DSV256X_XL_HIGH_PERFORMANCE_MD,
                                       LSM6DSV256X_XL_HIGH_ACCURACY_ODR_MD,
                                       LSM6DSV256X_XL_LOW_POWER_2_AVG_MD};
  return lsm6dsv256x_xl_mode_set(&kit_context, kModes[mode < 3 ? mode : 0]) == 0 ? vud::kErrNone
                                                                                 : vud::kErrUnknown;
}

VudErr HalImpl::SetGyroMode(PowerMode mode) {
  static constexpr uint8_t kModes[] = {LSM6DSV256X_GY_HIGH_PERFORMANCE_MD,
                                       LSM6DSV256X_GY_HIGH_ACCURACY_ODR_MD,
                                       LSM6DSV256X_GY_LOW_POWER_MD};
  return lsm6dsv256x_gy_mode_set(&kit_context, kModes[mode < 3 ? mode : 0]) == 0 ? vud::kErrNone
                                                                                 : vud::kErrUnknown;
}

// Stores the request and writes it at once only if no sensor is running. Otherwise it stays dirty
// until the next SyncSensorsSettings, so success here can mean merely accepted. This also holds
// for switching off a running sensor.
VudErr HalImpl::SetFifoSupportingSensorConfig(uint8_t fifo_type, const SensorConfig& config) {
  if (fifo_type >= kFifoSensorCount) return vud::kErrNotSupported;
  SensorSetting& setting = settings_[fifo_type];
  // An identical request leaves the dirty flag alone and causes no bus traffic.
  if (setting.config.sampling_period_ns == config.sampling_period_ns &&
      setting.config.power_mode == config.power_mode) {
    return vud::kErrNone;
  }
  setting.config = config;
  setting.dirty = true;
  for (const SensorSetting& s : settings_) {
    // Applied by the FIFO at its next watermark.
    if (s.active) return vud::kErrNone;
  }
  return SyncSensorsSettings();
}

VudErr HalImpl::SetSamplingConfig(SensorType type, const SensorConfig& config) {
  // Temperature has no rate setting of its own here, so the request is accepted with a warning and
  // nothing is stored.
  if (type == kSensorTemp) {
    PW_LOG_WARN("Temperature should be requested via accel client");
    return vud::kErrNone;
  }
  const uint8_t fifo_type = type == kSensorAccel  ? kFifoLowGAccel
                            : type == kSensorGyro ? kFifoGyro
                                                  : kFifoNotSupported;
  const VudErr err = SetFifoSupportingSensorConfig(fifo_type, config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set sampling sensor %d failed", static_cast<int>(err), type);
  }
  return err;
}

VudErr HalImpl::SetSamplingConfigExtended(ExtendedSensorType type, const SensorConfig& config) {
  const uint8_t fifo_type = type == kExtendedSensorHighGAccel ? kFifoHighGAccel : kFifoNotSupported;
  const VudErr err = SetFifoSupportingSensorConfig(fifo_type, config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set sampling sensor %d failed", static_cast<int>(err), type);
  }
  return err;
}

// Reports the rate held by the chip rather than the stored request, so a pending change is not
// visible yet and 10 ms in normal mode reads back as 8333333 ns.
VudErr HalImpl::GetSamplingConfig(SensorType type, SensorConfig& config) {
  uint8_t code = 0;
  // Stays -1 for types without a rate register, which then take the same error path as a failed
  // read.
  int32_t ret = -1;
  if (type == kSensorAccel) ret = lsm6dsv256x_xl_data_rate_get(&kit_context, &code);
  if (type == kSensorGyro) ret = lsm6dsv256x_gy_data_rate_get(&kit_context, &code);
  if (ret != 0) {
    config.sampling_period_ns = 0;
    return vud::kErrUnknown;
  }
  // The mask leaves the rate code alone; which table it belongs to comes from high_accuracy_.
  config.sampling_period_ns =
      BitsValueToNanoseconds(static_cast<uint8_t>(code & LSM6DSV256X_ODR_MASK), high_accuracy_);
  return vud::kErrNone;
}

// An unsupported type returns before config is touched, while a failed read sets its period to 0.
VudErr HalImpl::GetSamplingConfigExtended(ExtendedSensorType type, SensorConfig& config) {
  if (type != kExtendedSensorHighGAccel) return vud::kErrNotSupported;
  uint8_t reg = 0;
  if (lsm6dsv256x_read_reg(&kit_context, LSM6DSV256X_CTRL1_XL_HG, &reg, 1) != 0) {
    config.sampling_period_ns = 0;
    return vud::kErrUnknown;
  }
  const auto code =
      static_cast<uint8_t>((reg & LSM6DSV256X_XL_HG_ODR_MASK) >> LSM6DSV256X_XL_HG_ODR_SHIFT);
  config.sampling_period_ns = HighGAccelBitsValueToNanoseconds(code, high_accuracy_);
  return vud::kErrNone;
}

// Returns raw counts without scaling. The sample is written only on success.
VudErr HalImpl::ReadSample(SensorType type, RawSample& sample) {
  int16_t axes[3] = {};
  int32_t ret = 0;
  switch (type) {
    case kSensorAccel:
      ret = lsm6dsv256x_acceleration_raw_get(&kit_context, axes);
      break;
    case kSensorGyro:
      ret = lsm6dsv256x_angular_rate_raw_get(&kit_context, axes);
      break;
    case kSensorTemp:
      // Temperature is a single value, so y and z keep the zeros they started with.
      ret = lsm6dsv256x_temperature_raw_get(&kit_context, axes);
      break;
    default:
      return vud::kErrNotSupported;
  }
  if (ret != 0) return vud::kErrUnknown;
  sample = {axes[0], axes[1], axes[2]};
  return vud::kErrNone;
}

VudErr HalImpl::ReadSampleExtended(ExtendedSensorType type, RawSample& sample) {
  if (type != kExtendedSensorHighGAccel) return vud::kErrNotSupported;
  int16_t axes[3] = {};
  const int32_t ret = lsm6dsv256x_hg_acceleration_raw_get(&kit_context, axes);
  if (ret != 0) {
    PW_LOG_ERROR("read high-g accel failed, %d", static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  sample = {axes[0], axes[1], axes[2]};
  return vud::kErrNone;
}

// Writes every dirty sensor to the chip. High accuracy is one switch for the whole chip: a single
// sensor asking for it moves the others along. On an error the current and remaining sensors stay
// dirty, so a later call tries them again.
VudErr HalImpl::SyncSensorsSettings() {
  bool want_high_accuracy = false;
  for (const SensorSetting& s : settings_) {
    // The period is not considered, so a stopped sensor whose stored mode is high accuracy still
    // counts.
    if (s.config.power_mode == kPowerModeHighAccuracyOdr) want_high_accuracy = true;
  }
  if (want_high_accuracy != high_accuracy_) {
    PW_LOG_INFO("%s HAODR mode", want_high_accuracy ? "enable" : "disable");
    // Every running sensor powers down before the switch.
    for (SensorSetting& s : settings_) {
      if (!s.active) continue;
      // The same code means another rate after the switch (code 6 is 120 Hz or 100 Hz), so a
      // running sensor must be written again below even if its own request did not change.
      s.dirty = true;
      (void)(this->*s.set_odr)(0);
    }
    high_accuracy_ = want_high_accuracy;
  }
  for (uint8_t type = 0; type < kFifoSensorCount; ++type) {
    SensorSetting& s = settings_[type];
    if (!s.dirty) continue;
    VudErr err = (this->*s.set_odr)(s.config.sampling_period_ns);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("set sensor %hhu config failed, %d", type, static_cast<int>(err));
      return vud::kErrUnknown;
    }
    if (s.set_mode != nullptr) {
      // While high accuracy is on, the requested mode is overridden but kept in config, so it
      // applies again on a later write once the switch is off.
      const PowerMode mode = high_accuracy_ ? kPowerModeHighAccuracyOdr : s.config.power_mode;
      err = (this->*s.set_mode)(mode);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("set sensor %hhu power mode %hhu failed, %d", type, static_cast<uint8_t>(mode),
                     static_cast<int>(err));
        return vud::kErrUnknown;
      }
      PW_LOG_INFO("sensor %hhu - requested mode %hhu set to power mode %hhu", type,
                  static_cast<uint8_t>(s.config.power_mode), static_cast<uint8_t>(mode));
    }
    // Cleared only after both rate and mode were accepted.
    s.dirty = false;
    s.active = s.config.sampling_period_ns != 0;
  }
  return vud::kErrNone;
}

// Translates the chip's wake-up source into a mask: bit 1 for wake-up, bit 2 for the sleep state.
// The id is only range checked, so 0 and 1 read the same register, and mask is left alone on an
// error.
VudErr HalImpl::ReadInterruptMask(uint8_t interrupt_id, uint8_t& mask) {
  constexpr uint8_t kMaxInterruptId = 1;
  if (interrupt_id > kMaxInterruptId) {
    PW_LOG_ERROR("invalid interrupt id, %hhu. Support up to %hhu.", interrupt_id, kMaxInterruptId);
    return vud::kErrInvalidArg;
  }
  uint8_t source = 0;
  const VudErr err = io_.ReadReg(LSM6DSV256X_WAKE_UP_SRC, &source, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to read WAKE_UP_SRC.", static_cast<int>(err));
    return err;
  }
  mask = 0;
  if ((source & LSM6DSV256X_WU_IA) != 0) mask |= 1u << 1;
  if ((source & LSM6DSV256X_SLEEP_STATE) != 0) mask |= 1u << 2;
  return vud::kErrNone;
}

// Reads the six registers first, works out the new values in memory and then writes them back, so
// a failed read leaves the chip unchanged. A failed write can leave only the earlier registers
// updated, with the stored flag at its old value.
VudErr HalImpl::ConfigureMotionDetection(bool enable) {
  uint8_t functions = 0;
  VudErr err = io_.ReadReg(LSM6DSV256X_FUNCTIONS_ENABLE, &functions, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to read FUNCTIONS_ENABLE.", static_cast<int>(err));
    return err;
  }
  // The chip's own enable bit decides, not the stored flag, so a repeated request costs one read
  // and no writes.
  if (((functions & kFunctionsEnableMotion) != 0) == enable) {
    PW_LOG_INFO("motion detection is already %s", enable ? "enabled" : "disabled");
    return vud::kErrNone;
  }
  struct Reg {
    uint8_t address;
    const char* name;
    uint8_t value;
  };
  Reg regs[] = {{LSM6DSV256X_FUNCTIONS_ENABLE, "FUNCTIONS_ENABLE", functions},
                {LSM6DSV256X_WAKE_UP_DUR, "WAKE_UP_DUR", 0},
                {LSM6DSV256X_INACTIVITY_DUR, "INACTIVITY_DUR", 0},
                {LSM6DSV256X_WAKE_UP_THS, "WAKE_UP_THS", 0},
                {LSM6DSV256X_INACTIVITY_THS, "INACTIVITY_THS", 0},
                {LSM6DSV256X_MD2_CFG, "MD2_CFG", 0}};
  // Starts at 1 because FUNCTIONS_ENABLE was already read above.
  for (size_t i = 1; i < std::size(regs); ++i) {
    err = io_.ReadReg(regs[i].address, &regs[i].value, 1);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to read %s.", static_cast<int>(err), regs[i].name);
      return err;
    }
  }
  regs[0].value = static_cast<uint8_t>((functions & ~kFunctionsEnableMotion) |
                                       (enable ? kFunctionsEnableMotion : 0));
  // On disable only the enable bit changes; the other five registers are written back as they were
  // read.
  if (enable) {
    regs[0].value &= static_cast<uint8_t>(~kFunctionsEnableInactMask);
    regs[1].value = static_cast<uint8_t>((regs[1].value & kWakeUpDurKeep) | kWakeUpDurValue);
    regs[2].value = kInactivityDurValue;
    regs[3].value = kWakeUpThsValue;
    regs[4].value =
        static_cast<uint8_t>((regs[4].value & kInactivityThsKeep) | kInactivityThsValue);
    // Added with OR so that other events already routed to this pin stay routed.
    regs[5].value |= kMd2WakeAndSleepChange;
  }
  for (const Reg& reg : regs) {
    err = io_.WriteReg(reg.address, &reg.value, 1);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to write %s.", static_cast<int>(err), reg.name);
      return err;
    }
  }
  motion_detection_enabled_ = enable;
  return vud::kErrNone;
}

// Sets the watermark, what gets batched and the interrupt before collection starts. The clamp has
// to come before the narrowing: 576 becomes 255, while a bare cast to uint8_t would give 64. Batch
// rates come from settings_, so sampling should be configured first.
VudErr HalImpl::EnableFifo(const FifoConfig& config) {
  // The chip's watermark field holds at most 255 words.
  const auto watermark = static_cast<uint8_t>(
      config.watermark > kMaxFifoWatermark ? kMaxFifoWatermark : config.watermark);
  int32_t ret = lsm6dsv256x_fifo_watermark_set(&kit_context, watermark);
  if (ret != 0) {
    PW_LOG_ERROR("set fifo wtm failed, %d, %d", watermark, static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  // Looked up with the same table as the sensor's own rate so that the two codes agree. A period
  // of 0 gives code 0, which keeps this sensor out of the FIFO.
  const uint8_t accel_rate = SampleIntervalNsToBitsValue(
      settings_[kFifoLowGAccel].config.sampling_period_ns, high_accuracy_);
  if ((ret = lsm6dsv256x_fifo_xl_batch_set(&kit_context, accel_rate)) != 0) {
    PW_LOG_ERROR("set fifo low-g accel batching (0x%x) failed, %d", accel_rate,
                 static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  const uint8_t gyro_rate =
      SampleIntervalNsToBitsValue(settings_[kFifoGyro].config.sampling_period_ns, high_accuracy_);
  if ((ret = lsm6dsv256x_fifo_gy_batch_set(&kit_context, gyro_rate)) != 0) {
    PW_LOG_ERROR("set fifo gyro batching (0x%x) failed, %d", gyro_rate, static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  // High-g batching is just on or off; it has no separate batch rate.
  const uint8_t high_g = settings_[kFifoHighGAccel].config.sampling_period_ns != 0 ? 1 : 0;
  if ((ret = lsm6dsv256x_fifo_hg_xl_batch_set(&kit_context, high_g)) != 0) {
    PW_LOG_ERROR("set high-g accel fifo batching failed, state %d, %d", high_g,
                 static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  if ((ret = lsm6dsv256x_fifo_timestamp_batch_set(
           &kit_context,
           static_cast<lsm6dsv256x_fifo_timestamp_batch_t>(kFifoTimestampEveryBatch))) != 0) {
    PW_LOG_ERROR("set timestamp fifo batching failed, %d", static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  if ((ret = lsm6dsv256x_timestamp_set(&kit_context, 1)) != 0) {
    PW_LOG_ERROR("enable timestamp tracking failed, %d", static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  const VudErr err = UpdateRegister(LSM6DSV256X_INT1_CTRL, 0, LSM6DSV256X_INT1_FIFO_TH);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: enable WTM interrupt failed", static_cast<int>(err));
    return err;
  }
  // Last on purpose: when the FIFO was off, no word is collected until batching and timestamps are
  // in place.
  if ((ret = lsm6dsv256x_fifo_mode_set(&kit_context, LSM6DSV256X_STREAM_MODE)) != 0) {
    PW_LOG_ERROR("enable Fifo failed, %d", static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  // Kept only after full success, with the clamped watermark, for RestoreImuConfig to replay.
  fifo_config_ = config;
  fifo_config_.watermark = watermark;
  return vud::kErrNone;
}

VudErr HalImpl::DisableFifo() {
  // Bypass mode stops collection and empties the FIFO, so unread words are lost.
  const int32_t ret = lsm6dsv256x_fifo_mode_set(&kit_context, LSM6DSV256X_BYPASS_MODE);
  if (ret != 0) {
    PW_LOG_ERROR("disable Fifo failed, %d", static_cast<int>(ret));
    return vud::kErrUnknown;
  }
  const VudErr err = UpdateRegister(LSM6DSV256X_INT1_CTRL, LSM6DSV256X_INT1_FIFO_TH, 0);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: disable WTM interrupt failed", static_cast<int>(err));
    return err;
  }
  // RestoreImuConfig takes a nonzero stored watermark to mean the FIFO was running, so this keeps
  // it off after a self test.
  fifo_config_ = {};
  return vud::kErrNone;
}

VudErr HalImpl::GetAvailableFifoSamples(uint16_t& count) {
  lsm6dsv256x_fifo_status_t status{};
  const int32_t ret = lsm6dsv256x_fifo_status_get(&kit_context, &status);
  if (ret != 0) {
    PW_LOG_ERROR("read fifo status failed, %d", static_cast<int>(ret));
    count = 0;
    return vud::kErrUnknown;
  }
  // The fill level is a 9-bit field, 0 to 511 words.
  count = status.fifo_level & 0x1FF;
  return vud::kErrNone;
}

// A count of 0 asks for whatever the FIFO holds. The counts and capacity are in FIFO words, not
// bytes, so buffer needs capacity * kFifoWordSize bytes. On any error read is 0.
VudErr HalImpl::ReadFifo(uint8_t* buffer, uint16_t capacity, uint16_t& read, uint16_t count) {
  read = 0;
  VudErr err = vud::kErrNone;
  if (count == 0) {
    err = GetAvailableFifoSamples(count);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: get Fifo samples count failed", static_cast<int>(err));
      return err;
    }
  }
  // Never more than the buffer holds.
  if (count > capacity) count = capacity;
  // An empty FIFO or a zero capacity is a success with nothing read.
  if (count == 0) return vud::kErrNone;
  err = io_.ReadReg(LSM6DSV256X_FIFO_DATA_OUT_TAG, buffer,
                    static_cast<uint32_t>(count) * kFifoWordSize);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: read fifo failed", static_cast<int>(err));
    return err;
  }
  read = count;
  return vud::kErrNone;
}

// --- Self test ---

VudErr HalImpl::SelfTest(bool accel, bool gyro) {
  // Checked before any reset, so this error leaves the chip's configuration as it was.
  if (!accel && !gyro) {
    PW_LOG_ERROR("no sensor requested to run self test");
    return vud::kErrInvalidArg;
  }
  VudErr result = vud::kErrNone;
  if (accel) {
    result = RunAccelSelfTest();
    if (result != vud::kErrNone) {
      PW_LOG_ERROR("err %d: accel self test failed", static_cast<int>(result));
    }
  }
  // The gyro is tested only if the accelerometers passed or were not requested.
  if (gyro && result == vud::kErrNone) {
    result = RunGyroSelfTest();
    if (result != vud::kErrNone) {
      PW_LOG_ERROR("err %d: gyro self test failed", static_cast<int>(result));
    }
  }
  // Runs after a failed test too, since the tests reset the chip and overwrite its control
  // registers.
  const VudErr restored = RestoreImuConfig();
  // A test failure takes precedence over a failed restore.
  return result != vud::kErrNone ? result : restored;
}

VudErr HalImpl::RunAccelSelfTest() {
  PW_LOG_INFO("running self test for low-g accel");
  if (!SoftReset()) {
    PW_LOG_ERROR("soft reset failed");
    return vud::kErrUnknown;
  }
  VudErr err = RunSelfTest(&HalImpl::ReadLowGMg, &HalImpl::LowGPreconfig,
                           &HalImpl::LowGSelfTestMode, kAccelSelfTestMinMg, kAccelSelfTestMaxMg);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: run Low-g accel self test failed", static_cast<int>(err));
    return err;
  }
  PW_LOG_INFO("running self test for high-g accel");
  // No second reset is needed: HighGPreconfig rewrites CTRL1 to CTRL10, including what the low-g
  // test left there.
  err = RunSelfTest(&HalImpl::ReadHighGMg, &HalImpl::HighGPreconfig, &HalImpl::HighGSelfTestMode,
                    kAccelSelfTestMinMg, kAccelSelfTestMaxMg);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: run high-g accel self test failed", static_cast<int>(err));
  }
  return err;
}

VudErr HalImpl::RunGyroSelfTest() {
  PW_LOG_INFO("running self test for gyro");
  if (!SoftReset()) {
    PW_LOG_ERROR("soft reset failed");
    return vud::kErrUnknown;
  }
  const VudErr err =
      RunSelfTest(&HalImpl::ReadGyroDps, &HalImpl::GyroPreconfig, &HalImpl::GyroSelfTestMode,
                  kGyroSelfTestMinDps, kGyroSelfTestMaxDps);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: run gyro self test failed", static_cast<int>(err));
  }
  return err;
}

// Averages five readings per axis with the self test off, then five with it on, and compares the
// means. Working with the difference cancels gravity and constant offsets, provided the device
// lies still. An early return may leave the self test switched on; the reset in RestoreImuConfig
// ends it.
VudErr HalImpl::RunSelfTest(ReadFn read, Preconfig preconfig, ModeFn set_mode, float min,
                            float max) {
  VudErr err = (this->*preconfig)();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: self test preconfig failed", static_cast<int>(err));
    return err;
  }
  float means[2][3] = {};
  for (int phase = 0; phase < 2; ++phase) {
    if (phase == 1) {
      err = (this->*set_mode)(true);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: enable selftest mode failed", static_cast<int>(err));
        return err;
      }
    }
    ImuSleepNs(kSelfTestSettleNs);
    float sample[3] = {};
    err = (this->*read)(sample);  // the first one after a change is discarded
    for (int i = 0; i < kSelfTestReads && err == vud::kErrNone; ++i) {
      ImuSleepNs(kSelfTestReadNs);
      // After a failed read the stale sample is still added, but the error check below returns
      // before the means are used.
      err = (this->*read)(sample);
      for (int axis = 0; axis < 3; ++axis) means[phase][axis] += sample[axis] / kSelfTestReads;
    }
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: read sample failed", static_cast<int>(err));
      return err;
    }
  }
  err = (this->*set_mode)(false);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: disable selftest mode failed", static_cast<int>(err));
    return err;
  }
  bool pass = true;
  static constexpr const char* kAxisFormats[3] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    const float delta = std::fabs(means[1][axis] - means[0][axis]);
    PW_LOG_INFO("%s: %.2f <= %.2f <= %.2f", kAxisFormats[axis], static_cast<double>(min),
                static_cast<double>(delta), static_cast<double>(max));
    // One axis out of range fails the test, yet the loop goes on so that all three are logged.
    // With limits of 50 to 1700 mg, a shift of 1000 passes and 1800 fails.
    if (delta < min || delta > max) pass = false;
  }
  return pass ? vud::kErrNone : vud::kErrUnknown;
}

// Resets the chip and replays the stored state in order: sensors, then FIFO, then motion
// detection. The sensors come first because EnableFifo picks its batch codes by high_accuracy_,
// which SyncSensorsSettings settles.
VudErr HalImpl::RestoreImuConfig() {
  PW_LOG_INFO("RestoreImuConfig start");
  if (!SoftReset()) {
    PW_LOG_ERROR("soft reset failed");
    return vud::kErrUnknown;
  }
  // Nothing has changed in the stored requests, so without this SyncSensorsSettings would skip
  // them.
  for (SensorSetting& s : settings_) s.dirty = true;
  // The reset left every rate off and the normal rate tables in force.
  for (SensorSetting& s : settings_) s.active = false;
  high_accuracy_ = false;
  VudErr err = SyncSensorsSettings();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: restore sensors config failed", static_cast<int>(err));
    return err;
  }
  if (fifo_config_.watermark != 0) {
    // The argument is the member that EnableFifo itself assigns at its end, so EnableFifo must not
    // alter fifo_config_ while it still reads config.
    err = EnableFifo(fifo_config_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: restore Fifo config failed", static_cast<int>(err));
      return err;
    }
  }
  if (motion_detection_enabled_) {
    // Goes back to true only when ConfigureMotionDetection has written its registers.
    motion_detection_enabled_ = false;
    err = ConfigureMotionDetection(true);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: restore Motion Detection failed", static_cast<int>(err));
      return err;
    }
  }
  PW_LOG_INFO("RestoreImuConfig done");
  return vud::kErrNone;
}

VudErr HalImpl::LowGPreconfig() {
  return WriteRegisters(LSM6DSV256X_CTRL1, kLowGSelfTestCtrl, sizeof(kLowGSelfTestCtrl));
}

VudErr HalImpl::HighGPreconfig() {
  const VudErr err =
      WriteRegisters(LSM6DSV256X_CTRL1, kHighGSelfTestCtrl, sizeof(kHighGSelfTestCtrl));
  if (err != vud::kErrNone) return err;
  // The high-g registers lie outside the CTRL1 to CTRL10 block and need a transfer of their own.
  return WriteRegisters(LSM6DSV256X_CTRL2_XL_HG, kHighGSelfTestCtrlXlHg,
                        sizeof(kHighGSelfTestCtrlXlHg));
}

VudErr HalImpl::GyroPreconfig() {
  return WriteRegisters(LSM6DSV256X_CTRL1, kGyroSelfTestCtrl, sizeof(kGyroSelfTestCtrl));
}

namespace {
// Takes the result of a kit read that has already filled raw: a call in the argument list finishes
// before this body starts. On failure out is left alone.
VudErr ReadScaled(int32_t ret, const int16_t* raw, float scale, float* out) {
  if (ret != 0) return vud::kErrUnknown;
  for (int axis = 0; axis < 3; ++axis) out[axis] = static_cast<float>(raw[axis]) * scale;
  return vud::kErrNone;
}
}  // namespace

VudErr HalImpl::ReadLowGMg(float* out) {
  int16_t raw[3] = {};
  return ReadScaled(lsm6dsv256x_acceleration_raw_get(&kit_context, raw), raw, kLowGSelfTestMgPerLsb,
                    out);
}

VudErr HalImpl::ReadHighGMg(float* out) {
  int16_t raw[3] = {};
  return ReadScaled(lsm6dsv256x_hg_acceleration_raw_get(&kit_context, raw), raw,
                    kHighGSelfTestMgPerLsb, out);
}

VudErr HalImpl::ReadGyroDps(float* out) {
  int16_t raw[3] = {};
  return ReadScaled(lsm6dsv256x_angular_rate_raw_get(&kit_context, raw), raw,
                    kGyroSelfTestDpsPerLsb, out);
}

// Writes the whole of CTRL10, as GyroSelfTestMode does, so switching one self test also clears the
// other's bit.
VudErr HalImpl::LowGSelfTestMode(bool on) {
  const uint8_t value = on ? kLowGSelfTestOn : 0;
  return io_.WriteReg(LSM6DSV256X_CTRL10, &value, 1);
}

VudErr HalImpl::GyroSelfTestMode(bool on) {
  const uint8_t value = on ? kGyroSelfTestOn : 0;
  return io_.WriteReg(LSM6DSV256X_CTRL10, &value, 1);
}

VudErr HalImpl::HighGSelfTestMode(bool on) {
  const uint8_t value = on ? kHighGSelfTestOn : 0;
  const VudErr err = io_.WriteReg(LSM6DSV256X_CTRL2_XL_HG, &value, 1);
  if (err != vud::kErrNone) return err;
  return SetAccelOdr(settings_[kFifoLowGAccel].config.sampling_period_ns);
}

}  // namespace vek::sensors::imu::st::lsm6dsv256x
