/*
 * Runs the IMU sensors, their clients and the motion detection against a simulated chip on
 * simulated time. A test scripts the chip's input as a trace, starts clients, moves time on with
 * Run or the Advance helpers, and then checks the samples received, the chip's registers and the
 * log. Settle follows starts and stops so that work queued on the workers is done before the
 * checks. The derived fixtures change registry keys through Extra or add the motion helpers.
 */
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/tdk_sim_fixture.h"
#include "vek/mf_services/stats/stats_service.h"
#include "vek/sensors/imu/clients.h"

namespace vek::sensors::imu::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;
// One g in m/s² as the sensors scale it: the accelerometer's range 313.98016 divided by 32.
constexpr double kG = 9.81188;

// A 1 Hz sine of ±1 g on x as a function of time, so a sample's expected value can be computed
// from its timestamp alone.
TdkSimModel::Vec3 SineTrace(uint64_t t_ns) {
  return {std::sin(2 * kPi * static_cast<double>(t_ns) * 1e-9), 0.0, 0.0};
}

// Base fixture with one accelerometer and one gyroscope client on a worker of their own. It
// prepares the bus but not the device, so a test can alter the chip's behaviour or set a trace
// before calling SetUpDevice or SetUpDeviceOk.
class TdkSensorsTest : public TdkSimFixture {
 protected:
  void SetUp() override {
    SetUpBus(Extra());
    client_worker_ = NewWorker("client");
    SetImuSleepHook(&model_sleep_);
  }
  void TearDown() override {
    for (ThreeAxesClient* c : {static_cast<ThreeAxesClient*>(&accel_client_),
                               static_cast<ThreeAxesClient*>(&gyro_client_)}) {
      // Clients are stopped, then deinitialised, and only then is their worker released; the
      // Settle calls let pending work finish between these steps.
      if (c->started()) (void)c->Stop();
      Settle();
    }
    for (ThreeAxesClient* c : inited_) c->Deinit();
    Settle();
    client_worker_ = nullptr;
    TearDownAll();
    SetImuSleepHook(nullptr);
  }
  // Registry keys and values that a derived fixture adds before the device is set up.
  virtual std::vector<std::pair<const char*, const char*>> Extra() { return {}; }

  void Start(ThreeAxesClient& client, int64_t period_ns) {
    // Init runs on the first start of a client only; a later Start merely changes the rate. A
    // failed ASSERT here leaves this helper, not the calling test.
    if (inited_.insert(&client).second) {
      ASSERT_EQ(client.Init(client_worker_.get()), vud::kErrNone);
    }
    ClientDefaultConfig config;
    config.reporting_mode = vud::kVudReportingModeContinuous;
    config.sampling_period_ns = period_ns;
    ASSERT_EQ(client.Start(config), vud::kErrNone);
    Settle();
  }
  std::vector<ThreeAxesSample> Take(std::vector<ThreeAxesSample>& from) {
    // The client callbacks append under the same lock. Taking the samples also empties the list,
    // so the next call returns just the newer ones.
    std::lock_guard lock(mutex_);
    return std::exchange(from, {});
  }

  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  std::set<ThreeAxesClient*> inited_;
  std::vector<uint64_t> sleeps_;
  std::mutex mutex_;
  std::vector<ThreeAxesSample> accel_samples_;
  std::vector<ThreeAxesSample> gyro_samples_;
  AccelClient accel_client_{[this](AccelClient::Iterator* it) {
    std::lock_guard lock(mutex_);
    while (const ThreeAxesSample* s = it->GetNext()) accel_samples_.push_back(*s);
  }};
  GyroClient gyro_client_{[this](GyroClient::Iterator* it) {
    std::lock_guard lock(mutex_);
    while (const ThreeAxesSample* s = it->GetNext()) gyro_samples_.push_back(*s);
  }};
};

TEST_F(TdkSensorsTest, IdentityIsRetriedFourTimesAMillisecondApart) {
  std::vector<uint64_t>& sleeps = sleeps_;
  SleepHook hook = [this](uint64_t ns) {
    // Records the requested delay and moves the chip's time on by the same amount, so the retries
    // need no real waiting.
    sleeps_.push_back(ns);
    AdvanceModel(model_.now_ns() + ns);
  };
  SetImuSleepHook(&hook);
  // Two wrong identities mean two waits of 1 ms before the third read succeeds. The size check is
  // "at least" because later setup steps may sleep too.
  test_io_.wrong_ids_ = 2;
  SetUpDevice(false);
  EXPECT_EQ(init_result_, vud::kErrNone);
  ASSERT_GE(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[0], 1000000u);
  EXPECT_EQ(sleeps[1], 1000000u);
  EXPECT_EQ(model_.Register(INV_IMU_IOC_PAD_SCENARIO_AUX_OVRD), 0x02);  // reset and configured
  device_->Deinit();
  device_ = nullptr;

  pw::log_host::ScopedCapture log;
  // Four wrong answers use up the tries, so the chip counts as absent.
  test_io_.wrong_ids_ = 4;
  SetUpDevice(false);
  // An absent chip (7) is no failure for the framework: the device stays
  // unused.
  EXPECT_EQ(init_result_, vud::kErrNone);
  EXPECT_TRUE(log.Contains("device not found on bus"));
  device_ = nullptr;
  // The local hook is about to go out of scope, so the fixture's own hook takes over for the
  // teardown.
  SetImuSleepHook(&model_sleep_);
}

TEST_F(TdkSensorsTest, ManagerWithoutWorkerInitialisesNothing) {
  SetUpDeviceOk(false);
  tdkc::DeviceMgrImpl alone(io_, false);
  pw::log_host::ScopedCapture log;
  // Initialisation must fail before the manager takes the device, which is why device() is still
  // null afterwards.
  OnWorker([&] { EXPECT_EQ(alone.OnInitDerived(device_.get()), vud::kErrInternal); });
  EXPECT_TRUE(log.Contains("Null worker"));
  EXPECT_EQ(alone.device(), nullptr);
}

TEST_F(TdkSensorsTest, AccelClientGetsTheSineOnTheChipsGrid) {
  model_.SetTrace(TdkSimModel::kAccel, &SineTrace);
  SetUpDeviceOk(true);
  Start(accel_client_, 10000000);
  EXPECT_EQ(model_.Register(INV_IMU_ACCEL_CONFIG0) & 0x0F, 9);
  EXPECT_EQ(device_->fifo().watermark(), 4);
  Run(60000);  // 60 s: the 16-bit chip time wraps about 900 times
  const std::vector<ThreeAxesSample> samples = Take(accel_samples_);
  // 60 s at 10 ms is 6000 samples; the limit leaves room for the start.
  ASSERT_GT(samples.size(), 5900u);
  // The first eight samples are left out of the spacing and value checks.
  for (size_t i = 8; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GT(samples[i].timestamp, samples[i - 1].timestamp);
    ASSERT_NEAR(static_cast<double>(samples[i].timestamp - samples[i - 1].timestamp), 10e6,
                0.01 * 10e6);
    // Within 0.5 % of the ±1 g trace at the sample's time.
    ASSERT_NEAR(samples[i].x, SineTrace(samples[i].timestamp).x * kG, 0.005 * kG);
  }
  // The mean period over the run is the chip's.
  const double mean = static_cast<double>(samples.back().timestamp - samples[8].timestamp) /
                      static_cast<double>(samples.size() - 9);
  // From sample 8 to the last there are size() - 9 gaps. The tolerance of 1000 ns is 0.01 % of the
  // period, much tighter than the 1 % allowed for a single gap.
  EXPECT_NEAR(mean, 10e6, 1e3);
  EXPECT_EQ(ImuMetricValue("non_wtm_interrupt"), 0u);
}

TEST_F(TdkSensorsTest, GyroHoldsBackItsFirstSamples) {
  SetUpDeviceOk(true);
  Start(gyro_client_, 5000000);
  // The 35 ms noise window holds 7 samples of 5 ms.
  EXPECT_EQ(mgr_.gyro().noise_count(), 7);
  Run(200);
  const std::vector<ThreeAxesSample> at200 = Take(gyro_samples_);
  // 200 ms at 5 ms is 40 samples at most; start-up and the hold-back may cost some of them.
  ASSERT_GT(at200.size(), 30u);
  for (size_t i = 1; i < at200.size(); ++i) ASSERT_GT(at200[i].timestamp, at200[i - 1].timestamp);
  ASSERT_EQ(gyro_client_.Stop(), vud::kErrNone);
  Settle();
  Run(100);
  Start(gyro_client_, 10000000);
  // A restart computes the count anew for its rate: 35 / 10 rounds down to 3.
  EXPECT_EQ(mgr_.gyro().noise_count(), 3);
}

TEST_F(TdkSensorsTest, ARateChangeSoonAfterAStartReachesTheChipAtOnce) {
  SetUpDeviceOk(true);
  Start(gyro_client_, 20000000);
  EXPECT_EQ(mgr_.gyro().chip_period_ns(), 20000000u);
  AdvanceMs(20);
  Start(accel_client_, 10000000);  // a second start: the gyroscope is unchanged
  EXPECT_EQ(mgr_.gyro().chip_period_ns(), 20000000u);

  // 20 ms after a start: the new period and a new hold-back.
  ASSERT_EQ(gyro_client_.Stop(), vud::kErrNone);
  Settle();
  Start(gyro_client_, 20000000);
  AdvanceMs(20);
  Start(gyro_client_, 10000000);
  // 20 ms lies inside the 30 ms restart window, so the period changes without a sample having to
  // arrive first.
  EXPECT_EQ(mgr_.gyro().chip_period_ns(), 10000000u);
  EXPECT_EQ(mgr_.gyro().noise_count(), 3);

  // 40 ms after: only the chip's rate-change flag moves it.
  ASSERT_EQ(gyro_client_.Stop(), vud::kErrNone);
  Settle();
  Start(gyro_client_, 20000000);
  AdvanceMs(40);
  Start(gyro_client_, 5000000);
  // 40 ms lies outside the window: the old period stays until the FIFO data produced by Run
  // carries the rate change.
  EXPECT_EQ(mgr_.gyro().chip_period_ns(), 20000000u);
  Run(200);
  EXPECT_EQ(mgr_.gyro().chip_period_ns(), 5000000u);
}

TEST_F(TdkSensorsTest, RepeatedTimesAndTemperature) {
  SetUpDeviceOk(true);
  Start(accel_client_, 10000000);
  Run(100);
  pw::log_host::ScopedCapture log;
  // OnSample is called directly, on the worker. The first call is accepted, the same time again is
  // refused, and so is a time one second ahead of the clock.
  OnWorker([&] {
    const uint64_t t = vud::VudGetCurrentTimeNs();
    EXPECT_EQ(mgr_.accel().OnSample({t, 1, 2, 3}), vud::kErrNone);
    EXPECT_NE(mgr_.accel().OnSample({t, 1, 2, 3}), vud::kErrNone);
    EXPECT_NE(mgr_.accel().OnSample({t + 1000000000, 1, 2, 3}), vud::kErrNone);
  });
  EXPECT_TRUE(log.Contains("timestamp moving backward"));
  EXPECT_TRUE(log.Contains("skip an unrealistic timestamp"));

  std::vector<float> celsius;
  // The callback gets a pointer to the vector, which is read only after the client has been
  // stopped and deinitialised.
  auto* out = &celsius;
  ImuTempClient temp([out](ImuTempClient::Iterator* it) {
    while (const ThreeAxesSample* s = it->GetNext()) out->push_back(s->x);
  });
  ASSERT_EQ(temp.Init(client_worker_.get()), vud::kErrNone);
  ClientDefaultConfig config;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  config.sampling_period_ns = 100000000;
  model_.SetTemperatureRaw(0);
  ASSERT_EQ(temp.Start(config), vud::kErrNone);
  Settle();
  Run(250);
  model_.SetTemperatureRaw(1280);
  Run(250);
  (void)temp.Stop();
  Settle();
  temp.Deinit();
  Settle();
  ASSERT_GE(celsius.size(), 4u);
  // Raw 0 reads as 25 °C; raw 1280 adds 1280 / 128 = 10 degrees.
  EXPECT_FLOAT_EQ(celsius.front(), 25.0f);
  EXPECT_FLOAT_EQ(celsius.back(), 35.0f);
}

// The usage atoms (100107) sent to the application processor: the int32
// fields of each.
class AtomRecorder : public mf_services::ap::BufferedApSenderInterface {
 public:
  void DoRequestFlush() override {}
  void DoEnqueue(std::initializer_list<Record> records) override {
    // The records are pieces of one message, so they are joined before the fields are decoded.
    std::vector<uint8_t> bytes;
    for (const Record& r : records) {
      const auto* p = static_cast<const uint8_t*>(r.data);
      bytes.insert(bytes.end(), p, p + r.size);
    }
    uint32_t id = 0;
    std::memcpy(&id, bytes.data(), 4);
    if (id != 100107u) return;
    // Byte 4 holds the number of fields n. Another n bytes follow, which are skipped, and then n
    // 32-bit values: for n = 7 the values start at byte 12 and take 28 bytes. memcpy is used
    // because they need not be aligned.
    const size_t n = bytes[4];
    std::vector<int32_t> fields(n);
    std::memcpy(fields.data(), bytes.data() + 5 + n, 4 * n);
    atoms.push_back(fields);
  }
  std::vector<std::vector<int32_t>> atoms;
};

TEST_F(TdkSensorsTest, AccelAndGyroReportTheirUsageEveryFifteenMinutes) {
  AtomRecorder recorder;
  mf_services::stats::StatsService stats(recorder, {});
  mf_services::stats::SetAtomOutlet(&stats);
  SetUpDeviceOk(true);
  Start(accel_client_, 10000000);
  Run(2000);
  ASSERT_EQ(accel_client_.Stop(), vud::kErrNone);
  Settle();
  Run(100);
  const size_t published = Take(accel_samples_).size();
  // 2 s at 10 ms gives about 200 samples.
  ASSERT_GT(published, 190u);
  // A quarter of an hour on in one step (the sensors are off): the report's
  // timer expires once on the way.
  AdvanceTicks(hostsim::kTicksPerSecond * 900);
  Settle();
  // Done while stats still exists; the fixture's TearDown runs after this local object is gone.
  mf_services::stats::SetAtomOutlet(nullptr);

  // Type, id, 0, window (ms), time on (ms), starts, samples published.
  const std::vector<int32_t>* accel = nullptr;
  const std::vector<int32_t>* gyro = nullptr;
  for (const std::vector<int32_t>& atom : recorder.atoms) {
    ASSERT_EQ(atom.size(), 7u);
    // The first field is the sensor type, 1 for the accelerometer and 2 for the gyroscope. A later
    // atom of the same type replaces an earlier one.
    if (atom[0] == 1) accel = &atom;
    if (atom[0] == 2) gyro = &atom;
  }
  ASSERT_NE(accel, nullptr) << "no accelerometer usage reported";
  ASSERT_NE(gyro, nullptr) << "no gyroscope usage reported";
  EXPECT_EQ((*accel)[1], 0);
  EXPECT_EQ((*accel)[3], 900000);
  EXPECT_NEAR((*accel)[4], 2000, 20);
  EXPECT_EQ((*accel)[5], 1);
  EXPECT_EQ(static_cast<size_t>((*accel)[6]), published);
  // The gyroscope was never started, yet it reports its window with zero time, starts and samples.
  EXPECT_EQ(*gyro, (std::vector<int32_t>{2, 0, 0, 900000, 0, 0, 0}));
}

// Turns on dynamic power mode, in which the sampling period chooses between low power and low
// noise.
class TdkDynamicPowerTest : public TdkSensorsTest {
  std::vector<std::pair<const char*, const char*>> Extra() override {
    return {{"dynamic_power_mode", "1"}};
  }
};

TEST_F(TdkDynamicPowerTest, SlowRatesRunInLowPower) {
  SetUpDeviceOk(true);
  Start(accel_client_, 40000000);
  // 40 ms is above the 20 ms limit, so low power is expected; the 10 ms below is under it and
  // gives low noise.
  EXPECT_EQ(model_.Register(INV_IMU_PWR_MGMT0) & 0x03, INV_IMU_MODE_LP);
  ASSERT_EQ(accel_client_.Stop(), vud::kErrNone);
  Settle();
  Start(accel_client_, 10000000);
  EXPECT_EQ(model_.Register(INV_IMU_PWR_MGMT0) & 0x03, INV_IMU_MODE_LN);
}

// Sets the registry flag that makes UpdateSamplingConfig use period 0 whatever a client asks for.
class TdkShutdownTest : public TdkSensorsTest {
  std::vector<std::pair<const char*, const char*>> Extra() override {
    return {{"shutdown_mode", "1"}};
  }
};

TEST_F(TdkShutdownTest, ShutdownModeKeepsTheSensorOff) {
  SetUpDeviceOk(true);
  pw::log_host::ScopedCapture log;
  Start(accel_client_, 10000000);
  Run(200);
  EXPECT_TRUE(log.Contains("Accelerometer is in shutdown mode"));
  EXPECT_TRUE(Take(accel_samples_).empty());
  // The two low bits are the accelerometer's mode; 0 shows that the client's request never
  // switched it on.
  EXPECT_EQ(model_.Register(INV_IMU_PWR_MGMT0) & 0x03, 0);
}

// --- Motion ---

// A still watch, then a shake of 0.5 g steps from `shake_ns` for 200 ms.
uint64_t g_shake_ns = 0;
TdkSimModel::Vec3 ShakeTrace(uint64_t t_ns) {
  if (g_shake_ns != 0 && t_ns >= g_shake_ns && t_ns < g_shake_ns + 200000000) {
    // x switches between 0 and 0.5 g every 20 ms, so samples at 50 Hz can see a step from one to
    // the next. z stays at 1 g, as for a watch lying flat.
    return {0.5 * static_cast<double>((t_ns / 20000000) % 2), 0, 1};
  }
  return {0, 0, 1};
}

class TdkMotionTest : public TdkSensorsTest {
 protected:
  void SetUp() override {
    TdkSensorsTest::SetUp();
    // A global outlives a test, so the shake time left by the previous one is cleared.
    g_shake_ns = 0;
    model_.SetTrace(TdkSimModel::kAccel, &ShakeTrace);
    SetUpDeviceOk(true);
  }
  // Runs on the worker, the thread the detection's timer and listener also use. The callback
  // stores event times through out, so the vector must exist while events can arrive.
  void StartMotion(tdkc::MotionDetection::EventType type, std::vector<uint64_t>* out) {
    OnWorker([&] {
      EXPECT_EQ(mgr_.motion_detection().Start(type, [out](uint64_t t) { out->push_back(t); }),
                vud::kErrNone);
    });
  }
  void StopMotion(tdkc::MotionDetection::EventType type) {
    OnWorker([&] { EXPECT_EQ(mgr_.motion_detection().Stop(type), vud::kErrNone); });
  }
  // Users stop what they started: the detection's own accelerometer
  // request is then answered before the sensors go.
  void TearDown() override {
    // Stopping a type that is not active succeeds, so both can be stopped whatever the test has
    // done.
    StopMotion(tdkc::MotionDetection::kInstantMotion);
    StopMotion(tdkc::MotionDetection::kStillness);
    Settle();
    TdkSensorsTest::TearDown();
  }
};

TEST_F(TdkMotionTest, StillnessAloneOnlyPostponesOnMotion) {
  std::vector<uint64_t> still;
  StartMotion(tdkc::MotionDetection::kStillness, &still);
  EXPECT_EQ(model_.Register(INV_IMU_TMST_WOM_CONFIG) & 0x01, 0x01);
  EXPECT_EQ(model_.Register(INV_IMU_INT1_CONFIG1), 0x0E);
  // The accelerometer was off: the detection runs it at 50 Hz itself.
  EXPECT_TRUE(mgr_.motion_detection().client_started());
  EXPECT_EQ(mgr_.accel().chip_period_ns(), 20000000u);
  g_shake_ns = vud::VudGetCurrentTimeNs() + 3000000000ull;
  // Without the restart the 5 s wait would have ended within these 6 s.
  Run(6000);
  EXPECT_TRUE(still.empty());  // the shake at 3 s restarted the 5 s wait
  // Now 9 s in: the shake ended by 3.2 s, so the wait is over by about 8.2 s and has expired once.
  Run(3000);
  ASSERT_EQ(still.size(), 1u);
  StopMotion(tdkc::MotionDetection::kStillness);
  // The last Stop clears wake-on-motion and gives up the detection's own accelerometer request.
  EXPECT_EQ(model_.Register(INV_IMU_TMST_WOM_CONFIG) & 0x01, 0);
  EXPECT_FALSE(mgr_.motion_detection().client_started());
}

TEST_F(TdkMotionTest, BothTypesShareOneInterrupt) {
  std::vector<uint64_t> motion, still;
  StartMotion(tdkc::MotionDetection::kStillness, &still);
  StartMotion(tdkc::MotionDetection::kInstantMotion, &motion);
  g_shake_ns = vud::VudGetCurrentTimeNs() + 1000000000ull;
  // Covers the shake from 1.0 s to 1.2 s, with a little time for the interrupts to be handled.
  Run(1300);
  ASSERT_FALSE(motion.empty());
  const size_t after_shake = motion.size();
  // 5.8 s after the start, still less than 5 s after the shake, so no stillness yet and no further
  // motion either.
  Run(4500);
  EXPECT_TRUE(still.empty());
  EXPECT_EQ(motion.size(), after_shake);
  // Instant motion stops: wake-on-motion and the interrupt stay for stillness.
  StopMotion(tdkc::MotionDetection::kInstantMotion);
  EXPECT_EQ(model_.Register(INV_IMU_TMST_WOM_CONFIG) & 0x01, 0x01);
  // Reaches 6.8 s, past the end of the wait, which shows that stillness survived the stop of the
  // other type.
  Run(1000);
  EXPECT_EQ(still.size(), 1u);
}

TEST_F(TdkMotionTest, OwnFiftyHertzRequestOnlyWhileTheAccelerometerIsSlow) {
  Start(accel_client_, 40000000);  // 25 Hz
  std::vector<uint64_t> motion;
  StartMotion(tdkc::MotionDetection::kInstantMotion, &motion);
  // The client's 40 ms period is too slow for the detection, so it adds its own request and the
  // chip goes to 20 ms.
  EXPECT_TRUE(mgr_.motion_detection().client_started());
  EXPECT_EQ(mgr_.accel().chip_period_ns(), 20000000u);
  Run(100);
  // Another client asks 50 Hz: the detection's own request goes.
  Start(gyro_client_, 20000000);
  ASSERT_EQ(accel_client_.Stop(), vud::kErrNone);
  Settle();
  Start(accel_client_, 20000000);
  Run(100);
  // The accelerometer client now asks for 20 ms itself, so the rate holds without the detection's
  // request.
  EXPECT_FALSE(mgr_.motion_detection().client_started());
  EXPECT_EQ(mgr_.accel().chip_period_ns(), 20000000u);
}

}  // namespace
}  // namespace vek::sensors::imu::testing
