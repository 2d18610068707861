// Scenes: the watch's scenes (sim/scenes) parse; a bad scene is refused with
// its line and the reason; the state follows a segment's ramps and carries
// the altitude; the truth is the scene's own values.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "sim_devices/sim_scene.h"

namespace vek::device::palvine::host {
namespace {

SceneParse Parse(const std::string& text) {
  std::istringstream in(text);
  return ParseScene(in);
}

TEST(SceneTest, TheWatchsScenesParse) {
  int scenes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VEK_SCENES_DIR)) {
    if (entry.path().extension() != ".scene") continue;
    std::ifstream file(entry.path());
    const SceneParse parse = ParseScene(file);
    EXPECT_TRUE(parse.scene.has_value())
        << entry.path() << " line " << parse.error.line << ": " << parse.error.reason;
    ++scenes;
  }
  EXPECT_GE(scenes, 5);
}

TEST(SceneTest, BadScenesAreRefusedWithTheLineAndTheReason) {
  struct Case {
    const char* text;
    int line;
    const char* reason;
  };
  const Case cases[] = {
      {"0 1m rest\n", 1, "the first line must be 'scene <name>'"},
      {"scene a\n0 1m rest colour=red\n", 2, "unknown key 'colour'"},
      {"scene a\n# a night\n0 1m sleep spo2=120\n", 3, "spo2 120 is out of range 60..100"},
      {"scene a\n0 1m sleep spo2=97..50\n", 2, "spo2 50 is out of range 60..100"},
      {"scene a\n0 1m rest\n2m 3m rest\n", 3,
       "segments out of order: this one starts at 120 s, not where the one before ends (60 s)"},
      {"scene a\n0 2m rest\n1m 3m rest\n", 3,
       "segments out of order: this one starts at 60 s, not where the one before ends (120 s)"},
      {"scene a\n10s 1m rest\n", 2,
       "segments out of order: this one starts at 10 s, not where the one before ends (0 s)"},
      {"scene a\n0 1m fly\n", 2, "unknown activity 'fly'"},
      {"scene a\n0 1m walk stroke_rate=30\n", 2, "stroke_rate is for swim segments"},
      {"scene a\n0 1m swim stroke_rate=20\n", 2, "stroke_rate 20 is out of range 21..60"},
      {"scene a\n0 1m rest hr=60 hr=70\n", 2, "key 'hr' given twice"},
      {"scene a\n0 1m walk floors=2\n", 2, "floors are for stairs or lift segments"},
      {"scene a\n0 1m stairs floors=2.5\n", 2, "floors is a whole number"},
      {"scene a\n0 1m rest cadence=100\n", 2, "steps are for walk, run or stairs segments"},
      {"scene a\n0 1m rest contact=maybe\n", 2, "'maybe' is not a contact"},
      {"scene a\n0 1m rest hr=0x40\n", 2, "'0x40' is not a number or a ramp <from>..<to> for hr"},
      {"scene a\n0 1m rest hr\n", 2, "'hr' is not key=value"},
      {"scene a\n0 0 rest\n", 2, "a segment must end after it starts"},
      {"scene a\n0 49h rest\n", 2, "a scene lasts at most 48 h"},
      {"scene a\n0 1m rest magnet=0.1\n", 2, "a magnet is 0 (none) or at least 0.2 cm away"},
      {"scene a\n", 0, "a scene needs at least one segment"},
      {"scene a\n0 1m rest eda=0\n", 2, "eda 0 is out of range 0.05..60"},
      {"scene a\n0 1m rest eda_responses=2..31\n", 2, "eda_responses 31 is out of range 0..30"},
  };
  for (const Case& c : cases) {
    const SceneParse parse = Parse(c.text);
    EXPECT_FALSE(parse.scene.has_value()) << c.text;
    EXPECT_EQ(parse.error.line, c.line) << c.text;
    EXPECT_EQ(parse.error.reason, c.reason) << c.text;
  }
}

TEST(SceneTest, TheStateFollowsTheRampsAndCarriesTheAltitude) {
  const SceneParse parse = Parse(
      "scene s\n"
      "0 60 sleep spo2=97..85 breath=12 hr=50\n"
      "60 90 stairs floors=2\n"
      "90 100 rest contact=nopulse\n");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const Scene& scene = *parse.scene;
  EXPECT_DOUBLE_EQ(scene.StateAt(30).spo2_percent, 91);
  EXPECT_DOUBLE_EQ(scene.StateAt(30).heart_rate_bpm, 50);
  EXPECT_DOUBLE_EQ(scene.StateAt(75).altitude_m, 3);
  EXPECT_DOUBLE_EQ(scene.StateAt(95).altitude_m, 6);
  // 6 m up: the pressure falls by about 0.12 hPa a metre.
  EXPECT_NEAR(scene.StateAt(0).pressure_hpa - scene.StateAt(95).pressure_hpa, 0.72, 0.03);
  EXPECT_EQ(scene.StateAt(95).contact, SceneContact::kNoPulse);
  // Motion: rows forward in time, the stairs at 50 Hz, the still segments
  // at 4 a second.
  const auto rows = scene.Motion(50);
  ASSERT_FALSE(rows.empty());
  for (size_t i = 1; i < rows.size(); ++i) ASSERT_GE(rows[i].t_s, rows[i - 1].t_s);
  EXPECT_NEAR(static_cast<double>(rows.size()), 60 * 4 + 1 + 30 * 50 + 1 + 10 * 4 + 1, 2);
  // The sleeping wrist rises and falls with its 12 breaths a minute, 1 mg
  // either way, never flat; the face-up pose's gravity stays.
  double lo = 1, hi = -1;
  int rises = 0;
  for (size_t i = 1; i < rows.size() && rows[i].t_s < 60; ++i) {
    lo = std::min(lo, rows[i].g[0]);
    hi = std::max(hi, rows[i].g[0]);
    rises += rows[i - 1].g[0] < 0 && rows[i].g[0] >= 0 ? 1 : 0;
    EXPECT_DOUBLE_EQ(rows[i].g[2], 1.0);
  }
  EXPECT_NEAR(hi - lo, 0.002, 0.0002);
  EXPECT_NEAR(rises, 12, 1);
}

TEST(SceneTest, TheSkinConductanceIsItsLevelWithTheResponsesOnIt) {
  // 6 responses a minute from 60 s (one every 10 s, the first 5 s in),
  // none before; the activity's level where none is given.
  const SceneParse parse = Parse(
      "scene e\n"
      "0 60 rest eda=2 eda_responses=0\n"
      "60 120 rest eda=2..4 eda_responses=6\n"
      "120 180 run\n");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const Scene& scene = *parse.scene;
  EXPECT_DOUBLE_EQ(scene.StateAt(30).skin_conductance_us, 2);
  // Each response peaks 0.3 uS over the level some 1.4 s after its onset
  // and has fallen to under a tenth of that 10 s later.
  ASSERT_GE(scene.eda_onsets_s.size(), 6u);
  EXPECT_NEAR(scene.eda_onsets_s[0], 65, 1e-9);
  EXPECT_NEAR(scene.eda_onsets_s[5], 115, 1e-9);
  double peak = 0, peak_at = 0;
  for (double t = 65; t < 75; t += 0.05) {
    const double over = scene.StateAt(t).skin_conductance_us - (2 + 2 * (t - 60) / 60);
    if (over > peak) peak = over, peak_at = t;
  }
  EXPECT_NEAR(peak, 0.3, 0.01);
  EXPECT_NEAR(peak_at - 65, 1.4, 0.1);
  // The run's own level (10 uS) and rate (6 a minute).
  EXPECT_NEAR(scene.StateAt(121).skin_conductance_us, 10, 0.15);
  EXPECT_EQ(scene.eda_onsets_s.size(), 12u);
  std::ostringstream out;
  scene.WriteTruth(out);
  EXPECT_NE(out.str().find("eda_responses 12\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("minute 0 eda 2.00\n"), std::string::npos) << out.str();
}

TEST(SceneTest, ASwimIsLengthsOfStrokesWithATurnAtEachWall) {
  // 40 strokes a minute in lengths of 35 s: 30 s of strokes (20) and a
  // 5 s turn; the third length is cut to 20 s (10 strokes).
  const SceneParse parse = Parse("scene w\n0 90 swim stroke_rate=40 lap=35\n");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const Scene& scene = *parse.scene;
  const auto lengths = Scene::Lengths(scene.segments[0]);
  ASSERT_EQ(lengths.size(), 3u);
  EXPECT_DOUBLE_EQ(lengths[0].strokes, 20);
  EXPECT_DOUBLE_EQ(lengths[1].from_s, 35);
  EXPECT_DOUBLE_EQ(lengths[2].strokes, 10);
  std::ostringstream out;
  scene.WriteTruth(out);
  EXPECT_NE(out.str().find("swim_laps 3\nswim_strokes 50\n"), std::string::npos) << out.str();
  // The wrist: one arm circle a stroke (x crosses up through zero once
  // each, at 40 a minute), still but for the push off in the turns, and
  // turning smoothly from the turn into the next length's first stroke.
  const auto rows = scene.Motion(50);
  int circles = 0, in_turns = 0;
  double largest_step = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    largest_step = std::max(
        largest_step, std::hypot(rows[i].g[0] - rows[i - 1].g[0], rows[i].g[1] - rows[i - 1].g[1],
                                 rows[i].g[2] - rows[i - 1].g[2]));
    const bool up = rows[i - 1].g[0] < 0 && rows[i].g[0] >= 0;
    if (!up) continue;
    ++circles;
    const double t = rows[i].t_s;
    in_turns += (t > 30.5 && t < 35) || (t > 65.5 && t < 70) ? 1 : 0;
  }
  EXPECT_NEAR(circles, 50, 1);
  EXPECT_EQ(in_turns, 0);
  EXPECT_LT(largest_step, 0.25);  // g per 20 ms
}

// A fall: the wrist in free fall, the impact, then lying still in the
// segment's pose; the truth places it where its segment starts.
TEST(SceneTest, AFallIsAFreeFallAnImpactThenStillness) {
  const SceneParse parse = Parse(
      "scene f\n0 30 walk\n30 90 fall pose=side\n90 120 rest pose=side\n"
      "120 150.5 walk\n150.5 160 fall\n");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  const std::vector<SceneMotionRow> rows = parse.scene->Motion(50);
  auto norm = [](const SceneMotionRow& r) {
    return std::sqrt(r.g[0] * r.g[0] + r.g[1] * r.g[1] + r.g[2] * r.g[2]);
  };
  double falling = 0, impact = 0, lying_off = 0;
  for (const SceneMotionRow& r : rows) {
    if (r.t_s >= 30 && r.t_s < 30 + Scene::kFallFreeS) falling = std::max(falling, norm(r));
    if (r.t_s >= 30 + Scene::kFallFreeS && r.t_s < 30.6) impact = std::max(impact, norm(r));
    if (r.t_s >= 31 && r.t_s < 90) {
      lying_off =
          std::max({lying_off, std::fabs(r.g[0] - 1), std::fabs(r.g[1]), std::fabs(r.g[2])});
    }
  }
  EXPECT_LT(falling, 0.1);
  EXPECT_GT(impact, 0.9 * Scene::kFallImpactG);
  EXPECT_LT(lying_off, 1e-9);
  std::ostringstream out;
  parse.scene->WriteTruth(out);
  EXPECT_NE(out.str().find("event 30 fall\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("event 150.5 fall\n"), std::string::npos) << out.str();
}

TEST(SceneTest, TheTruthIsTheScenesOwnValues) {
  const SceneParse parse = Parse(
      "scene t\n"
      "0 120 sleep stage=light spo2=97\n"
      "120 180 sleep stage=deep spo2=85\n"
      "180 240 stairs floors=4 cadence=120\n"
      "240 270 lift floors=-4\n"
      "270 300 rest contact=nopulse\n"
      "300 330 rest contact=off magnet=0.4 magnet_offset=8\n");
  ASSERT_TRUE(parse.scene.has_value()) << parse.error.reason;
  std::ostringstream out;
  parse.scene->WriteTruth(out);
  const std::string truth = out.str();
  for (const char* line :
       {"scene t\n", "duration_s 330\n", "steps 120\n", "floors_up 4\n", "floors_down 0\n",
        "minute 0 hr 55.0 spo2 97.0 breath 13.0\n", "minute 2 hr 55.0 spo2 85.0 breath 13.0\n",
        "stage 0 120 light\n", "stage 120 180 deep\n", "event 120 low_spo2 until 180 lowest 85.0\n",
        "event 270 loss_of_pulse\n", "event 300 off_wrist\n", "event 300 misaligned_charger\n"}) {
    EXPECT_NE(truth.find(line), std::string::npos) << line << "in\n" << truth;
  }
  // Minute 4 is half worn with a pulse (the minute's mean is of those
  // seconds); minute 5 has none.
  EXPECT_NE(truth.find("minute 4 "), std::string::npos) << truth;
  EXPECT_EQ(truth.find("minute 5 "), std::string::npos) << truth;
}

}  // namespace
}  // namespace vek::device::palvine::host
