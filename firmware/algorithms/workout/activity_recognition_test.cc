/*
 * Drives the recognition pipeline with made-up accelerometer samples and scripted model outputs.
 * Samples go in through the algorithm, a recording engine keeps every window it asks to have
 * inferred, and the tests hand an output back with that request's cookie so that a listener
 * collects the named activity. A bin closes only when a later sample falls outside it, so a full
 * window needs one sample more than its 32 bins. The rules, the output table, the report logger
 * and the sleep filter are also tested alone.
 */
#include "workout_algos/activity_recognition.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chre/extensions/chrex.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

// The tests' engines answer for the extension; nothing reaches it.
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

namespace tarvix::research::sensor_algorithms {
namespace {

constexpr uint64_t kBin = DownsamplingPreProcessor::kBinNs;
// One g as the pre-processor scales it (about 9.81 m/s²).
constexpr float kG = 1.0f / DownsamplingPreProcessor::kScale;

// The inference extension as the algorithm sees it: keeps each request.
class RecordingEngine : public tarvix::inference::AsynchronousInference {
 public:
  RecordingEngine() : AsynchronousInference(1) {}
  // Copies the input instead of keeping the span, because the pre-processor has one window buffer
  // that later windows fill again. The cookie is stored unread, to be handed back with the result.
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    Request request;
    request.cookie = cookie;
    request.floats.resize(input.size() / sizeof(float));
    std::memcpy(request.floats.data(), input.data(), input.size());
    request.bytes = input.size();
    requests.push_back(request);
    return accept;
  }
  struct Request {
    const void* cookie;
    size_t bytes;
    std::vector<float> floats;
  };
  std::vector<Request> requests;
  bool accept = true;
};

class Listener : public LowLatencyStreamListener {
 public:
  void OnActivityRecognitionEvent(const ActivityRecognitionData& data) override {
    events.push_back(data);
  }
  std::vector<ActivityRecognitionData> events;
};

// The 18 model outputs whose merged classes are `classes` (class 5 from
// output 6 only).
std::vector<uint8_t> ModelOutput(const ClassProbabilities& classes, size_t bytes = 72) {
  // The array is always the full 72 bytes. A larger `bytes` leaves zeros after it and a smaller
  // one cuts it short, which is how the tests make outputs of the wrong length.
  float outputs[kModelOutputs] = {};
  // Indexed by class, giving the model output that carries it. Output 1 also adds to class 5, so
  // it stays zero here and the merged sum equals the given probability.
  constexpr int kOutputOf[kActivityClasses] = {0, 2, 3, 4, 5, 6, 7, 8};
  for (size_t c = 0; c < kActivityClasses; ++c) outputs[kOutputOf[c]] = classes[c];
  std::vector<uint8_t> out(bytes, 0);
  std::memcpy(out.data(), outputs, std::min(bytes, sizeof(outputs)));
  return out;
}

// Generated wrist accelerometer (m/s²) at 100 Hz.
enum class Motion { kRest, kWalk, kRun, kCycle, kVehicle };
// Samples are 10 ms apart, so four fall in each 40 ms bin. The phase starts again from zero on
// each call, while the timestamps continue from `start_ns`.
void Generate(ActivityRecognitionAlgorithm& algorithm, Motion motion, uint64_t start_ns,
              double seconds) {
  const size_t n = static_cast<size_t>(seconds * 100);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 100.0;
    double x = 0, y = 0, z = kG;
    switch (motion) {
      case Motion::kRest:
        break;
      case Motion::kWalk:  // 1.8 Hz steps, about 0.4 g
        x = 4.0 * std::sin(2 * M_PI * 1.8 * t);
        z += 3.0 * std::sin(2 * M_PI * 3.6 * t);
        break;
      case Motion::kRun:  // 2.8 Hz, impacts beyond 2 g
        x = 12.0 * std::sin(2 * M_PI * 2.8 * t);
        z += 25.0 * std::max(0.0, std::sin(2 * M_PI * 2.8 * t));
        break;
      case Motion::kCycle:
        y = 1.5 * std::sin(2 * M_PI * 1.3 * t);
        break;
      case Motion::kVehicle:
        z += 0.6 * std::sin(2 * M_PI * 11.0 * t) + 0.3 * std::sin(2 * M_PI * 0.3 * t);
        break;
    }
    algorithm.AddAccelerometerSample(static_cast<int64_t>(start_ns + i * 10'000'000),
                                     static_cast<float>(x), static_cast<float>(y),
                                     static_cast<float>(z));
  }
}

class ActivityRecognitionTest : public ::testing::Test {
 protected:
  // The constructor body runs after all members exist, so the listener can be registered although
  // it is declared last.
  ActivityRecognitionTest() { algorithm_.RegisterLowLatencyStreamCallback(&listener_); }
  // One sample at the start of each bin from `first` (bin numbers from t0).
  void SampleBins(uint64_t first, uint64_t last, float x = 0, float y = 0, float z = kG) {
    for (uint64_t b = first; b <= last; ++b) {
      algorithm_.AddAccelerometerSample(static_cast<int64_t>(kT0 + b * kBin), x, y, z);
    }
  }
  // Answers a recorded request with its own cookie, which is what ties the output to the window's
  // time. The algorithm keeps four such records in turn, so a test must answer before four newer
  // requests have gone out.
  void Result(size_t request, const ClassProbabilities& classes, bool success = true,
              size_t bytes = 72) {
    std::vector<uint8_t> out = ModelOutput(classes, bytes);
    algorithm_.OnInferenceResult(out, const_cast<void*>(engine_.requests.at(request).cookie),
                                 success);
  }
  static constexpr uint64_t kT0 = 1'000'000'000;
  // Declared before the algorithm, which holds a reference to it: members are destroyed in reverse
  // order, so the engine outlives its user.
  RecordingEngine engine_;
  ActivityRecognitionAlgorithm algorithm_{engine_};
  Listener listener_;
};

TEST_F(ActivityRecognitionTest, WindowOfClippedFeaturesEvery32Bins) {
  EXPECT_EQ(algorithm_.GetAccelSampleIntervalNs(), 40'000'000u);
  EXPECT_EQ(algorithm_.GetAccelSampleLatencyNs(), 2'560'000'000u);
  // Four samples per bin averaging 3 g on x, −1 g on y, 8 g on z.
  for (uint64_t b = 0; b < 32; ++b) {
    for (uint64_t k = 0; k < 4; ++k) {
      // The offsets cancel over the four samples, so the bin's mean is exactly 3 g. A single
      // unaveraged sample would move the value over 6 by about 0.0085, far beyond the 1e-5
      // tolerance below.
      const float jitter = (k % 2 == 0 ? 0.5f : -0.5f);
      algorithm_.AddAccelerometerSample(static_cast<int64_t>(kT0 + b * kBin + k * 10'000'000),
                                        3 * kG + jitter, -kG, 8 * kG);
    }
  }
  EXPECT_TRUE(engine_.requests.empty());  // the 32nd bin is still open
  SampleBins(32, 32);
  ASSERT_EQ(engine_.requests.size(), 1u);
  // 32 rows of 6 floats of 4 bytes.
  EXPECT_EQ(engine_.requests[0].bytes, 768u);
  const std::vector<float>& w = engine_.requests[0].floats;
  for (size_t row = 0; row < 32; ++row) {
    const float* r = &w[row * 6];
    EXPECT_FLOAT_EQ(r[0], 1.0f);  // 3 g clipped to 2 g, over 2
    EXPECT_NEAR(r[1], -0.5f, 1e-5);
    EXPECT_FLOAT_EQ(r[2], 1.0f);
    EXPECT_NEAR(r[3], 0.5f, 1e-5);  // 3 g over 6
    EXPECT_NEAR(r[4], -1.0f / 6, 1e-5);
    EXPECT_FLOAT_EQ(r[5], 1.0f);  // 8 g clipped to 6 g
  }
  // The result carries the start of the window's last bin.
  Result(0, {0, 0, 0, 0, 0, 0, 0, 0.9f});
  ASSERT_EQ(listener_.events.size(), 1u);
  // The sample in bin 32 only closed the window; it belongs to the next one, so the time is that
  // of bin 31.
  EXPECT_EQ(listener_.events[0].timestamp_ns, static_cast<int64_t>(kT0 + 31 * kBin));
  EXPECT_EQ(listener_.events[0].activity, 7);
  // Windows do not overlap: the next needs 32 more bins.
  SampleBins(33, 63);
  // Bins 32 to 62 are closed, which makes 31 rows; bin 63 is still open until the next sample.
  EXPECT_EQ(engine_.requests.size(), 1u);
  SampleBins(64, 64);
  EXPECT_EQ(engine_.requests.size(), 2u);
}

TEST_F(ActivityRecognitionTest, GapLogsTheJumpAndKeepsTheGridOfTheFirstBin) {
  pw::log_host::ScopedCapture logs;
  SampleBins(0, 1);
  // 5 bins and 10 ms later: bins 2-4 are empty.
  algorithm_.AddAccelerometerSample(static_cast<int64_t>(kT0 + 5 * kBin + 10'000'000), 0, 0, kG);
  EXPECT_TRUE(logs.Contains(
      "Accel resampling bin start timestamp jumped from " + std::to_string(kT0 + 1 * kBin) +
      " to " + std::to_string(kT0 + 5 * kBin) + ", indicating a skipped resampling bin."));
  // The sample came 10 ms into bin 5, yet the bin starts on the 40 ms grid and not at the sample's
  // own time.
  EXPECT_EQ(algorithm_.pre_processor().bin_start_ns(), kT0 + 5 * kBin);
  // Empty bins add no rows: two closed bins, two rows.
  EXPECT_EQ(algorithm_.pre_processor().buffered_floats(), 12u);
  // The window therefore spans more than 1.28 s: its last bin is bin 34.
  SampleBins(6, 35);
  // Bins 0 and 1 and bins 5 to 34 give 2 + 30 = 32 rows, and the sample in bin 35 closes the last
  // of them.
  ASSERT_EQ(engine_.requests.size(), 1u);
  Result(0, {0, 0, 0, 0, 0, 0.9f, 0, 0});
  ASSERT_EQ(listener_.events.size(), 1u);
  EXPECT_EQ(listener_.events[0].timestamp_ns, static_cast<int64_t>(kT0 + 34 * kBin));
}

TEST_F(ActivityRecognitionTest, FailedMalformedAndOutOfOrderResultsAreDropped) {
  pw::log_host::ScopedCapture logs;
  const ClassProbabilities walk = {0, 0, 0, 0, 0, 0, 0, 0.9f};
  SampleBins(0, 32);
  ASSERT_EQ(engine_.requests.size(), 1u);
  // A failed run is logged with the window's time, taken from the cookie, and gives no event.
  Result(0, walk, /*success=*/false);
  EXPECT_TRUE(logs.Contains("Inference failed for request at timestamp: " +
                            std::to_string(kT0 + 31 * kBin)));
  Result(0, walk, true, 76);  // 19 floats or more: not the model's output
  EXPECT_TRUE(logs.Contains(
      "Length of inference data does not equal MergingModelOutputMapper's expected input size."));
  SampleBins(33, 64);
  // 71 bytes hold only 17 whole floats, one short of the 18 needed. The empty event list below
  // covers all three rejected results.
  Result(1, walk, true, 71);
  EXPECT_TRUE(listener_.events.empty());
  // A result that arrives after the next window was requested keeps its
  // own window's time.
  SampleBins(65, 96);
  SampleBins(97, 128);
  // Request 3 has already gone out here, but request 2 still has its own record and so reports bin
  // 95.
  Result(2, walk, true, 75);  // a partial float after the 18 is tolerated
  ASSERT_EQ(listener_.events.size(), 1u);
  EXPECT_EQ(listener_.events[0].timestamp_ns, static_cast<int64_t>(kT0 + 95 * kBin));
  // Times must strictly increase, so a result equal to the last accepted one is refused as well as
  // an older one.
  Result(2, walk);  // the same window again
  EXPECT_TRUE(
      logs.Contains("Invalid timestamp for inference result: " + std::to_string(kT0 + 95 * kBin) +
                    " <= last timestamp: " + std::to_string(kT0 + 95 * kBin)));
  EXPECT_EQ(listener_.events.size(), 1u);
}

TEST(ActivityRulesTest, TopClassAndItsRulesNameTheActivity) {
  MaxProbabilityPostProcessor post;
  struct Case {
    ClassProbabilities p;
    uint8_t activity;
  };
  // The largest probability picks a class, and only that class's rules are tried. They may name
  // another activity, as when still at 0.7 gives 11. The two class 3 rows bracket a threshold:
  // 0.65 gives 3, while 0.6 fires nothing and gives 12.
  const Case cases[] = {
      {{0.7f, 0, 0, 0, 0, 0.3f, 0, 0}, 0},
      {{0.4f, 0.1f, 0, 0, 0.1f, 0.3f, 0, 0.1f}, 10},  // elliptical-ish cardio
      {{0, 0.7f, 0, 0, 0, 0.3f, 0, 0}, 1},
      {{0, 0.35f, 0.32f, 0, 0, 0.33f, 0, 0}, 9},  // cycling of either kind
      {{0, 0.34f, 0, 0, 0, 0.33f, 0.33f, 0}, 11},
      {{0, 0, 0.5f, 0, 0, 0.1f, 0.35f, 0.05f}, 2},  // with vehicle ≥ 0.8
      {{0, 0, 0, 0.65f, 0, 0.35f, 0, 0}, 3},
      {{0, 0, 0, 0.6f, 0, 0.4f, 0, 0}, 12},  // no rule fires
      {{0, 0.3f, 0, 0, 0, 0.7f, 0, 0}, 11},  // still, but stationary cycling ≥ 0.3
      {{0, 0.1f, 0, 0, 0, 0.6f, 0.3f, 0}, 5},
      {{0, 0.1f, 0, 0, 0, 0.2f, 0.36f, 0.34f}, 6},  // p1 + p6 ≥ 0.45
      {{0, 0, 0, 0, 0, 0.4f, 0, 0.6f}, 7},
      // Equal top probabilities: the lower class (run) is taken, whose
      // rules give 10; walk's own rule would have fired.
      {{0, 0, 0, 0, 0.5f, 0, 0, 0.5f}, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(post.GetDetectedActivity(c.p), c.activity)
        << c.p[0] << " " << c.p[1] << " " << c.p[2] << " " << c.p[5] << " " << c.p[7];
  }
  pw::log_host::ScopedCapture logs;
  const float seven[7] = {};
  EXPECT_FALSE(post.OnInferenceResult(seven).has_value());
  EXPECT_TRUE(
      logs.Contains("Length of inference data must equal number of recognized activities."));
}

TEST(ActivityMapperTest, MergesOutputsAndRejectsBadTables) {
  std::optional<MergingModelOutputMapper> mapper =
      MergingModelOutputMapper::Create(MergingModelOutputMapper::kDefaultTable);
  ASSERT_TRUE(mapper.has_value());
  float outputs[kModelOutputs];
  // Each output gets a different value, 1 to 18, so a sum shows which outputs went into it: class
  // 5 is 2 + 7 from outputs 1 and 6. Small whole numbers add exactly in float, which allows the
  // plain equality check.
  for (size_t i = 0; i < kModelOutputs; ++i) outputs[i] = static_cast<float>(i + 1);
  std::vector<uint8_t> bytes(72);
  std::memcpy(bytes.data(), outputs, 72);
  const std::optional<ClassProbabilities> sums = mapper->Map(bytes);
  ASSERT_TRUE(sums.has_value());
  const ClassProbabilities expected = {1, 3, 4, 5, 6, 2 + 7, 8, 9};  // 10-18 dropped
  EXPECT_EQ(*sums, expected);

  pw::log_host::ScopedCapture logs;
  // Every entry starts empty, so the later steps change only entry 3 and each failure has a single
  // cause.
  MergingModelOutputMapper::Table table{};
  EXPECT_FALSE(MergingModelOutputMapper::Create(table).has_value());
  EXPECT_TRUE(logs.Contains("with a mapping where all elements are empty."));
  // Classes run from 0 to 7, so 8 is the first value out of range.
  table[3] = 8;
  EXPECT_FALSE(MergingModelOutputMapper::Create(table).has_value());
  EXPECT_TRUE(logs.Contains("whose value is greater than or equal to the mapper's output size."));
  table[3] = -1;
  EXPECT_FALSE(MergingModelOutputMapper::Create(table).has_value());
  EXPECT_TRUE(logs.Contains("whose value is negative."));
}

TEST(ActivityLoggerTest, FortyEightWindowsMakeAHexReport) {
  MostProbableActivitiesLogger logger;
  EXPECT_STREQ(logger.legend(), "0a51b22a53a54a554c66677f");
  std::vector<std::string> lines;
  // The lambda captures nothing and gets `lines` through the context pointer. Each line is copied
  // into a string, so the test does not depend on the logger's buffer afterwards.
  logger.RegisterLoggingCallback(MostProbableActivitiesLogger::LineCallback(
      [](void* context, const char* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
      },
      &lines));
  // 0.5 × 255 = 127.5 is cut to 127, hex 7f, giving "77f" for class 7. 0.25 × 255 = 63.75 is cut
  // to 63, hex 3f, giving "43f" for class 4, which wins the tie with class 5.
  const ClassProbabilities p = {0, 0, 0, 0, 0.25f, 0.25f, 0, 0.5f};  // walk, then run (tie)
  for (size_t i = 0; i < 47; ++i) logger.AddInferenceData(p, 5000 + i);
  EXPECT_TRUE(lines.empty());
  // The 48th window completes the report. Its time differs from the others to show that the header
  // carries the first window's time, 5000.
  logger.AddInferenceData(p, 9999);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "5000, 2, 96, 0a51b22a53a54a554c66677f");
  std::string expected;
  // 16 windows of 6 characters fill one line of 96, and three such lines hold all 48 windows.
  for (size_t i = 0; i < 16; ++i) expected += "77f43f";
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[i], expected);
  EXPECT_EQ(logger.buffered_chars(), 0u);
}

TEST_F(ActivityRecognitionTest, GeneratedMotionFeedsTheModelAndTheLogger) {
  pw::log_host::ScopedCapture logs;
  algorithm_.SetInferenceResultLogger(&algorithm_.own_logger());
  std::vector<uint64_t> seen;
  // Only spans of 8 values are counted, so the final count of 49 also proves that the callback
  // gets the merged classes and not the 18 raw outputs.
  algorithm_.RegisterResultCallback(ActivityRecognitionAlgorithm::ResultCallback(
      [](void* context, uint64_t ts, std::span<const float> p) {
        if (p.size() == kActivityClasses)
          static_cast<std::vector<uint64_t>*>(context)->push_back(ts);
      },
      &seen));
  struct Leg {
    Motion motion;
    ClassProbabilities scripted;
    uint8_t expected;
  };
  const Leg legs[] = {
      {Motion::kRest, {0, 0, 0, 0, 0, 0.9f, 0.05f, 0.05f}, 5},
      {Motion::kWalk, {0, 0, 0, 0, 0.1f, 0.1f, 0, 0.8f}, 7},
      {Motion::kRun, {0, 0, 0, 0, 0.8f, 0, 0, 0.2f}, 4},
      {Motion::kCycle, {0, 0.05f, 0.75f, 0, 0, 0.1f, 0.1f, 0}, 2},
      {Motion::kVehicle, {0, 0.1f, 0, 0, 0, 0.3f, 0.6f, 0}, 6},
  };
  uint64_t t = kT0;
  for (const Leg& leg : legs) {
    // 12.8 s of each, answered window by window as the extension would.
    for (int chunk = 0; chunk < 10; ++chunk) {
      // Marks where this chunk's requests begin, so each is answered once. A chunk's last bin
      // stays open until the next chunk's first sample, so the first window answered in a new leg
      // holds the previous leg's motion; the expected activity follows the scripted output, not
      // the samples.
      const size_t before = engine_.requests.size();
      Generate(algorithm_, leg.motion, t, 1.28);
      t += 1'280'000'000;
      for (size_t r = before; r < engine_.requests.size(); ++r) {
        for (float v : engine_.requests[r].floats) ASSERT_LE(std::fabs(v), 1.0f);
        Result(r, leg.scripted);
        EXPECT_EQ(listener_.events.back().activity, leg.expected);
      }
    }
  }
  // 50 chunks of 32 bins make 1600 bins. The last one is never closed, and the remaining 1599 hold
  // 49 full windows.
  EXPECT_EQ(engine_.requests.size(), 49u);
  EXPECT_EQ(listener_.events.size(), 49u);
  EXPECT_EQ(seen.size(), 49u);
  EXPECT_TRUE(logs.Contains("0a51b22a53a54a554c66677f"));  // one report of 48 windows
}

TEST(VehicleSleepFilterTest, VehicleDuringSleepBecomesStillOnlyLongAfterActivity) {
  VehicleSleepFilterImpl filter;
  constexpr uint64_t kS = 1'000'000'000;
  tarvix::extensions::ActivityRecognitionResult r{};
  // Walking for 30 results in a row reaches the filter's count for sustained activity, and the
  // last of them, at 129 s, becomes the last active time.
  for (uint64_t i = 0; i < 30; ++i) {
    r = {100 * kS + i * kS, 7};
    filter.FilterVehiclePrediction(r);
  }
  EXPECT_EQ(filter.last_active_ns(), 129 * kS);
  filter.SetSleepState(VehicleSleepFilterImpl::kAsleep, 130 * kS);
  r = {129 * kS + 899 * kS, 6};
  filter.FilterVehiclePrediction(r);
  EXPECT_EQ(r.activity, 6u);  // within 900 s of sustained activity
  // The filter rewrites the result in place, so a fresh one is set for each check. Exactly 900 s
  // is already long enough.
  r = {129 * kS + 900 * kS, 6};
  filter.FilterVehiclePrediction(r);
  EXPECT_EQ(r.activity, 5u);
  filter.SetSleepState(0, 2000 * kS);
  // This is 2871 s after the last activity, so only the sleep state can be what keeps the vehicle
  // result.
  r = {3000 * kS, 6};
  filter.FilterVehiclePrediction(r);
  EXPECT_EQ(r.activity, 6u);  // awake: untouched
}

}  // namespace
}  // namespace tarvix::research::sensor_algorithms
