// A pool swim through the wrist's motion into the swim lap counter: the
// accelerometer of sim/scenes/pool-swim.scene read at the lap counter's
// 20 Hz, in the counts the wellness nanoapp hands the library (m/s² x
// 0.10204 x 8192), in a session the wearer started. The laps and strokes
// it reports are scored against the scene's truth.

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
  }
  EXPECT_LT(stroke_error, 10.0);
}

}  // namespace
}  // namespace vek::device::palvine::host
