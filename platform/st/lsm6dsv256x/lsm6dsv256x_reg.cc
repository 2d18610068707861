/*
 * Maps chip settings and readings onto register transfers made through the context's hooks. Field
 * setters place a value at its bit position and go through UpdateField, so they need both hooks;
 * getters decode what they read and leave the caller's result alone when a decoded read fails.
 * Several settings share a register, such as mode and rate in CTRL1, so calls that touch the same
 * register must not overlap, or one update overwrites the other.
 */
#include "lsm6dsv256x_reg.h"

namespace {

// Replaces the bits of `mask` in register `reg` with `value` (already
// shifted into place).
int32_t UpdateField(const lsm6dsv256x_ctx_t* ctx, uint8_t reg, uint8_t mask, uint8_t value) {
  uint8_t current = 0;
  int32_t ret = lsm6dsv256x_read_reg(ctx, reg, &current, 1);
  // Stopping here matters: writing after a failed read would put zeros into the neighbouring
  // fields.
  if (ret != 0) return ret;
  // Bits of the value outside the mask are dropped, so an oversized code cannot spill into other
  // fields. With 0x70 in the register, mask 0x0F and value 0x26, the result is 0x76.
  current = static_cast<uint8_t>((current & ~mask) | (value & mask));
  return lsm6dsv256x_write_reg(ctx, reg, &current, 1);
}

// Reads consecutive low-byte-first pairs in one transfer and joins them into signed samples. The
// buffer holds six bytes, so axes must not exceed 3, and val needs room for that many entries.
int32_t ReadAxes(const lsm6dsv256x_ctx_t* ctx, uint8_t reg, int16_t* val, uint16_t axes) {
  uint8_t buffer[6] = {};
  const int32_t ret = lsm6dsv256x_read_reg(ctx, reg, buffer, static_cast<uint16_t>(2 * axes));
  if (ret != 0) return ret;
  for (uint16_t i = 0; i < axes; ++i) {
    // Bytes 0x34, 0x12 give 0x1234, and 0x00, 0x80 give -32768 because the cast reinterprets the
    // top bit as the sign.
    val[i] = static_cast<int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
  }
  return 0;
}

// ODR code plus HAODR selection: the selection goes to HAODR_CFG, the code
// to the ODR field of `ctrl`.
int32_t SetDataRate(const lsm6dsv256x_ctx_t* ctx, uint8_t ctrl, uint8_t val) {
  // HAODR_CFG is one register for both sensors, so setting the rate of either one replaces the
  // selection that the other reads back. If the second update fails, the new selection stays in
  // place with the old rate code.
  const int32_t ret = UpdateField(ctx, LSM6DSV256X_HAODR_CFG, LSM6DSV256X_HAODR_SEL_MASK,
                                  static_cast<uint8_t>((val >> 4) & LSM6DSV256X_HAODR_SEL_MASK));
  if (ret != 0) return ret;
  return UpdateField(ctx, ctrl, LSM6DSV256X_ODR_MASK, val);
}

// Rebuilds the layout SetDataRate accepts: code 6 with selection 2 comes back as 0x26. Both reads
// must succeed before the result is stored.
int32_t GetDataRate(const lsm6dsv256x_ctx_t* ctx, uint8_t ctrl, uint8_t* val) {
  uint8_t odr = 0;
  uint8_t haodr = 0;
  int32_t ret = lsm6dsv256x_read_reg(ctx, ctrl, &odr, 1);
  if (ret == 0) ret = lsm6dsv256x_read_reg(ctx, LSM6DSV256X_HAODR_CFG, &haodr, 1);
  if (ret != 0) return ret;
  *val = static_cast<uint8_t>((odr & LSM6DSV256X_ODR_MASK) |
                              ((haodr & LSM6DSV256X_HAODR_SEL_MASK) << 4));
  return 0;
}

}  // namespace

int32_t lsm6dsv256x_read_reg(const lsm6dsv256x_ctx_t* ctx, uint8_t reg, uint8_t* data,
                             uint16_t len) {
  // A missing context or hook gives -1, a value a hook may also return, so callers can only rely
  // on it being non-zero.
  if (ctx == nullptr || ctx->read_reg == nullptr) return -1;
  return ctx->read_reg(ctx->handle, reg, data, len);
}

int32_t lsm6dsv256x_write_reg(const lsm6dsv256x_ctx_t* ctx, uint8_t reg, const uint8_t* data,
                              uint16_t len) {
  if (ctx == nullptr || ctx->write_reg == nullptr) return -1;
  return ctx->write_reg(ctx->handle, reg, data, len);
}

int32_t lsm6dsv256x_device_id_get(const lsm6dsv256x_ctx_t* ctx, uint8_t* val) {
  return lsm6dsv256x_read_reg(ctx, LSM6DSV256X_WHO_AM_I, val, 1);
}

// Returns as soon as the bit is written, without waiting; completion is seen by polling
// lsm6dsv256x_reset_get until it yields 0.
int32_t lsm6dsv256x_reset_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  return UpdateField(ctx, LSM6DSV256X_CTRL3, LSM6DSV256X_CTRL3_SW_RESET,
                     val != 0 ? LSM6DSV256X_CTRL3_SW_RESET : 0);
}

int32_t lsm6dsv256x_reset_get(const lsm6dsv256x_ctx_t* ctx, uint8_t* val) {
  uint8_t ctrl3 = 0;
  const int32_t ret = lsm6dsv256x_read_reg(ctx, LSM6DSV256X_CTRL3, &ctrl3, 1);
  if (ret == 0) *val = (ctrl3 & LSM6DSV256X_CTRL3_SW_RESET) != 0 ? 1 : 0;
  return ret;
}

int32_t lsm6dsv256x_block_data_update_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  return UpdateField(ctx, LSM6DSV256X_CTRL3, LSM6DSV256X_CTRL3_BDU,
                     val != 0 ? LSM6DSV256X_CTRL3_BDU : 0);
}

int32_t lsm6dsv256x_xl_full_scale_set(const lsm6dsv256x_ctx_t* ctx,
                                      lsm6dsv256x_xl_full_scale_t val) {
  return UpdateField(ctx, LSM6DSV256X_CTRL8, 0x03, val);
}

int32_t lsm6dsv256x_gy_full_scale_set(const lsm6dsv256x_ctx_t* ctx,
                                      lsm6dsv256x_gy_full_scale_t val) {
  return UpdateField(ctx, LSM6DSV256X_CTRL6, 0x0F, val);
}

int32_t lsm6dsv256x_hg_xl_full_scale_set(const lsm6dsv256x_ctx_t* ctx,
                                         lsm6dsv256x_hg_xl_full_scale_t val) {
  return UpdateField(ctx, LSM6DSV256X_CTRL1_XL_HG, LSM6DSV256X_XL_HG_FS_MASK, val);
}

int32_t lsm6dsv256x_xl_data_rate_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  return SetDataRate(ctx, LSM6DSV256X_CTRL1, val);
}

int32_t lsm6dsv256x_xl_data_rate_get(const lsm6dsv256x_ctx_t* ctx, uint8_t* val) {
  return GetDataRate(ctx, LSM6DSV256X_CTRL1, val);
}

int32_t lsm6dsv256x_gy_data_rate_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  return SetDataRate(ctx, LSM6DSV256X_CTRL2, val);
}

int32_t lsm6dsv256x_gy_data_rate_get(const lsm6dsv256x_ctx_t* ctx, uint8_t* val) {
  return GetDataRate(ctx, LSM6DSV256X_CTRL2, val);
}

int32_t lsm6dsv256x_hg_xl_data_rate_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val,
                                        uint8_t reg_out_en) {
  // Rate and output enable go out in a single write, while the full scale in bits 2..0 is kept.
  // Code 3 with output enabled is 0x18 | 0x80 = 0x98, and with full scale 3 already set the
  // register ends at 0x9B.
  const uint8_t field =
      static_cast<uint8_t>(((val << LSM6DSV256X_XL_HG_ODR_SHIFT) & LSM6DSV256X_XL_HG_ODR_MASK) |
                           (reg_out_en != 0 ? LSM6DSV256X_XL_HG_REGOUT_EN : 0));
  return UpdateField(ctx, LSM6DSV256X_CTRL1_XL_HG,
                     LSM6DSV256X_XL_HG_ODR_MASK | LSM6DSV256X_XL_HG_REGOUT_EN, field);
}

int32_t lsm6dsv256x_xl_mode_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  return UpdateField(ctx, LSM6DSV256X_CTRL1, LSM6DSV256X_OP_MODE_MASK,
                     static_cast<uint8_t>(val << LSM6DSV256X_OP_MODE_SHIFT));
}

int32_t lsm6dsv256x_gy_mode_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  return UpdateField(ctx, LSM6DSV256X_CTRL2, LSM6DSV256X_OP_MODE_MASK,
                     static_cast<uint8_t>(val << LSM6DSV256X_OP_MODE_SHIFT));
}

int32_t lsm6dsv256x_fifo_watermark_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  // The threshold fills the whole register, so no read is needed first.
  return lsm6dsv256x_write_reg(ctx, LSM6DSV256X_FIFO_CTRL1, &val, 1);
}

int32_t lsm6dsv256x_fifo_xl_batch_set(const lsm6dsv256x_ctx_t* ctx, lsm6dsv256x_fifo_batch_t val) {
  return UpdateField(ctx, LSM6DSV256X_FIFO_CTRL3, 0x0F, val);
}

int32_t lsm6dsv256x_fifo_gy_batch_set(const lsm6dsv256x_ctx_t* ctx, lsm6dsv256x_fifo_batch_t val) {
  // The gyroscope rate takes the upper nibble and the accelerometer rate the lower one, so either
  // can be set first.
  return UpdateField(ctx, LSM6DSV256X_FIFO_CTRL3, 0xF0, static_cast<uint8_t>(val << 4));
}

int32_t lsm6dsv256x_fifo_hg_xl_batch_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  return UpdateField(ctx, LSM6DSV256X_COUNTER_BDR_REG1, LSM6DSV256X_XL_HG_BATCH_EN,
                     val != 0 ? LSM6DSV256X_XL_HG_BATCH_EN : 0);
}

int32_t lsm6dsv256x_fifo_timestamp_batch_set(const lsm6dsv256x_ctx_t* ctx,
                                             lsm6dsv256x_fifo_timestamp_batch_t val) {
  // Shares FIFO_CTRL4 with the FIFO mode: decimation 1 becomes 0x40, and stream mode 6 below it
  // makes 0x46.
  return UpdateField(ctx, LSM6DSV256X_FIFO_CTRL4, 0xC0,
                     static_cast<uint8_t>(val << LSM6DSV256X_DEC_TS_SHIFT));
}

int32_t lsm6dsv256x_timestamp_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val) {
  return UpdateField(ctx, LSM6DSV256X_FUNCTIONS_ENABLE, LSM6DSV256X_TIMESTAMP_EN,
                     val != 0 ? LSM6DSV256X_TIMESTAMP_EN : 0);
}

int32_t lsm6dsv256x_fifo_mode_set(const lsm6dsv256x_ctx_t* ctx, lsm6dsv256x_fifo_mode_t val) {
  return UpdateField(ctx, LSM6DSV256X_FIFO_CTRL4, LSM6DSV256X_FIFO_MODE_MASK, val);
}

int32_t lsm6dsv256x_fifo_status_get(const lsm6dsv256x_ctx_t* ctx, lsm6dsv256x_fifo_status_t* val) {
  uint8_t buffer[2] = {};
  // Fetching both bytes in one transfer keeps the level's low byte and its ninth bit together.
  const int32_t ret = lsm6dsv256x_read_reg(ctx, LSM6DSV256X_FIFO_STATUS1, buffer, 2);
  if (ret != 0) return ret;
  // The level is nine bits wide: 0xFF with bit 0 of the second byte set gives 255 + 256 = 511.
  val->fifo_level = static_cast<uint16_t>(buffer[0] | ((buffer[1] & 0x01) << 8));
  val->fifo_bdr = (buffer[1] & 0x10) != 0 ? 1 : 0;
  val->fifo_full = (buffer[1] & LSM6DSV256X_FIFO_FULL_IA) != 0 ? 1 : 0;
  val->fifo_ovr = (buffer[1] & LSM6DSV256X_FIFO_OVR_IA) != 0 ? 1 : 0;
  val->fifo_th = (buffer[1] & LSM6DSV256X_FIFO_WTM_IA) != 0 ? 1 : 0;
  return 0;
}

int32_t lsm6dsv256x_acceleration_raw_get(const lsm6dsv256x_ctx_t* ctx, int16_t* val) {
  return ReadAxes(ctx, LSM6DSV256X_OUTX_L_A, val, 3);
}

int32_t lsm6dsv256x_angular_rate_raw_get(const lsm6dsv256x_ctx_t* ctx, int16_t* val) {
  return ReadAxes(ctx, LSM6DSV256X_OUTX_L_G, val, 3);
}

int32_t lsm6dsv256x_hg_acceleration_raw_get(const lsm6dsv256x_ctx_t* ctx, int16_t* val) {
  return ReadAxes(ctx, LSM6DSV256X_UI_OUTX_L_A_OIS_HG, val, 3);
}

int32_t lsm6dsv256x_temperature_raw_get(const lsm6dsv256x_ctx_t* ctx, int16_t* val) {
  return ReadAxes(ctx, LSM6DSV256X_OUT_TEMP_L, val, 1);
}
