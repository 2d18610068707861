// Breathing quality from a scene's light: the sleeper of
// sim/scenes/sleep-apnoea.scene under the AFE4510 model (green, red and
// infrared LEDs at 25 Hz, each less its ambient step, words read off its
// FIFO) and the still wrist of the same scene, fed to the breathing-quality
// algorithm as its nanoapp feeds it, the reference models answering its
// model 12. Every window is scored asleep with a good signal; the windows
// inside the apnoea cycles, whose desaturations move the red/infrared DC
// ratio, score high, and those of steady breathing before and after score
// low.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bqm/bqm_algorithm.h"
#include "gtest/gtest.h"
#include "sim_reference_answers.h"
#include "sim_scene_test_support.h"

// The wellness library's asserts (the image's runtime has its own).
extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

// The runtime extension's inference entry, which the algorithm's own
// inference object would call: none runs here (ReferenceInference answers).
extern "C" bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }

namespace vek::device::palvine::host {
namespace {

namespace bqm = tarvix::device::algorithms::bqm;

constexpr uint64_t kS = 1'000'000'000;
// The breathing-quality model's id in the ML service.
constexpr vek::ml::ModelId kBreathingQualityModel = 12;

// The windows' requests queue; the reference models answer them after each
// second, as the ML service does.
class ReferenceInference final : public tarvix::inference::AsynchronousInference {
 public:
  ReferenceInference() : AsynchronousInference(9) {}
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    queued_.Queue(input, cookie);
    return true;
  }
  void AnswerInto(bqm::BqmAlgorithm& algorithm) {
    queued_.AnswerAll(kBreathingQualityModel, 1,
                      [&](std::span<const uint8_t> out, const void* cookie, bool ok) {
                        algorithm.OnInferenceResult(out, cookie, ok).IgnoreError();
                      });
  }

 private:
  QueuedReferenceAnswers queued_;
};

TEST(SceneBreathingQualityTest, ApnoeaCyclesScoreHighAndSteadyBreathingLow) {
  const SceneParse parse = ParseSceneFile(std::string(VEK_SCENES_DIR) + "/sleep-apnoea.scene");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const Scene& scene = *parse.scene;
  const std::vector<SceneMotionRow> motion = scene.Motion(25.0);

  Afe4510Model afe;
  StartThreeLedScene(afe, scene);

  ReferenceInference inference;
  auto algorithm = std::make_unique<bqm::BqmAlgorithmWithDependencies<bqm::ModelId::kModel3>>(
      inference, bqm::CreateAlgorithmConfiguration(bqm::ModelId::kModel3));
  std::vector<bqm::ApneaAlgorithmOutputs> outputs;
  algorithm->RegisterOutputReadyCallback(
      [&](const bqm::ApneaAlgorithmOutputs& o) { outputs.push_back(o); });

  const uint64_t t0 = 1000 * kS;  // the nanoapp's clock when the scene starts
  const int seconds = static_cast<int>(scene.duration_s());
  for (int s = 0; s < seconds; ++s) {
    afe.AdvanceTo(static_cast<uint64_t>(s + 1) * kS);
    algorithm->AddPpgControllerData({t0 + s * kS, 10.0f, 10.0f, 10.0f}).IgnoreError();
    int n = 0;
    for (; afe.fifo_words() >= 6 && n < 25; ++n) {
      uint32_t v[6];
      ReadFifoWords(afe, v);
      const uint64_t t = t0 + s * kS + n * 40'000'000ull;
      const std::array<float, 3> a = WristReading(scene, motion, s + n / 25.0);
      algorithm->AddAccelerometerSample({t, a[0], a[1], a[2]}).IgnoreError();
      algorithm
          ->AddPpgSample({t, static_cast<float>(v[1]) - static_cast<float>(v[0]),
                          static_cast<float>(v[3]) - static_cast<float>(v[2]),
                          static_cast<float>(v[5]) - static_cast<float>(v[4])})
          .IgnoreError();
    }
    ASSERT_EQ(n, 25) << "second " << s;
    inference.AnswerInto(*algorithm);
  }

  // A window is the 110 s of DC ratios before its end (the output's time
  // plus 65 s); it is steady when the scene breathes throughout it, apnoeic
  // when it lies within the cycles.
  const double cycles_from = 600, cycles_to = 1275;
  int steady = 0, steady_low = 0, apnoeic = 0, apnoeic_high = 0, masked = 0;
  std::string figures;
  for (const bqm::ApneaAlgorithmOutputs& o : outputs) {
    const double end_s = static_cast<double>(o.timestamp_ns + 65 * kS - t0) / 1e9;
    const double from_s = end_s - 110;
    masked += o.sleep_wake_mask == 0 || o.signal_quality_mask == 0 ? 1 : 0;
    char text[48];
    std::snprintf(text, sizeof text, " %.0f:%u%s", end_s, o.score / 656,
                  o.sleep_wake_mask && o.signal_quality_mask ? "" : "m");
    figures += text;
    if (end_s <= cycles_from || from_s >= cycles_to) {
      ++steady;
      steady_low += o.score < 32768 ? 1 : 0;
    } else if (from_s >= cycles_from && end_s <= cycles_to) {
      ++apnoeic;
      apnoeic_high += o.score >= 32768 ? 1 : 0;
    }
  }
  std::printf(
      "[ apnoea ] %zu outputs: %d of %d steady windows low, %d of %d apnoeic windows "
      "high, %d masked\nwindow end s:score %% (m: masked)%s\n",
      outputs.size(), steady_low, steady, apnoeic_high, apnoeic, masked, figures.c_str());
  EXPECT_NEAR(static_cast<double>(outputs.size()), (seconds - 70) / 60 + 1, 1);
  EXPECT_GE(steady, 10);
  EXPECT_GE(apnoeic, 7);
  EXPECT_EQ(steady_low, steady);
  EXPECT_EQ(apnoeic_high, apnoeic);
  EXPECT_EQ(masked, 0);
}

}  // namespace
}  // namespace vek::device::palvine::host
