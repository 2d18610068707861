/*
 * Checks the rate arithmetic, the error mapping and the register traffic of HalImpl against a
 * simulated chip. The first two tests call free functions, while the others use a fixture in which
 * HalImpl works through TdkModelIo on a TdkModel. A test drives the HAL and then compares the
 * model's registers, the recorded sleeps or the captured log with the expected outcome, and
 * io_.Fail injects bus errors. Each fixture test gets a fresh model, so one that needs the default
 * configuration calls SoftReset first.
 */
#include "vek/sensors/imu/tdk/icm45686/hal_impl.h"

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/tdk_model.h"

namespace vek::sensors::imu::testing {
namespace {

using namespace tdk;
using tdk::icm45686::HalImpl;

// A period selects the slowest code whose nominal interval, less a tenth, does not exceed it. The
// first two cases sit on either side of that limit for 10 ms: 9000000 ns gives code 9, and one
// nanosecond less drops to code 8, which is 5 ms. Zero means off and must stay zero in all three
// conversions.
TEST(TdkImuRates, PeriodsRoundToTheChipsCodes) {
  struct Case {
    uint64_t period_ns;
    uint8_t code;
    uint64_t rounded_ns;
    uint16_t rate_hz;
  } const cases[] = {
      {9000000, 9, 10000000, 100},  // 9/10 of 10 ms still selects 100 Hz
      {8999999, 8, 5000000, 200},     {1, 3, 156250, 6400},         {0, 0, 0, 0},
      {640000000, 15, 640000000, 1},   // 1.5625 Hz rounded down
      {5000000000, 15, 640000000, 1},  // slower than the slowest
      {20000000, 10, 20000000, 50},   {40000000, 11, 40000000, 25}, {312500, 4, 312500, 3200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period_ns);
    EXPECT_EQ(SampleIntervalNsToBitsValue(c.period_ns), c.code);
    EXPECT_EQ(RoundPeriodNs(c.period_ns), c.rounded_ns);
    EXPECT_EQ(PeriodToRoundedRate(c.period_ns), c.rate_hz);
  }
  // Codes 2 and 16 lie just outside the valid range of 3 to 15, and the conversion answers 0 for
  // them.
  EXPECT_EQ(BitsValueToNanoseconds(2), 0u);
  EXPECT_EQ(BitsValueToNanoseconds(16), 0u);
}

TEST(TdkImuRates, KitResultsMapToFrameworkErrors) {
  EXPECT_EQ(TdkRetToVud(0), vud::kErrNone);
  EXPECT_EQ(TdkRetToVud(-3), vud::kErrPermission);
  EXPECT_EQ(TdkRetToVud(-4), vud::kErrTimeout);
  EXPECT_EQ(TdkRetToVud(-11), vud::kErrInvalidValue);
  EXPECT_EQ(TdkRetToVud(-127), vud::kErrInvalidMsg);
  // Neither 1 nor -1 has a case of its own, so both end in the default branch.
  EXPECT_EQ(TdkRetToVud(1), vud::kErrUnknown);
  EXPECT_EQ(TdkRetToVud(-1), vud::kErrUnknown);
}

// The member order matters: io_ refers to model_ and hal_ refers to io_, so they are built in this
// order and destroyed in reverse. Building hal_ also makes it the target of the kit's transport
// callbacks.
class TdkHalTest : public ::testing::Test {
 protected:
  // A full scale of 0 matches none of the listed accelerometer ranges and therefore selects ±32 g.
  SensorConfig Period(uint64_t ns, uint16_t full_scale = 0) {
    SensorConfig c;
    c.sampling_period_ns = ns;
    c.full_scale = full_scale;
    return c;
  }
  // Reads the model directly rather than through io_, so checking a register neither uses up an
  // injected failure nor depends on the HAL.
  uint8_t Reg(uint16_t a) { return model_.Register(a); }

  TdkModel model_;
  TdkModelIo io_{model_};
  RecordedSleeps sleeps_;
  HalImpl hal_{io_, false};
};

TEST_F(TdkHalTest, ChipIdIsReadAtItsRegister) {
  EXPECT_TRUE(hal_.CheckChipId());
  pw::log_host::ScopedCapture log;
  model_.SetWhoAmI(0x00);
  EXPECT_FALSE(hal_.CheckChipId());
  EXPECT_TRUE(log.Contains("Tdk Imu chip id 0x0"));
  // Makes the next bus access fail, which separates an unreadable id from the wrong id tested
  // above.
  io_.Fail(1);
  EXPECT_FALSE(hal_.CheckChipId());
  EXPECT_TRUE(log.Contains("fail to read chip id"));
}

TEST_F(TdkHalTest, SoftResetWritesTheDefaultConfiguration) {
  model_.SetRegister(INV_IMU_PWR_MGMT0, 0x0F);  // running before the reset
  ASSERT_TRUE(hal_.SoftReset());
  EXPECT_EQ(Reg(INV_IMU_PWR_MGMT0), 0);
  EXPECT_EQ(Reg(INV_IMU_IOC_PAD_SCENARIO_AUX_OVRD), 0x02);
  EXPECT_EQ(Reg(INV_IMU_PWR_MGMT_AUX1), 0x00);
  // The expressions spell out the read-modify-write: the reset values 0x01 and 0x12 become 0x07
  // and 0x2D, with the bits outside the two masks kept.
  EXPECT_EQ(Reg(INV_IMU_DRIVE_CONFIG0), (0x01 & 0xF1) | 0x06);
  EXPECT_EQ(Reg(INV_IMU_DRIVE_CONFIG0 + 1), (0x12 & 0xC0) | 0x2D);
  EXPECT_EQ(Reg(INV_IMU_IPREG_TOP1_PULL), 0x40);  // the board keeps the pull resistor
  EXPECT_EQ(Reg(INV_IMU_INT1_CONFIG2) & 0x07, 0x02);
  EXPECT_EQ(Reg(INV_IMU_INT2_CONFIG2) & 0x07, 0x02);
  EXPECT_EQ(Reg(INV_IMU_IPREG_SYS2_REG_123) & 0x03, 0x01);
  EXPECT_EQ(Reg(INV_IMU_IPREG_SYS1_REG_166) & 0x60, 0x20);
  // The kit's reset poll slept 1000 µs: one whole millisecond.
  ASSERT_FALSE(sleeps_.ns.empty());
  EXPECT_EQ(sleeps_.ns[0], 1000000u);

  // A second HalImpl takes the kit's transport away from hal_, and its destructor leaves the
  // transport without a target. This part therefore comes last, and hal_ is not used after it.
  HalImpl pulled(io_, true);
  ASSERT_TRUE(pulled.SoftReset());
  EXPECT_EQ(Reg(INV_IMU_IPREG_TOP1_PULL), 0x00);
}

TEST_F(TdkHalTest, FailedResetsAndDefaultsReportFalse) {
  pw::log_host::ScopedCapture log;
  // Large enough to outlast all ten reset attempts, since a smaller number could let a later
  // attempt succeed.
  io_.Fail(1000);
  EXPECT_FALSE(hal_.SoftReset());
  EXPECT_TRUE(log.Contains("Soft reset device fail"));
  // The reset goes through (a write and a poll), the errata write fails.
  io_.Fail(0);
  // Passes all traffic on to the model except writes to one register, so that the reset succeeds
  // and the first step of the default configuration fails.
  struct FailAfter : IoBase {
    explicit FailAfter(TdkModelIo& io) : io_(io) {}
    vud::VudErr ReadReg(uint16_t a, uint8_t* d, uint32_t l) override {
      return io_.ReadReg(a, d, l);
    }
    vud::VudErr WriteReg(uint16_t a, const uint8_t* d, uint32_t l) override {
      // The log shows 14 and not this error, because the transport callback reduces any bus error
      // to 1 and the kit's result then maps to kErrPermission.
      if (a == INV_IMU_IOC_PAD_SCENARIO_AUX_OVRD) return vud::kErrFailure;
      return io_.WriteReg(a, d, l);
    }
    vud::VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
    vud::VudErr Deinit() override { return vud::kErrNone; }
    TdkModelIo& io_;
  } failing(io_);
  // Declared after the failing bus it refers to, so it is destroyed first.
  HalImpl hal(failing, false);
  EXPECT_FALSE(hal.SoftReset());
  EXPECT_TRUE(log.Contains("err 14: write IOC_PAD_SCENARIO_AUX_OVRD reg failed"));
  EXPECT_TRUE(log.Contains("err 14: set chip errata failed"));
  EXPECT_TRUE(log.Contains("Reset op was successful, but unable to set default config. 14"));
}

TEST_F(TdkHalTest, ConfigurationPowersRatesAndFullScales) {
  ASSERT_TRUE(hal_.SoftReset());
  struct Case {
    uint16_t full_scale;
    uint8_t code;
  } const scales[] = {{2, 4}, {4, 3}, {8, 2}, {16, 1}, {32, 0}, {24, 0}, {0, 0}};
  for (const Case& c : scales) {
    SCOPED_TRACE(c.full_scale);
    // Changes while the accelerometer runs are applied by the sync.
    ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, Period(10000000, c.full_scale)), vud::kErrNone);
    // On the first pass nothing is powered, so the configuration has already been applied and this
    // call finds nothing pending. From the second pass on, it is this call that writes the
    // registers.
    ASSERT_EQ(hal_.SyncSensorsSettings(), vud::kErrNone);
    EXPECT_EQ((Reg(INV_IMU_ACCEL_CONFIG0) >> 4) & 0x07, c.code);
    EXPECT_EQ(Reg(INV_IMU_ACCEL_CONFIG0) & 0x0F, 9);
    EXPECT_EQ(Reg(INV_IMU_PWR_MGMT0) & 0x03, INV_IMU_MODE_LN);
  }
  // The accelerometer runs: a gyroscope change waits for the sync.
  ASSERT_EQ(hal_.SetSamplingConfig(kSensorGyro, Period(5000000)), vud::kErrNone);
  EXPECT_TRUE(hal_.sensor_info(kSensorGyro).pending);
  EXPECT_EQ(Reg(INV_IMU_PWR_MGMT0) & 0x0C, 0);
  ASSERT_EQ(hal_.SyncSensorsSettings(), vud::kErrNone);
  EXPECT_FALSE(hal_.sensor_info(kSensorGyro).pending);
  // The high nibble 1 is the full-scale code and the low nibble 8 is the rate code for 5 ms.
  EXPECT_EQ(Reg(INV_IMU_GYRO_CONFIG0), 0x18);  // ±2000 dps whatever asked, 200 Hz
  EXPECT_EQ((Reg(INV_IMU_PWR_MGMT0) >> 2) & 0x03, INV_IMU_MODE_LN);
  // With the gyroscope on, an accelerometer change is only stored.
  ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, Period(40000000)), vud::kErrNone);
  EXPECT_TRUE(hal_.sensor_info(kSensorAccel).pending);
  EXPECT_EQ(Reg(INV_IMU_ACCEL_CONFIG0) & 0x0F, 9);
  ASSERT_EQ(hal_.SyncSensorsSettings(), vud::kErrNone);
  EXPECT_EQ(Reg(INV_IMU_ACCEL_CONFIG0) & 0x0F, 11);
  SensorConfig read;
  ASSERT_EQ(hal_.GetSamplingConfig(kSensorAccel, read), vud::kErrNone);
  // The period is read back from the chip's rate code and not from the stored request. It matches
  // exactly here because 40 ms is the nominal interval of code 11.
  EXPECT_EQ(read.sampling_period_ns, 40000000u);
  EXPECT_EQ(hal_.GetSamplingConfig(kSensorTemp, read), vud::kErrInvalidArg);
  EXPECT_EQ(hal_.SetSamplingConfig(static_cast<SensorType>(3), Period(1)), vud::kErrInvalidArg);
  // Low power switches the running sensor's mode at once.
  ASSERT_EQ(hal_.SetSensorLowPowerMode(kSensorAccel, true), vud::kErrNone);
  EXPECT_EQ(Reg(INV_IMU_PWR_MGMT0) & 0x03, INV_IMU_MODE_LP);
  EXPECT_EQ(hal_.SetSensorLowPowerMode(kSensorTemp, true), vud::kErrNotSupported);
  // Off, then a pending change that fails to apply stays pending.
  ASSERT_EQ(hal_.SetSamplingConfig(kSensorGyro, Period(0)), vud::kErrNone);
  ASSERT_EQ(hal_.SyncSensorsSettings(), vud::kErrNone);
  EXPECT_EQ((Reg(INV_IMU_PWR_MGMT0) >> 2) & 0x03, 0);
  ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, Period(20000000)), vud::kErrNone);
  pw::log_host::ScopedCapture log;
  // The single failure hits the first kit access of ApplyAccel, the rate write, so the sync stops
  // there and leaves the flag set for another try.
  io_.Fail(1);
  EXPECT_EQ(hal_.SyncSensorsSettings(), vud::kErrPermission);
  EXPECT_TRUE(log.Contains("err 14: update accel config failed"));
  EXPECT_TRUE(hal_.sensor_info(kSensorAccel).pending);
}

TEST_F(TdkHalTest, SamplesAreReadLittleEndian) {
  ASSERT_TRUE(hal_.SoftReset());
  ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, Period(10000000, 16)), vud::kErrNone);
  // Five periods of 10 ms pass, so the model has had time to produce a sample.
  model_.AdvanceTo(50000000);
  RawSample raw{};
  ASSERT_EQ(hal_.ReadSample(kSensorAccel, raw), vud::kErrNone);
  EXPECT_EQ(raw.z, 2048);  // 1 g at ±16 g
  ASSERT_EQ(hal_.ReadSample(kSensorTemp, raw), vud::kErrNone);
  EXPECT_EQ(raw.x, 640);  // 30 °C
  EXPECT_EQ(hal_.ReadSample(static_cast<SensorType>(5), raw), vud::kErrInvalidArg);
}

TEST_F(TdkHalTest, FifoRegistersAndReads) {
  ASSERT_TRUE(hal_.SoftReset());
  FifoConfig config;
  config.accel = 1;
  config.gyro = 1;
  // The two bytes differ, so swapping the low and high watermark registers would show.
  config.watermark = 0x0104;
  ASSERT_EQ(hal_.EnableFifo(config), vud::kErrNone);
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG0), 0x47);  // stream mode, depth kept
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG1_0), 0x04);
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG1_1), 0x01);
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG2) & 0x08, 0x08);
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG3) & 0x07, 0x07);
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG4) & 0x02, 0x02);
  EXPECT_EQ(Reg(INV_IMU_SMC_CONTROL_0) & 0x01, 0x01);
  EXPECT_EQ(Reg(INV_IMU_INT2_CONFIG0), INV_IMU_INT_STATUS0_FIFO_THS);
  EXPECT_EQ(Reg(INV_IMU_INT2_CONFIG1), 0);
  EXPECT_EQ(hal_.saved_fifo_config().watermark, 0x0104);

  // 300 frames in the chip: one read takes 128.
  for (int i = 0; i < 300; ++i) {
    std::array<uint8_t, 16> frame{};
    // Stamps each frame with its index, cut to eight bits, so the reads below can tell which
    // frames they got and in which order.
    frame[14] = static_cast<uint8_t>(i);
    model_.PushFrame(frame);
  }
  uint16_t available = 0;
  ASSERT_EQ(hal_.GetAvailableFifoSamples(available), vud::kErrNone);
  EXPECT_EQ(available, 300);
  static uint8_t buffer[kMaxFifoFrames * kFrameSize];
  uint16_t read = 0;
  ASSERT_EQ(hal_.ReadFifo(buffer, kMaxFifoFrames, read, 300), vud::kErrNone);
  EXPECT_EQ(read, 128);
  EXPECT_EQ(buffer[127 * 16 + 14], 127);
  // The 128 frames read have left the FIFO: 300 - 128 = 172.
  EXPECT_EQ(model_.fifo_frames(), 172u);
  // Count 0: what is there.
  ASSERT_EQ(hal_.ReadFifo(buffer, kMaxFifoFrames, read, 0), vud::kErrNone);
  // 172 frames are waiting, but the limit of 128 per read still applies. The first of them is
  // frame 128, so nothing was skipped or repeated.
  EXPECT_EQ(read, 128);
  EXPECT_EQ(buffer[14], 128);
  io_.Fail(1);
  EXPECT_EQ(hal_.ReadFifo(buffer, kMaxFifoFrames, read, 10), vud::kErrPermission);
  io_.Fail(1);
  EXPECT_EQ(hal_.GetAvailableFifoSamples(available), vud::kErrPermission);
  EXPECT_EQ(available, 0);

  // With one sensor left, the bits that are set only for the accelerometer and gyroscope together
  // must be cleared again.
  config.gyro = 0;
  ASSERT_EQ(hal_.EnableFifo(config), vud::kErrNone);
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG4) & 0x02, 0);
  EXPECT_EQ(Reg(INV_IMU_SMC_CONTROL_0) & 0x01, 0);
  ASSERT_EQ(hal_.DisableFifo(), vud::kErrNone);
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG3) & 0x01, 0);
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG0) & 0xC0, 0);
  EXPECT_EQ(hal_.saved_fifo_config().accel, 1);  // kept
}

TEST_F(TdkHalTest, MotionDetectionAndInterruptMasks) {
  ASSERT_TRUE(hal_.SoftReset());
  ASSERT_EQ(hal_.ConfigureMotionDetection(true), vud::kErrNone);
  EXPECT_TRUE(hal_.motion_configured());
  EXPECT_EQ(Reg(INV_IMU_TMST_WOM_CONFIG), 0x01 | 3 << 2);
  EXPECT_EQ(Reg(INV_IMU_WOM_X_TH), 19);
  EXPECT_EQ(Reg(INV_IMU_WOM_Z_TH), 19);
  EXPECT_EQ(Reg(INV_IMU_INT1_CONFIG0), 0);
  EXPECT_EQ(Reg(INV_IMU_INT1_CONFIG1), 0x0E);

  // The two pins get different causes, so a mix-up between pin 0 (INT1) and pin 1 (INT2) would
  // show in the masks.
  model_.SetRegister(INV_IMU_INT1_STATUS1, INV_IMU_INT_STATUS1_WOM_Y);
  model_.SetRegister(INV_IMU_INT2_STATUS0, INV_IMU_INT_STATUS0_FIFO_THS);
  uint8_t mask = 0xFF;
  ASSERT_EQ(hal_.ReadInterruptMask(0, mask), vud::kErrNone);
  EXPECT_EQ(mask, 0x02);
  ASSERT_EQ(hal_.ReadInterruptMask(0, mask), vud::kErrNone);
  EXPECT_EQ(mask, 0x00);  // read clears
  ASSERT_EQ(hal_.ReadInterruptMask(1, mask), vud::kErrNone);
  EXPECT_EQ(mask, 0x01);
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(hal_.ReadInterruptMask(2, mask), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("invalid interrupt id, 2. Support either 0 or 1 only"));
  io_.Fail(1);
  EXPECT_EQ(hal_.ReadInterruptMask(1, mask), vud::kErrPermission);
  EXPECT_TRUE(log.Contains("err 14: read INT2 failed"));

  ASSERT_EQ(hal_.ConfigureMotionDetection(false), vud::kErrNone);
  EXPECT_FALSE(hal_.motion_configured());
  EXPECT_EQ(Reg(INV_IMU_TMST_WOM_CONFIG) & 0x01, 0);
}

TEST_F(TdkHalTest, SelfTestJudgesBothSensorsAndRestores) {
  ASSERT_TRUE(hal_.SoftReset());
  FifoConfig config;
  config.accel = 1;
  config.gyro = 1;
  config.watermark = 4;
  ASSERT_EQ(hal_.EnableFifo(config), vud::kErrNone);
  ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, Period(10000000)), vud::kErrNone);
  EXPECT_EQ(hal_.SelfTest(false, false), vud::kErrInvalidArg);

  EXPECT_EQ(hal_.SelfTest(true, false), vud::kErrNone);
  // Restored: the FIFO again, the accelerometer powered by the final sync.
  EXPECT_EQ(Reg(INV_IMU_FIFO_CONFIG3) & 0x07, 0x07);
  // The self test marks the sensors as unpowered, so this mode proves that the stored
  // configuration was applied again.
  EXPECT_EQ(Reg(INV_IMU_PWR_MGMT0) & 0x03, INV_IMU_MODE_LN);
  EXPECT_TRUE(hal_.sensor_info(kSensorAccel).powered);

  pw::log_host::ScopedCapture log;
  // The accelerometer status 1 passes and the gyroscope status 2 fails. The call below asks for
  // the accelerometer alone and still returns an error, because both results are judged.
  model_.SetSelfTestStatus(1, 2);
  EXPECT_EQ(hal_.SelfTest(true, false), vud::kErrUnknown);
  EXPECT_TRUE(log.Contains("Gyro self test failed"));
  EXPECT_TRUE(log.Contains("Self test status: 1 5 5 5 2 -40 -40 -40"));
  // Both sensors fail now, and the accelerometer is reported because it is checked first.
  model_.SetSelfTestStatus(3, 2);
  EXPECT_EQ(hal_.SelfTest(false, true), vud::kErrUnknown);
  EXPECT_TRUE(log.Contains("Accel self test failed"));
}

}  // namespace
}  // namespace vek::sensors::imu::testing
