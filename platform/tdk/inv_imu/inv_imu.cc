/*
 * Drives an inertial sensor through the register callbacks held in the caller's device struct.
 * Public calls check their arguments, then pass through inv_imu_read_reg or inv_imu_write_reg,
 * which choose direct or indirect access by address; single-field setters go through UpdateBits.
 * No register value is cached here, so an indirect access and a bit update each take several bus
 * transfers that must not interleave with other users of the same device. An error stops a
 * sequence where it stands, and earlier writes are not undone.
 */
#include "inv_imu.h"

namespace {

// Soft reset: polls REG_MISC2 every millisecond for at most this long.
constexpr uint32_t kResetPollUs = 1000;
constexpr uint32_t kResetPolls = 10;

// All bus traffic ends here, so this is where a null device or missing callback is caught for the
// callers that don't check it. A read ignores wbuf and a write ignores rbuf, so the unused one may
// be null. Any non-zero callback result becomes INV_IMU_ERROR_TRANSPORT.
int Direct(inv_imu_dev* s, bool read, uint8_t reg, uint32_t len, uint8_t* rbuf,
           const uint8_t* wbuf) {
  if (s == nullptr || s->transport.read_reg == nullptr || s->transport.write_reg == nullptr) {
    return INV_IMU_ERROR_BAD_ARG;
  }
  const int rc =
      read ? s->transport.read_reg(reg, rbuf, len) : s->transport.write_reg(reg, wbuf, len);
  return rc == 0 ? INV_IMU_OK : INV_IMU_ERROR_TRANSPORT;
}

int SelectIndirect(inv_imu_dev* s, uint32_t reg) {
  // High byte first: register 0x1234 is sent as 0x12, 0x34 in one two-byte write.
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return Direct(s, false, INV_IMU_IREG_ADDR_15_8, 2, nullptr, address);
}

// Bits outside the mask are written back as read, which lets several settings share a register.
// With 0x0F in the register, mask 0x0C and value 0x08, the result is 0x03 | 0x08 = 0x0B.
int UpdateBits(inv_imu_dev* s, uint32_t reg, uint8_t mask, uint8_t value) {
  uint8_t byte = 0;
  int rc = inv_imu_read_reg(s, reg, 1, &byte);
  if (rc != INV_IMU_OK) return rc;
  byte = static_cast<uint8_t>((byte & ~mask) | (value & mask));
  return inv_imu_write_reg(s, reg, 1, &byte);
}

// The sleep callback is optional; without it the polling loops run back to back and their limits
// count polls, not time. Callers must have made a successful register access first, since s is not
// checked here.
void Sleep(inv_imu_dev* s, uint32_t us) {
  if (s->transport.sleep_us != nullptr) s->transport.sleep_us(us);
}

}  // namespace

int inv_imu_read_reg(inv_imu_dev* s, uint32_t reg, uint32_t len, uint8_t* buf) {
  if (buf == nullptr || len == 0 || reg > 0xFFFF) return INV_IMU_ERROR_BAD_ARG;
  // Addresses up to 0xFF fit the transport's one-byte register number; higher ones need the
  // address selected first and the data moved through INV_IMU_IREG_DATA.
  if (reg <= 0xFF) return Direct(s, true, static_cast<uint8_t>(reg), len, buf, nullptr);
  const int rc = SelectIndirect(s, reg);
  if (rc != INV_IMU_OK) return rc;
  return Direct(s, true, INV_IMU_IREG_DATA, len, buf, nullptr);
}

int inv_imu_write_reg(inv_imu_dev* s, uint32_t reg, uint32_t len, const uint8_t* buf) {
  if (buf == nullptr || len == 0 || reg > 0xFFFF) return INV_IMU_ERROR_BAD_ARG;
  if (reg <= 0xFF) return Direct(s, false, static_cast<uint8_t>(reg), len, nullptr, buf);
  // The address must be selected immediately before the data write, or the bytes would go to
  // whichever register was selected last.
  const int rc = SelectIndirect(s, reg);
  if (rc != INV_IMU_OK) return rc;
  return Direct(s, false, INV_IMU_IREG_DATA, len, nullptr, buf);
}

int inv_imu_soft_reset(inv_imu_dev* s) {
  const uint8_t reset = INV_IMU_REG_MISC2_SOFT_RST;
  int rc = inv_imu_write_reg(s, INV_IMU_REG_MISC2, 1, &reset);
  if (rc != INV_IMU_OK) return rc;
  for (uint32_t i = 0; i < kResetPolls; ++i) {
    // Sleeping before the read gives the sensor one interval before the first poll.
    Sleep(s, kResetPollUs);
    uint8_t misc = 0;
    rc = inv_imu_read_reg(s, INV_IMU_REG_MISC2, 1, &misc);
    if (rc != INV_IMU_OK) return rc;
    // The reset counts as finished once the bit that was written reads back as zero.
    if ((misc & INV_IMU_REG_MISC2_SOFT_RST) == 0) return INV_IMU_OK;
  }
  return INV_IMU_ERROR_TIMEOUT;
}

int inv_imu_set_accel_mode(inv_imu_dev* s, inv_imu_sensor_mode mode) {
  if (mode != INV_IMU_MODE_OFF && mode != INV_IMU_MODE_LP && mode != INV_IMU_MODE_LN) {
    return INV_IMU_ERROR_BAD_ARG;
  }
  // The accelerometer mode takes bits 1..0 and the gyroscope mode bits 3..2 of the same register,
  // so the masks keep each call from changing the other sensor.
  return UpdateBits(s, INV_IMU_PWR_MGMT0, 0x03, mode);
}

int inv_imu_set_gyro_mode(inv_imu_dev* s, inv_imu_sensor_mode mode) {
  if (mode != INV_IMU_MODE_OFF && mode != INV_IMU_MODE_LP && mode != INV_IMU_MODE_LN) {
    return INV_IMU_ERROR_BAD_ARG;
  }
  return UpdateBits(s, INV_IMU_PWR_MGMT0, 0x0C, static_cast<uint8_t>(mode << 2));
}

int inv_imu_set_accel_frequency(inv_imu_dev* s, uint8_t odr) {
  // The upper bound is also what fits the four-bit field in bits 3..0; the full-scale range sits
  // above it in the same register, so the two can be set in either order.
  if (odr < 3 || odr > 15) return INV_IMU_ERROR_BAD_ARG;
  return UpdateBits(s, INV_IMU_ACCEL_CONFIG0, 0x0F, odr);
}

int inv_imu_set_gyro_frequency(inv_imu_dev* s, uint8_t odr) {
  if (odr < 3 || odr > 15) return INV_IMU_ERROR_BAD_ARG;
  return UpdateBits(s, INV_IMU_GYRO_CONFIG0, 0x0F, odr);
}

int inv_imu_set_accel_fsr(inv_imu_dev* s, uint8_t fsr) {
  if (fsr > 4) return INV_IMU_ERROR_BAD_ARG;
  // The range goes in bits 6..4: fsr 4 becomes 0x40, and bit 7 is preserved.
  return UpdateBits(s, INV_IMU_ACCEL_CONFIG0, 0x70, static_cast<uint8_t>(fsr << 4));
}

int inv_imu_set_gyro_fsr(inv_imu_dev* s, uint8_t fsr) {
  if (fsr > 8) return INV_IMU_ERROR_BAD_ARG;
  // One bit wider than the accelerometer field, because the largest value, 8, becomes 0x80.
  return UpdateBits(s, INV_IMU_GYRO_CONFIG0, 0xF0, static_cast<uint8_t>(fsr << 4));
}

int inv_imu_set_pin_config_int(inv_imu_dev* s, inv_imu_int_num num,
                               const inv_imu_int_pin_config* config) {
  // Past this check, any num other than INV_IMU_INT1 selects the INT2 register.
  if (config == nullptr || num > INV_IMU_INT2) return INV_IMU_ERROR_BAD_ARG;
  // Only the low bit of each setting is kept. Polarity 1, mode 0 and drive 1 give 0x05.
  const uint8_t value = static_cast<uint8_t>(
      (config->int_polarity & 1) | (config->int_mode & 1) << 1 | (config->int_drive & 1) << 2);
  return UpdateBits(s, num == INV_IMU_INT1 ? INV_IMU_INT1_CONFIG2 : INV_IMU_INT2_CONFIG2, 0x07,
                    value);
}

int inv_imu_set_config_int(inv_imu_dev* s, inv_imu_int_num num, const inv_imu_int_state* it) {
  if (it == nullptr || num > INV_IMU_INT2) return INV_IMU_ERROR_BAD_ARG;
  // Both bytes are written whole, without reading them first, so a source left false in the struct
  // is switched off even if an earlier call enabled it.
  const uint8_t sources[2] = {static_cast<uint8_t>(it->fifo_ths ? INV_IMU_INT_STATUS0_FIFO_THS : 0),
                              static_cast<uint8_t>((it->wom_x ? INV_IMU_INT_STATUS1_WOM_X : 0) |
                                                   (it->wom_y ? INV_IMU_INT_STATUS1_WOM_Y : 0) |
                                                   (it->wom_z ? INV_IMU_INT_STATUS1_WOM_Z : 0))};
  return inv_imu_write_reg(s, num == INV_IMU_INT1 ? INV_IMU_INT1_CONFIG0 : INV_IMU_INT2_CONFIG0, 2,
                           sources);
}

int inv_imu_get_int_status(inv_imu_dev* s, inv_imu_int_num num, inv_imu_int_state* it) {
  if (it == nullptr || num > INV_IMU_INT2) return INV_IMU_ERROR_BAD_ARG;
  uint8_t status[2] = {};
  const int rc = inv_imu_read_reg(
      s, num == INV_IMU_INT1 ? INV_IMU_INT1_STATUS0 : INV_IMU_INT2_STATUS0, 2, status);
  // The caller's struct is filled only after a successful read; on error it keeps its old
  // contents.
  if (rc != INV_IMU_OK) return rc;
  it->fifo_ths = (status[0] & INV_IMU_INT_STATUS0_FIFO_THS) != 0;
  it->wom_x = (status[1] & INV_IMU_INT_STATUS1_WOM_X) != 0;
  it->wom_y = (status[1] & INV_IMU_INT_STATUS1_WOM_Y) != 0;
  it->wom_z = (status[1] & INV_IMU_INT_STATUS1_WOM_Z) != 0;
  return INV_IMU_OK;
}

int inv_imu_get_frame_count(inv_imu_dev* s, uint16_t* count) {
  if (count == nullptr) return INV_IMU_ERROR_BAD_ARG;
  uint8_t bytes[2] = {};
  // Both bytes come from one transfer, low byte first: 0x34, 0x12 gives 0x1234.
  const int rc = inv_imu_read_reg(s, INV_IMU_FIFO_COUNT_0, 2, bytes);
  if (rc != INV_IMU_OK) return rc;
  *count = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return INV_IMU_OK;
}

int inv_imu_adv_disable_wom(inv_imu_dev* s) {
  // Clears the enable bit alone, so thresholds, interrupt mode and duration stay in place for a
  // later inv_imu_adv_enable_wom.
  return UpdateBits(s, INV_IMU_TMST_WOM_CONFIG, INV_IMU_WOM_EN, 0);
}

int inv_imu_adv_configure_wom(inv_imu_dev* s, uint8_t wom_x_th, uint8_t wom_y_th, uint8_t wom_z_th,
                              uint8_t wom_int, uint8_t wom_dur) {
  if (wom_int > 1 || wom_dur > 3) return INV_IMU_ERROR_BAD_ARG;
  const uint8_t th[3] = {wom_x_th, wom_y_th, wom_z_th};
  const uint32_t regs[3] = {INV_IMU_WOM_X_TH, INV_IMU_WOM_Y_TH, INV_IMU_WOM_Z_TH};
  // Thresholds go out one register at a time, before the mode and duration. If a write fails, the
  // axes already written keep their new thresholds.
  for (int i = 0; i < 3; ++i) {
    const int rc = inv_imu_write_reg(s, regs[i], 1, &th[i]);
    if (rc != INV_IMU_OK) return rc;
  }
  // Bit 1: interrupt mode (0 any axis), bits 3..2: samples over threshold
  // before the interrupt, minus one.
  return UpdateBits(s, INV_IMU_TMST_WOM_CONFIG, 0x0E,
                    static_cast<uint8_t>(wom_int << 1 | wom_dur << 2));
}

int inv_imu_adv_enable_wom(inv_imu_dev* s) {
  return UpdateBits(s, INV_IMU_TMST_WOM_CONFIG, INV_IMU_WOM_EN, INV_IMU_WOM_EN);
}

int inv_imu_st_init_params(inv_imu_dev* s, inv_imu_selftest_params* params) {
  // Nothing is sent to the sensor; the device is only checked for null.
  if (s == nullptr || params == nullptr) return INV_IMU_ERROR_BAD_ARG;
  params->accel_en = 1;
  params->gyro_en = 1;
  // With the 10 ms poll step of inv_imu_st_run this allows 20 sleeps and 21 polls.
  params->timeout_us = 200000;
  return INV_IMU_OK;
}

int inv_imu_st_run(inv_imu_dev* s, const inv_imu_selftest_params* params,
                   inv_imu_selftest_output* out) {
  if (params == nullptr || out == nullptr) return INV_IMU_ERROR_BAD_ARG;
  const uint8_t start = static_cast<uint8_t>((params->accel_en ? INV_IMU_SELFTEST_EN_ACCEL : 0) |
                                             (params->gyro_en ? INV_IMU_SELFTEST_EN_GYRO : 0));
  int rc = inv_imu_write_reg(s, INV_IMU_SELFTEST_CONFIG, 1, &start);
  if (rc != INV_IMU_OK) return rc;
  constexpr uint32_t kPollUs = 10000;
  // The done bit is tested before the time limit, so a test that finishes during the last sleep
  // still succeeds and a timeout of 0 still gets one poll. Only the requested sleeps are counted,
  // not the time spent on the bus.
  for (uint32_t waited = 0;; waited += kPollUs) {
    uint8_t config = 0;
    rc = inv_imu_read_reg(s, INV_IMU_SELFTEST_CONFIG, 1, &config);
    if (rc != INV_IMU_OK) return rc;
    if ((config & INV_IMU_SELFTEST_DONE) != 0) break;
    if (waited >= params->timeout_us) return INV_IMU_ERROR_TIMEOUT;
    Sleep(s, kPollUs);
  }
  uint8_t result[8] = {};
  rc = inv_imu_read_reg(s, INV_IMU_SELFTEST_RESULT, 8, result);
  if (rc != INV_IMU_OK) return rc;
  // Bytes 0..3 hold the accelerometer status and axes, bytes 4..7 the same for the gyroscope. The
  // casts make them signed, so 0xFF reads as -1.
  out->accel_status = static_cast<int8_t>(result[0]);
  out->ax = static_cast<int8_t>(result[1]);
  out->ay = static_cast<int8_t>(result[2]);
  out->az = static_cast<int8_t>(result[3]);
  out->gyro_status = static_cast<int8_t>(result[4]);
  out->gx = static_cast<int8_t>(result[5]);
  out->gy = static_cast<int8_t>(result[6]);
  out->gz = static_cast<int8_t>(result[7]);
  const uint8_t stop = 0;
  // If this last write fails its error is returned, although the output is already filled in.
  return inv_imu_write_reg(s, INV_IMU_SELFTEST_CONFIG, 1, &stop);
}
