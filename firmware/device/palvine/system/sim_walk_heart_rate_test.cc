// A walk's heart rate through the board's heart-rate chain: a scene's
// wearer walking at 110 steps a minute with a pulse of 100 bpm under the
// AFE4510 model, the wrist's motion of the same scene on the accelerometer,
// both into the heart-rate algorithm (aligner, cleaning and motion
// canceller, post-processing, smoother) whose model 3 is the reference
// model. The light's motion artefact follows the wrist: the arm's swing,
// which the canceller takes out against x, and the step's bounce on z,
// which it cannot, 10 bpm or so from the pulse. The rate read is the
// pulse's, confident, not the steps' nor the flat distribution's 124 bpm of
// no confident rate; at rest it is the pulse's as well. Rests and brisk
// ramps are read as a plain spectrum of the same light reads them, and a
// wrist without a pulse, still or walking, gives no confident rate.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "sim_reference_answers.h"
#include "sim_scene_test_support.h"
#include "tarvix/research/heart_rate/heartrate_morrowlit_impl.h"

// The wellness library's asserts (the image's runtime has its own).
extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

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

// The light the chain read: its samples' times (s) and values.
struct Light {
  std::vector<double> t_s;
  std::vector<float> value;
};

// The scene in `text` played for `seconds`: the heart-rate events (and the
// light in `light`).
std::vector<Reading> PlayThroughTheHeartRateChain(const char* text, uint32_t seconds,
                                                  Light* light = nullptr) {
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
      if (light != nullptr) {
        light->t_s.push_back(t_s);
        light->value.push_back(ppg.values[0]);
      }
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

// The rate a plain spectrum reads from the same light: the strongest
// frequency (40-200 bpm, 0.5 bpm apart) of its last 10 s through a Hann
// taper, the reference the chain is held beside.
double PlainSpectrumBpm(const Light& light, double end_s) {
  std::vector<double> w;
  for (size_t i = 0; i < light.t_s.size(); ++i) {
    if (light.t_s[i] > end_s - 10 && light.t_s[i] <= end_s) w.push_back(light.value[i]);
  }
  if (w.size() < 100) return 0;
  double mean = 0;
  for (double v : w) mean += v / static_cast<double>(w.size());
  double best = 0, best_bpm = 0;
  for (double bpm = 40; bpm <= 200; bpm += 0.5) {
    double re = 0, im = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      const double taper = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) /
                                                static_cast<double>(w.size() - 1));
      const double phase = 2 * M_PI * bpm / 60 * static_cast<double>(i) / 25.0;
      re += taper * (w[i] - mean) * std::cos(phase);
      im += taper * (w[i] - mean) * std::sin(phase);
    }
    if (re * re + im * im > best) best = re * re + im * im, best_bpm = bpm;
  }
  return best_bpm;
}

// Rests and ramps of the pulse (the ramps brisk, up to 0.75 bpm a second,
// and with the breath's swing of the rate at its scene's default): from
// 30 s into each, every reading is within 5 bpm of the pulse at its time,
// confident, as often as the plain 10 s spectrum of the same light is (it
// is at every reading; the chain's reading is stamped with its window's
// first sample, 1.92 s before the window's light ends).
TEST(WalkHeartRateTest, RestsAndBriskRampsAreFollowedAsAPlainSpectrumFollowsThem) {
  const char* const scenes[] = {
      "scene rest-52\n0 150 rest hr=52\n",
      "scene rest-141\n0 150 rest hr=141\n",
      "scene climb-50-150\n0 30 rest hr=50\n30 180 rest hr=50..150\n",
      "scene climb-60-150\n0 30 rest hr=60\n30 150 rest hr=60..150\n",
      "scene slow-climb-60-100\n0 30 rest hr=60\n30 150 rest hr=60..100\n",
      "scene fall-150-60\n0 30 rest hr=150\n30 150 rest hr=150..60\n",
  };
  for (const char* text : scenes) {
    std::istringstream in(text);
    const Scene scene = *ParseScene(in).scene;
    Light light;
    const std::vector<Reading> readings =
        PlayThroughTheHeartRateChain(text, static_cast<uint32_t>(scene.duration_s()), &light);
    int counted = 0, within = 0, plain_within = 0;
    std::string misses;
    for (const Reading& r : readings) {
      if (r.t_s < 60) continue;
      const double pulse = scene.StateAt(r.t_s).heart_rate_bpm;
      const double plain = PlainSpectrumBpm(light, r.t_s + 1.92);
      ++counted;
      const bool ok = std::fabs(r.bpm - pulse) <= 5 && r.confidence == 4;
      within += ok ? 1 : 0;
      plain_within += std::fabs(plain - pulse) <= 5 ? 1 : 0;
      if (!ok) {
        char miss[64];
        std::snprintf(miss, sizeof miss, " %.0f s: %.0f@%d/%.0f", r.t_s, r.bpm, r.confidence,
                      pulse);
        misses += miss;
      }
    }
    std::printf("[ %-18s ] %d of %d readings within 5 bpm, the plain 10 s spectrum %d\n",
                scene.name.c_str(), within, counted, plain_within);
    EXPECT_GE(counted, 40) << scene.name;
    EXPECT_GE(within, plain_within) << scene.name << " read/confidence/pulse:" << misses;
  }
}

// Worn without a pulse (the light still, or only the motion's artefact of
// a walk or a run at its cadence): no reading is confident, every one at
// the lowest confidence.
TEST(WalkHeartRateTest, AWristWithoutAPulseGivesNoConfidentRate) {
  const char* const scenes[] = {
      "scene still\n0 150 rest contact=nopulse\n",
      "scene walk\n0 150 walk cadence=114 contact=nopulse\n",
      "scene brisk-walk\n0 150 walk cadence=128 contact=nopulse\n",
      "scene run\n0 150 run cadence=160 contact=nopulse\n",
      "scene desk\n0 150 desk contact=nopulse\n",
  };
  for (const char* text : scenes) {
    int confident = 0;
    std::string read;
    const std::vector<Reading> readings = PlayThroughTheHeartRateChain(text, 150);
    for (const Reading& r : readings) {
      if (r.confidence != 2) {
        ++confident;
        read += " " + std::to_string(static_cast<int>(r.bpm)) + "@" +
                std::to_string(static_cast<int>(r.confidence));
      }
    }
    EXPECT_GE(readings.size(), 40u) << text;
    EXPECT_EQ(confident, 0) << text << read;
  }
}

}  // namespace
}  // namespace vek::device::palvine::host
