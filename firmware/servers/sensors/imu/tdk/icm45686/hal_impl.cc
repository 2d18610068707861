// Drives the IMU through the vendor kit: it converts sampling periods to rate codes, sets up the
// chip, and handles samples, FIFO, interrupts, motion detection and self test. Most kit calls go
// through g_dev, whose callbacks reach the bus of the HalImpl registered in g_hal, and their
// results return through TdkRetToVud. Sensor settings are stored in info_ first. They are applied
// at once while both sensors are off, and otherwise wait as pending until SyncSensorsSettings. The
// saved FIFO and motion settings let RestoreImuConfig rebuild the chip's state after a self test.
#define PW_LOG_MODULE_NAME "Icm45686HalImpl"

#include "vek/sensors/imu/tdk/icm45686/hal_impl.h"

#include "pw_log/log.h"

namespace vek::sensors::imu::tdk {

using vud::VudErr;

namespace {

// The instance whose bus the kit uses. The callbacks below carry no context argument, so they find
// it here; the HalImpl built last wins.
icm45686::HalImpl* g_hal = nullptr;

int TransportRead(uint8_t reg, uint8_t* buf, uint32_t len) {
  if (g_hal == nullptr) return 1;
  // The kit sees just success or failure here, so the precise bus error is lost and callers get
  // the kit's own transport error instead.
  return g_hal->io().ReadReg(reg, buf, len) == vud::kErrNone ? 0 : 1;
}

int TransportWrite(uint8_t reg, const uint8_t* buf, uint32_t len) {
  if (g_hal == nullptr) return 1;
  return g_hal->io().WriteReg(reg, buf, len) == vud::kErrNone ? 0 : 1;
}

void TransportSleepUs(uint32_t us) {
  // Rounds up to whole milliseconds so that a wait is never shorter than the kit asked for: 1000
  // µs stays 1 ms and 1001 µs becomes 2 ms. The 64-bit type keeps the sum and the conversion to
  // nanoseconds from overflowing.
  const uint64_t ms = (static_cast<uint64_t>(us) + 999) / 1000;
  ImuSleepNs(ms * 1000000);
}

inv_imu_dev g_dev = {{&TransportRead, &TransportWrite, UI_SPI4, &TransportSleepUs}};

// Replaces the bits in mask and writes the others back as read. With mask 0x60 and value 0x20, for
// example, bit 5 is set, bit 6 is cleared and the rest stay. A failed read prevents the write.
VudErr UpdateReg(uint32_t reg, uint8_t mask, uint8_t value) {
  uint8_t byte = 0;
  int rc = inv_imu_read_reg(&g_dev, reg, 1, &byte);
  if (rc == INV_IMU_OK) {
    byte = static_cast<uint8_t>((byte & ~mask) | (value & mask));
    rc = inv_imu_write_reg(&g_dev, reg, 1, &byte);
  }
  return TdkRetToVud(rc);
}

}  // namespace

// --- Rates ---

uint8_t SampleIntervalNsToBitsValue(uint64_t period_ns) {
  if (period_ns == 0) return 0;
  // Goes from the slowest rate to the fastest and stops at the first interval that fits with a
  // tenth of tolerance. For 9000000 ns, code 10 needs 18 ms and is passed over, while code 9 needs
  // exactly 9 ms and is chosen. Anything shorter than the other codes allow gets the fastest one.
  for (uint8_t code = kMaxOdrCode; code > kMinOdrCode; --code) {
    if (kSampleIntervalNs[code - kMinOdrCode] * 9 / 10 <= period_ns) return code;
  }
  return kMinOdrCode;
}

uint64_t BitsValueToNanoseconds(uint8_t code) {
  if (code < kMinOdrCode || code > kMaxOdrCode) return 0;
  // Code 15 stands for 1.5625 Hz and each lower code doubles the rate. The divisor holds the rate
  // in units of 0.0001 Hz, so code 9 gives 15625 << 6 = 1000000, or 100 Hz, and 10000000 ns. The
  // range check above also keeps the shift count from going negative.
  return 10000000000000ull / (15625ull << (kMaxOdrCode - code));
}

uint64_t RoundPeriodNs(uint64_t period_ns) {
  return BitsValueToNanoseconds(SampleIntervalNsToBitsValue(period_ns));
}

uint16_t PeriodToRoundedRate(uint64_t period_ns) {
  const uint8_t code = SampleIntervalNsToBitsValue(period_ns);
  if (code == 0) return 0;
  // Fractions of a hertz are dropped: code 15 yields 1 and code 11 yields 25. The largest result,
  // 6400 for code 3, fits the return type.
  return static_cast<uint16_t>((15625ull << (kMaxOdrCode - code)) / 10000);
}

VudErr TdkRetToVud(int ret) {
  // The kit's error codes are small negative numbers, so the value is compared as a signed byte.
  // Positive results and unlisted codes become kErrUnknown.
  switch (static_cast<int8_t>(ret)) {
    case 0:
      return vud::kErrNone;
    case INV_IMU_ERROR_TRANSPORT:
      return vud::kErrPermission;
    case INV_IMU_ERROR_TIMEOUT:
      return vud::kErrTimeout;
    case INV_IMU_ERROR_BAD_ARG:
      return vud::kErrInvalidValue;
    case -127:
      return vud::kErrInvalidMsg;
    default:
      return vud::kErrUnknown;
  }
}

namespace icm45686 {

// --- Register access ---

uint16_t IoSpiImpl::GetNextChunkAddr(uint16_t address) const {
  // These two addresses are data ports, not the start of a register range. A long transfer must
  // stay on the same address for each chunk, or it would run on into unrelated registers.
  if (address == INV_IMU_FIFO_DATA || address == INV_IMU_IREG_DATA) return address;
  return static_cast<uint16_t>(address + kChunkSize);
}

// --- HAL ---

HalImpl::HalImpl(Io& io, bool clear_pull_resistor)
    : io_(io), clear_pull_resistor_(clear_pull_resistor) {
  g_hal = this;
}

HalImpl::~HalImpl() {
  // Clears the pointer only if it is still this instance, so destroying an older HAL does not cut
  // off a newer one.
  if (g_hal == this) g_hal = nullptr;
}

VudErr HalImpl::Init() { return vud::kErrNone; }

bool HalImpl::CheckChipId() {
  uint8_t id = 0;
  // Uses the bus directly and not the kit, so a failure is logged with the bus's own error.
  const VudErr err = io_.ReadReg(INV_IMU_WHO_AM_I, &id, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("fail to read chip id, %d", err);
    return false;
  }
  PW_LOG_INFO("Tdk Imu chip id 0x%x", id);
  return id == kChipId;
}

// Writes the settings that a reset does not leave as wanted. SoftReset and RestoreImuConfig both
// call it. The steps run in order and the first failure ends the sequence, so on an error the
// later settings have not been written.
VudErr HalImpl::SetDefaultCustomConfig() {
  // Errata.
  VudErr err = vud::kErrNone;
  {
    const uint8_t aux_ovrd = 0x02;
    err = TdkRetToVud(inv_imu_write_reg(&g_dev, INV_IMU_IOC_PAD_SCENARIO_AUX_OVRD, 1, &aux_ovrd));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: write IOC_PAD_SCENARIO_AUX_OVRD reg failed", err);
    } else {
      const uint8_t aux1 = 0x00;
      err = TdkRetToVud(inv_imu_write_reg(&g_dev, INV_IMU_PWR_MGMT_AUX1, 1, &aux1));
      if (err != vud::kErrNone) PW_LOG_ERROR("err %d: write PWR_MGMT_AUX1 reg failed", err);
    }
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: set chip errata failed", err);
      return err;
    }
  }
  // Pin drive strength.
  {
    uint8_t drive[2] = {};
    // Both registers are read and written as a pair, and the masks keep the bits that do not
    // belong to the drive strength.
    int rc = inv_imu_read_reg(&g_dev, INV_IMU_DRIVE_CONFIG0, 2, drive);
    if (rc == INV_IMU_OK) {
      drive[0] = static_cast<uint8_t>((drive[0] & 0xF1) | 0x06);
      drive[1] = static_cast<uint8_t>((drive[1] & 0xC0) | 0x2D);
      rc = inv_imu_write_reg(&g_dev, INV_IMU_DRIVE_CONFIG0, 2, drive);
    }
    err = TdkRetToVud(rc);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: config pin drive strength failed", err);
      return err;
    }
  }
  // Pull resistors.
  if (clear_pull_resistor_) {
    err = UpdateReg(INV_IMU_IPREG_TOP1_PULL, 0x40, 0x00);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: config pull resistors failed", err);
      return err;
    }
  }
  // Interrupt pins: active low, pulsed, open drain.
  {
    const inv_imu_int_pin_config pin = {0, 1, 0};
    err = TdkRetToVud(inv_imu_set_pin_config_int(&g_dev, INV_IMU_INT1, &pin));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: configure INT1 failed", err);
    } else {
      err = TdkRetToVud(inv_imu_set_pin_config_int(&g_dev, INV_IMU_INT2, &pin));
      if (err != vud::kErrNone) PW_LOG_ERROR("err %d: configure INT2 failed", err);
    }
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: set interrupt pin configuration failed", err);
      return err;
    }
  }
  // Low-pass filters.
  err = UpdateReg(INV_IMU_IPREG_SYS2_REG_123, 0x03, 0x01);
  if (err == vud::kErrNone) err = UpdateReg(INV_IMU_IPREG_SYS1_REG_166, 0x60, 0x20);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: config sensors low-pass filters failed", err);
    return err;
  }
  return vud::kErrNone;
}

bool HalImpl::SoftReset() {
  constexpr int kTries = 10;
  bool reset = false;
  // Stops at the first success, and gives up after ten failed attempts.
  for (int i = 0; i < kTries && !reset; ++i) {
    reset = inv_imu_soft_reset(&g_dev) == INV_IMU_OK;
  }
  if (!reset) {
    PW_LOG_ERROR("Soft reset device fail");
    return false;
  }
  const VudErr err = SetDefaultCustomConfig();
  if (err != vud::kErrNone) {
    // The chip has been reset at this point, but the caller still gets false because its
    // configuration is incomplete.
    PW_LOG_ERROR("Reset op was successful, but unable to set default config. %d", err);
    return false;
  }
  return true;
}

// Writes the stored accelerometer configuration to the chip. Rate and range go first and power
// last, so the sensor does not start with old settings. The powered flag changes only after the
// mode write has succeeded.
VudErr HalImpl::ApplyAccel() {
  SensorInfo& info = info_[kSensorAccel];
  const SensorConfig& config = info.config;
  if (config.sampling_period_ns == 0) {
    const VudErr err = TdkRetToVud(inv_imu_set_accel_mode(&g_dev, INV_IMU_MODE_OFF));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to turn accel off", err);
      return err;
    }
    info.powered = false;
    return vud::kErrNone;
  }
  VudErr err = TdkRetToVud(
      inv_imu_set_accel_frequency(&g_dev, SampleIntervalNsToBitsValue(config.sampling_period_ns)));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set accel freq failed", err);
    return err;
  }
  uint8_t fsr = 0;  // ±32 g
  // Each halving of the range adds one to the code, from 0 for ±32 g to 4 for ±2 g. A value not
  // listed, such as 24 or 0, gets the widest range.
  switch (config.full_scale) {
    case 2:
      fsr = 4;
      break;
    case 4:
      fsr = 3;
      break;
    case 8:
      fsr = 2;
      break;
    case 16:
      fsr = 1;
      break;
    default:
      fsr = 0;
      break;
  }
  err = TdkRetToVud(inv_imu_set_accel_fsr(&g_dev, fsr));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set accel fullscale failed", err);
    return err;
  }
  // A sensor that is already running keeps its mode; SetSensorLowPowerMode changes it in that
  // case.
  if (!info.powered) {
    err = TdkRetToVud(
        inv_imu_set_accel_mode(&g_dev, info.low_power ? INV_IMU_MODE_LP : INV_IMU_MODE_LN));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: set accel operation mode failed", err);
      return err;
    }
    info.powered = true;
  }
  return vud::kErrNone;
}

// Follows the same sequence as ApplyAccel, but the requested full scale is ignored and the range
// is fixed.
VudErr HalImpl::ApplyGyro() {
  SensorInfo& info = info_[kSensorGyro];
  const SensorConfig& config = info.config;
  if (config.sampling_period_ns == 0) {
    const VudErr err = TdkRetToVud(inv_imu_set_gyro_mode(&g_dev, INV_IMU_MODE_OFF));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to turn gyro off", err);
      return err;
    }
    info.powered = false;
    return vud::kErrNone;
  }
  VudErr err = TdkRetToVud(
      inv_imu_set_gyro_frequency(&g_dev, SampleIntervalNsToBitsValue(config.sampling_period_ns)));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set gyro freq failed", err);
    return err;
  }
  err = TdkRetToVud(inv_imu_set_gyro_fsr(&g_dev, 1));  // ±2000 dps
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: set gyro fullscale failed", err);
    return err;
  }
  if (!info.powered) {
    err = TdkRetToVud(
        inv_imu_set_gyro_mode(&g_dev, info.low_power ? INV_IMU_MODE_LP : INV_IMU_MODE_LN));
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: set gyro operation mode failed", err);
      return err;
    }
    info.powered = true;
  }
  return vud::kErrNone;
}

VudErr HalImpl::SetSamplingConfig(SensorType type, const SensorConfig& config) {
  if (type > kSensorTemp) return vud::kErrInvalidArg;
  info_[type].config = config;
  // While either sensor runs, the change is only recorded, whichever sensor it is for. With the
  // accelerometer on, for example, a new gyroscope period reaches the chip at the next
  // SyncSensorsSettings.
  if (info_[kSensorAccel].powered || info_[kSensorGyro].powered) {
    info_[type].pending = true;
    return vud::kErrNone;
  }
  switch (type) {
    case kSensorAccel:
      return ApplyAccel();
    case kSensorGyro:
      return ApplyGyro();
    // The temperature sensor has no rate or power setting to write here.
    default:
      return vud::kErrNone;
  }
}

VudErr HalImpl::GetSamplingConfig(SensorType type, SensorConfig& config) {
  if (type > kSensorGyro) return vud::kErrInvalidArg;
  uint8_t byte = 0;
  const VudErr err = TdkRetToVud(inv_imu_read_reg(
      &g_dev, type == kSensorAccel ? INV_IMU_ACCEL_CONFIG0 : INV_IMU_GYRO_CONFIG0, 1, &byte));
  if (err != vud::kErrNone) {
    if (type == kSensorAccel) {
      PW_LOG_ERROR("err %d: read accel config failed", err);
    } else {
      PW_LOG_ERROR("err %d: read gyro config failed", err);
    }
    return err;
  }
  // The low nibble is the rate code, so the caller gets the rounded period the chip uses and not
  // the one requested. Codes outside the rate table read as 0. The full scale in config is left
  // untouched.
  config.sampling_period_ns = BitsValueToNanoseconds(byte & 0x0F);
  config.unused[0] = 0;
  config.unused[1] = 0;
  return vud::kErrNone;
}

VudErr HalImpl::SetSensorLowPowerMode(SensorType type, bool low_power) {
  if (type > kSensorGyro) return vud::kErrNotSupported;
  SensorInfo& info = info_[type];
  if (info.low_power == low_power) return vud::kErrNone;
  info.low_power = low_power;
  // An idle sensor needs no write now, because the stored flag picks the mode when it is next
  // powered.
  if (!info.powered) return vud::kErrNone;
  const inv_imu_sensor_mode mode = low_power ? INV_IMU_MODE_LP : INV_IMU_MODE_LN;
  const VudErr err = TdkRetToVud(type == kSensorAccel ? inv_imu_set_accel_mode(&g_dev, mode)
                                                      : inv_imu_set_gyro_mode(&g_dev, mode));
  if (err != vud::kErrNone) {
    if (type == kSensorAccel) {
      PW_LOG_ERROR("%s accelerometer low power mode failed.", low_power ? "enable" : "disable");
    } else {
      PW_LOG_ERROR("%s gyro low power mode failed.", low_power ? "enable" : "disable");
    }
  }
  return err;
}

VudErr HalImpl::ReadSample(SensorType type, RawSample& sample) {
  // The temperature fills just the first two bytes, so the zeroed rest makes y and z come out as
  // 0.
  uint8_t bytes[6] = {};
  uint16_t reg = 0;
  uint32_t length = 6;
  switch (type) {
    case kSensorAccel:
      reg = INV_IMU_ACCEL_DATA_X1;
      break;
    case kSensorGyro:
      reg = INV_IMU_GYRO_DATA_X1;
      break;
    case kSensorTemp:
      reg = INV_IMU_TEMP_DATA1;
      length = 2;
      break;
    default:
      return vud::kErrInvalidArg;
  }
  const VudErr err = io_.ReadReg(reg, bytes, length);
  if (err != vud::kErrNone) return err;
  // The low byte comes first. The cast to 16 bits restores the sign, so bytes 0xFF 0xFF give -1.
  sample.x = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
  sample.y = static_cast<int16_t>(bytes[2] | bytes[3] << 8);
  sample.z = static_cast<int16_t>(bytes[4] | bytes[5] << 8);
  return vud::kErrNone;
}

// Applies waiting changes, accelerometer first. A flag is cleared only after its write succeeds,
// so a later call retries a failed change. If the accelerometer fails, the gyroscope is not
// attempted and stays pending too.
VudErr HalImpl::SyncSensorsSettings() {
  if (info_[kSensorAccel].pending) {
    const VudErr err = ApplyAccel();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: update accel config failed", err);
      return err;
    }
    info_[kSensorAccel].pending = false;
  }
  if (info_[kSensorGyro].pending) {
    const VudErr err = ApplyGyro();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: update gyro config failed", err);
      return err;
    }
    info_[kSensorGyro].pending = false;
  }
  return vud::kErrNone;
}

VudErr HalImpl::RestoreImuConfig() {
  VudErr err = SetDefaultCustomConfig();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: restore default custom config failed", err);
    return err;
  }
  // The flags no longer describe the chip. Marking each sensor as pending and unpowered makes the
  // final sync write rate, range and mode again, and low power is dropped, so sensors come back in
  // low-noise mode.
  for (SensorInfo& info : info_) {
    info.pending = true;
    info.powered = false;
    info.low_power = false;
  }
  if (saved_fifo_.accel != 0 || saved_fifo_.gyro == 1) {
    err = EnableFifo(saved_fifo_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: restore Fifo config failed", err);
      return err;
    }
  }
  if (motion_configured_) {
    err = ConfigureMotionDetection(true);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: restore Motion Detection failed", err);
      return err;
    }
  }
  // Comes last, so FIFO and motion detection are set up before the sensors are powered again.
  return SyncSensorsSettings();
}

// The two flags only reject a call that asks for nothing. They are not passed to the kit, and both
// sensors are judged, so a gyroscope failure also fails a request for the accelerometer alone.
VudErr HalImpl::SelfTest(bool accel, bool gyro) {
  if (!accel && !gyro) return vud::kErrInvalidArg;
  inv_imu_selftest_params params{};
  VudErr err = TdkRetToVud(inv_imu_st_init_params(&g_dev, &params));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: init stc params failed", err);
    return err;
  }
  inv_imu_selftest_output out{};
  err = TdkRetToVud(inv_imu_st_run(&g_dev, &params, &out));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: run self test failed", err);
  } else {
    PW_LOG_INFO("Self test status: %d %d %d %d %d %d %d %d", out.accel_status, out.ax, out.ay,
                out.az, out.gyro_status, out.gx, out.gy, out.gz);
    // A status of 2 or more counts as a failure. The accelerometer is checked first, so if both
    // fail, only its values appear in the error log.
    if (out.accel_status >= 2) {
      PW_LOG_ERROR("Accel self test failed, %d %d %d,", out.ax, out.ay, out.az);
      err = vud::kErrUnknown;
    } else if (out.gyro_status >= 2) {
      PW_LOG_ERROR("Gyro self test failed, %d %d %d,", out.gx, out.gy, out.gz);
      err = vud::kErrUnknown;
    }
  }
  (void)RestoreImuConfig();
  return err;
}

// Returns the causes pending on one pin: bit 0 for the FIFO threshold and bit 1 for motion on any
// axis. Reading clears the chip's status, so the caller must act on the mask it gets, as a second
// read returns 0. On an error mask is left unchanged.
VudErr HalImpl::ReadInterruptMask(uint8_t pin, uint8_t& mask) {
  if (pin > 1) {
    PW_LOG_ERROR("invalid interrupt id, %d. Support either 0 or 1 only", pin);
    return vud::kErrInvalidArg;
  }
  inv_imu_int_state state{};
  const VudErr err =
      TdkRetToVud(inv_imu_get_int_status(&g_dev, pin == 0 ? INV_IMU_INT1 : INV_IMU_INT2, &state));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: read INT%d failed", err, pin + 1);
    return err;
  }
  mask = 0;
  if (state.fifo_ths) mask |= 0x01;
  if (state.wom_x || state.wom_y || state.wom_z) mask |= 0x02;
  return vud::kErrNone;
}

VudErr HalImpl::ConfigureMotionDetection(bool enable) {
  // Detection is switched off first in either case, so new thresholds are never written while it
  // runs.
  int rc = inv_imu_adv_disable_wom(&g_dev);
  if (rc != INV_IMU_OK) {
    PW_LOG_ERROR("disable WOM failed, %d", rc);
    return vud::kErrUnknown;
  }
  motion_configured_ = enable;
  if (!enable) return vud::kErrNone;
  (void)inv_imu_adv_configure_wom(&g_dev, 19, 19, 19, 0, 3);
  VudErr err = TdkRetToVud(inv_imu_adv_enable_wom(&g_dev));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: enable WOM failed", err);
    return err;
  }
  // Motion on the three axes goes to INT1, while EnableFifo gives the FIFO threshold to INT2.
  const inv_imu_int_state sources = {0, 1, 1, 1};
  err = TdkRetToVud(inv_imu_set_config_int(&g_dev, INV_IMU_INT1, &sources));
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: configure INT%d failed", err, 1);
  return err;
}

VudErr HalImpl::EnableFifo(const FifoConfig& config) {
  uint8_t regs[6] = {};  // FIFO_CONFIG0 .. FIFO_CONFIG4
  VudErr err = TdkRetToVud(inv_imu_read_reg(&g_dev, INV_IMU_FIFO_CONFIG0, 6, regs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: read fifo config failed", err);
    return err;
  }
  // The watermark is split with the low byte first: 0x0104 is written as 0x04 and then 0x01.
  regs[1] = static_cast<uint8_t>(config.watermark);
  regs[2] = static_cast<uint8_t>(config.watermark >> 8);
  regs[3] |= 0x08;
  // The accelerometer is bit 1 and the gyroscope bit 2. The mask 0xF9 clears both first, so a
  // sensor no longer wanted is taken out.
  regs[4] =
      static_cast<uint8_t>((regs[4] & 0xF9) | (config.accel & 1) << 1 | (config.gyro & 1) << 2);
  uint8_t smc = 0;
  err = TdkRetToVud(inv_imu_read_reg(&g_dev, INV_IMU_SMC_CONTROL_0, 1, &smc));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: read SMC_CONTROL_0 failed", err);
    return err;
  }
  // These two bits belong together: both are set when the two sensors share the FIFO, and both are
  // cleared otherwise, which matters when an earlier call had set them.
  if (config.accel == 1 && config.gyro != 0) {
    regs[5] |= 0x02;
    smc |= 0x01;
  } else {
    regs[5] &= static_cast<uint8_t>(~0x02);
    smc &= static_cast<uint8_t>(~0x01);
  }
  err = TdkRetToVud(inv_imu_write_reg(&g_dev, INV_IMU_SMC_CONTROL_0, 1, &smc));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: write SMC_CONTROL_0 failed", err);
    return err;
  }
  // The top two bits select stream mode and the low six keep the depth as read, so a depth of 7
  // gives 0x47.
  regs[0] = static_cast<uint8_t>((regs[0] & 0x3F) | 0x40);
  regs[4] |= 0x01;
  err = TdkRetToVud(inv_imu_write_reg(&g_dev, INV_IMU_FIFO_CONFIG0, 6, regs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: write FIFO configs failed", err);
    return err;
  }
  const inv_imu_int_state sources = {1, 0, 0, 0};
  err = TdkRetToVud(inv_imu_set_config_int(&g_dev, INV_IMU_INT2, &sources));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: configure INT%d failed", err, 2);
    return err;
  }
  // Saved only after all writes have succeeded, so RestoreImuConfig replays the last configuration
  // that took effect.
  saved_fifo_ = config;
  return vud::kErrNone;
}

VudErr HalImpl::DisableFifo() {
  uint8_t config0 = 0;
  VudErr err = TdkRetToVud(inv_imu_read_reg(&g_dev, INV_IMU_FIFO_CONFIG0, 1, &config0));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: read FIFO_CONFIG0 failed", err);
    return err;
  }
  uint8_t config3 = 0;
  err = TdkRetToVud(inv_imu_read_reg(&g_dev, INV_IMU_FIFO_CONFIG3, 1, &config3));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: read FIFO_CONFIG3 failed", err);
    return err;
  }
  // The enable bit is cleared before the mode changes. If this write fails, the mode is left
  // alone.
  config3 &= static_cast<uint8_t>(~0x01);
  err = TdkRetToVud(inv_imu_write_reg(&g_dev, INV_IMU_FIFO_CONFIG3, 1, &config3));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: disable FIFO failed", err);
    return err;
  }
  config0 &= 0x3F;
  err = TdkRetToVud(inv_imu_write_reg(&g_dev, INV_IMU_FIFO_CONFIG0, 1, &config0));
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: set FIFO by pass mode failed", err);
  return err;
}

// Reads up to count frames in one burst and reports how many in read, which is 0 on any error. A
// count of 0 means whatever the chip holds at the moment.
VudErr HalImpl::ReadFifo(uint8_t* buffer, uint16_t capacity, uint16_t& read, uint16_t count) {
  read = 0;
  if (count == 0) {
    const VudErr err = GetAvailableFifoSamples(count);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: get Fifo samples count failed", err);
      return err;
    }
  }
  // The kit's frame limit and the caller's buffer both bound the read. With 300 frames requested
  // and room for 128, 128 are read and the others stay in the FIFO.
  uint16_t n = count < kMaxFifoFrames ? count : kMaxFifoFrames;
  if (n > capacity) n = capacity;
  // An empty FIFO is a success with read at 0, and no data transfer is started.
  if (n == 0) return vud::kErrNone;
  const int rc = inv_imu_read_reg(&g_dev, INV_IMU_FIFO_DATA, uint32_t{kFrameSize} * n, buffer);
  if (rc != INV_IMU_OK) {
    PW_LOG_ERROR("get FIFO frame failed, %d", rc);
    return vud::kErrPermission;
  }
  read = n;
  return vud::kErrNone;
}

VudErr HalImpl::GetAvailableFifoSamples(uint16_t& count) {
  if (inv_imu_get_frame_count(&g_dev, &count) != INV_IMU_OK) {
    // The kit may have left a partial value, so a failed query always reports no frames.
    count = 0;
    return vud::kErrPermission;
  }
  return vud::kErrNone;
}

}  // namespace icm45686
}  // namespace vek::sensors::imu::tdk
