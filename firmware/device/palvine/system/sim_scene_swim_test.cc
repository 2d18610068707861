// A pool swim through the wrist's motion into the swim lap counter: the
// accelerometer of sim/scenes/pool-swim.scene read at the lap counter's
// 20 Hz, in the counts the wellness nanoapp hands the library (m/s² x
// 0.10204 x 8192), in a session the wearer started. The laps and strokes
// it reports are scored against the scene's truth. The front end's light
// carries the strokes too: the motion artefact of the same wrist swings the
// infrared light at the stroke rate, over the pulse.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sim_scene_test_support.h"
#include "wellness/quistan.h"

// The wellness library's asserts (the image's runtime has its own).
extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace vek::device::palvine::host {
namespace {

constexpr float kCountsPerMps2 = 0.10204081f * 8192.0f;

int16_t Counts(float mps2) {
  const float v = std::round(mps2 * kCountsPerMps2);
  return static_cast<int16_t>(std::fmax(-32768.0f, std::fmin(32767.0f, v)));
}

// A value of the truth's "<key> <value>" line.
double TruthValue(const std::string& truth, const std::string& key) {
  std::istringstream in(truth);
  for (std::string k; in >> k;) {
    double v = 0;
    if (k == key && in >> v) return v;
  }
  return -1;
}

TEST(SceneSwimTest, APoolSwimsLapsAndStrokesReachTheLapCounter) {
  const SceneParse parse = ParseSceneFile(std::string(VEK_SCENES_DIR) + "/pool-swim.scene");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const Scene& scene = *parse.scene;
  std::ostringstream truth_text;
  scene.WriteTruth(truth_text);
  const double truth_laps = TruthValue(truth_text.str(), "swim_laps");
  const double truth_strokes = TruthValue(truth_text.str(), "swim_strokes");
  ASSERT_GT(truth_laps, 0);

  std::vector<quistan_lap_t> laps;
  quistan_state_t q;
  constexpr uint32_t kStartS = 1000;
  Txalg_quistan_init(
      &q, kStartS,
      [](void* user, const quistan_lap_t* lap) {
        static_cast<std::vector<quistan_lap_t>*>(user)->push_back(*lap);
      },
      &laps);
  Txalg_quistan_setUserInitiated(&q, 1);
  const std::vector<SceneMotionRow> motion = scene.Motion(50.0);
  const int samples = static_cast<int>(scene.duration_s() * 20);
  for (int i = 0; i < samples; ++i) {
    const double t = i / 20.0;
    const std::array<float, 3> a = WristReading(scene, motion, t);
    const int16_t xyz[3] = {Counts(a[0]), Counts(a[1]), Counts(a[2])};
    Txalg_quistan_process(&q, xyz, kStartS + static_cast<uint32_t>(t));
  }

  double strokes = 0;
  for (const quistan_lap_t& lap : laps) {
    strokes += lap.strokes;
    std::printf("lap at %u s: %u s, %u strokes\n", lap.start_s - kStartS, lap.duration_s,
                lap.strokes);
  }
  const double stroke_error = std::fabs(strokes - truth_strokes) / truth_strokes * 100;
  std::printf("swim laps: truth %.0f measured %zu error %.0f\n", truth_laps, laps.size(),
              std::fabs(static_cast<double>(laps.size()) - truth_laps));
  std::printf("swim strokes: truth %.0f measured %.0f error %.1f %%\n", truth_strokes, strokes,
              stroke_error);
  // Every length a lap, in the session the wearer started, at its time.
  EXPECT_EQ(static_cast<double>(laps.size()), truth_laps);
  const auto lengths = Scene::Lengths(scene.segments[1]);
  for (size_t i = 0; i < laps.size() && i < lengths.size(); ++i) {
    EXPECT_EQ(laps[i].kind, 2);
    EXPECT_NEAR(laps[i].start_s - kStartS, lengths[i].from_s, 3) << i;
    // A lap the magnitude band closes counts all but its newest stroke.
    EXPECT_NEAR(laps[i].strokes, lengths[i].strokes, 1) << i;
  }
  EXPECT_LT(stroke_error, 10.0);
}

// The amplitude of `x` (sampled at `rate_hz`) at `hz`.
double Amplitude(const std::vector<double>& x, double rate_hz, double hz) {
  double c = 0, s = 0, mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    c += (x[i] - mean) * std::cos(2 * M_PI * hz * i / rate_hz);
    s += (x[i] - mean) * std::sin(2 * M_PI * hz * i / rate_hz);
  }
  return 2 * std::hypot(c, s) / static_cast<double>(x.size());
}

TEST(SceneSwimTest, TheStrokesSwingTheFrontEndsLight) {
  const SceneParse parse = ParseSceneFile(std::string(VEK_SCENES_DIR) + "/pool-swim.scene");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const Scene& scene = *parse.scene;
  const std::vector<SceneMotionRow> motion = scene.Motion(50.0);
  Afe4510Model afe;
  StartThreeLedScene(afe, scene);
  // The wearer with the wrist's motion, as the image's scene player gives it.
  afe.SetPhysiology([&](uint64_t t) {
    const double t_s = static_cast<double>(t) / 1e9;
    const SceneState state = scene.StateAt(t_s);
    return ScenePhysiology(state, WristAcceleration(motion, state, t_s));
  });
  // The infrared light (LED step less its ambient step) over the first
  // length's strokes (60-90 s) and over the rest before it (20-50 s).
  std::vector<double> rest, swim;
  for (int s = 1; s <= 90; ++s) {
    afe.AdvanceTo(static_cast<uint64_t>(s) * 1'000'000'000ull);
    while (afe.fifo_words() >= 6) {
      uint32_t v[6];
      ReadFifoWords(afe, v);
      const double ir = static_cast<double>(v[5]) - static_cast<double>(v[4]);
      if (s > 20 && s <= 50) rest.push_back(ir);
      if (s > 60 && s <= 90) swim.push_back(ir);
    }
  }
  ASSERT_GE(swim.size(), 700u);
  const double stroke_hz = 36.0 / 60, pulse_hz = 125.0 / 60;
  const double at_strokes = Amplitude(swim, 25, stroke_hz);
  std::printf(
      "infrared light: %.0f counts at the strokes (%.1f Hz) while swimming, %.0f at rest; "
      "%.0f at the swimmer's pulse\n",
      at_strokes, stroke_hz, Amplitude(rest, 25, stroke_hz), Amplitude(swim, 25, pulse_hz));
  EXPECT_GT(at_strokes, 20 * Amplitude(rest, 25, stroke_hz));
  EXPECT_GT(at_strokes, Amplitude(swim, 25, pulse_hz));
}

}  // namespace
}  // namespace vek::device::palvine::host
