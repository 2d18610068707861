/*
 * Drives SpO2SensorPipeline with synthetic accelerometer, PPG and controller batches and checks
 * which synchronized batches come out. FakePpg answers the pipeline's questions about operation
 * and channels, and RecordingSink keeps what the pipeline emits. Feed moves a clock held by the
 * fixture, so successive calls form one unbroken stream whose rate the pipeline can judge. PPG
 * data queues up after the streams are stable and LED settings have arrived, so the tests call
 * Feed, then Settings, then Feed again.
 */
#include "spo2/sensor_pipeline.h"

#include <gtest/gtest.h>

#include <map>

#include <vector>
#include "chre/extensions/chrex.h"

// The sample utilities' inference entry (the runtime's extension): the
// pipeline runs none.
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

namespace chre::spo2 {
namespace {

// A PPG client whose channel c carries the value 1000 + c and whose
// channel c sits on phase 100 + c.
class FakePpg final : public PpgChannelSource {
 public:
  bool GetCurrentOperationId(uint16_t* id) const override {
    *id = op;
    return true;
  }
  bool GetChannelPhase(uint32_t channel, uint32_t* phase) const override {
    *phase = 100 + channel;
    return true;
  }
  bool GetLedData(uint32_t channel, const float* values, int32_t* out) const override {
    *out = static_cast<int32_t>(values[channel]);
    return true;
  }
  uint16_t op = 87;
};

class RecordingSink final : public SpO2DataSink {
 public:
  void ProcessData(const SyncInput& input, uint8_t pipeline) override {
    // Keeps a copy of the input, so a test can inspect it after the pipeline has moved on.
    calls.push_back({input, pipeline});
  }
  struct Call {
    SyncInput input;
    uint8_t pipeline;
  };
  std::vector<Call> calls;
};

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() {
    for (size_t c = 0; c < values_.size(); ++c) values_[c] = 1000.0f + static_cast<float>(c);
    pipeline_.MarkChannelsStale();
  }
  // `n` single-sample batches of each stream at `hz`.
  void Feed(size_t n, double hz) {
    const float* v = values_.data();
    for (size_t i = 0; i < n; ++i) {
      // Sample i lies i + 1 periods after t0_, and t0_ then moves to the last sample's time. At 25
      // Hz the samples stay 40 ms apart even across two Feed calls.
      const uint64_t t = t0_ + static_cast<uint64_t>(static_cast<double>(i + 1) * 1e9 / hz);
      const float xyz[1][3] = {{0.0f, 40.0f, -9.8f}};
      pipeline_.HandleAccelBatch(&t, xyz, 1);
      pipeline_.HandlePpgBatch(&t, &v, 1);
    }
    t0_ += static_cast<uint64_t>(static_cast<double>(n) * 1e9 / hz);
  }
  void Settings() {
    // FakePpg puts channel c on phase 100 + c, so phase 110 selects channel 10.
    const SpO2SensorPipeline::ControllerSample s[] = {{100 + 10, {2.5f, 40000.0f, 7.0f}}};
    pipeline_.HandleControllerBatch(s, 1);
  }

  FakePpg ppg_;
  RecordingSink sink_;
  SpO2SensorPipeline pipeline_{ppg_, sink_};
  std::array<float, 12> values_{};
  uint64_t t0_ = 1'000'000'000;
};

TEST(SpO2ChannelsTest, OperationIdsAndTheirChannels) {
  for (uint16_t id : {51, 71, 87, 88, 101, 111, 147, 148})
    EXPECT_TRUE(IsSupportedOperationMode(id));
  for (uint16_t id : {0, 50, 86, 149, 0xFFFF}) EXPECT_FALSE(IsSupportedOperationMode(id));
  EXPECT_EQ(GetChannelIdsForOpMode(88).far_red, 8u);
  EXPECT_EQ(GetChannelIdsForOpMode(51).far_red, 3u);
  EXPECT_DEATH(GetChannelIdsForOpMode(50), "unknown op mode");
}

TEST(SpO2ChannelsTest, AccelerationCountsClampToInt16) {
  EXPECT_EQ(AccelToCounts(9.8f), 8192);
  // With 9.8 mapping to 8192, 40 would give about 33437 counts, which is past the int16 maximum.
  EXPECT_EQ(AccelToCounts(40.0f), 32767);
  EXPECT_EQ(AccelToCounts(-40.0f), -32768);
  EXPECT_EQ(AccelToCounts(0.0f), 0);
}

TEST_F(PipelineTest, RatesJustOffTwentyFiveHertzStayUnstable) {
  // The period is about 40.16 ms here, against about 40.06 ms at the 24.96 Hz that the next test
  // expects to be stable.
  Feed(520, 24.9);
  Settings();
  Feed(30, 24.9);
  EXPECT_FALSE(pipeline_.accel_stable());
  EXPECT_FALSE(pipeline_.ppg_stable());
  EXPECT_EQ(pipeline_.accel_queued() + pipeline_.ppg_queued(), 0u);
}

TEST_F(PipelineTest, StableStreamsAndSettingsFillTheQueuesByOperationChannels) {
  Feed(520, 24.96);
  EXPECT_TRUE(pipeline_.accel_stable());
  EXPECT_TRUE(pipeline_.ppg_stable());
  EXPECT_EQ(pipeline_.ppg_queued(), 0u);  // no settings yet
  // Quad green (channel 10 of operation 87) updates both pipelines.
  Settings();
  // Settings go out at once, one call per pipeline, although no samples are queued.
  ASSERT_EQ(sink_.calls.size(), 2u);
  for (const auto& c : sink_.calls) {
    EXPECT_TRUE(c.input.has_settings);
    EXPECT_EQ(c.input.settings.led[1].current, 2500u);
    EXPECT_EQ(c.input.settings.led[1].second, 40);
    EXPECT_EQ(c.input.settings.led[1].third, 7);
    EXPECT_EQ(c.input.settings.present[1], 1u);
    EXPECT_EQ(c.input.settings.present[0], 0u);
  }
  sink_.calls.clear();

  Feed(50, 25.0);
  EXPECT_EQ(pipeline_.ppg_queued(), 50u);
  EXPECT_TRUE(sink_.calls.empty());
  // The 51st element flushes all queued data in batches of 25.
  Feed(1, 25.0);
  // Two batches of 25 for two pipelines make four calls, in pipeline order 0, 1, 0, 1.
  ASSERT_EQ(sink_.calls.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sink_.calls[i].pipeline, i % 2);
    EXPECT_EQ(sink_.calls[i].input.ppg_count, 25u);
  }
  const SyncInput& near = sink_.calls[0].input;
  const SyncInput& far = sink_.calls[1].input;
  EXPECT_EQ(near.ppg[0].red, 1002.0f);  // operation 87: near red on channel 2
  EXPECT_EQ(far.ppg[0].red, 1008.0f);   // far red on channel 8
  EXPECT_EQ(near.ppg[0].ir, 1000.0f);
  EXPECT_EQ(far.ppg[0].ir, 1006.0f);
  EXPECT_EQ(near.ppg[0].green, 1010.0f);
  EXPECT_EQ(near.accel[0].y, 32767);
  EXPECT_EQ(near.accel[0].z, -8192);
  // 51 queued minus two batches of 25 leaves one.
  EXPECT_EQ(pipeline_.ppg_queued(), 1u);
}

TEST_F(PipelineTest, UnsupportedOperationDropsPpgAndASwitchRereadsChannels) {
  ppg_.op = 50;
  Feed(520, 25.0);
  // The rate is a perfect 25 Hz, so it is operation 50 that keeps the stream from becoming stable.
  EXPECT_FALSE(pipeline_.ppg_stable());
  EXPECT_EQ(pipeline_.phase_count(), 0u);
  ppg_.op = 51;
  // The pipeline asks the source again here, which is how it learns of operation 51 and its
  // phases.
  pipeline_.HandleOperationSwitch();
  EXPECT_EQ(pipeline_.operation_id(), 51);
  EXPECT_EQ(pipeline_.phase_count(), 6u);
  // Reset keeps the operation id.
  pipeline_.Reset();
  EXPECT_EQ(pipeline_.operation_id(), 51);
  EXPECT_FALSE(pipeline_.accel_stable());
}

}  // namespace
}  // namespace chre::spo2
