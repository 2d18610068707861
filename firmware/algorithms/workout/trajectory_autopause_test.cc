/*
 * Checks the position smoother and the two autopause detectors by feeding them hand-written
 * samples and comparing what comes out. The smoother is read after each fix, because the next fix
 * replaces its output; the detectors report through a listener that logs each event with its time.
 * Fix times are in milliseconds for the smoother and in nanoseconds for the detectors.
 */
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "workout_algos/autopause.h"
#include "workout_algos/trajectory.h"

namespace {

using morvel::sensors::trajectory::Position;
using morvel::sensors::trajectory::SmaFilter;
using morvel::sensors::trajectory::TrajectoryProcessorImpl;

TEST(TrajectoryTest, FillingWindowSkipsRepeatedCentres) {
  TrajectoryProcessorImpl processor;
  std::vector<uint64_t> centres;  // 0: no output
  for (uint64_t fix = 1; fix <= 8; ++fix) {
    processor.OnGnss(0, fix * 1000, int32_t(fix), 0, 0, 0, 0);
    centres.push_back(processor.no_output() ? 0 : processor.Output().time_ms);
  }
  // Outputs at fixes 1, 2, 4 (centres 1, 2, 3), then the centre of five.
  const std::vector<uint64_t> expected = {1000, 2000, 0, 3000, 0, 4000, 5000, 6000};
  EXPECT_EQ(centres, expected);
  // A fix without time gives nothing and leaves the filters alone.
  processor.OnGnss(0, 0, 99, 99, 0, 0, 0);
  EXPECT_TRUE(processor.no_output());
  EXPECT_EQ(processor.Output().time_ms, 0u);
  // Had the fix without time entered the filters, the window would now hold 6, 7, 8, 99 and 9,
  // with a mean of 25 instead of 7.
  processor.OnGnss(0, 9000, 9, 0, 0, 0, 0);
  EXPECT_EQ(processor.Output().time_ms, 7000u);
  EXPECT_EQ(processor.Output().latitude_e7, 7);  // 5..9
  processor.Reset();
  // With one fix since the reset, mean and centre are that fix itself; leftovers of the old window
  // would shift both.
  processor.OnGnss(0, 20000, 5, 6, 0, 0, 0);
  EXPECT_EQ(processor.Output().time_ms, 20000u);
  EXPECT_EQ(processor.Output().latitude_e7, 5);
  EXPECT_EQ(processor.Output().longitude_e7, 6);
}

TEST(TrajectoryTest, MeansAreTruncatedTowardsZero) {
  SmaFilter filter(5);
  int32_t mean = 0;
  for (int32_t v : {10, 11, 12, 13, 14}) mean = filter.Update(v, uint64_t(v));
  EXPECT_EQ(mean, 12);
  EXPECT_EQ(filter.GetCenterTimestampNanos(), 12u);
  SmaFilter negative(2);
  negative.Update(-2, 1);
  EXPECT_EQ(negative.Update(-3, 2), -2);              // −2.5
  EXPECT_EQ(negative.GetCenterTimestampNanos(), 2u);  // the later middle
  EXPECT_EQ(negative.Update(-1, 3), -2);              // the window slides
  EXPECT_EQ(SmaFilter(5).GetCenterTimestampNanos(), 0u);
}

TEST(TrajectoryTest, SmoothedNoisyStraightTrackLiesCloserToTheLine) {
  // A straight track heading 30° east of north at 3 m/s, one fix a second,
  // with 5 m of noise on each axis.
  constexpr double kLat0 = 47.0;
  constexpr double kMetresPerE7Lat = 0.0111319;
  // A degree of longitude shrinks with the cosine of the latitude: at 47° one E7 unit is about
  // 0.0076 m, against 0.0111 m northwards.
  const double metres_per_e7_lon = kMetresPerE7Lat * std::cos(kLat0 * M_PI / 180.0);
  const double heading = 30.0 * M_PI / 180.0;
  const double ux = std::sin(heading), uy = std::cos(heading);  // east, north
  // The fixed seed repeats the same noise on each run, so the bound at the end does not pass one
  // time and fail the next.
  std::mt19937 rng(79);
  std::normal_distribution<double> noise(0.0, 5.0);
  TrajectoryProcessorImpl processor;
  // Distance of an E7 position from the true line, in metres.
  const auto off_line = [&](int32_t lat_e7, int32_t lon_e7) {
    const double north = (lat_e7 - kLat0 * 1e7) * kMetresPerE7Lat;
    const double east = lon_e7 * metres_per_e7_lon;
    // Cross product with the unit heading vector: it leaves only the sideways distance, so the
    // smoother's lag along the track does not count as an error.
    return std::fabs(east * uy - north * ux);
  };
  double raw = 0, smoothed = 0;
  size_t raw_n = 0, smoothed_n = 0;
  for (int i = 0; i < 600; ++i) {
    const double along = 3.0 * i;
    const double east = along * ux + noise(rng);
    const double north = along * uy + noise(rng);
    const auto lat = static_cast<int32_t>(std::lround(kLat0 * 1e7 + north / kMetresPerE7Lat));
    const auto lon = static_cast<int32_t>(std::lround(east / metres_per_e7_lon));
    raw += off_line(lat, lon);
    ++raw_n;
    processor.OnGnss(0, uint64_t(i + 1) * 1000, lat, lon, 3.0f, 30.0f, 5);
    if (processor.no_output()) continue;
    smoothed += off_line(processor.Output().latitude_e7, processor.Output().longitude_e7);
    ++smoothed_n;
  }
  // Only fixes 3 and 5 are skipped while the window fills, which leaves 598 outputs.
  ASSERT_GT(smoothed_n, 590u);
  // Averaging five independent errors divides their spread by √5, to about 0.45 of the raw one, so
  // a limit of 0.5 leaves a small margin.
  EXPECT_LE(smoothed / double(smoothed_n), 0.5 * raw / double(raw_n));
}

namespace ap = morvel::sensors::autopause;
constexpr int64_t kS = 1'000'000'000;

class Events : public ap::AutopauseListener {
 public:
  void OnAutopauseEvent(int64_t t, uint8_t event) override { log.push_back({t, event}); }
  std::vector<std::pair<int64_t, uint8_t>> log;
};

TEST(AutopausePedestrianTest, StepTimeoutPausesAndThreeStepsWithinTheSpanResume) {
  struct Case {
    std::vector<int64_t> steps;  // seconds after the pause
    bool resumes;
  };
  // Three steps resume when the first and last are 2 s or 3 s apart, but not 4 s; two steps are
  // too few. The case 0, 3, 3 also shows that two steps with the same time both count.
  const Case cases[] = {{{0, 1, 2}, true}, {{0, 2, 4}, false}, {{0, 3, 3}, true}, {{0, 1}, false}};
  for (const Case& c : cases) {
    ap::AutopausePedestrianImpl detector;
    Events events;
    detector.RegisterCallback(&events);
    detector.StartWorkout(ap::kModeOutdoorPedestrian, false);
    detector.OnStepTimeout(10 * kS);
    // An assertion that stops the test, since the next line indexes the log.
    ASSERT_EQ(events.log.size(), 1u);
    EXPECT_EQ(events.log[0], (std::pair<int64_t, uint8_t>{10 * kS, ap::kPause}));
    detector.OnStepTimeout(11 * kS);  // already paused
    for (int64_t s : c.steps) detector.AddStepCounterStepInfo(20 * kS + s * kS, 0);
    if (c.resumes) {
      ASSERT_EQ(events.log.size(), 2u);
      EXPECT_EQ(events.log[1],
                (std::pair<int64_t, uint8_t>{20 * kS + c.steps.back() * kS, ap::kResume}));
    } else {
      EXPECT_EQ(events.log.size(), 1u);
    }
  }
}

TEST(AutopausePedestrianTest, ModesStartPausedAndTimeouts) {
  // The last two settings come back below as step timeouts: 4 s at first, then 2 s once the
  // activity is a run.
  ap::AutopausePedestrianImpl detector({3, 3 * kS, 4 * kS, 2 * kS});
  Events events;
  detector.RegisterCallback(&events);
  detector.OnStepTimeout(1 * kS);  // not started
  detector.StartWorkout(ap::kModeOutdoorNonPedestrian, false);
  detector.OnStepTimeout(2 * kS);  // not a pedestrian mode
  EXPECT_TRUE(events.log.empty());
  EXPECT_EQ(detector.GetStepTimeoutDurationNanos(), 4 * kS);
  detector.AddActivityRecognitionResult({0, 4});  // run
  EXPECT_EQ(detector.GetStepTimeoutDurationNanos(), 2 * kS);
  detector.AddActivityRecognitionResult({0, 7});
  EXPECT_EQ(detector.activity_class(), 1);
  detector.StartWorkout(ap::kModeTreadmill, true);
  EXPECT_TRUE(detector.paused());
  // Started paused, the detector resumes on three steps without any step timeout before them.
  for (int64_t s : {0, 1, 2}) detector.AddStepCounterStepInfo(s * kS, 0);
  ASSERT_EQ(events.log.size(), 1u);
  EXPECT_EQ(events.log[0].second, ap::kResume);
  detector.StopWorkout();
  EXPECT_FALSE(detector.started());
  EXPECT_EQ(detector.activity_class(), 1);  // kept across workouts
}

TEST(AutopauseNonPedestrianTest, SpeedHeldOverTheSpanPausesAndResumes) {
  ap::AutopauseNonPedestrianImpl detector;
  Events events;
  detector.RegisterCallback(&events);
  const auto fix = [&](double t_s, float speed) {
    detector.AddGNSSSample(static_cast<int64_t>(t_s * 1e9), 0, 0, 0, speed, 0, 0, 0);
  };
  fix(0, 0.0f);  // not started
  detector.StartWorkout(ap::kModeOutdoorNonPedestrian, false);
  EXPECT_EQ(detector.GetStepTimeoutDurationNanos(), 0);
  // Two slow fixes, however far apart, do not pause; a fast one ends it.
  fix(1, 0.5f);
  fix(9, 0.5f);
  // Just above the slow limit of 0.5 m/s, this drops the two slow fixes before it; otherwise the
  // slow fix at 20 s would be the third and pause too early.
  fix(10, 0.51f);
  EXPECT_EQ(detector.state(), ap::AutopauseNonPedestrianImpl::kMoving);
  // Three slow fixes over 1.9 s pause (0.5 m/s counts as slow).
  fix(20, 0.5f);
  fix(20.95, 0.2f);
  fix(21.9, 0.5f);
  ASSERT_EQ(events.log.size(), 1u);
  EXPECT_EQ(events.log[0], (std::pair<int64_t, uint8_t>{21'900'000'000, ap::kPause}));
  // 0.69 is not fast; three fixes at 0.7 over 1.9 s resume.
  fix(30, 0.69f);
  fix(31, 0.7f);
  fix(32, 0.7f);
  // Three fast fixes by now, but 31 s to 32.8 s is only 1.8 s. Counting the 0.69 at 30 s would
  // have resumed already at 32 s.
  fix(32.8, 0.8f);
  EXPECT_EQ(events.log.size(), 1u);
  fix(32.9, 0.7f);
  ASSERT_EQ(events.log.size(), 2u);
  EXPECT_EQ(events.log[1].second, ap::kResume);
}

TEST(AutopauseNonPedestrianTest, WorkoutAfterAPausedOneStartsMoving) {
  ap::AutopauseNonPedestrianImpl detector;
  Events events;
  detector.RegisterCallback(&events);
  const auto fix = [&](double t_s, float speed) {
    detector.AddGNSSSample(static_cast<int64_t>(t_s * 1e9), 0, 0, 0, speed, 0, 0, 0);
  };
  detector.StartWorkout(ap::kModeOutdoorNonPedestrian, true);
  EXPECT_EQ(detector.state(), ap::AutopauseNonPedestrianImpl::kPaused);
  fix(0, 1.0f);
  fix(1, 1.0f);
  EXPECT_TRUE(events.log.empty());
  // Both conditions are met only here: a third fast fix, and 1.9 s since the first.
  fix(1.9, 1.0f);
  ASSERT_EQ(events.log.size(), 1u);
  EXPECT_EQ(events.log[0].second, ap::kResume);
  // This workout ends paused.
  fix(10, 0.1f);
  fix(11, 0.1f);
  fix(12, 0.1f);
  ASSERT_EQ(events.log.size(), 2u);
  detector.StopWorkout();
  // The next one, started without the paused flag, is moving: fast fixes
  // report no resume, slow ones pause it.
  detector.StartWorkout(ap::kModeOutdoorNonPedestrian, false);
  EXPECT_EQ(detector.state(), ap::AutopauseNonPedestrianImpl::kMoving);
  fix(20, 2.0f);
  fix(21, 2.0f);
  fix(22, 2.0f);
  EXPECT_EQ(events.log.size(), 2u);
  fix(30, 0.0f);
  fix(31, 0.0f);
  fix(32, 0.0f);
  ASSERT_EQ(events.log.size(), 3u);
  EXPECT_EQ(events.log[2].second, ap::kPause);
}

}  // namespace
