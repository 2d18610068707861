#pragma once

// The ICM45686 register kit: the chip's registers behind inv_imu_*
// operations over one device record's transport (register read and write,
// a microsecond sleep). Registers above 0xFF are reached through the chip's
// indirect register access (IREG_ADDR_15_8, IREG_ADDR_7_0, IREG_DATA).
// Every operation returns 0 or a negative INV_IMU_ERROR_* code; a transport
// failure is INV_IMU_ERROR_TRANSPORT.

#include <cstdint>

// Registers (bank 0, direct).
#define INV_IMU_ACCEL_DATA_X1 0x00
#define INV_IMU_GYRO_DATA_X1 0x06
#define INV_IMU_TEMP_DATA1 0x0C
#define INV_IMU_PWR_MGMT0 0x10
#define INV_IMU_FIFO_COUNT_0 0x12
#define INV_IMU_FIFO_DATA 0x14
#define INV_IMU_INT1_CONFIG0 0x16
#define INV_IMU_INT1_CONFIG1 0x17
#define INV_IMU_INT1_CONFIG2 0x18
#define INV_IMU_INT1_STATUS0 0x19
#define INV_IMU_INT1_STATUS1 0x1A
#define INV_IMU_ACCEL_CONFIG0 0x1B
#define INV_IMU_GYRO_CONFIG0 0x1C
#define INV_IMU_FIFO_CONFIG0 0x1D
#define INV_IMU_FIFO_CONFIG1_0 0x1E
#define INV_IMU_FIFO_CONFIG1_1 0x1F
#define INV_IMU_FIFO_CONFIG2 0x20
#define INV_IMU_FIFO_CONFIG3 0x21
#define INV_IMU_FIFO_CONFIG4 0x22
#define INV_IMU_TMST_WOM_CONFIG 0x23
#define INV_IMU_SELFTEST_CONFIG 0x26
#define INV_IMU_SELFTEST_RESULT 0x27  // 8 bytes: accel status, x, y, z, gyro status, x, y, z
#define INV_IMU_IOC_PAD_SCENARIO_AUX_OVRD 0x30
#define INV_IMU_DRIVE_CONFIG0 0x32
#define INV_IMU_PWR_MGMT_AUX1 0x54
#define INV_IMU_INT2_CONFIG0 0x56
#define INV_IMU_INT2_CONFIG1 0x57
#define INV_IMU_INT2_CONFIG2 0x58
#define INV_IMU_INT2_STATUS0 0x59
#define INV_IMU_INT2_STATUS1 0x5A
#define INV_IMU_WHO_AM_I 0x72
#define INV_IMU_IREG_ADDR_15_8 0x7C
#define INV_IMU_IREG_ADDR_7_0 0x7D
#define INV_IMU_IREG_DATA 0x7E
#define INV_IMU_REG_MISC2 0x7F

// Registers reached indirectly.
#define INV_IMU_IPREG_SYS1_REG_166 0xA4A6
#define INV_IMU_IPREG_SYS2_REG_123 0xA57B
#define INV_IMU_IPREG_TOP1_PULL 0xA03A
#define INV_IMU_SMC_CONTROL_0 0xA258
#define INV_IMU_WOM_X_TH 0xA027
#define INV_IMU_WOM_Y_TH 0xA028
#define INV_IMU_WOM_Z_TH 0xA029

// Fields.
#define INV_IMU_WHO_AM_I_VALUE 0xE9
#define INV_IMU_REG_MISC2_SOFT_RST 0x02
#define INV_IMU_FIFO_FRAME_SIZE 16
#define INV_IMU_INT_STATUS0_FIFO_THS 0x02  // also the source bit of INTx_CONFIG0
#define INV_IMU_INT_STATUS1_WOM_X 0x02     // also the source bits of INTx_CONFIG1
#define INV_IMU_INT_STATUS1_WOM_Y 0x04
#define INV_IMU_INT_STATUS1_WOM_Z 0x08
#define INV_IMU_WOM_EN 0x01
#define INV_IMU_SELFTEST_EN_ACCEL 0x01
#define INV_IMU_SELFTEST_EN_GYRO 0x02
#define INV_IMU_SELFTEST_DONE 0x80

// Results.
#define INV_IMU_OK 0
#define INV_IMU_ERROR (-1)
#define INV_IMU_ERROR_TRANSPORT (-3)
#define INV_IMU_ERROR_TIMEOUT (-4)
#define INV_IMU_ERROR_BAD_ARG (-11)

enum inv_imu_serif_type : uint8_t { UI_I2C = 0, UI_SPI4 = 1, UI_SPI3 = 2 };

enum inv_imu_sensor_mode : uint8_t {
  INV_IMU_MODE_OFF = 0,
  INV_IMU_MODE_LP = 2,
  INV_IMU_MODE_LN = 3,
};

enum inv_imu_int_num : uint8_t { INV_IMU_INT1 = 0, INV_IMU_INT2 = 1 };

struct inv_imu_transport {
  // 0 on success, non-zero on failure.
  int (*read_reg)(uint8_t reg, uint8_t* buf, uint32_t len);
  int (*write_reg)(uint8_t reg, const uint8_t* buf, uint32_t len);
  inv_imu_serif_type serif_type;
  void (*sleep_us)(uint32_t us);
};

struct inv_imu_dev {
  inv_imu_transport transport;
};

// Interrupt pin configuration (INTx_CONFIG2 bits 0, 1, 2).
struct inv_imu_int_pin_config {
  uint8_t int_polarity;  // bit 0
  uint8_t int_mode;      // bit 1
  uint8_t int_drive;     // bit 2
};

// Interrupt sources, and the statuses read back in the same layout.
struct inv_imu_int_state {
  uint8_t fifo_ths;
  uint8_t wom_x;
  uint8_t wom_y;
  uint8_t wom_z;
};

struct inv_imu_selftest_params {
  uint8_t accel_en;
  uint8_t gyro_en;
  uint32_t timeout_us;
};

struct inv_imu_selftest_output {
  int8_t accel_status;  // 1 passed, 2 or more failed
  int8_t ax, ay, az;
  int8_t gyro_status;
  int8_t gx, gy, gz;
};

int inv_imu_read_reg(inv_imu_dev* s, uint32_t reg, uint32_t len, uint8_t* buf);
int inv_imu_write_reg(inv_imu_dev* s, uint32_t reg, uint32_t len, const uint8_t* buf);
int inv_imu_soft_reset(inv_imu_dev* s);

int inv_imu_set_accel_mode(inv_imu_dev* s, inv_imu_sensor_mode mode);
int inv_imu_set_gyro_mode(inv_imu_dev* s, inv_imu_sensor_mode mode);
// Rate codes 3..15 (6400 Hz .. 1.5625 Hz).
int inv_imu_set_accel_frequency(inv_imu_dev* s, uint8_t odr);
int inv_imu_set_gyro_frequency(inv_imu_dev* s, uint8_t odr);
// Accelerometer codes 0..4 (±32 g .. ±2 g); gyroscope codes 0..8
// (±4000 dps .. ±15.625 dps).
int inv_imu_set_accel_fsr(inv_imu_dev* s, uint8_t fsr);
int inv_imu_set_gyro_fsr(inv_imu_dev* s, uint8_t fsr);

int inv_imu_set_pin_config_int(inv_imu_dev* s, inv_imu_int_num num,
                               const inv_imu_int_pin_config* config);
// Writes both source registers whole: sources not set are switched off.
int inv_imu_set_config_int(inv_imu_dev* s, inv_imu_int_num num, const inv_imu_int_state* it);
// Reads (and so clears) both status registers together.
int inv_imu_get_int_status(inv_imu_dev* s, inv_imu_int_num num, inv_imu_int_state* it);
int inv_imu_get_frame_count(inv_imu_dev* s, uint16_t* count);

int inv_imu_adv_disable_wom(inv_imu_dev* s);
int inv_imu_adv_configure_wom(inv_imu_dev* s, uint8_t wom_x_th, uint8_t wom_y_th, uint8_t wom_z_th,
                              uint8_t wom_int, uint8_t wom_dur);
int inv_imu_adv_enable_wom(inv_imu_dev* s);

int inv_imu_st_init_params(inv_imu_dev* s, inv_imu_selftest_params* params);
int inv_imu_st_run(inv_imu_dev* s, const inv_imu_selftest_params* params,
                   inv_imu_selftest_output* out);
