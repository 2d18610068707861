// The PPG heart-rate algorithm with the model's scores scripted through an
// inference double: warm-up, bpm and confidence from the distribution, the
// aligner's one-second rule, channel exclusion and op-mode requests.

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "pw_log/host_sink.h"
#include "tarvix/research/heart_rate/heartrate_morrowlit_impl.h"
#include "tarvix/research/heart_rate/heartrate_sensor_synchronizer.h"

namespace tarvix::research::sensor_algorithms {
namespace {

constexpr int64_t kPpgPeriodNs = 40'000'000;  // 25 Hz

// Records each request; the test answers them in order.
struct ScriptedInference : algorithms::extensions::InferenceInterface {
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    sizes.push_back(input.size());
    cookies.push_back(cookie);
    return true;
  }
  std::vector<size_t> sizes;
  std::vector<const void*> cookies;
};

// The model's output: 227 floats, the distribution's bin `bin` at `score`.
std::vector<uint8_t> Scores(size_t bin, float score) {
  std::array<float, 227> out{};
  out[HeartrateMorrowlitImpl::kResultIndex + bin] = score;
  std::vector<uint8_t> bytes(sizeof(out));
  std::memcpy(bytes.data(), out.data(), sizeof(out));
  return bytes;
}

PpgSampleData AllChannels(float value) {
  PpgSampleData ppg;
  ppg.values.fill(value);
  ppg.valid.fill(true);
  return ppg;
}
PpgControllerData AllPaths() {
  PpgControllerData controller;
  controller.tx.fill(2.0f);
  controller.valid.fill(true);
  return controller;
}

struct Event {
  int64_t ts;
  float bpm;
  uint8_t confidence;
};

class HeartRateAlgorithmTest : public ::testing::Test {
 protected:
  HeartRateAlgorithmTest() : allocator_(pw::ByteSpan(heap_)) {
    algorithm_.RegisterHeartrateEventCallback([this](int64_t ts, float bpm, uint8_t c) {
      events_.push_back({ts, bpm, c});
    });
    algorithm_.SetDependencies(&inference_, &allocator_);
    algorithm_.AddPpgControllerData(0, AllPaths());
  }
  // One window of 48 aligned samples.
  void Window() {
    for (int i = 0; i < 48; ++i) {
      now_ += kPpgPeriodNs;
      algorithm_.AddAccelerometerSample(now_ - 1'000'000, 0.1f, 0.2f, 9.8f);
      algorithm_.AddPpgSample(now_, AllChannels(1000.0f + static_cast<float>(i % 7)));
    }
  }
  void AnswerLast(const std::vector<uint8_t>& output) {
    algorithm_.OnInferenceResult(output, inference_.cookies.back(), true);
  }

  pw::log_host::ScopedCapture logs_;
  std::array<std::byte, 16 * 1024> heap_;
  pw::allocator::FirstFitAllocator allocator_;
  ScriptedInference inference_;
  HeartrateMorrowlitImpl algorithm_{/*dynamic_op_mode=*/true, /*with_smoother=*/true,
                                    /*low_pass_in_workouts=*/false};
  std::vector<Event> events_;
  int64_t now_ = 1'000'000'000;
};

TEST_F(HeartRateAlgorithmTest, ScoresAtBin20GiveSeventyOneAfterTheWarmUp) {
  // Ten zero windows at once, without cookies.
  ASSERT_EQ(inference_.sizes.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(inference_.sizes[i], 1104 * sizeof(float));
    EXPECT_EQ(inference_.cookies[i], nullptr);
  }
  // The first ten real windows' results are discarded.
  for (int w = 0; w < 10; ++w) {
    Window();
    AnswerLast(Scores(20, 0.15f));
  }
  EXPECT_EQ(inference_.sizes.size(), 20u);
  EXPECT_TRUE(events_.empty());

  Window();
  ASSERT_NE(inference_.cookies.back(), nullptr);
  AnswerLast(Scores(20, 0.15f));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_FLOAT_EQ(events_[0].bpm, 71.0f);  // 2 x 20 + 31
  EXPECT_EQ(events_[0].confidence, 4);
  EXPECT_EQ(events_[0].ts, now_ - 47 * kPpgPeriodNs);  // the window's first sample

  Window();
  AnswerLast(Scores(20, 0.12f));
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].confidence, 3);
  // An unsuccessful result gives no event; a result without its cookie is ignored.
  Window();
  algorithm_.OnInferenceResult(Scores(20, 0.15f), inference_.cookies.back(), false);
  algorithm_.OnInferenceResult(Scores(20, 0.15f), nullptr, true);
  EXPECT_EQ(events_.size(), 2u);
  EXPECT_EQ(algorithm_.counters().unsuccessful, 1u);
}

TEST(HeartRatePostProcessorTest, ConfidenceFollowsTheLargestScore) {
  struct Case {
    float score;
    uint8_t confidence;
  };
  for (const Case& c :
       {Case{0.15f, 4}, Case{0.5f, 4}, Case{0.12f, 3}, Case{0.1f, 3}, Case{0.09f, 2}}) {
    std::array<float, 94> scores{};
    scores[20] = c.score;
    float bpm = 0.0f;
    uint8_t confidence = 0;
    ASSERT_TRUE(ComputeWeightedAverageHeartRateAndConfidence(2, scores, bpm, confidence));
    EXPECT_FLOAT_EQ(bpm, 71.0f);
    EXPECT_EQ(confidence, c.confidence) << c.score;
  }
  std::array<float, 94> two{};
  two[10] = 0.5f;
  two[30] = 0.5f;  // the mean of 20 and 60 above 31
  float bpm = 0.0f;
  uint8_t confidence = 0;
  ASSERT_TRUE(ComputeWeightedAverageHeartRateAndConfidence(2, two, bpm, confidence));
  EXPECT_FLOAT_EQ(bpm, 71.0f);
  EXPECT_FALSE(ComputeWeightedAverageHeartRateAndConfidence(3, two, bpm, confidence));
}

TEST(HeartRateAlignerTest, APpgSampleMoreThanASecondAfterTheLastAccelerometerSampleIsDropped) {
  pw::log_host::ScopedCapture logs;
  AccelToPpgAligner aligner;
  std::vector<std::array<float, 3>> out;
  std::vector<HeartRateEvent> events;
  aligner.SetOutput([&](int64_t, const MultiPathPpgData&, float x, float y, float z) {
    out.push_back({x, y, z});
  });
  aligner.SetEventLogger([&](int64_t, HeartRateEvent e) { events.push_back(e); });
  aligner.AddPpgControllerData(0, AllPaths());
  aligner.AddAccelerometerSample(1'000'000'000, 1.0f, 2.0f, 3.0f);
  aligner.AddAccelerometerSample(1'020'000'000, 3.0f, 4.0f, 5.0f);
  aligner.AddPpgSample(2'020'000'000, AllChannels(1.0f));  // exactly 1 s: kept, the mean
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (std::array<float, 3>{2.0f, 3.0f, 4.0f}));

  aligner.AddAccelerometerSample(3'000'000'000, 1.0f, 1.0f, 1.0f);
  aligner.AddPpgSample(4'000'000'001, AllChannels(1.0f));
  EXPECT_EQ(out.size(), 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], HeartRateEvent::kDiscardedPpgSample);
  EXPECT_TRUE(logs.Contains("Dropping Ppg sample without accel samples"));
  // The accelerometer sample was forgotten with the dropped one.
  aligner.AddPpgSample(4'010'000'000, AllChannels(1.0f));
  EXPECT_EQ(out.size(), 1u);
  // No valid channel: event 4.
  aligner.AddAccelerometerSample(4'020'000'000, 1.0f, 1.0f, 1.0f);
  aligner.AddPpgSample(4'030'000'000, PpgSampleData{});
  EXPECT_EQ(events.back(), HeartRateEvent::kMissingPpgFields);
}

TEST(HeartRateAlignerTest, TheInterpolatingAlignerTakesTheAccelerometerValueAtEachPpgTime) {
  LinearInterpolationAligner aligner;
  std::vector<std::pair<int64_t, float>> out;
  std::vector<HeartRateEvent> events;
  aligner.SetOutput([&](int64_t ts, const MultiPathPpgData&, float x, float, float) {
    out.push_back({ts, x});
  });
  aligner.SetEventLogger([&](int64_t, HeartRateEvent e) { events.push_back(e); });
  // No controller data yet: dropped (event 1).
  aligner.AddPpgSample(100, AllChannels(1.0f));
  EXPECT_EQ(events, (std::vector<HeartRateEvent>{HeartRateEvent::kMissingPpgTx}));
  aligner.AddPpgControllerData(0, AllPaths());
  aligner.AddAccelerometerSample(100, 1.0f, 0, 0);
  aligner.AddPpgSample(50, AllChannels(1.0f));   // older than every accelerometer sample
  aligner.AddPpgSample(130, AllChannels(1.0f));  // waits for a later one
  EXPECT_TRUE(out.empty());
  aligner.AddAccelerometerSample(140, 5.0f, 0, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].first, 130);
  EXPECT_FLOAT_EQ(out[0].second, 4.0f);          // 1 + (130 - 100) / 40 x 4
  aligner.AddPpgSample(140, AllChannels(1.0f));  // exactly at a sample
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[1].second, 5.0f);
  EXPECT_EQ(events[1], HeartRateEvent::kDiscardedPpgSample);
  // Controller data not after the last output is stale.
  aligner.AddPpgControllerData(140, AllPaths());
  EXPECT_EQ(events.back(), HeartRateEvent::kStalePpgTxUsed);
}

TEST(HeartRatePreProcessorTest, AChannelThatAppearsIsLeftOutFor481Samples) {
  pw::log_host::ScopedCapture logs;
  HeartrateMorrowlitPreProcessor preprocessor(GetModelConfig(10));
  MultiPathPpgData data{AllChannels(1000.0f), AllPaths()};
  data.ppg.valid[3] = false;  // channel 3 starts missing: no delay on the first sample
  preprocessor.AddAlignedAccelAndPpgSample(0, data, 0.0f, 0.0f, 1.0f);
  EXPECT_FALSE(logs.Contains("Maximum channel delay instituted"));
  EXPECT_EQ(preprocessor.buffered_floats(), 23u);  // filled from the kept channels

  data.ppg.valid[3] = true;
  for (int i = 0; i < 480; ++i) preprocessor.AddAlignedAccelAndPpgSample(i + 1, data, 0, 0, 1);
  EXPECT_EQ(logs.Count("Maximum channel delay instituted for channel 3."), 1u);
  EXPECT_FALSE(logs.Contains("Channel delay has ended"));
  preprocessor.AddAlignedAccelAndPpgSample(481, data, 0, 0, 1);
  EXPECT_TRUE(logs.Contains("Channel delay has ended for channel  3."));

  // No channel at all: no row.
  std::vector<uint32_t> windows;
  preprocessor.RegisterRunInferenceCallback(
      [&](int64_t, uint32_t count, float*) { windows.push_back(count); });
  const size_t before = preprocessor.buffered_floats();
  MultiPathPpgData none{PpgSampleData{}, AllPaths()};
  preprocessor.AddAlignedAccelAndPpgSample(500, none, 0, 0, 1);
  EXPECT_TRUE(logs.Contains("No PPG channels were available"));
  EXPECT_EQ(preprocessor.buffered_floats(), before);
}

TEST(HeartRateOpModeTest, ConfidentStreaksRequestModesWithTenSamplesBetween) {
  pw::log_host::ScopedCapture logs;
  DynamicOpModeHandler handler;
  std::vector<OpMode> requests;
  handler.RegisterOpModeSwitchCallback([&](OpMode m) { requests.push_back(m); });
  std::vector<std::pair<uint32_t, std::vector<int64_t>>> atoms;
  handler.SetAtomSink([&atoms](uint32_t atom, std::span<const int64_t> values) {
    atoms.push_back({atom, {values.begin(), values.end()}});
  });
  int64_t ts = 0;
  auto feed = [&](float bpm, int n, uint8_t confidence = 4) {
    for (int i = 0; i < n; ++i) handler.ProcessHeartRateData(ts += 1'920'000'000, bpm, confidence);
  };
  feed(130.0f, 4);
  EXPECT_TRUE(requests.empty());
  feed(130.0f, 1);  // the 5th at 120 or more
  EXPECT_EQ(requests, (std::vector<OpMode>{OpMode::kElevated}));
  // A confidence of 3 breaks a streak.
  feed(100.0f, 30);
  feed(100.0f, 1, 3);
  feed(100.0f, 44);
  EXPECT_EQ(requests.size(), 1u);
  feed(100.0f, 1);  // the 45th below
  EXPECT_EQ(requests, (std::vector<OpMode>{OpMode::kElevated, OpMode::kLowered}));
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0].first, 100200u);
  EXPECT_EQ(atoms[0].second, (std::vector<int64_t>{1, 0, 1}));  // previous, requested, reason
  // Right after a request, ten samples pass first.
  feed(130.0f, 10);
  EXPECT_EQ(requests.size(), 2u);
  feed(130.0f, 1);
  EXPECT_EQ(requests.back(), OpMode::kElevated);
  EXPECT_EQ(handler.elevated_requests(), 2u);
  EXPECT_EQ(handler.lowered_requests(), 1u);
}

// A primary that is the reference plus a slow tone: once the canceller has
// converged its output follows the tone and no longer the reference (the
// output's scale is the primary's; the channel normalises it next).
TEST(HeartRateCancellerTest, TheOutputIsDecorrelatedFromTheReference) {
  FastNlrls canceller(0.97f, 0.0001f);
  uint32_t seed = 1;
  double qo = 0, qq = 0, oo = 0, to = 0, tt = 0;
  for (int n = 0; n < 3000; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const float q = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    const float tone = 0.1f * std::sin(0.05f * static_cast<float>(n));
    const float out = canceller.RunFastNlrls(q + tone, q);
    ASSERT_TRUE(std::isfinite(out)) << n;
    if (n >= 1000) {
      qo += q * out, qq += q * q, oo += out * out, to += tone * out, tt += tone * tone;
    }
  }
  EXPECT_LT(std::abs(qo / std::sqrt(qq * oo)), 0.05);
  EXPECT_GT(to / std::sqrt(tt * oo), 0.85);

  // A sum that is not finite resets the canceller and gives 0.
  const float primary[] = {std::nanf("")}, reference[] = {1.0f};
  float out[] = {0.0f};
  canceller.FilterSumOut(primary, reference, out, 1);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(HeartRateSmootherTest, TheFirstTenValuesPassUnchanged) {
  HeartRateSmoother smoother;
  const float values[] = {60, 90, 60, 90, 60, 90, 60, 90, 60, 90};
  for (float v : values) EXPECT_EQ(smoother.SmoothValue(v), v);
  // Jumpy neighbours: the double exponential average instead of the value.
  EXPECT_NE(smoother.SmoothValue(60.0f), 60.0f);
  HeartRateSmoother steady;
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(steady.SmoothValue(70.0f + static_cast<float>(i)), 70.0f + static_cast<float>(i));
}

// Records the order in which samples reach the algorithm.
class OrderRecorder : public HeartrateWrapper {
 public:
  void Reset() override {}
  void ProcessWorkoutState(bool) override {}
  void AddAccelerometerSample(int64_t ts, float, float, float) override {
    order.push_back({'A', ts});
  }
  void AddPpgSample(int64_t ts, const PpgSampleData&) override { order.push_back({'P', ts}); }
  void AddPpgControllerData(int64_t, const PpgControllerData&) override {}
  void LogHRConfidenceStats(uint64_t) override {}
  void RegisterOpModeSwitchCallback(OpModeHandler::Callback) override {}
  void OnInferenceResult(std::span<const uint8_t>, const void*, bool) override {}
  std::vector<std::pair<char, int64_t>> order;
};

TEST(HeartrateSensorSynchronizerTest, SamplesGoInTimeOrderAndAFullRingOverwritesItsOldest) {
  HeartrateSensorSynchronizer<208, 50> synchronizer;
  OrderRecorder algorithm;
  // 208 accelerometer samples fit; the 209th without PPG overwrites the oldest.
  for (int64_t i = 1; i <= 208; ++i) {
    EXPECT_FALSE(synchronizer.AddAccelerometerSample({i * 10, 0, 0, 0})) << i;
  }
  EXPECT_TRUE(synchronizer.AddAccelerometerSample({2090, 0, 0, 0}));
  EXPECT_EQ(synchronizer.accel_size(), 208u);
  synchronizer.ProvideSamplesInOrder(algorithm);
  EXPECT_TRUE(algorithm.order.empty());  // nothing goes while the PPG ring is empty

  // A PPG sample at 35 lets the accelerometer samples before it go (the
  // oldest, at 10, is gone); a PPG sample equal to an accelerometer one goes first.
  synchronizer.AddPpgSample({35, AllChannels(1.0f)});
  synchronizer.ProvideSamplesInOrder(algorithm);
  EXPECT_EQ(algorithm.order,
            (std::vector<std::pair<char, int64_t>>{{'A', 20}, {'A', 30}, {'P', 35}}));
  algorithm.order.clear();
  synchronizer.AddPpgSample({40, AllChannels(1.0f)});
  synchronizer.ProvideSamplesInOrder(algorithm);
  EXPECT_EQ(algorithm.order, (std::vector<std::pair<char, int64_t>>{{'P', 40}}));
  for (int i = 0; i < 50; ++i)
    EXPECT_FALSE(synchronizer.AddPpgSample({5000 + i, AllChannels(1.0f)}));
  EXPECT_TRUE(synchronizer.AddPpgSample({6000, AllChannels(1.0f)}));
}

}  // namespace
}  // namespace tarvix::research::sensor_algorithms
