/*
 * Tests the rate conversions, the HAL on a modelled chip, and the high-g gating filter. The HAL
 * tests issue calls through OnWorker and then compare the model's registers, its list of writes or
 * the captured log with what the calls should have produced. Each of them installs the model's
 * sleep hook first and removes it at the end. Tests that count writes empty the list with
 * TakeWrites beforehand, so only the step under test is seen.
 */
#include <cmath>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/imu_sim_fixture.h"

namespace vek::sensors::imu::testing {
namespace {

using namespace lsm;

// Each case gives the requested period, then the expected code, the chip's real period and the
// reported rate. For 40 ms in high accuracy mode, code 3 would need at least 72 ms, so code 4 is
// chosen; it really runs at 25 Hz but is reported as 50.
TEST(ImuRates, PeriodsRoundToTheChipsCodes) {
  struct Case {
    uint64_t period_ns;
    bool high_accuracy;
    uint8_t code;
    uint64_t chip_period_ns;
    uint16_t rate_hz;
  } const cases[] = {
      {10000000, false, 6, 8333333, 120},   // 100 Hz asked: 120 Hz
      {10000000, true, 6, 10000000, 100},   // high accuracy: 100 Hz
      {200000000, false, 3, 66666666, 60},  // slower than 15 Hz
      {40000000, true, 4, 40000000, 50},    // below 60 Hz counts as 50 / 60
      {0, false, 0, 0, 0},                  // off
      {100000, false, 12, 130208, 7680},    // faster than the fastest
      {260416, false, 11, 260416, 3840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period_ns);
    EXPECT_EQ(SampleIntervalNsToBitsValue(c.period_ns, c.high_accuracy), c.code);
    EXPECT_EQ(RoundPeriodNs(c.period_ns, c.high_accuracy), c.chip_period_ns);
    EXPECT_EQ(PeriodToRoundedRate(c.period_ns, c.high_accuracy), c.rate_hz);
  }
  // Code 3 needs at least 1874999 ns and code 4 only 937499 ns, so 1041666 ns gives 4.
  EXPECT_EQ(HighGAccelSampleIntervalNsToBitsValue(1041666, false), 4);
  EXPECT_EQ(HighGAccelBitsValueToNanoseconds(3, true), 2500000u);
  // No table entry is this short, so the search ends at the fastest code.
  EXPECT_EQ(HighGAccelSampleIntervalNsToBitsValue(1, false), 7);
}

class ImuHalTest : public ImuSimFixture {
 protected:
  // Only the bus is prepared here; each test brings the device up itself, after arranging the
  // model as it needs.
  void SetUp() override { SetUpBus(); }
  void TearDown() override { TearDownAll(); }
};

// Four wrong ids leave the fifth attempt to succeed; five use up the attempts and bring-up fails.
TEST_F(ImuHalTest, ChipIdIsRetriedFiveTimes) {
  SetImuSleepHook(&model_sleep_);
  test_io_.wrong_ids_ = 4;
  SetUpDevice(false);
  EXPECT_EQ(init_result_, vud::kErrNone);
  device_->Deinit();
  device_ = nullptr;

  // Opened after the first round so that the count below covers only the failing one.
  pw::log_host::ScopedCapture log;
  test_io_.wrong_ids_ = 5;
  SetUpDevice(false);
  EXPECT_EQ(init_result_, vud::kErrUnavailable);
  EXPECT_TRUE(log.Contains("cannot found IMU on the bus"));
  EXPECT_EQ(log.Count("WHO_AM_I: 6a"), 5u);
  device_ = nullptr;
  SetImuSleepHook(nullptr);
}

// No sampling is configured, so these bits come from bring-up alone. The masks pick out the field
// under test.
TEST_F(ImuHalTest, ResetSetsTheDefaultConfiguration) {
  SetImuSleepHook(&model_sleep_);
  SetUpDeviceOk(false);
  EXPECT_EQ(model_.Register(LSM6DSV256X_CTRL8) & 0x03, 3);     // ±16 g
  EXPECT_EQ(model_.Register(LSM6DSV256X_CTRL6) & 0x0F, 4);     // ±2000 dps
  EXPECT_EQ(model_.Register(LSM6DSV256X_CTRL1_XL_HG) & 7, 3);  // ±256 g
  EXPECT_NE(model_.Register(LSM6DSV256X_IF_CFG) & LSM6DSV256X_IF_CFG_H_LACTIVE, 0);
  EXPECT_NE(model_.Register(LSM6DSV256X_CTRL3) & LSM6DSV256X_CTRL3_BDU, 0);
  SetImuSleepHook(nullptr);
}

// The first two cases ask for the same 10 ms, which runs at 120 Hz in normal mode and 100 Hz in
// high accuracy mode, and so expect different watermarks.
TEST_F(ImuHalTest, WatermarkSharesAndTheEightBitCeiling) {
  SetImuSleepHook(&model_sleep_);
  struct Case {
    uint64_t accel_ns;
    uint64_t gyro_ns;
    PowerMode mode;
    uint16_t watermark;
  } const cases[] = {
      {10000000, 0, kPowerModeHighPerformance, 12},
      {10000000, 0, kPowerModeHighAccuracyOdr, 8},
      {260416, 260416, kPowerModeHighPerformance, 255},  // 192 + 192 + 192 clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.watermark);
    SetUpDeviceOk(false);
    Fifo& fifo = device_->fifo();
    OnWorker([&] {
      SensorConfig accel;
      accel.sampling_period_ns = c.accel_ns;
      accel.power_mode = c.mode;
      SensorConfig gyro = accel;
      gyro.sampling_period_ns = c.gyro_ns;
      // No sensor is running yet, so this request reaches the chip at once; when it starts the
      // accelerometer, the gyro request after it is only stored.
      ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, accel), vud::kErrNone);
      ASSERT_EQ(hal_.SetSamplingConfig(kSensorGyro, gyro), vud::kErrNone);
      ASSERT_EQ(fifo.Config(kFifoGyro, gyro), vud::kErrNone);
      // The FIFO was off: the first sensor enables it, the next waits for
      // the watermark.
      ASSERT_EQ(fifo.Config(kFifoLowGAccel, accel), vud::kErrNone);
    });
    if (c.gyro_ns == 0) {
      EXPECT_EQ(model_.Register(LSM6DSV256X_FIFO_CTRL1), c.watermark);
      EXPECT_EQ(hal_.stored_watermark(), c.watermark);
    } else {
      // The pending update comes with the next watermark interrupt.
      Run(100);
      EXPECT_EQ(model_.Register(LSM6DSV256X_FIFO_CTRL1), c.watermark);
      EXPECT_EQ(fifo.watermark(), c.watermark);
    }
    // The same hal_ serves the next case. With sensors running, the off requests are only stored,
    // so an explicit sync is needed to stop them; a sensor left active would make the next case's
    // first request wait.
    OnWorker([&] {
      SensorConfig off;
      (void)hal_.SetSamplingConfig(kSensorAccel, off);
      (void)hal_.SetSamplingConfig(kSensorGyro, off);
      (void)hal_.SyncSensorsSettings();
      (void)hal_.DisableFifo();
    });
    device_->Deinit();
    Settle();
    device_ = nullptr;
  }
  SetImuSleepHook(nullptr);
}

TEST_F(ImuHalTest, HighAccuracySwitchPowersRunningSensorsDown) {
  SetImuSleepHook(&model_sleep_);
  SetUpDeviceOk(false);
  OnWorker([&] {
    // Keeps the default power mode, so any high accuracy setting it ends up with comes from the
    // accelerometer's request.
    SensorConfig gyro;
    gyro.sampling_period_ns = 10000000;
    ASSERT_EQ(hal_.SetSamplingConfig(kSensorGyro, gyro), vud::kErrNone);
    (void)model_.TakeWrites();
    SensorConfig accel;
    accel.sampling_period_ns = 10000000;
    accel.power_mode = kPowerModeHighAccuracyOdr;
    ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, accel), vud::kErrNone);
    EXPECT_TRUE(model_.TakeWrites().empty());  // waits for the FIFO's next watermark
    pw::log_host::ScopedCapture log;
    ASSERT_EQ(hal_.SyncSensorsSettings(), vud::kErrNone);
    EXPECT_TRUE(log.Contains("enable HAODR mode"));
  });
  // The gyroscope went to code 0 before it came back at 100 Hz high accuracy.
  EXPECT_EQ(model_.Register(LSM6DSV256X_CTRL2) & 0x0F, 6);
  // Code 6 alone could mean 120 or 100 Hz, so the mode register and the HAL's flag are checked as
  // well.
  EXPECT_EQ(model_.Register(LSM6DSV256X_HAODR_CFG) & 3, 2);
  EXPECT_TRUE(hal_.high_accuracy());
  SetImuSleepHook(nullptr);
}

// The second call finds the enable bit set in the chip and stops after one read.
TEST_F(ImuHalTest, MotionDetectionEnabledTwiceWritesNothing) {
  SetImuSleepHook(&model_sleep_);
  SetUpDeviceOk(false);
  OnWorker([&] { ASSERT_EQ(hal_.ConfigureMotionDetection(true), vud::kErrNone); });
  EXPECT_EQ(model_.Register(LSM6DSV256X_WAKE_UP_THS), 9);
  EXPECT_EQ(model_.Register(LSM6DSV256X_MD2_CFG) & 0xA0, 0xA0);
  EXPECT_EQ(model_.Register(LSM6DSV256X_FUNCTIONS_ENABLE) & 0x80, 0x80);
  (void)model_.TakeWrites();
  pw::log_host::ScopedCapture log;
  OnWorker([&] { ASSERT_EQ(hal_.ConfigureMotionDetection(true), vud::kErrNone); });
  EXPECT_TRUE(log.Contains("motion detection is already enabled"));
  EXPECT_TRUE(model_.TakeWrites().empty());
  SetImuSleepHook(nullptr);
}

// A shift of 1800 mg exceeds the 1700 limit, and 100 dps is below the 150 minimum. In all three
// cases the sampling, FIFO and motion settings must come back.
TEST_F(ImuHalTest, SelfTestPassesFailsAndRestoresTheConfiguration) {
  SetImuSleepHook(&model_sleep_);
  SetUpDeviceOk(false);
  OnWorker([&] {
    SensorConfig accel;
    accel.sampling_period_ns = 10000000;
    ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, accel), vud::kErrNone);
    ASSERT_EQ(device_->fifo().Config(kFifoLowGAccel, accel), vud::kErrNone);
    ASSERT_EQ(hal_.ConfigureMotionDetection(true), vud::kErrNone);
  });
  // Saved before the first self test, as the reference for every case.
  const uint8_t ctrl1 = model_.Register(LSM6DSV256X_CTRL1);
  const uint8_t watermark = model_.Register(LSM6DSV256X_FIFO_CTRL1);
  const uint8_t int1 = model_.Register(LSM6DSV256X_INT1_CTRL);
  struct Case {
    double accel_mg;
    double gyro_dps;
    vud::VudErr result;
  } const cases[] = {
      {1000, 300, vud::kErrNone}, {1800, 300, vud::kErrUnknown}, {1000, 100, vud::kErrUnknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accel_mg);
    model_.SetSelfTestOffsets(c.accel_mg, c.gyro_dps, c.accel_mg);
    pw::log_host::ScopedCapture log;
    // Starts with a value no case expects, so a call that did not run cannot pass for a result.
    vud::VudErr result = vud::kErrInternal;
    OnWorker([&] { result = hal_.SelfTest(true, true); });
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(log.Contains("RestoreImuConfig done"));
    EXPECT_EQ(model_.Register(LSM6DSV256X_CTRL1), ctrl1);
    EXPECT_EQ(model_.Register(LSM6DSV256X_FIFO_CTRL1), watermark);
    EXPECT_EQ(model_.Register(LSM6DSV256X_INT1_CTRL), int1);
    // No self-test bit may remain set after the restore.
    EXPECT_EQ(model_.Register(LSM6DSV256X_CTRL10), 0);
    EXPECT_EQ(model_.Register(LSM6DSV256X_WAKE_UP_THS), 9);
  }
  vud::VudErr none = vud::kErrNone;
  OnWorker([&] { none = hal_.SelfTest(false, false); });
  EXPECT_EQ(none, vud::kErrInvalidArg);
  SetImuSleepHook(nullptr);
}

// Feeds the gating filter quiet samples, an impact and a restart, and collects what it publishes.
// The vector is declared before the filter because the output callback holds a reference to it.
TEST(ImuHighG, GatingThresholdAndHistory) {
  std::vector<ThreeAxesSample> out;
  HighGAccelPostSampleMode::Output output = [&out](const ThreeAxesSample& s) {
    out.push_back(s);
    return vud::kErrNone;
  };
  HighGAccelPostSampleGatingModeImpl gating(output);
  gating.SetImpactEventThresholdInG(16);
  EXPECT_NEAR(gating.threshold(), 24645.9f, 0.5f);
  gating.SetImpactEventThresholdInG(1);
  gating.SetAfterEventStreamingSamplesCount(3);
  // Quiet samples publish nothing; the first never passes.
  for (uint64_t t = 1; t <= 5; ++t) EXPECT_EQ(gating.PostSample({t, 0, 0, 9.8f}), vud::kErrNone);
  EXPECT_TRUE(out.empty());
  // An impact: the history drains two at a time, then the stream ends.
  (void)gating.PostSample({6, 30, 0, 9.8f});
  // The impact at time 6 first releases the oldest stored samples, starting with time 1, rather
  // than itself.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].timestamp, 1u);
  // x stays at 30 from here on, yet the stream must end: a steady high value does not keep it
  // open.
  for (uint64_t t = 7; t <= 20; ++t) (void)gating.PostSample({t, 30, 0, 9.8f});
  EXPECT_FALSE(gating.streaming());
  // Strictly rising timestamps show that draining the history neither repeats nor reorders
  // samples.
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i].timestamp, out[i - 1].timestamp);
  EXPECT_LT(out.size(), 20u);
  // After a restart the next sample counts as the first again, so even a jump to 300 publishes
  // nothing.
  gating.Restart();
  const size_t before = out.size();
  (void)gating.PostSample({30, 300, 0, 0});
  EXPECT_EQ(out.size(), before);
}

}  // namespace
}  // namespace vek::sensors::imu::testing
