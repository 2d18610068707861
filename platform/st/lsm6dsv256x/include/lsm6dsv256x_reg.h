#pragma once

// Register accessors of the LSM6DSV256X inertial unit (low-g and high-g
// accelerometer, gyroscope, temperature, timestamp counter and FIFO).
//
// Every operation goes through a context whose hooks move bytes to and from
// consecutive registers (the chip auto-increments the address); operations
// that change a field read the register, change the field and write it back.
// Every operation returns 0 on success and the hook's non-zero result
// otherwise; nothing here keeps state beyond the context.

#include <cstdint>

// Register addresses (user bank).
enum : uint8_t {
  LSM6DSV256X_FUNC_CFG_ACCESS = 0x01,
  LSM6DSV256X_PIN_CTRL = 0x02,
  LSM6DSV256X_IF_CFG = 0x03,
  LSM6DSV256X_FIFO_CTRL1 = 0x07,
  LSM6DSV256X_FIFO_CTRL2 = 0x08,
  LSM6DSV256X_FIFO_CTRL3 = 0x09,
  LSM6DSV256X_FIFO_CTRL4 = 0x0A,
  LSM6DSV256X_COUNTER_BDR_REG1 = 0x0B,
  LSM6DSV256X_COUNTER_BDR_REG2 = 0x0C,
  LSM6DSV256X_INT1_CTRL = 0x0D,
  LSM6DSV256X_INT2_CTRL = 0x0E,
  LSM6DSV256X_WHO_AM_I = 0x0F,
  LSM6DSV256X_CTRL1 = 0x10,
  LSM6DSV256X_CTRL2 = 0x11,
  LSM6DSV256X_CTRL3 = 0x12,
  LSM6DSV256X_CTRL4 = 0x13,
  LSM6DSV256X_CTRL5 = 0x14,
  LSM6DSV256X_CTRL6 = 0x15,
  LSM6DSV256X_CTRL7 = 0x16,
  LSM6DSV256X_CTRL8 = 0x17,
  LSM6DSV256X_CTRL9 = 0x18,
  LSM6DSV256X_CTRL10 = 0x19,
  LSM6DSV256X_FIFO_STATUS1 = 0x1B,
  LSM6DSV256X_FIFO_STATUS2 = 0x1C,
  LSM6DSV256X_STATUS_REG = 0x1E,
  LSM6DSV256X_OUT_TEMP_L = 0x20,
  LSM6DSV256X_OUTX_L_G = 0x22,
  LSM6DSV256X_OUTX_L_A = 0x28,
  LSM6DSV256X_UI_OUTX_L_A_OIS_HG = 0x34,
  LSM6DSV256X_TIMESTAMP0 = 0x40,
  LSM6DSV256X_WAKE_UP_SRC = 0x45,
  LSM6DSV256X_CTRL2_XL_HG = 0x4D,
  LSM6DSV256X_CTRL1_XL_HG = 0x4E,
  LSM6DSV256X_FUNCTIONS_ENABLE = 0x50,
  LSM6DSV256X_INACTIVITY_DUR = 0x54,
  LSM6DSV256X_INACTIVITY_THS = 0x55,
  LSM6DSV256X_WAKE_UP_THS = 0x5B,
  LSM6DSV256X_WAKE_UP_DUR = 0x5C,
  LSM6DSV256X_MD1_CFG = 0x5E,
  LSM6DSV256X_MD2_CFG = 0x5F,
  LSM6DSV256X_HAODR_CFG = 0x62,
  LSM6DSV256X_FIFO_DATA_OUT_TAG = 0x78,
  LSM6DSV256X_FIFO_DATA_OUT_X_L = 0x79,
};

inline constexpr uint8_t LSM6DSV256X_ID = 0x73;

// Register fields the accessors and the chip model share.
enum : uint8_t {
  LSM6DSV256X_CTRL3_SW_RESET = 0x01,
  LSM6DSV256X_CTRL3_IF_INC = 0x04,
  LSM6DSV256X_CTRL3_BDU = 0x40,
  LSM6DSV256X_IF_CFG_H_LACTIVE = 0x10,
  LSM6DSV256X_INT1_FIFO_TH = 0x08,
  LSM6DSV256X_ODR_MASK = 0x0F,
  LSM6DSV256X_OP_MODE_SHIFT = 4,
  LSM6DSV256X_OP_MODE_MASK = 0x70,
  LSM6DSV256X_XL_HG_ODR_SHIFT = 3,
  LSM6DSV256X_XL_HG_ODR_MASK = 0x38,
  LSM6DSV256X_XL_HG_FS_MASK = 0x07,
  LSM6DSV256X_XL_HG_REGOUT_EN = 0x80,
  LSM6DSV256X_XL_HG_BATCH_EN = 0x08,  // COUNTER_BDR_REG1
  LSM6DSV256X_FIFO_MODE_MASK = 0x07,
  LSM6DSV256X_DEC_TS_SHIFT = 6,
  LSM6DSV256X_TIMESTAMP_EN = 0x40,       // FUNCTIONS_ENABLE
  LSM6DSV256X_INTERRUPTS_ENABLE = 0x80,  // FUNCTIONS_ENABLE
  LSM6DSV256X_WU_IA = 0x08,              // WAKE_UP_SRC
  LSM6DSV256X_SLEEP_STATE = 0x10,        // WAKE_UP_SRC
  LSM6DSV256X_INT2_WU = 0x20,            // MD2_CFG
  LSM6DSV256X_INT2_SLEEP_CHANGE = 0x80,  // MD2_CFG
  LSM6DSV256X_FIFO_WTM_IA = 0x80,        // FIFO_STATUS2
  LSM6DSV256X_FIFO_OVR_IA = 0x40,        // FIFO_STATUS2
  LSM6DSV256X_FIFO_FULL_IA = 0x20,       // FIFO_STATUS2
  LSM6DSV256X_HAODR_SEL_MASK = 0x03,
};

// FIFO word tags (bits 7..3 of the tag byte).
enum : uint8_t {
  LSM6DSV256X_GY_NC_TAG = 0x01,
  LSM6DSV256X_XL_NC_TAG = 0x02,
  LSM6DSV256X_TIMESTAMP_TAG = 0x04,
  LSM6DSV256X_XL_HG_TAG = 0x1D,
};

inline constexpr uint32_t LSM6DSV256X_FIFO_WORD_SIZE = 7;
inline constexpr uint32_t LSM6DSV256X_FIFO_MAX_WORDS = 511;
// Nanoseconds per tick of the timestamp counter.
inline constexpr uint32_t LSM6DSV256X_TIMESTAMP_TICK_NS = 21750;

// Hooks: move `len` bytes from/to the registers starting at `reg`.
using lsm6dsv256x_write_ptr = int32_t (*)(void* handle, uint8_t reg, const uint8_t* data,
                                          uint16_t len);
using lsm6dsv256x_read_ptr = int32_t (*)(void* handle, uint8_t reg, uint8_t* data, uint16_t len);

struct lsm6dsv256x_ctx_t {
  lsm6dsv256x_write_ptr write_reg;
  lsm6dsv256x_read_ptr read_reg;
  void* handle;
};

// Output data rate codes (ODR field of CTRL1/CTRL2); in high-accuracy mode
// a code is or-ed with the HAODR selection shifted by 4.
enum lsm6dsv256x_data_rate_t : uint8_t {
  LSM6DSV256X_ODR_OFF = 0,
  LSM6DSV256X_ODR_AT_1Hz875 = 1,
  LSM6DSV256X_ODR_AT_7Hz5 = 2,
  LSM6DSV256X_ODR_AT_15Hz = 3,
  LSM6DSV256X_ODR_AT_30Hz = 4,
  LSM6DSV256X_ODR_AT_60Hz = 5,
  LSM6DSV256X_ODR_AT_120Hz = 6,
  LSM6DSV256X_ODR_AT_240Hz = 7,
  LSM6DSV256X_ODR_AT_480Hz = 8,
  LSM6DSV256X_ODR_AT_960Hz = 9,
  LSM6DSV256X_ODR_AT_1920Hz = 10,
  LSM6DSV256X_ODR_AT_3840Hz = 11,
  LSM6DSV256X_ODR_AT_7680Hz = 12,
};

// Operating modes (OP_MODE fields).
enum lsm6dsv256x_xl_mode_t : uint8_t {
  LSM6DSV256X_XL_HIGH_PERFORMANCE_MD = 0,
  LSM6DSV256X_XL_HIGH_ACCURACY_ODR_MD = 1,
  LSM6DSV256X_XL_LOW_POWER_2_AVG_MD = 4,
};
enum lsm6dsv256x_gy_mode_t : uint8_t {
  LSM6DSV256X_GY_HIGH_PERFORMANCE_MD = 0,
  LSM6DSV256X_GY_HIGH_ACCURACY_ODR_MD = 1,
  LSM6DSV256X_GY_LOW_POWER_MD = 5,
};

// Full scales: low-g 0 ±2 g .. 3 ±16 g; gyroscope 0 ±125 .. 4 ±2000 dps,
// 12 ±4000 dps; high-g 0 ±32 g .. 3 ±256 g.
enum lsm6dsv256x_xl_full_scale_t : uint8_t { LSM6DSV256X_16g = 3 };
enum lsm6dsv256x_gy_full_scale_t : uint8_t { LSM6DSV256X_2000dps = 4 };
enum lsm6dsv256x_hg_xl_full_scale_t : uint8_t { LSM6DSV256X_256g = 3 };

// High-g data rates (ODR_XL_HG): 0 off, 3 480 Hz .. 7 7680 Hz.
enum lsm6dsv256x_hg_xl_data_rate_t : uint8_t { LSM6DSV256X_HG_XL_ODR_OFF = 0 };

// FIFO modes (FIFO_MODE of FIFO_CTRL4).
enum lsm6dsv256x_fifo_mode_t : uint8_t {
  LSM6DSV256X_BYPASS_MODE = 0,
  LSM6DSV256X_FIFO_MODE = 1,
  LSM6DSV256X_STREAM_MODE = 6,
};

// Batch data rates of the FIFO (BDR fields): same codes as the ODRs.
using lsm6dsv256x_fifo_batch_t = uint8_t;

// Timestamp batching decimation (DEC_TS_BATCH): 0 off, 1 every batch, 2
// every 8th, 3 every 32nd.
enum lsm6dsv256x_fifo_timestamp_batch_t : uint8_t {
  LSM6DSV256X_TMSTMP_NOT_BATCHED = 0,
  LSM6DSV256X_TMSTMP_DEC_1 = 1,
  LSM6DSV256X_TMSTMP_DEC_8 = 2,
  LSM6DSV256X_TMSTMP_DEC_32 = 3,
};

struct lsm6dsv256x_fifo_status_t {
  uint16_t fifo_level;  // words waiting, 0 .. 511
  uint8_t fifo_bdr;
  uint8_t fifo_full;
  uint8_t fifo_ovr;
  uint8_t fifo_th;
};

int32_t lsm6dsv256x_read_reg(const lsm6dsv256x_ctx_t* ctx, uint8_t reg, uint8_t* data,
                             uint16_t len);
int32_t lsm6dsv256x_write_reg(const lsm6dsv256x_ctx_t* ctx, uint8_t reg, const uint8_t* data,
                              uint16_t len);

int32_t lsm6dsv256x_device_id_get(const lsm6dsv256x_ctx_t* ctx, uint8_t* val);
// Software reset: 1 starts it; the chip clears the bit when it is done.
int32_t lsm6dsv256x_reset_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);
int32_t lsm6dsv256x_reset_get(const lsm6dsv256x_ctx_t* ctx, uint8_t* val);
int32_t lsm6dsv256x_block_data_update_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);

int32_t lsm6dsv256x_xl_full_scale_set(const lsm6dsv256x_ctx_t* ctx,
                                      lsm6dsv256x_xl_full_scale_t val);
int32_t lsm6dsv256x_gy_full_scale_set(const lsm6dsv256x_ctx_t* ctx,
                                      lsm6dsv256x_gy_full_scale_t val);
int32_t lsm6dsv256x_hg_xl_full_scale_set(const lsm6dsv256x_ctx_t* ctx,
                                         lsm6dsv256x_hg_xl_full_scale_t val);

// `val`: ODR code in bits 3..0, HAODR selection in bits 5..4.
int32_t lsm6dsv256x_xl_data_rate_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);
int32_t lsm6dsv256x_xl_data_rate_get(const lsm6dsv256x_ctx_t* ctx, uint8_t* val);
int32_t lsm6dsv256x_gy_data_rate_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);
int32_t lsm6dsv256x_gy_data_rate_get(const lsm6dsv256x_ctx_t* ctx, uint8_t* val);
// High-g ODR code (0, 3..7) and whether its output registers are updated.
int32_t lsm6dsv256x_hg_xl_data_rate_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val,
                                        uint8_t reg_out_en);
int32_t lsm6dsv256x_xl_mode_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);
int32_t lsm6dsv256x_gy_mode_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);

int32_t lsm6dsv256x_fifo_watermark_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);
int32_t lsm6dsv256x_fifo_xl_batch_set(const lsm6dsv256x_ctx_t* ctx, lsm6dsv256x_fifo_batch_t val);
int32_t lsm6dsv256x_fifo_gy_batch_set(const lsm6dsv256x_ctx_t* ctx, lsm6dsv256x_fifo_batch_t val);
int32_t lsm6dsv256x_fifo_hg_xl_batch_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);
int32_t lsm6dsv256x_fifo_timestamp_batch_set(const lsm6dsv256x_ctx_t* ctx,
                                             lsm6dsv256x_fifo_timestamp_batch_t val);
int32_t lsm6dsv256x_timestamp_set(const lsm6dsv256x_ctx_t* ctx, uint8_t val);
int32_t lsm6dsv256x_fifo_mode_set(const lsm6dsv256x_ctx_t* ctx, lsm6dsv256x_fifo_mode_t val);
int32_t lsm6dsv256x_fifo_status_get(const lsm6dsv256x_ctx_t* ctx, lsm6dsv256x_fifo_status_t* val);

int32_t lsm6dsv256x_acceleration_raw_get(const lsm6dsv256x_ctx_t* ctx, int16_t* val);
int32_t lsm6dsv256x_angular_rate_raw_get(const lsm6dsv256x_ctx_t* ctx, int16_t* val);
int32_t lsm6dsv256x_hg_acceleration_raw_get(const lsm6dsv256x_ctx_t* ctx, int16_t* val);
int32_t lsm6dsv256x_temperature_raw_get(const lsm6dsv256x_ctx_t* ctx, int16_t* val);
