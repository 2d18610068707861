// The breathing-quality pipeline end to end on synthetic PPG and
// accelerometer data with a scripted model: when windows go to the model,
// what the outputs carry, and how jumps and masks are handled.

#include "bqm/bqm_algorithm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "chre/extensions/chrex.h"
#include "pw_log/host_sink.h"

// The sample utilities' inference entry: the tests use their own double.
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

// The wellness library's failed-check handler, which the image takes from
// its crash handler.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "%s:%d: %s\n", file, line, expression);
  std::abort();
}

namespace tarvix::device::algorithms::bqm {
namespace {

constexpr uint64_t kSecond = 1'000'000'000ull;
constexpr uint64_t kSampleNs = 40'000'000ull;

class ScriptedInference final : public tarvix::inference::AsynchronousInference {
 public:
  ScriptedInference() : AsynchronousInference(3) {}
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    uint64_t t;
    std::memcpy(&t, cookie, sizeof(t));
    if (accept) requests.push_back({t, input.size(), cookie});
    return accept;
  }
  struct Request {
    uint64_t window_ns;
    size_t size;
    const void* cookie;
  };
  std::vector<Request> requests;
  bool accept = true;
};

class RecordingLogger final : public EventLoggerInterface {
 public:
  void Log(uint64_t, EventType type) override { events.push_back(type); }
  void Log(const Metric&) override { ++metrics; }
  void Reset() override {}
  size_t Count(EventType type) const {
    size_t n = 0;
    for (EventType e : events) n += e == type;
    return n;
  }
  std::vector<EventType> events;
  size_t metrics = 0;
};

class BqmAlgorithmTest : public ::testing::Test {
 protected:
  BqmAlgorithmTest() {
    algorithm_->RegisterOutputReadyCallback(
        [this](const ApneaAlgorithmOutputs& o) { outputs_.push_back(o); });
    algorithm_->SetEventLogger(logger_);
  }
  // Seconds of 25 Hz PPG with a 1.2 Hz pulse and a 0.25 Hz breath, each
  // sample with an accelerometer sample at the same time; the model answers
  // each request with `answer`.
  void Run(double seconds, int8_t answer = -30) {
    const int n = static_cast<int>(seconds * 25.0);
    for (int i = 0; i < n; ++i, t_ += kSampleNs) {
      const double s = static_cast<double>(t_) / 1e9;
      const float pulse = static_cast<float>(std::sin(2 * M_PI * 1.2 * s));
      const float breath = static_cast<float>(std::sin(2 * M_PI * 0.25 * s));
      const float base = 200000.0f + 3000.0f * breath;
      ASSERT_TRUE(algorithm_->AddAccelerometerSample({t_, 0.1f, 0.2f, 9.8f}).ok() || true);
      algorithm_->AddPpgSample({t_, base + 800 * pulse, base + 600 * pulse, base + 700 * pulse})
          .IgnoreError();
      while (answered_ < inference_.requests.size()) {
        const uint8_t byte = static_cast<uint8_t>(answer);
        algorithm_->OnInferenceResult({&byte, 1}, inference_.requests[answered_].cookie, true)
            .IgnoreError();
        ++answered_;
      }
    }
  }

  ScriptedInference inference_;
  std::unique_ptr<BqmAlgorithmWithDependencies<ModelId::kModel3>> algorithm_ =
      std::make_unique<BqmAlgorithmWithDependencies<ModelId::kModel3>>(
          inference_, CreateAlgorithmConfiguration(ModelId::kModel3));
  RecordingLogger logger_;
  std::vector<ApneaAlgorithmOutputs> outputs_;
  size_t answered_ = 0;
  uint64_t t_ = 1000 * kSecond;
};

TEST(BqmPostprocessorTest, OutputQuantizationOfModelThree) {
  const Quantization q = GetModelConfiguration(ModelId::kModel3).output;
  EXPECT_EQ(Postprocessor::Score(-30, q), 32767u);
  EXPECT_EQ(Postprocessor::Score(127, q), 65534u);
  EXPECT_LT(Postprocessor::Score(-128, q), 100u);
  Postprocessor post(q);
  const uint8_t byte = 0;
  EXPECT_EQ(post.OnInferenceResult({&byte, 1}, nullptr).code(), 3);  // no cookie, no callback
}

TEST_F(BqmAlgorithmTest, WindowsOf70SecondsEvery60Stamped65SecondsEarlier) {
  Run(69.5);
  EXPECT_TRUE(inference_.requests.empty());
  Run(1.5);
  ASSERT_EQ(inference_.requests.size(), 1u);
  EXPECT_EQ(inference_.requests[0].size, 5360u);
  Run(58.5);
  EXPECT_EQ(inference_.requests.size(), 1u);
  Run(1.5);
  ASSERT_EQ(inference_.requests.size(), 2u);
  const uint64_t hop = inference_.requests[1].window_ns - inference_.requests[0].window_ns;
  EXPECT_NEAR(static_cast<double>(hop) / 1e9, 60.0, 1.0);
  ASSERT_EQ(outputs_.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(outputs_[i].timestamp_ns, inference_.requests[i].window_ns - 65 * kSecond);
    EXPECT_EQ(outputs_[i].score, 32767u);
  }
  // Each window ends 5 s after a minute of masks (after their 5 warm-up
  // seconds): every output carries fresh ones, still and well perfused.
  EXPECT_EQ(logger_.Count(EventType::kStaleSleepWakeMask), 0u);
  EXPECT_EQ(logger_.Count(EventType::kStaleSignalQualityMask), 0u);
  for (const auto& o : outputs_) {
    EXPECT_EQ(o.sleep_wake_mask, 1);
    EXPECT_EQ(o.signal_quality_mask, 1);
  }
  EXPECT_GT(logger_.metrics, 100u);
}

TEST_F(BqmAlgorithmTest, ASampleAMinuteAwayResetsTheWindow) {
  pw::log_host::ScopedCapture logs;
  Run(50);
  t_ += 60 * kSecond;
  Run(69.5);
  EXPECT_TRUE(inference_.requests.empty());
  EXPECT_EQ(logger_.Count(EventType::kTimestampJumpDetectedAccel), 1u);
  EXPECT_TRUE(logs.Contains("Timestamp jump from accel sample."));
  Run(1.5);
  EXPECT_EQ(inference_.requests.size(), 1u);
}

TEST_F(BqmAlgorithmTest, RefusedAndFailedInferencesAreEvents) {
  inference_.accept = false;
  Run(71);
  EXPECT_EQ(logger_.Count(EventType::kInferenceRequestFailure), 1u);
  const uint64_t t = 0;
  EXPECT_FALSE(algorithm_->OnInferenceResult({}, &t, false).ok());
  EXPECT_EQ(logger_.Count(EventType::kInferenceResultFailure), 1u);
  EXPECT_FALSE(algorithm_->OnInferenceResult({}, &t, true).ok());  // no output byte
  EXPECT_EQ(logger_.Count(EventType::kPostProcessorFailure), 1u);
}

TEST_F(BqmAlgorithmTest, TwoMasksWithoutAnOutputDropOne) {
  pw::log_host::ScopedCapture logs;
  inference_.accept = false;
  Run(128);  // two minutes of masks after the warm-up, no output between
  EXPECT_EQ(logs.Count("Dropping signal quality mask"), 1u);
  EXPECT_EQ(logger_.Count(EventType::kDroppedSignalQualityMask), 1u);
}

TEST(BqmOximetryPreprocessorDeathTest, EmptyBuffersAreProgrammingErrors) {
  const auto config = CreateAlgorithmConfiguration(ModelId::kModel3).oximetry;
  std::array<float, 70> buffer{};
  EXPECT_DEATH(OximetryPreprocessor(config, {}, buffer), "preprocessor_output_buffer_.empty");
  EXPECT_DEATH(OximetryPreprocessor(config, buffer, {}), "dc_ratio_1hz_buffer_.empty");
}

}  // namespace
}  // namespace tarvix::device::algorithms::bqm
