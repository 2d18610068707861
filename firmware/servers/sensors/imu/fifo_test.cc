#include <cmath>
#include <cstring>
#include <mutex>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "pw_sync/binary_semaphore.h"
#include "testing/imu_sim_fixture.h"

namespace vek::sensors::imu::testing {
namespace {

using namespace lsm;

constexpr double kBaseTickNs = 1e9 / 7680.0;
constexpr int32_t kTickWrap = 8192;

// Every sample carries the chip's base-clock tick at which it was taken
// (modulo 8192) as its raw x value: a lost or repeated sample shows as a
// jump in x, and x gives the sample's true time.
int32_t TickOf(uint64_t t_ns) { return static_cast<int32_t>(std::llround(t_ns / kBaseTickNs)); }
Model::Vec3 AccelTickTrace(uint64_t t_ns) {
  return {(TickOf(t_ns) % kTickWrap) * 0.000488, 0.0, 0.0};
}
Model::Vec3 GyroTickTrace(uint64_t t_ns) { return {(TickOf(t_ns) % kTickWrap) * 0.070, 0.0, 0.0}; }

struct Delivered {
  uint64_t timestamp;
  int16_t x;
};

class ImuFifoTest : public ImuSimFixture {
 protected:
  void SetUp() override {
    SetUpBus();
    SetImuSleepHook(&model_sleep_);
    model_.SetTrace(Model::kAccel, &AccelTickTrace);
    model_.SetTrace(Model::kGyro, &GyroTickTrace);
    SetUpDeviceOk(false);
    Fifo& fifo = device_->fifo();
    ASSERT_EQ(fifo.SetFifoSampleCallback(
                  kFifoLowGAccel,
                  [this](uint64_t t, const RawSample& s) { Record(kFifoLowGAccel, t, s); }),
              vud::kErrNone);
    ASSERT_EQ(fifo.SetFifoSampleCallback(
                  kFifoGyro, [this](uint64_t t, const RawSample& s) { Record(kFifoGyro, t, s); }),
              vud::kErrNone);
  }
  void TearDown() override {
    TearDownAll();
    SetImuSleepHook(nullptr);
  }

  void Record(uint8_t type, uint64_t t, const RawSample& s) {
    std::lock_guard lock(mutex_);
    delivered_[type].push_back({t, s.x});
  }

  // What a sensor does when it starts or changes rate.
  void Configure(uint8_t type, uint64_t period_ns) {
    OnWorker([&] {
      SensorConfig config;
      config.sampling_period_ns = period_ns;
      const SensorType sensor = type == kFifoLowGAccel ? kSensorAccel : kSensorGyro;
      ASSERT_EQ(hal_.SetSamplingConfig(sensor, config), vud::kErrNone);
      ASSERT_EQ(device_->fifo().Config(type, config), vud::kErrNone);
      if (device_->fifo().timestamping(type).last_timestamp() == 0) {
        ASSERT_EQ(device_->fifo().SetSensorStartTimestamp(type, NowNs()), vud::kErrNone);
      }
    });
  }

  std::vector<Delivered> Take(uint8_t type) {
    std::lock_guard lock(mutex_);
    return std::exchange(delivered_[type], {});
  }

  // From `from` on, every sample follows the one before by `ticks` chip
  // ticks (nothing lost, nothing twice) and is stamped within `tolerance_ns`
  // of its true time.
  static void ExpectContinuous(const std::vector<Delivered>& samples, size_t from, int ticks,
                               uint64_t tolerance_ns) {
    ASSERT_GT(samples.size(), from + 1);
    for (size_t i = from + 1; i < samples.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_GT(samples[i].timestamp, samples[i - 1].timestamp);
      ASSERT_EQ((samples[i].x - samples[i - 1].x + kTickWrap) % kTickWrap, ticks);
      // The true time: the tick nearest the stamp with that residue.
      const int64_t stamped = TickOf(samples[i].timestamp);
      const int64_t delta =
          ((samples[i].x - stamped) % kTickWrap + kTickWrap + kTickWrap / 2) % kTickWrap -
          kTickWrap / 2;
      const double truth = static_cast<double>(stamped + delta) * kBaseTickNs;
      EXPECT_NEAR(static_cast<double>(samples[i].timestamp), truth,
                  static_cast<double>(tolerance_ns));
    }
  }

  std::mutex mutex_;
  std::array<std::vector<Delivered>, kFifoSensorCount> delivered_;
};

TEST(ImuFifoBuffer, SortAlignsOnTheFirstTimestampAndRejectsTinyBatches) {
  FifoBuffer buffer;
  pw::log_host::ScopedCapture log;
  const uint8_t one[7] = {LSM6DSV256X_XL_NC_TAG << 3, 1, 0, 2, 0, 3, 0};
  EXPECT_EQ(buffer.Sort(one, 1), vud::kErrInvalidValue);
  EXPECT_TRUE(log.Contains("incompleted Fifo batch"));
  // accel (slot 0, no timestamp), then ts + accel in slots 1 and 2.
  const uint8_t words[5][7] = {{LSM6DSV256X_XL_NC_TAG << 3 | 0, 9, 9, 9, 9, 9, 9},
                               {LSM6DSV256X_TIMESTAMP_TAG << 3 | 2, 10, 0, 0, 0, 0, 0},
                               {LSM6DSV256X_XL_NC_TAG << 3 | 2, 5, 0, 6, 0, 7, 0},
                               {LSM6DSV256X_TIMESTAMP_TAG << 3 | 4, 20, 0, 0, 0, 0, 0},
                               {LSM6DSV256X_XL_NC_TAG << 3 | 4, 8, 0, 0xFF, 0xFF, 0, 0x80}};
  ASSERT_EQ(buffer.Sort(&words[0][0], 5), vud::kErrNone);
  EXPECT_TRUE(log.Contains("missing Fifo timestamp for first sample, trying to align the Fifo"));
  ASSERT_EQ(buffer.frame_count(), 2);
  EXPECT_EQ(buffer.frames()[0].hw_timestamp, 10u);
  EXPECT_EQ(buffer.frames()[0].samples[kFifoLowGAccel].x, 5);
  EXPECT_EQ(buffer.frames()[1].samples[kFifoLowGAccel].y, -1);
  EXPECT_EQ(buffer.frames()[1].samples[kFifoLowGAccel].z, -32768);
  EXPECT_EQ(buffer.frames()[1].mask, 1);
}

TEST(ImuFifoBuffer, SortingStopsAt128Slots) {
  // 511 words of timestamp + accel slots: only 128 slots fit.
  std::vector<uint8_t> raw(511 * 7, 0);
  for (int i = 0; i < 511; ++i) {
    const int slot = i / 2;
    raw[i * 7] = static_cast<uint8_t>(
        ((i % 2 == 0 ? LSM6DSV256X_TIMESTAMP_TAG : LSM6DSV256X_XL_NC_TAG) << 3) |
        ((slot & 3) << 1));
    raw[i * 7 + 1] = static_cast<uint8_t>(slot);
  }
  FifoBuffer buffer;
  const uint32_t ceiling = ImuMetricValue("fifo_ceiling");
  ASSERT_EQ(buffer.Sort(raw.data(), 511), vud::kErrNone);
  EXPECT_EQ(buffer.frame_count(), kSortedBufferSize);
  EXPECT_EQ(buffer.frames()[127].hw_timestamp, 127u);
  EXPECT_GT(ImuMetricValue("fifo_ceiling"), ceiling);
}

TEST(ImuTimestamping, FirstBatchSpreadsAndLateInterruptsExtrapolate) {
  std::vector<uint64_t> stamps;
  FifoSampleTimestamping ts(kFifoLowGAccel);
  ts.SetCallback([&stamps](uint64_t t, const RawSample&) { stamps.push_back(t); });
  std::array<FifoFrame, 4> frames{};
  for (uint16_t i = 0; i < 4; ++i) {
    frames[i].mask = 1;
    frames[i].hw_timestamp = 0xFFFE + i;  // the 16-bit counter wraps inside the batch
  }
  ts.SetLastTimestamp(1000000);
  ts.PrepareOnANewBatch();
  for (uint16_t i = 0; i < 3; ++i) ts.CountSample(frames[i].mask, i);  // last frame has none
  ASSERT_TRUE(ts.HandleBatchWhileOdrStable(frames.data(), 4, 41000000, 41000000));
  // The end is one tick before the interrupt's frame; the samples spread
  // evenly from the start.
  ASSERT_EQ(stamps.size(), 3u);
  const uint64_t period = ts.period_ns();
  EXPECT_EQ(period, (41000000u - 21750u - 1000000u) / 3);
  EXPECT_EQ(stamps.back(), 1000000u + 3 * period);
  const uint64_t last = stamps.back();
  // Read two periods late: extrapolated from the last stamp.
  stamps.clear();
  ts.PrepareOnANewBatch();
  for (uint16_t i = 0; i < 4; ++i) ts.CountSample(frames[i].mask, i);
  ASSERT_TRUE(ts.HandleBatchWhileOdrStable(frames.data(), 4, 100000000, 100000000 + 2 * period));
  ASSERT_EQ(stamps.size(), 4u);
  EXPECT_EQ(stamps.back(), last + 4 * period);
  // ... and capped at the read time.
  stamps.clear();
  ts.PrepareOnANewBatch();
  for (uint16_t i = 0; i < 4; ++i) ts.CountSample(frames[i].mask, i);
  const uint64_t capped_read = last + 4 * period + 2 * period;
  ASSERT_TRUE(
      ts.HandleBatchWhileOdrStable(frames.data(), 4, capped_read - 2 * period, capped_read));
  EXPECT_LE(stamps.back(), capped_read);
  EXPECT_GE(stamps.back(), capped_read - 4);  // the period's integer division
  // An end that does not pass the last stamp keeps the period and clamps
  // every sample to it.
  const uint64_t kept = ts.period_ns();
  stamps.clear();
  ts.PrepareOnANewBatch();
  for (uint16_t i = 0; i < 4; ++i) ts.CountSample(frames[i].mask, i);
  ASSERT_TRUE(ts.HandleBatchWhileOdrStable(frames.data(), 4, 1000, 1000));
  EXPECT_EQ(ts.period_ns(), kept);
  for (uint64_t s : stamps) EXPECT_EQ(s, 1000u);
}

TEST_F(ImuFifoTest, AccelAndGyroAt3840HzLoseAndRepeatNothing) {
  Configure(kFifoLowGAccel, 260416);
  Configure(kFifoGyro, 260416);
  Run(10000);
  EXPECT_LE(model_.Register(LSM6DSV256X_FIFO_CTRL1), 255);
  EXPECT_EQ(device_->fifo().watermark(), 255);
  for (uint8_t type : {kFifoLowGAccel, kFifoGyro}) {
    SCOPED_TRACE(type);
    const std::vector<Delivered> samples = Take(type);
    EXPECT_GT(samples.size(), 3840u * 9);
    ExpectContinuous(samples, 200, 2, 260416);
  }
}

TEST_F(ImuFifoTest, ARateChangeMidBatchKeepsTheChipsTimes) {
  Configure(kFifoLowGAccel, 8333333);
  Run(1000);
  Configure(kFifoLowGAccel, 4166666);  // applied at the next watermark
  Run(1000);
  const std::vector<Delivered> samples = Take(kFifoLowGAccel);
  size_t change = 0;
  for (size_t i = 1; i < samples.size() && change == 0; ++i) {
    if ((samples[i].x - samples[i - 1].x + kTickWrap) % kTickWrap == 32) change = i;
  }
  ASSERT_GT(change, 60u);
  // 120 Hz up to the change, 240 Hz from it; every stamp within one chip
  // period of the sample's true time.
  std::vector<Delivered> before(samples.begin(), samples.begin() + change);
  std::vector<Delivered> after(samples.begin() + change - 1, samples.end());
  ExpectContinuous(before, 20, 64, 8333333);
  ExpectContinuous(after, 0, 32, 4166666);
}

TEST_F(ImuFifoTest, FullChipFifoIsReadInBoundedBursts) {
  pw::log_host::ScopedCapture log;
  Configure(kFifoLowGAccel, 4166666);
  Run(200);
  (void)Take(kFifoLowGAccel);
  // Interrupts are missed until the chip's FIFO is full (511 words).
  model_.SetLine(nullptr);
  Run(2500);
  EXPECT_EQ(model_.fifo_words(), Model::kFifoWords);
  model_.SetLine([this](int pin, bool asserted, uint64_t) {
    if (asserted && pin == 1) int1_.Fire(pw::digital_io::State::kInactive);
  });
  int1_.Fire(pw::digital_io::State::kInactive);
  Settle();
  Run(500);
  const std::vector<Delivered> samples = Take(kFifoLowGAccel);
  // 511 words (255 slots) came out in bursts of at most 257 words; after the
  // overrun the stream is whole again.
  ASSERT_GT(samples.size(), 255u + 100u);
  for (size_t i = 1; i < samples.size(); ++i) {
    ASSERT_GT(samples[i].timestamp, samples[i - 1].timestamp);
  }
  ExpectContinuous(samples, 2, 32, 4166666 * 300);
  EXPECT_LT(model_.fifo_words(), 100u);
}

TEST_F(ImuFifoTest, ABatchWaitingForTheBatchWorkerIsNeverOverwritten) {
  refcount::reffed_ptr<vud::VudThreadWorker> batch_worker = NewWorker("batch");
  device_->fifo().SetBatchWorker(
      refcount::reffed_ptr<vud::VudWorker>(batch_worker.get(), refcount::kAddRef));
  Configure(kFifoLowGAccel, 8333333);
  Run(300);
  pw::sync::BinarySemaphore release;
  ASSERT_EQ(batch_worker->Enqueue(
                [](void* s) { static_cast<pw::sync::BinarySemaphore*>(s)->acquire(); }, &release),
            vud::kErrNone);
  const uint32_t deferred = ImuMetricValue("fifo_batch_deferred");
  Run(400);  // several watermarks while the batch worker is stuck
  EXPECT_GT(ImuMetricValue("fifo_batch_deferred"), deferred);
  release.release();
  Settle();
  Run(400);
  const std::vector<Delivered> samples = Take(kFifoLowGAccel);
  ExpectContinuous(samples, 10, 64, 8333333 * 20);
  device_->fifo().SetBatchWorker(nullptr);
  Settle();
  batch_worker = nullptr;
}

}  // namespace
}  // namespace vek::sensors::imu::testing
