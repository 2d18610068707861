// The fixed-rate sensors on the chip model: the 50 Hz accelerometer's grid
// and amplitude from a 120 Hz chip stream, blocks of the resampler, rates it
// cannot serve.

#include "vek/sensors/imu/fixed_rate_sensor.h"

#include <cmath>
#include <mutex>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/imu_sim_fixture.h"
#include "vek/sensors/imu/clients.h"

namespace vek::sensors::imu::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.81188;

// The chip's x axis carries a 2 Hz ±1 g sine.
Model::Vec3 SineTrace(uint64_t t_ns) {
  return {std::sin(2 * kPi * 2.0 * static_cast<double>(t_ns) * 1e-9), 0.0, 0.0};
}

class FixedRateSensorTest : public ImuSimFixture {
 protected:
  void SetUp() override {
    SetUpBus();
    client_worker_ = NewWorker("client");
    SetImuSleepHook(&model_sleep_);
    model_.SetTrace(Model::kAccel, &SineTrace);
    SetUpDeviceOk(true);
  }
  void TearDown() override {
    for (ThreeAxesClient* client : std::initializer_list<ThreeAxesClient*>{&primary_, &fixed_}) {
      if (client->started()) (void)client->Stop();
      Settle();
      client->Deinit();
      Settle();
    }
    client_worker_ = nullptr;
    TearDownAll();
    SetImuSleepHook(nullptr);
  }

  static void Start(ThreeAxesClient& client, vud::VudWorker* worker, int64_t period_ns) {
    ASSERT_EQ(client.Init(worker), vud::kErrNone);
    ClientDefaultConfig config;
    config.reporting_mode = vud::kVudReportingModeContinuous;
    config.sampling_period_ns = period_ns;
    ASSERT_EQ(client.Start(config), vud::kErrNone);
  }

  std::vector<ThreeAxesSample> Take() {
    std::lock_guard lock(samples_mutex_);
    return std::exchange(samples_, {});
  }

  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  std::mutex samples_mutex_;
  std::vector<ThreeAxesSample> samples_;
  AccelClient primary_{[](AccelClient::Iterator*) {}};
  ThreeAxesClient fixed_{"Accelerometer 50Hz", [this](ThreeAxesClient::Iterator* it) {
                           std::lock_guard lock(samples_mutex_);
                           while (const ThreeAxesSample* s = it->GetNext()) samples_.push_back(*s);
                         }};
};

TEST_F(FixedRateSensorTest, AccelerometerAt120HzIsPublishedOnA20MsGrid) {
  pw::log_host::ScopedCapture log;
  // Another client keeps the chip at 120 Hz.
  Start(primary_, client_worker_.get(), 8333333);
  Settle();
  Start(fixed_, client_worker_.get(), 20000000);
  Settle();
  Run(4000);
  EXPECT_EQ(fixed_rate_.accel50.current_input_period_ns(), 1000000000u / 120);
  EXPECT_EQ(fixed_rate_.accel50_resampler.wrapper().l(), 5);
  EXPECT_EQ(fixed_rate_.accel50_resampler.wrapper().m(), 12);
  const std::vector<ThreeAxesSample> samples = Take();
  ASSERT_GT(samples.size(), 150u);
  // The chip stamps its samples to its timer's resolution; output times
  // follow a tenth of each input's deviation, so single gaps move by a few
  // microseconds while the grid keeps its 20 ms period.
  for (size_t i = 1; i < samples.size(); ++i) {
    const double gap = static_cast<double>(samples[i].timestamp - samples[i - 1].timestamp);
    ASSERT_NEAR(gap, 20e6, 50e3) << i;
  }
  const double span = static_cast<double>(samples.back().timestamp - samples.front().timestamp);
  EXPECT_NEAR(span / static_cast<double>(samples.size() - 1), 20e6, 200.0);
  // Past the filter's start the output is the chip's sine at the output's
  // time, within 1 % of its amplitude.
  for (size_t i = 25; i < samples.size(); ++i) {
    const double expected = SineTrace(samples[i].timestamp).x * kGravity;
    ASSERT_NEAR(samples[i].x, expected, 0.01 * kGravity) << i;
    ASSERT_NEAR(samples[i].y, 0.0, 0.01 * kGravity) << i;
  }
  // The 100 Hz sensor is configured for the same chip rate but publishes
  // nothing while nobody asks for it.
  EXPECT_FALSE(fixed_rate_.accel100.sampling());
  EXPECT_EQ(fixed_rate_.accel100_resampler.wrapper().l(), 5);
  EXPECT_EQ(fixed_rate_.accel100_resampler.wrapper().m(), 6);
}

TEST_F(FixedRateSensorTest, StoppingTheLastClientStopsThePrimary) {
  Start(fixed_, client_worker_.get(), 20000000);
  Settle();
  Run(500);
  EXPECT_TRUE(fixed_rate_.accel50.sampling());
  EXPECT_TRUE(mgr_.accel().active());
  ASSERT_EQ(fixed_.Stop(), vud::kErrNone);
  Settle();
  Run(100);
  EXPECT_FALSE(fixed_rate_.accel50.sampling());
  EXPECT_FALSE(mgr_.accel().active());
}

// A gyroscope in high-accuracy mode takes the whole chip into that rate
// family: the accelerometer asked for 120 Hz then runs at the family's rate,
// and the 50 Hz sensor's input and grid follow it.
class FixedRateBesideHighAccuracyGyroTest : public FixedRateSensorTest {
 protected:
  void SetUp() override {
    SetUpBus();
    (void)Node("/dev/lsm6dsv256x/0/gyro", {{"power_mode", "1"}});
    client_worker_ = NewWorker("client");
    SetImuSleepHook(&model_sleep_);
    model_.SetTrace(Model::kAccel, &SineTrace);
    SetUpDeviceOk(true);
  }
  void TearDown() override {
    if (gyro_.started()) (void)gyro_.Stop();
    Settle();
    gyro_.Deinit();
    Settle();
    FixedRateSensorTest::TearDown();
  }
  GyroClient gyro_{[](GyroClient::Iterator*) {}};
};

TEST_F(FixedRateBesideHighAccuracyGyroTest, TheGridKeeps20MsWhenTheChipChangesFamily) {
  Start(primary_, client_worker_.get(), 8333333);
  Settle();
  Start(fixed_, client_worker_.get(), 20000000);
  Settle();
  Run(1000);
  Start(gyro_, client_worker_.get(), 20000000);
  Settle();
  Run(3000);
  ASSERT_TRUE(hal_.high_accuracy());
  // The accelerometer's period is one of the high-accuracy family's.
  EXPECT_EQ(fixed_rate_.accel50.current_input_period_ns(),
            st::lsm6dsv256x::RoundPeriodNs(8333333, /*high_accuracy=*/true));
  (void)Take();
  Run(2000);
  const std::vector<ThreeAxesSample> samples = Take();
  ASSERT_GT(samples.size(), 90u);
  const double span = static_cast<double>(samples.back().timestamp - samples.front().timestamp);
  EXPECT_NEAR(span / static_cast<double>(samples.size() - 1), 20e6, 20e3);
}

TEST(RationalResamplerImplTest, SeventeenSamplesRunAsBlocksOfSixteenAndOne) {
  RationalResamplerImpl resampler("test");
  ASSERT_EQ(resampler.Init(120, 50), vud::kErrNone);
  int outputs = 0;
  resampler.SetOutSampleCallback([&](const float(&)[3], uint64_t) { ++outputs; });
  for (int i = 0; i < 17; ++i) {
    resampler.InputSample({1000000000ull + static_cast<uint64_t>(i) * 8333333, 1, 2, 3});
  }
  EXPECT_EQ(resampler.blocks_processed(), 1u);
  EXPECT_EQ(resampler.last_block_size(), 16);
  ASSERT_EQ(resampler.ProcessData(), vud::kErrNone);
  EXPECT_EQ(resampler.blocks_processed(), 2u);
  EXPECT_EQ(resampler.last_block_size(), 1);
  EXPECT_GT(outputs, 0);
}

TEST(RationalResamplerImplTest, UnsupportedRatesLeaveItUnconfigured) {
  pw::log_host::ScopedCapture log;
  RationalResamplerImpl resampler("accel50");
  EXPECT_EQ(resampler.Init(0, 50), vud::kErrNone);
  EXPECT_FALSE(resampler.wrapper().configured());
  EXPECT_EQ(resampler.Init(75, 50), vud::kErrNotSupported);
  EXPECT_TRUE(log.Contains("accel50: unsupported ImuResamplerType 75 50"));
  EXPECT_FALSE(resampler.wrapper().configured());
  resampler.InputSample({1, 1, 2, 3});
  EXPECT_NE(resampler.ProcessData(), vud::kErrNone);
}

}  // namespace
}  // namespace vek::sensors::imu::testing
