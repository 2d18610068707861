#include "vek/sensors/imu/tdk/fifo.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/tdk_model.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_time.h"

namespace vek::sensors::imu::testing {
namespace {

using namespace tdk;
using tdk::icm45686::HalImpl;

FifoFrame Frame(uint16_t stamp, int16_t ax = 0, int16_t gx = 0, uint8_t header = 0) {
  FifoFrame f{};
  f.bytes[0] = header;
  f.bytes[1] = static_cast<uint8_t>(ax);
  f.bytes[2] = static_cast<uint8_t>(static_cast<uint16_t>(ax) >> 8);
  f.bytes[7] = static_cast<uint8_t>(gx);
  f.bytes[8] = static_cast<uint8_t>(static_cast<uint16_t>(gx) >> 8);
  f.bytes[14] = static_cast<uint8_t>(stamp);
  f.bytes[15] = static_cast<uint8_t>(stamp >> 8);
  return f;
}

// The chip's stamp of a chip time in µs.
uint16_t Stamp(uint64_t us) { return static_cast<uint16_t>(us & 0xFFFF); }

TEST(TdkFrameTimes, StampsNameGridPoints) {
  struct Case {
    uint16_t stamp;
    uint32_t us;
  } const cases[] = {{0, 0}, {625, 625}, {64911, 40959375}, {65535, 20709375}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    FifoBatchTimestamp ts;
    const FifoFrame frame = Frame(c.stamp);
    ts.PrepareNewBatch(&frame, 1, 5000000);
    EXPECT_EQ(ts.frame_time_us(0), c.us);
  }
}

TEST(TdkFrameTimes, AWrapInsideABatchKeepsTheDifferences) {
  FifoBatchTimestamp ts;
  const FifoFrame frames[] = {Frame(64911), Frame(0), Frame(625)};
  ts.PrepareNewBatch(frames, 3, 1000000000);
  EXPECT_EQ(ts.frame_time_us(0), uint32_t{40959375} - uint32_t{40960000});
  EXPECT_NEAR(static_cast<double>(ts.GetTimestamp(1) - ts.GetTimestamp(0)), 625000.0, 1024);
  EXPECT_LE(ts.GetTimestamp(2), 1000000000u);
  EXPECT_LT(1000000000u - ts.GetTimestamp(2), 1024u);
}

TEST(TdkFrameTimes, FirstBatchEndsAtTheInterrupt) {
  FifoBatchTimestamp ts;
  const uint64_t isr = 7000000000;
  const FifoFrame frames[] = {Frame(Stamp(100000)), Frame(Stamp(110000)), Frame(Stamp(120000)),
                              Frame(Stamp(130000))};
  ts.PrepareNewBatch(frames, 4, isr);
  EXPECT_EQ(ts.interrupt_frame(), 3);
  for (uint16_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint64_t t = ts.GetTimestamp(i);
    // The markers replace the low 10 bits without moving a time later.
    const uint64_t expected = isr - (3 - i) * 10000000ull;
    EXPECT_LE(t, expected);
    EXPECT_LT(expected - t, 1024u);
    EXPECT_EQ((t >> 1) & 1, i == 0 ? 1u : 0u);  // first frame
    EXPECT_EQ(t & 1, i == 3 ? 1u : 0u);         // interrupt frame
    EXPECT_EQ(t & 0x3FC, (uint64_t{ts.frame_time_us(i)} * 657) & 0x3FC);
  }
  // One frame right after a start: the interrupt time, both roles.
  FifoBatchTimestamp single;
  single.PrepareNewBatch(frames, 1, isr);
  EXPECT_LE(single.GetTimestamp(0), isr);
  EXPECT_LT(isr - single.GetTimestamp(0), 1024u);
  EXPECT_EQ(single.GetTimestamp(0) & 3, 3u);
}

TEST(TdkFrameTimes, LaterBatchesFollowTheMeasuredSlope) {
  FifoBatchTimestamp ts;
  const uint64_t t0 = 2000000000;
  const FifoFrame first[] = {Frame(Stamp(30000)), Frame(Stamp(40000))};
  ts.PrepareNewBatch(first, 2, t0);
  // The MCU's clock runs 0.1 % faster than the chip's; the interrupt of the
  // next batch comes at its fourth frame.
  const FifoFrame next[] = {Frame(Stamp(50000)), Frame(Stamp(60000)), Frame(Stamp(70000)),
                            Frame(Stamp(80000)), Frame(Stamp(90000))};
  const uint64_t t1 = t0 + 40040000;
  ts.PrepareNewBatch(next, 5, t1);
  EXPECT_EQ(ts.interrupt_frame(), 3);
  EXPECT_NEAR(static_cast<double>(ts.GetTimestamp(3)), static_cast<double>(t1), 1024);
  EXPECT_NEAR(static_cast<double>(ts.GetTimestamp(0)), static_cast<double>(t0 + 10010000), 1024);
  EXPECT_NEAR(static_cast<double>(ts.GetTimestamp(4)), static_cast<double>(t1 + 10010000), 1024);
  // No frame near the expected time: the last one, and the clock starts over.
  pw::log_host::ScopedCapture log;
  const FifoFrame far[] = {Frame(Stamp(500000)), Frame(Stamp(510000))};
  ts.PrepareNewBatch(far, 2, t1 + 40000000);
  EXPECT_TRUE(log.Contains("Isr frame undetermined"));
  EXPECT_EQ(ts.interrupt_frame(), 1);
  EXPECT_LE(ts.GetTimestamp(1), t1 + 40000000);
  EXPECT_LT(t1 + 40000000 - ts.GetTimestamp(1), 1024u);
}

TEST(TdkFrameTimesDeathTest, MoreFramesThanOneReadIsFatal) {
  static FifoFrame frames[kMaxFifoFrames + 1];
  FifoBatchTimestamp ts;
  EXPECT_DEATH(ts.PrepareNewBatch(frames, kMaxFifoFrames + 1, 1), "Frame count too large");
  ts.PrepareNewBatch(frames, 2, 1);
  EXPECT_DEATH((void)ts.GetTimestamp(2), "Frame out of range");
}

// The FIFO reader on the chip layer and the chip model, the model's lines
// raising its interrupt; batches are processed at once.
class TdkFifoTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    model_.AdvanceTo(vud::VudGetCurrentTimeNs());
    ASSERT_TRUE(hal_.SoftReset());
    ASSERT_EQ(fifo_.SetFifoSampleCallback(0,
                                          [this](uint64_t t, const RawSample& s) {
                                            samples_[0].push_back({t, s});
                                          }),
              vud::kErrNone);
    ASSERT_EQ(fifo_.SetFifoSampleCallback(1,
                                          [this](uint64_t t, const RawSample& s) {
                                            samples_[1].push_back({t, s});
                                          }),
              vud::kErrNone);
    ASSERT_EQ(fifo_.SetBatchEventNotification(
                  0, [this](BatchingEvent e, uint64_t) { events_[0].push_back(e); }),
              vud::kErrNone);
    ASSERT_EQ(fifo_.SetBatchEventNotification(
                  1, [this](BatchingEvent e, uint64_t) { events_[1].push_back(e); }),
              vud::kErrNone);
  }
  // Configures the chip and the FIFO as the sensors do.
  void Start(uint8_t type, uint64_t period_ns) {
    SensorConfig config;
    config.sampling_period_ns = period_ns;
    ASSERT_EQ(hal_.SetSamplingConfig(static_cast<SensorType>(type), config), vud::kErrNone);
    ASSERT_EQ(fifo_.Config(type, config), vud::kErrNone);
    ASSERT_EQ(hal_.SyncSensorsSettings(), vud::kErrNone);
    ASSERT_EQ(fifo_.SetSensorStartTimestamp(type, vud::VudGetCurrentTimeNs()), vud::kErrNone);
  }
  // Moves time and the chip on by `ms`, stopping at every frame.
  void Run(uint64_t ms) {
    const uint64_t end = vud::VudGetCurrentTimeNs() + ms * 1000000;
    while (true) {
      const std::optional<uint64_t> next = model_.NextEventTime();
      const uint64_t at = next.has_value() ? std::min(*next, end) : end;
      const uint64_t ticks = (at * 32768 + 999999999ull) / 1000000000ull;
      if (ticks > vud::VudGetCurrentTimeTicks())
        AdvanceTicks(ticks - vud::VudGetCurrentTimeTicks());
      model_.AdvanceTo(vud::VudGetCurrentTimeNs());
      if (at >= end) break;
    }
  }
  struct Sample {
    uint64_t t;
    RawSample raw;
  };

  TdkModel model_;
  TdkModelIo io_{model_};
  TdkModelInterrupt interrupt_{model_};
  RecordedSleeps sleeps_;
  HalImpl hal_{io_, false};
  Fifo fifo_{hal_, interrupt_};
  std::vector<Sample> samples_[2];
  std::vector<BatchingEvent> events_[2];
};

TEST_F(TdkFifoTest, WatermarkHoldsFortyMillisecondsUpToOneRead) {
  struct Case {
    uint64_t accel_ns;
    uint64_t gyro_ns;
    uint16_t watermark;
  } const cases[] = {
      {10000000, 0, 4},        // 100 Hz
      {5000000, 10000000, 8},  // the faster decides
      {40000000, 0, 1},        // exactly 25 Hz
      {50000000, 0, 1},        // slower than the latency
      {312500, 0, 128},        // 3200 Hz
      {156250, 0, 128},        // 6400 Hz: 256 frames would pass one read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accel_ns);
    SensorConfig a, g;
    a.sampling_period_ns = c.accel_ns;
    g.sampling_period_ns = c.gyro_ns;
    ASSERT_EQ(fifo_.Config(0, a), vud::kErrNone);
    ASSERT_EQ(fifo_.Config(1, g), vud::kErrNone);
    if (fifo_.enabled()) {
      // A change while the FIFO runs waits for the next interrupt.
      SensorConfig off;
      ASSERT_EQ(fifo_.Config(0, off), vud::kErrNone);
      ASSERT_EQ(fifo_.Config(1, off), vud::kErrNone);
      model_.SetRegister(INV_IMU_INT2_STATUS0, INV_IMU_INT_STATUS0_FIFO_THS);
      interrupt_.Glitch(Interrupt::kFlagFifo);
      ASSERT_FALSE(fifo_.enabled());
      ASSERT_EQ(fifo_.Config(0, a), vud::kErrNone);
      ASSERT_EQ(fifo_.Config(1, g), vud::kErrNone);
    }
    EXPECT_EQ(fifo_.watermark(), c.watermark);
    EXPECT_EQ(model_.Register(INV_IMU_FIFO_CONFIG1_0), c.watermark);
    EXPECT_TRUE(interrupt_.enabled(Interrupt::kFlagFifo));
  }
  SensorConfig bad;
  EXPECT_EQ(fifo_.Config(2, bad), vud::kErrNotSupported);
}

TEST_F(TdkFifoTest, BatchesReachTheHandlersOnTheChipsGrid) {
  Start(0, 10000000);  // accelerometer 100 Hz, gyroscope off
  Run(1000);
  ASSERT_GE(samples_[0].size(), 95u);
  EXPECT_TRUE(samples_[1].empty());
  for (size_t i = 1; i < samples_[0].size(); ++i) {
    const double dt =
        static_cast<double>(samples_[0][i].t) - static_cast<double>(samples_[0][i - 1].t);
    ASSERT_NEAR(dt, 10e6, 0.01 * 10e6) << i;
  }
  EXPECT_EQ(samples_[0].back().raw.z, 1024);
  ASSERT_FALSE(events_[0].empty());
  EXPECT_EQ(events_[0].front(), kBatchStart);
  EXPECT_EQ(events_[0].back(), kBatchEnd);
  EXPECT_EQ(events_[1].size(), events_[0].size());  // every batch callback
}

TEST_F(TdkFifoTest, InvalidSamplesAndSpuriousInterrupts) {
  Start(0, 50000000);
  Start(1, 50000000);
  ASSERT_EQ(fifo_.watermark(), 1);
  // Stop the chip's own sampling; frames come from the test.
  model_.SetRegister(INV_IMU_PWR_MGMT0, 0);
  model_.PushFrame({});  // drains the line's first batch state
  samples_[0].clear();
  samples_[1].clear();
  std::array<uint8_t, 16> frame{};
  frame[1] = 0x00;
  frame[2] = 0x80;  // accelerometer x = −32768: no accelerometer sample
  frame[7] = 5;
  model_.PushFrame(frame);
  EXPECT_TRUE(samples_[0].empty());
  ASSERT_EQ(samples_[1].size(), 1u);
  EXPECT_EQ(samples_[1][0].raw.x, 5);

  // An edge without the threshold status reads nothing.
  pw::log_host::ScopedCapture log;
  const uint32_t before = ImuMetricValue("non_wtm_interrupt");
  model_.SetRegister(INV_IMU_PWR_MGMT0, 0);
  std::array<uint8_t, 16> held{};
  model_.SetRegister(INV_IMU_INT2_CONFIG0, 0);  // the chip raises nothing
  model_.PushFrame(held);
  interrupt_.Glitch(Interrupt::kFlagFifo);
  EXPECT_TRUE(log.Contains("interrupt without WTM flag"));
  EXPECT_EQ(ImuMetricValue("non_wtm_interrupt"), before + 1);
  EXPECT_EQ(model_.fifo_frames(), 1u);
  EXPECT_EQ(samples_[1].size(), 1u);
}

TEST_F(TdkFifoTest, RateChangesTakeEffectAfterTheBatchIsDrained) {
  Start(0, 20000000);  // 50 Hz: watermark 2
  Run(100);
  ASSERT_EQ(fifo_.watermark(), 2);
  std::vector<uint64_t> odr;
  auto* odr_times = &odr;
  ASSERT_EQ(fifo_.SetOdrUpdateNotification(
                0, [odr_times] { odr_times->push_back(vud::VudGetCurrentTimeNs()); }),
            vud::kErrNone);
  SensorConfig faster;
  faster.sampling_period_ns = 10000000;
  ASSERT_EQ(hal_.SetSamplingConfig(kSensorAccel, faster), vud::kErrNone);
  ASSERT_EQ(fifo_.Config(0, faster), vud::kErrNone);
  EXPECT_EQ(fifo_.watermark(), 2);                               // pending
  EXPECT_EQ(model_.Register(INV_IMU_ACCEL_CONFIG0) & 0x0F, 10);  // not yet
  Run(100);
  EXPECT_EQ(fifo_.watermark(), 4);
  EXPECT_EQ(model_.Register(INV_IMU_ACCEL_CONFIG0) & 0x0F, 9);
  EXPECT_EQ(odr.size(), 1u);  // the first frame at the new rate
}

}  // namespace
}  // namespace vek::sensors::imu::testing
