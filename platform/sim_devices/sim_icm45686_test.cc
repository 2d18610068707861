/*
 * Drives the motion sensor model through the vendor kit's own calls, with bus functions that turn
 * each register access into one complete transfer. The fixture collects the rising edges of the
 * interrupt lines, and Run() sets up rates, FIFO and routing before time is advanced. The tests
 * then compare frames, stamps, pulses and registers with values worked out from the sampling grid.
 * Time moves only when a test calls AdvanceTo(), so the results are exact.
 */
#include "sim_devices/sim_icm45686.h"

#include <sstream>

#include "gtest/gtest.h"
#include "inv_imu.h"

namespace vek::device::palvine::host {
namespace {

// The kit on the model, as the driver reaches it.
Icm45686Model* g_model = nullptr;

// The reply is one byte longer than the data, because the byte clocked back during the address
// carries nothing and is dropped.
int Read(uint8_t reg, uint8_t* buf, uint32_t len) {
  std::vector<uint8_t> tx(len + 1, 0), rx(len + 1, 0);
  tx[0] = reg | 0x80;
  g_model->Transfer(tx.data(), rx.data(), tx.size(), true);
  std::copy(rx.begin() + 1, rx.end(), buf);
  return 0;
}
int Write(uint8_t reg, const uint8_t* buf, uint32_t len) {
  std::vector<uint8_t> tx(len + 1, 0);
  tx[0] = reg;
  std::copy(buf, buf + len, tx.begin() + 1);
  g_model->Transfer(tx.data(), nullptr, tx.size(), true);
  return 0;
}

// The model's line callback captures the fixture, so the pulses gathered belong to the running
// test alone.
class Icm45686ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_model = &model_;
    model_.SetLine([this](int pin, bool asserted, uint64_t t) {
      if (asserted) pulses_.emplace_back(pin, t);
    });
  }
  // The sensors are switched on last, so the first sample at 0 ms already finds the FIFO running
  // and the watermark routed to the second pin. The 0x07 turns the FIFO on for both sensors.
  void Run(uint8_t accel_code, uint8_t gyro_code, uint16_t watermark) {
    ASSERT_EQ(inv_imu_set_accel_frequency(&dev_, accel_code), 0);
    ASSERT_EQ(inv_imu_set_gyro_frequency(&dev_, gyro_code), 0);
    const uint8_t fifo[6] = {
        0x40, static_cast<uint8_t>(watermark), static_cast<uint8_t>(watermark >> 8), 0x08, 0x07, 0};
    ASSERT_EQ(inv_imu_write_reg(&dev_, INV_IMU_FIFO_CONFIG0, 6, fifo), 0);
    const inv_imu_int_state ths{1, 0, 0, 0};
    ASSERT_EQ(inv_imu_set_config_int(&dev_, INV_IMU_INT2, &ths), 0);
    ASSERT_EQ(inv_imu_set_accel_mode(&dev_, INV_IMU_MODE_LN), 0);
    ASSERT_EQ(inv_imu_set_gyro_mode(&dev_, INV_IMU_MODE_LN), 0);
  }
  Icm45686Model model_;
  inv_imu_dev dev_{{&Read, &Write, UI_SPI4, nullptr}};
  std::vector<std::pair<int, uint64_t>> pulses_;
};

TEST_F(Icm45686ModelTest, FullDuplexInOneBuffer) {
  // The bus may hand the same buffer for both directions.
  uint8_t buffer[3] = {INV_IMU_WHO_AM_I | 0x80, 0, 0};
  // The reply overwrites the address byte in place, so the second byte comes out right only if the
  // model kept the address from the first.
  model_.Transfer(buffer, buffer, 2, true);
  EXPECT_EQ(buffer[1], 0xE9);
}

TEST_F(Icm45686ModelTest, IdentityResetAndIndirectRegisters) {
  uint8_t id = 0;
  ASSERT_EQ(inv_imu_read_reg(&dev_, INV_IMU_WHO_AM_I, 1, &id), 0);
  EXPECT_EQ(id, 0xE9);
  const uint8_t v = 0x5A;
  ASSERT_EQ(inv_imu_write_reg(&dev_, INV_IMU_SMC_CONTROL_0, 1, &v), 0);
  EXPECT_EQ(model_.Register(INV_IMU_SMC_CONTROL_0), 0x5A);
  uint8_t back = 0;
  ASSERT_EQ(inv_imu_read_reg(&dev_, INV_IMU_SMC_CONTROL_0, 1, &back), 0);
  EXPECT_EQ(back, 0x5A);
  // A reset must clear what was just written and bring back a default that is not zero.
  ASSERT_EQ(inv_imu_soft_reset(&dev_), 0);
  EXPECT_EQ(model_.Register(INV_IMU_SMC_CONTROL_0), 0);
  EXPECT_EQ(model_.Register(INV_IMU_IPREG_TOP1_PULL), 0x40);
}

TEST_F(Icm45686ModelTest, FramesOnTheGridWithChipTimeAndWatermark) {
  Run(9, 8, 4);  // accel 100 Hz, gyro 200 Hz
  model_.AdvanceTo(100'000'000);
  uint16_t count = 0;
  ASSERT_EQ(inv_imu_get_frame_count(&dev_, &count), 0);
  // The gyroscope's 5 ms period sets the pace, and every second frame also holds an accelerometer
  // sample.
  EXPECT_EQ(count, 21u);  // 0, 5, ..., 100 ms
  ASSERT_EQ(pulses_.size(), 1u);
  // The fourth frame, at 15 ms, reaches the watermark. Nothing is read before 100 ms, so the level
  // never comes back to 4 and there is a single pulse.
  EXPECT_EQ(pulses_[0], std::make_pair(2, uint64_t{15'000'000}));
  inv_imu_int_state st{};
  ASSERT_EQ(inv_imu_get_int_status(&dev_, INV_IMU_INT2, &st), 0);
  EXPECT_EQ(st.fifo_ths, 1);
  ASSERT_EQ(inv_imu_get_int_status(&dev_, INV_IMU_INT2, &st), 0);
  EXPECT_EQ(st.fifo_ths, 0);  // cleared by the read
  uint8_t frames[3 * 16];
  ASSERT_EQ(inv_imu_read_reg(&dev_, INV_IMU_FIFO_DATA, sizeof(frames), frames), 0);
  // Frame 1 (5 ms): the accelerometer had nothing new.
  EXPECT_EQ(frames[16 + 1], 0x00);
  // The bytes 0x00 and 0x80 are -32768, low byte first, which marks a sensor without a new sample.
  EXPECT_EQ(frames[16 + 2], 0x80);
  EXPECT_EQ(frames[16 + 14] | frames[16 + 15] << 8, 5000);
  EXPECT_EQ(frames[32 + 14] | frames[32 + 15] << 8, 10000);
  // ±32 g: 1 g on z is 1024.
  EXPECT_EQ(static_cast<int16_t>(frames[5] | frames[6] << 8), 1024);
  // Three whole frames were read from 21.
  EXPECT_EQ(model_.fifo_frames(), 18u);
}

TEST_F(Icm45686ModelTest, StampsWrapAndTheFifoOverflows) {
  Run(5, 5, 0);  // 1600 Hz
  model_.AdvanceTo(400'000'000);
  EXPECT_EQ(model_.fifo_frames(), Icm45686Model::kFifoFrames);
  // At 625 us a frame, 0 to 400 ms gives 641 frames, of which the FIFO keeps the last 512.
  EXPECT_EQ(model_.overflowed_frames(), 641u - 512u);
  uint8_t frame[16];
  ASSERT_EQ(inv_imu_read_reg(&dev_, INV_IMU_FIFO_DATA, 16, frame), 0);
  // The oldest kept frame: 129 × 625 µs, modulo 65536.
  EXPECT_EQ(frame[14] | frame[15] << 8, (129 * 625) % 65536);
}

TEST_F(Icm45686ModelTest, WakeOnMotionPulsesIntOne) {
  // The x axis is still up to 500 ms and then switches between 0 and 1 g every 20 ms, the sampling
  // period of code 10. The first difference therefore appears at 540 ms, far above the threshold
  // of 19/256 g.
  model_.SetTrace(Icm45686Model::kAccel, [](uint64_t t) {
    return Icm45686Model::Vec3{t > 500'000'000 ? 1.0 * ((t / 20'000'000) % 2) : 0.0, 0, 1};
  });
  Run(10, 10, 0);
  const inv_imu_int_state wom{0, 1, 1, 1};
  ASSERT_EQ(inv_imu_set_config_int(&dev_, INV_IMU_INT1, &wom), 0);
  ASSERT_EQ(inv_imu_adv_configure_wom(&dev_, 19, 19, 19, 0, 0), 0);
  ASSERT_EQ(inv_imu_adv_enable_wom(&dev_), 0);
  model_.AdvanceTo(500'000'000);
  EXPECT_TRUE(pulses_.empty());
  model_.AdvanceTo(600'000'000);
  ASSERT_FALSE(pulses_.empty());
  EXPECT_EQ(pulses_[0].first, 1);
  inv_imu_int_state st{};
  ASSERT_EQ(inv_imu_get_int_status(&dev_, INV_IMU_INT1, &st), 0);
  EXPECT_EQ(st.wom_x, 1);
  // Gravity on z is constant, and only changes between samples count.
  EXPECT_EQ(st.wom_z, 0);
}

TEST_F(Icm45686ModelTest, ScriptRowsDriveTheAccelerometer) {
  std::istringstream in("0 0 0 1\n1 2 0 1\n");
  auto rows = Lsm6dsv256xModel::ParseScript(in);
  ASSERT_TRUE(rows.has_value());
  // The rows carry no rotation, so the gyroscope keeps following its trace.
  model_.PlayScript(*rows, 0);
  Run(10, 10, 0);
  model_.AdvanceTo(500'000'000);
  uint8_t data[6];
  ASSERT_EQ(inv_imu_read_reg(&dev_, INV_IMU_ACCEL_DATA_X1, 6, data), 0);
  // Halfway between 0 and 2 g is 1 g, which is 1024 counts in the 32 g range.
  EXPECT_EQ(static_cast<int16_t>(data[0] | data[1] << 8), 1024);  // 1 g at 0.5 s
}

}  // namespace
}  // namespace vek::device::palvine::host
