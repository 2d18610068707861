/*
 * Runs the IMU driver against the chip model and checks what clients receive, what is logged and
 * what ends up in the chip's registers. One fixture feeds a sine to the accelerometer and collects
 * samples from a client on its own worker; the other feeds a short shake and talks to the motion
 * sensor through request messages. Both install a sleep hook before the device comes up and clear
 * it last. Simulated time moves with Run, and Settle lets queued work finish before results are
 * read.
 */
#include <cmath>
#include <mutex>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/imu_sim_fixture.h"
#include "vek/sensors/imu/clients.h"

namespace vek::sensors::imu::testing {
namespace {

using namespace lsm;

constexpr double kPi = 3.14159265358979323846;
constexpr double kAccelLsbMs2 = 0.0047882;

// The chip's x axis carries a 1 Hz ±1 g sine.
Model::Vec3 SineTrace(uint64_t t_ns) {
  return {std::sin(2 * kPi * static_cast<double>(t_ns) * 1e-9), 0.0, 0.0};
}

class ImuStreamTest : public ImuSimFixture {
 protected:
  void SetUp() override {
    SetUpBus();
    client_worker_ = NewWorker("client");
    SetImuSleepHook(&model_sleep_);
    model_.SetTrace(Model::kAccel, &SineTrace);
    SetUpDeviceOk(true);
  }
  // The client must be stopped and deinitialised, with its work settled, before its worker is
  // released. The hook is cleared last, because it points to a fixture member that teardown may
  // still use.
  void TearDown() override {
    // Set only by StartClient, so tests that never start this client skip its shutdown.
    if (client_ready_) {
      if (client_.started()) (void)client_.Stop();
      Settle();
      client_.Deinit();
      Settle();
    }
    client_worker_ = nullptr;
    TearDownAll();
    SetImuSleepHook(nullptr);
  }

  void StartClient(int64_t period_ns) {
    client_ready_ = true;
    StartContinuous(client_, client_worker_.get(), period_ns);
  }

  // Empties the store under the lock, since the client's callback appends to it under the same
  // lock.
  std::vector<ThreeAxesSample> Take() {
    std::lock_guard lock(samples_mutex_);
    return std::exchange(samples_, {});
  }

  refcount::reffed_ptr<vud::VudThreadWorker> client_worker_;
  // The mutex and the vector are declared before client_, so they are destroyed after it and its
  // callback cannot outlive them.
  std::mutex samples_mutex_;
  std::vector<ThreeAxesSample> samples_;
  AccelClient client_{[this](AccelClient::Iterator* it) {
    std::lock_guard lock(samples_mutex_);
    while (const ThreeAxesSample* s = it->GetNext()) samples_.push_back(*s);
  }};
  bool client_ready_ = false;
};

TEST_F(ImuStreamTest, AccelClientGetsTheTraceAt120Hz) {
  pw::log_host::ScopedCapture log;
  StartClient(8333333);
  Run(3000);
  const std::vector<ThreeAxesSample> samples = Take();
  // 3 s at 120 Hz make about 360 samples; the margin covers the discarded ones and those still in
  // the FIFO.
  ASSERT_GT(samples.size(), 300u);
  EXPECT_TRUE(log.Contains("Accelerometer ODR was updated, noise samples to be discarded 1"));
  // After the first batch (spread from the start time) the stream follows
  // the chip.
  for (size_t i = 20; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const uint64_t gap = samples[i].timestamp - samples[i - 1].timestamp;
    ASSERT_GT(samples[i].timestamp, samples[i - 1].timestamp);
    // A tolerance of 1 % of the period.
    EXPECT_NEAR(static_cast<double>(gap), 8333333.0, 83333.0);
    // The trace is evaluated at the sample's own timestamp, so a wrong time shows up as a wrong
    // value: at the steepest point, about 61.6 m/s² per second, the allowed 0.049 equals roughly
    // 0.8 ms.
    const double expected = SineTrace(samples[i].timestamp).x * 9.81188;
    EXPECT_NEAR(samples[i].x, expected, 0.005 * 9.81188);
    EXPECT_NEAR(samples[i].y, 0.0, 0.01);
  }
  EXPECT_EQ(ImuSensor::kMaxDiscard, 20);
  (void)kAccelLsbMs2;
}

TEST_F(ImuStreamTest, SettlingDiscardCountsAndTimestampRegression) {
  pw::log_host::ScopedCapture log;
  GyroClient gyro([](GyroClient::Iterator*) {});
  ASSERT_EQ(gyro.Init(client_worker_.get()), vud::kErrNone);
  ClientDefaultConfig config;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  config.sampling_period_ns = 8333333;
  ASSERT_EQ(gyro.Start(config), vud::kErrNone);
  Settle();
  Run(200);
  // 80 ms of settling over 8333333 ns is 9.6, cut to 9.
  EXPECT_TRUE(log.Contains("Gyroscope ODR was updated, noise samples to be discarded 9"));
  (void)gyro.Stop();
  Settle();
  gyro.Deinit();
  Settle();

  StartClient(8333333);
  Run(200);
  ThreeAxesSample sample{};
  OnWorker([&] {
    // 1000 s lies far beyond the short run, so the first call is accepted. The second repeats the
    // same timestamp and must fail, as only later ones pass.
    sample = {mgr_.accel().hw_period_ns() + 1000000000000ull, 1, 2, 3};
    EXPECT_EQ(mgr_.accel().OnSample(sample), vud::kErrNone);
    EXPECT_NE(mgr_.accel().OnSample(sample), vud::kErrNone);
  });
  EXPECT_TRUE(log.Contains("timestamp regression. Ignore sample."));
}

TEST_F(ImuStreamTest, ShutdownModeKeepsTheSensorOff) {
  refcount::reffed_ptr<vud::VudRegistryNode> accel;
  ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath("/dev/lsm6dsv256x/0/accel", &accel), vud::kErrNone);
  // The device is already up, so this tests the change of a live setting, not the load in Init.
  ASSERT_EQ(accel->SetProp("shutdown_mode", "1", true), vud::kErrNone);
  Settle();
  StartClient(8333333);
  Run(200);
  EXPECT_TRUE(Take().empty());
  // The low four bits hold the data rate, and 0 is power-down. The client's start went through,
  // yet the chip was never switched on.
  EXPECT_EQ(model_.Register(LSM6DSV256X_CTRL1) & 0x0F, 0);
}

}  // namespace
}  // namespace vek::sensors::imu::testing

namespace vek::sensors::imu::testing {
namespace {

using namespace lsm;

// A watch that lies still and then is shaken once at 2 s.
Model::Vec3 ShakeTrace(uint64_t t_ns) {
  // Slots of 20 ms alternate: 100, 102 and 104 give 3 g and 101 and 103 give 0, so the shake is
  // three pulses.
  const bool shaking = t_ns > 2000000000ull && t_ns < 2100000000ull;
  return {shaking && (t_ns / 20000000) % 2 == 0 ? 3.0 : 0.0, 0.0, 1.0};
}

// SetUp leaves the device down, so that a test can first write registry settings that are read at
// bring-up.
class ImuMotionTest : public ImuSimFixture {
 protected:
  void SetUp() override {
    SetUpBus();
    SetImuSleepHook(&model_sleep_);
    model_.SetTrace(Model::kAccel, &ShakeTrace);
  }
  void TearDown() override {
    TearDownAll();
    SetImuSleepHook(nullptr);
  }
  // Keeps the sampling id from the response, which StopOnChange needs for its request.
  void StartOnChange(vud::VudSensor& sensor) {
    vud::testing::StartParams p;
    p.mode = vud::kVudReportingModeOnChange;
    p.period_ns = 20000000;
    ap_->Deliver(vud::kVudReqStartSampling, sensor.handle(), 7, vud::testing::StartPayload(p));
    Settle();
    for (const auto& resp : ap_->TakeResponses()) {
      const vud::VudMsgStartSamplingResp* msg = nullptr;
      if (vud::VudMsgGet(resp.data.data(), resp.data.size(), &msg) == vud::kErrNone &&
          msg != nullptr) {
        started_ = {&sensor, msg->sampling_id()};
      }
    }
  }
  void StopOnChange() {
    // No start was answered, or the sensor was stopped already, so a repeated call does nothing.
    if (started_.first == nullptr) return;
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(vud::CreateVudMsgStopSamplingReq(fbb, started_.second));
    ap_->Deliver(vud::kVudReqStopSampling, started_.first->handle(), 8, fbb);
    Settle();
    started_ = {};
  }
  std::pair<vud::VudSensor*, uint32_t> started_{};
};

TEST_F(ImuMotionTest, MotionDetectionWithTheAccelerometerOffStartsItsOwn50HzClient) {
  SetUpDeviceOk(true);
  StartOnChange(mgr_.instant_motion());
  EXPECT_TRUE(mgr_.motion_detection().own_client_active());
  Run(100);
  // The accelerometer runs at the chip's rate for 50 Hz (60 Hz, code 5).
  EXPECT_EQ(model_.Register(LSM6DSV256X_CTRL1) & 0x0F, 5);
  EXPECT_NE(model_.Register(LSM6DSV256X_FUNCTIONS_ENABLE) & 0x80, 0);
  (void)ap_->TakeBatches();
  // Together with the 100 ms above this passes the end of the shake at 2.1 s.
  Run(2500);
  // The shake woke the chip's detection: an event came to the client.
  bool motion = false;
  for (const auto& bytes : ap_->TakeBatches()) {
    vud::testing::DecodedBatch batch;
    if (vud::testing::DecodeCompactBatch(bytes, &batch) && batch.sensor_type == 32) motion = true;
  }
  EXPECT_TRUE(motion);
  StopOnChange();
  EXPECT_FALSE(mgr_.motion_detection().own_client_active());
  // The enable bit checked above must be cleared again once the last listener has gone.
  EXPECT_EQ(model_.Register(LSM6DSV256X_FUNCTIONS_ENABLE) & 0x80, 0);
}

TEST_F(ImuMotionTest, HighGStreamingTimeIsCappedAtTenSeconds) {
  refcount::reffed_ptr<vud::VudRegistryNode> high_g;
  ASSERT_EQ(vud::VudRegistryMgr::FindNodeByPath("/dev/lsm6dsv256x/0/highg_accel", &high_g),
            vud::kErrNone);
  // These must be set before SetUpDeviceOk, and the log capture must start before it too, because
  // the cap is applied and logged during bring-up.
  ASSERT_EQ(high_g->SetProp("enable_gating_mode", "1", false), vud::kErrNone);
  ASSERT_EQ(high_g->SetProp("motion_gating_g_threshold", "16", false), vud::kErrNone);
  ASSERT_EQ(high_g->SetProp("motion_gating_streaming_seconds", "30", false), vud::kErrNone);
  pw::log_host::ScopedCapture log;
  SetUpDeviceOk(true);
  EXPECT_TRUE(log.Contains("cap after event streaming duration to 10 seconds"));
  EXPECT_TRUE(mgr_.high_g().gating());
  // 9600 is 10 s at 960 per second, so the limit follows the capped time and not the requested 30
  // s.
  EXPECT_EQ(mgr_.high_g().gating_mode().limit(), 9600u);
  EXPECT_NEAR(mgr_.high_g().gating_mode().threshold(), 24645.9f, 0.5f);
}

}  // namespace
}  // namespace vek::sensors::imu::testing
