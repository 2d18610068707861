// A walk's heart rate through the board's heart-rate chain: a scene's
// wearer walking at 110 steps a minute with a pulse of 100 bpm under the
// AFE4510 model, the wrist's motion of the same scene on the accelerometer,
// both into the heart-rate algorithm (aligner, cleaning and motion
// canceller, post-processing, smoother) whose model 3 is the reference
// model. The light's motion artefact follows the wrist: the arm's swing,
// which the canceller takes out against x, and the step's bounce on z,
// which it cannot, 10 bpm or so from the pulse. The rate read is the
// pulse's, confident, not the steps' nor the flat distribution's 124 bpm of
// no confident rate; at rest it is the pulse's as well.

#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "sim_reference_answers.h"
#include "sim_scene_test_support.h"
#include "tarvix/research/heart_rate/heartrate_morrowlit_impl.h"

namespace vek::device::palvine::host {
namespace {

namespace hr = tarvix::research::sensor_algorithms;

constexpr uint64_t kS = 1'000'000'000;
constexpr float kG = 9.80665f;

// The inference extension: requests queue, and the reference models answer
// them in order afterwards, as the ML service does.
class ReferenceInference final : public tarvix::algorithms::extensions::InferenceInterface {
 public:
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    queued_.Queue(input, cookie);
    return true;
  }
  void AnswerInto(hr::HeartrateMorrowlitImpl& algorithm) {
    queued_.AnswerAll(3, 227 * sizeof(float),
                      [&](std::span<const uint8_t> out, const void* cookie, bool ok) {
                        algorithm.OnInferenceResult(out, cookie, ok);
                      });
  }

 private:
  QueuedReferenceAnswers queued_;
};

struct Reading {
  double t_s;
  float bpm;
  uint8_t confidence;
};

// The scene in `text` played for `seconds`: the heart-rate events.
std::vector<Reading> PlayThroughTheHeartRateChain(const char* text, uint32_t seconds) {
  std::istringstream in(text);
  const SceneParse parse = ParseScene(in);
  EXPECT_TRUE(parse.scene.has_value()) << parse.error.reason;
  if (!parse.scene.has_value()) return {};
  const Scene& scene = *parse.scene;
  const std::vector<SceneMotionRow> rows = scene.Motion(50.0);

  // The wearer as the image's scene player gives them to the AFE model; the
  // frames' times are the physiology's.
  Afe4510Model model;
  std::vector<uint64_t> frames;
  model.SetPhysiology([&](uint64_t t) {
    frames.push_back(t);
    const double t_s = static_cast<double>(t) / 1e9;
    const SceneState s = scene.StateAt(t_s);
    return ScenePhysiology(s, WristAcceleration(rows, s, t_s));
  });
  // One infrared step (pin 3, drive 0x60) at 25 Hz, its ambient read before.
  model.SetRegister(0, 0xC1, 32768);
  model.SetRegister(0, 0x88, 0);
  model.SetRegister(1, 0x20, 0x000404);
  model.SetRegister(1, 0x21, 0x60);
  model.SetRegister(1, 0x26, 1u << 5);
  model.SetRegister(0, 0x01, 1u << 6);
  model.SetRegister(0, 0x23, 0);
  const uint8_t start[] = {0x1D, 0xC0, 0x00, 0x00};
  model.Transfer(start, nullptr, sizeof start, true);

  std::array<std::byte, 16 * 1024> heap{};
  pw::allocator::FirstFitAllocator allocator{pw::ByteSpan(heap)};
  ReferenceInference inference;
  hr::HeartrateMorrowlitImpl algorithm{/*dynamic_op_mode=*/false, /*with_smoother=*/true,
                                       /*low_pass_in_workouts=*/false};
  std::vector<Reading> readings;
  algorithm.RegisterHeartrateEventCallback([&](int64_t ts, float bpm, uint8_t confidence) {
    readings.push_back({static_cast<double>(ts) / 1e9, bpm, confidence});
  });
  algorithm.SetDependencies(&inference, &allocator);
  inference.AnswerInto(algorithm);
  hr::PpgControllerData controller;
  controller.tx.fill(static_cast<float>(0x60));
  controller.valid.fill(true);
  algorithm.AddPpgControllerData(0, controller);

  size_t frame = 0;
  for (uint32_t s = 1; s <= seconds; ++s) {
    model.AdvanceTo(s * kS);
    while (model.fifo_words() >= 2) {
      uint32_t words[2];
      ReadFifoWords(model, words);
      if (frame >= frames.size()) break;
      const uint64_t t = frames[frame++];
      const double t_s = static_cast<double>(t) / 1e9;
      // What the accelerometer reads then: the scene's motion with gravity.
      const SceneState state = scene.StateAt(t_s);
      const std::array<double, 3> moving = WristAcceleration(rows, state, t_s);
      const std::array<double, 3> still = PoseGravity(state.pose);
      algorithm.AddAccelerometerSample(static_cast<int64_t>(t) - 1'000'000,
                                       static_cast<float>(moving[0] + still[0]) * kG,
                                       static_cast<float>(moving[1] + still[1]) * kG,
                                       static_cast<float>(moving[2] + still[2]) * kG);
      hr::PpgSampleData ppg;
      ppg.values.fill(static_cast<float>(words[1]) - static_cast<float>(words[0]));
      ppg.valid.fill(true);
      algorithm.AddPpgSample(static_cast<int64_t>(t), ppg);
      inference.AnswerInto(algorithm);
    }
  }
  return readings;
}

TEST(WalkHeartRateTest, AWalksStepsAreNotTakenForThePulse) {
  struct Case {
    const char* scene;
    double pulse;
  };
  const Case cases[] = {
      {"scene walk\n0 3m walk cadence=110 hr=100\n", 100},
      {"scene brisk-walk\n0 3m walk cadence=125 hr=112\n", 112},
      {"scene stroll\n0 3m walk cadence=80 hr=95\n", 95},
      {"scene slow-walk\n0 3m walk cadence=90 hr=104\n", 104},
      {"scene rest\n0 3m rest hr=100\n", 100},
  };
  for (const Case& c : cases) {
    const std::vector<Reading> readings = PlayThroughTheHeartRateChain(c.scene, 150);
    // The last minute: a confident rate at every window, within 5 bpm of
    // the pulse.
    size_t counted = 0;
    for (const Reading& r : readings) {
      if (r.t_s < 90) continue;
      ++counted;
      EXPECT_EQ(r.confidence, 4) << c.scene << " at " << r.t_s << " s";
      EXPECT_NEAR(r.bpm, c.pulse, 5.0) << c.scene << " at " << r.t_s << " s";
    }
    EXPECT_GE(counted, 25u) << c.scene;
  }
}

}  // namespace
}  // namespace vek::device::palvine::host
