/*
 * Runs the accessors against an in-memory register array instead of a bus. The hooks copy bytes to
 * and from that array, so a test can preset registers, call an accessor and check the exact bytes
 * left behind. GoogleTest builds a new fixture for each test, so registers start at zero.
 */
#include "lsm6dsv256x_reg.h"

#include <array>
#include <cstring>

#include "gtest/gtest.h"

namespace {

// A non-zero fail makes both hooks return it before touching regs, and writes counts only the
// write calls that succeeded.
struct Chip {
  std::array<uint8_t, 256> regs{};
  int writes = 0;
  int32_t fail = 0;
};

int32_t Write(void* handle, uint8_t reg, const uint8_t* data, uint16_t len) {
  auto* chip = static_cast<Chip*>(handle);
  if (chip->fail != 0) return chip->fail;
  std::memcpy(&chip->regs[reg], data, len);
  ++chip->writes;
  return 0;
}

int32_t Read(void* handle, uint8_t reg, uint8_t* data, uint16_t len) {
  auto* chip = static_cast<Chip*>(handle);
  if (chip->fail != 0) return chip->fail;
  std::memcpy(data, &chip->regs[reg], len);
  return 0;
}

class KitTest : public ::testing::Test {
 protected:
  Chip chip_;
  lsm6dsv256x_ctx_t ctx_{&Write, &Read, &chip_};
};

TEST_F(KitTest, FieldsChangeOnlyTheirBits) {
  // Presetting the mode bits shows that the rate update leaves them alone.
  chip_.regs[LSM6DSV256X_CTRL1] = 0x70;
  // 0x26 splits into rate code 6 for CTRL1 and selection 2 for HAODR_CFG.
  ASSERT_EQ(lsm6dsv256x_xl_data_rate_set(&ctx_, 6 | 0x20), 0);
  EXPECT_EQ(chip_.regs[LSM6DSV256X_CTRL1], 0x76);
  EXPECT_EQ(chip_.regs[LSM6DSV256X_HAODR_CFG], 0x02);
  uint8_t odr = 0;
  ASSERT_EQ(lsm6dsv256x_xl_data_rate_get(&ctx_, &odr), 0);
  EXPECT_EQ(odr, 0x26);
  ASSERT_EQ(lsm6dsv256x_gy_mode_set(&ctx_, LSM6DSV256X_GY_LOW_POWER_MD), 0);
  EXPECT_EQ(chip_.regs[LSM6DSV256X_CTRL2], 0x50);
  ASSERT_EQ(lsm6dsv256x_fifo_gy_batch_set(&ctx_, 7), 0);
  ASSERT_EQ(lsm6dsv256x_fifo_xl_batch_set(&ctx_, 6), 0);
  EXPECT_EQ(chip_.regs[LSM6DSV256X_FIFO_CTRL3], 0x76);
  ASSERT_EQ(lsm6dsv256x_hg_xl_full_scale_set(&ctx_, LSM6DSV256X_256g), 0);
  ASSERT_EQ(lsm6dsv256x_hg_xl_data_rate_set(&ctx_, 3, 1), 0);
  EXPECT_EQ(chip_.regs[LSM6DSV256X_CTRL1_XL_HG], 0x9B);
  ASSERT_EQ(lsm6dsv256x_fifo_mode_set(&ctx_, LSM6DSV256X_STREAM_MODE), 0);
  ASSERT_EQ(lsm6dsv256x_fifo_timestamp_batch_set(&ctx_, LSM6DSV256X_TMSTMP_DEC_1), 0);
  EXPECT_EQ(chip_.regs[LSM6DSV256X_FIFO_CTRL4], 0x46);
}

TEST_F(KitTest, StatusAndOutputsDecodeLittleEndian) {
  chip_.regs[LSM6DSV256X_FIFO_STATUS1] = 0xFF;
  // Bit 0 is the level's ninth bit and bit 7 the watermark flag.
  chip_.regs[LSM6DSV256X_FIFO_STATUS2] = 0x81;
  lsm6dsv256x_fifo_status_t status{};
  ASSERT_EQ(lsm6dsv256x_fifo_status_get(&ctx_, &status), 0);
  EXPECT_EQ(status.fifo_level, 511);
  EXPECT_EQ(status.fifo_th, 1);
  // The three pairs cover a positive value, -1 and the most negative sample.
  const uint8_t out[6] = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80};
  std::memcpy(&chip_.regs[LSM6DSV256X_OUTX_L_A], out, 6);
  int16_t axes[3] = {};
  ASSERT_EQ(lsm6dsv256x_acceleration_raw_get(&ctx_, axes), 0);
  EXPECT_EQ(axes[0], 0x1234);
  EXPECT_EQ(axes[1], -1);
  EXPECT_EQ(axes[2], -32768);
}

TEST_F(KitTest, HookFailuresComeBackUnchanged) {
  chip_.fail = 7;
  uint8_t id = 0;
  EXPECT_EQ(lsm6dsv256x_device_id_get(&ctx_, &id), 7);
  EXPECT_EQ(lsm6dsv256x_reset_set(&ctx_, 1), 7);
  // The reset fails at its read, so the write hook must not have counted anything.
  EXPECT_EQ(chip_.writes, 0);
  // Null hooks are caught before any call is made through them.
  lsm6dsv256x_ctx_t empty{};
  EXPECT_NE(lsm6dsv256x_device_id_get(&empty, &id), 0);
}

}  // namespace
