// Scenes played into the watch as sim/run-watch.sh --scene plays them (the
// health service on the context-hub daemon, the MCU's nanoapps on the
// image's chips), asked by health_tool as a health client asks:
// - a nap with a desaturation to 85 % for 3 minutes: health_tool tracks
//   nighttime SpO2 all day; once the wellness nanoapp finds the still
//   wearer asleep the nighttime SpO2 nanoapp measures the front end's light.
//   When the tracking stops after the nap, the minute records it sends
//   through the health service, decoded on the application processor,
//   follow the scene's curve: every minute within 3.5 points of the truth
//   at a lag of at most 150 s (the engine's five-minute averages; the
//   engine reads some minutes of the 97 % stretch at its 100 % ceiling),
//   90 % or less in the desaturation and at least 5 points more before it;
//   the engine finds the minutes valid once its five-minute averages have
//   settled. The application processor autosleeps (run-watch.sh
//   --suspend-after): the MCU's nanoapps hear it resume as the host waking,
//   so every minute of the session reaches the client and, after the stop,
//   the session's summary, which counts them. The session runs while the
//   wellness nanoapp finds the wearer asleep: its span, as the minutes that
//   reached the client give it, is scored as asleep against the scene's
//   sleep stages by sim/scenes/score.
//
// - the first hour of a night at a steady 94 % with a dip to 86 %: its
//   minutes hold 94 % and read the dip, and the low-SpO2 nanoapp detects it.
//
// - a night with nine cycles of obstructive apnoea after half an hour:
//   health_tool tracks breathing quality all day; the breathing-quality
//   nanoapp, run once its control finds the wearer in bed, computes an
//   output a minute from the front end's light and the accelerometer, and
//   every window of steady breathing scores below half-scale, every window
//   within the cycles at or above it, asleep with a good signal.
//
// The records are consecutive minutes from the session's first second:
// the first is placed on the scene's clock (which starts with the MCU) at
// the MCU's uptime when the nanoapp found both its streams at their rate,
// the moment its samples start to reach the engine. The engine's own
// validity flag is printed, not asked for. The waits only bound how long
// a broken watch may take to fail.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

struct Spo2Minute {
  uint32_t time_s = 0;
  double spo2 = 0;
  bool valid = false;
};

// The decoded minutes health_tool printed, in the order they came.
std::vector<Spo2Minute> Spo2Minutes(const std::string& output) {
  std::vector<Spo2Minute> minutes;
  const std::regex line(R"(^spo2_minute time_s=(\d+) spo2=([0-9.]+) confidence=\S+ valid=([01]))");
  std::istringstream lines(output);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) {
      minutes.push_back({static_cast<uint32_t>(std::stoul(m[1])), std::stod(m[2]), m[3] == "1"});
    }
  }
  return minutes;
}

// The MCU's uptime (s) at which the nighttime SpO2 nanoapp's last session
// began to feed its engine: after its last move to Processing, the later of
// its two streams found at their rate.
std::optional<double> SessionStartS(const std::string& log) {
  const std::regex line(
      R"((\d+):(\d\d):(\d\d\.\d+) SpO2 (Transition: \S+ --> Processing|Accel stable|PPG stable))");
  bool processing = false;
  double accel = -1, ppg = -1;  // -1: not yet at its rate
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    const double t = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
    const std::string what = m[4];
    if (what.rfind("Transition", 0) == 0) {
      processing = true;
      accel = ppg = -1;
    } else if (processing && what == "Accel stable" && accel < 0) {
      accel = t;
    } else if (processing && what == "PPG stable" && ppg < 0) {
      ppg = t;
    }
  }
  if (accel < 0 || ppg < 0) return std::nullopt;
  return std::max(accel, ppg);
}

// The MCU's uptime (s) of the last line it logged.
double McuUptimeS(const std::string& log) {
  const std::regex line(R"(/MCU: \S+\s+(\d+):(\d\d):(\d\d\.\d+) )");
  double last = 0;
  const size_t from = log.size() > 65536 ? log.size() - 65536 : 0;
  const std::string tail = log.substr(from);
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), line); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    last = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
  }
  return last;
}

// The truth's SpO2 of each minute.
std::map<int, double> TruthSpo2(const std::string& truth) {
  std::map<int, double> out;
  const std::regex line(R"(^minute (\d+) hr \S+ spo2 ([0-9.]+))");
  std::istringstream lines(truth);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) out[std::stoi(m[1])] = std::stod(m[2]);
  }
  return out;
}

// Nighttime SpO2 minutes against a scene's truth: each minute on the
// scene's clock (the engine stamps a minute with its first second, the
// first at `session_start`), against the truth's SpO2 over the same 60 s,
// allowing a lag of at most 150 s for the engine's five-minute averages.
struct Spo2Figures {
  int valid = 0;
  int off = 0;                 // minutes more than 3.5 points from the truth
  double lowest = 100;         // in [low_from_s, low_to_s)
  double lowest_before = 100;  // before `before_s`
  double worst = 0;
  double mean = 0;
  std::string figures;  // minute:measured (v: valid)/truth
};

Spo2Figures ScoreSpo2Minutes(const std::vector<Spo2Minute>& minutes, double session_start,
                             const std::map<int, double>& curve, double low_from_s, double low_to_s,
                             double before_s) {
  auto truth_over = [&](double from_s) {
    double sum = 0;
    int n = 0;
    for (int s = static_cast<int>(std::floor(from_s)); s < from_s + 60; s += 1) {
      auto it = curve.find(s / 60);
      if (it != curve.end()) sum += it->second, ++n;
    }
    return n ? sum / n : 0.0;
  };
  Spo2Figures f;
  double sum = 0;
  for (const Spo2Minute& m : minutes) {
    f.valid += m.valid ? 1 : 0;
    const double start_s = session_start + (static_cast<double>(m.time_s) - minutes[0].time_s);
    double error = 100;
    for (int lag = 0; lag <= 150; lag += 10) {
      error = std::min(error, std::fabs(m.spo2 - truth_over(start_s - lag)));
    }
    f.off += error <= 3.5 ? 0 : 1;
    f.worst = std::max(f.worst, error);
    sum += error;
    if (start_s >= low_from_s && start_s < low_to_s) f.lowest = std::min(f.lowest, m.spo2);
    if (start_s < before_s) f.lowest_before = std::min(f.lowest_before, m.spo2);
    char text[48];
    std::snprintf(text, sizeof text, " %.1f:%.1f%s/%.1f", start_s / 60, m.spo2, m.valid ? "v" : "",
                  truth_over(start_s));
    f.figures += text;
  }
  f.mean = minutes.empty() ? 0 : sum / static_cast<double>(minutes.size());
  return f;
}

// The boot times (s) of the low-SpO2 detections tirrak_client printed
// (a repeat carries its episode's first detection's times).
std::vector<double> LowSpo2Detections(const std::string& log) {
  std::vector<double> out;
  const std::regex line(
      R"(low_spo2 detection host_time_ns=\d+ boot_time_ns=(\d+) forced=0 repeat=0 )");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    out.push_back(std::stod((*it)[1]) / 1e9);
  }
  return out;
}

class SceneWatchTest : public RunWatchScriptTest {
 protected:
  void TearDown() override {
    ::unsetenv("VEK_SIM_SPEED");
    RunWatchScriptTest::TearDown();
  }
  void StartWatch(const std::string& scene, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--scene", std::string(VEK_SCENES_DIR) + "/" + scene});
    RunWatchScriptTest::StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, options);
  }
  std::string Truth() const { return ReadFile(pathroot::Resolve("/run/scene_truth.txt")); }
  bool Running() const {
    return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state")) == "running";
  }
  std::pair<int, std::string> HealthTool(const std::string& args, int limit_s) {
    return RunProgram("timeout", std::to_string(limit_s) + " " + VEK_HEALTH_TOOL + " " + args);
  }
  // health_tool tracking nighttime SpO2 all day and listening, its output
  // in `heard`, once the service offers the metric (when it has its
  // clients).
  void TrackNighttimeSpo2(std::unique_ptr<Process>& client, std::string& heard) {
    TrackAllDay(kSpo2, "spo2_listener", client, heard);
  }
  // health_tool tracking `metric` all day and listening (its output in
  // `heard`), once the service offers the metric.
  void TrackAllDay(const std::string& metric, const std::string& name,
                   std::unique_ptr<Process>& client, std::string& heard) {
    ASSERT_TRUE(WaitUntil(
        [&] {
          return HealthTool("--wait-s 10 capabilities", 60).second.find(metric + "\n") !=
                 std::string::npos;
        },
        240s, 2000ms))
        << Tail(WatchLog());
    const std::string listener = pathroot::Resolve("/run/" + name + ".sh");
    heard = pathroot::Resolve("/run/" + name + ".log");
    std::ofstream(listener) << "#!/bin/sh\nexec " << VEK_HEALTH_TOOL << " subscribe start "
                            << metric << " --exercise NONE listen\n";
    std::filesystem::permissions(listener, std::filesystem::perms::owner_all);
    client = std::make_unique<Process>(listener.c_str(), root_.string(), heard);
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(heard).find("start " + metric + " ok") != std::string::npos; }, 120s,
        500ms))
        << ReadFile(heard);
  }
  // Stops the tracking: the nanoapp ends its session, and its summary (and
  // the minutes not yet handed over) reach the client once the host next
  // wakes. `output` is what the client heard, `minutes` the summary's count.
  void StopNighttimeSpo2(const std::string& heard, std::string& output, size_t& minutes,
                         std::string& summary_text) {
    const auto [stop_status, stopped] = HealthTool(std::string("stop ") + kSpo2, 60);
    ASSERT_EQ(stop_status, 0) << stopped;
    std::smatch summary;
    const std::regex summary_line(R"(spo2_summary start_s=\d+ end_s=\d+ .* minutes=(\d+) )");
    ASSERT_TRUE(WaitUntil(
        [&] {
          output = ReadFile(heard);
          return std::regex_search(output, summary, summary_line);
        },
        300s, 1000ms))
        << output << Tail(WatchLog());
    minutes = std::stoul(summary[1]);
    summary_text = summary[0].str();
  }

  static constexpr char kSpo2[] = "OEM_METRIC_DATA_TYPE_NIGHTTIME_SPO2";
  static constexpr char kBreathingQuality[] = "OEM_METRIC_DATA_TYPE_BREATHING_QUALITY_METRICS";
};

TEST_F(SceneWatchTest, ANapsDesaturationReachesTheHealthClientInTheNighttimeSpo2Minutes) {
#if defined(__SANITIZE_ADDRESS__)
  // The nap needs the simulated clock three times ahead of the wall clock,
  // which the image under the sanitizers, every sensor running, does not keep.
  GTEST_SKIP() << "the plain build plays the nap; the sanitizer build is too slow for it";
#endif
  ::setenv("VEK_SIM_SPEED", "3", 1);
  // The AP suspends 20 s of the wall clock (a minute of the scene's) after
  // it last woke.
  ASSERT_NO_FATAL_FAILURE(StartWatch("nap-desaturation.scene", {"--suspend-after", "20"}));
  ASSERT_TRUE(WaitUntil([&] { return Running(); }, 300s, 200ms)) << Tail(WatchLog());
  // The image writes the truth as its chips are attached.
  std::string truth;
  ASSERT_TRUE(WaitUntil([&] { return (truth = Truth()).find("\nevent ") != std::string::npos; },
                        120s, 500ms))
      << Tail(WatchLog());
  ASSERT_NE(truth.find("event 755 low_spo2 until 985 lowest 85.0"), std::string::npos) << truth;
  std::unique_ptr<Process> client;
  std::string heard;
  ASSERT_NO_FATAL_FAILURE(TrackNighttimeSpo2(client, heard));
  // After the nap's 24th minute on the MCU's clock the tracking stops: the
  // nanoapp ends its session and hands over its minutes, 15 at a time.
  ASSERT_TRUE(WaitUntil([&] { return McuUptimeS(WatchLog()) >= 24 * 60; }, 1500s, 2000ms))
      << Tail(WatchLog());
  std::string output, summary;
  size_t counted = 0;
  ASSERT_NO_FATAL_FAILURE(StopNighttimeSpo2(heard, output, counted, summary));
  client.reset();
  const std::vector<Spo2Minute> minutes = Spo2Minutes(output);
  const auto session_start = SessionStartS(WatchLog());
  ASSERT_TRUE(session_start) << Tail(WatchLog());
  // Every minute of the session, from its start to the stop at 24 minutes.
  EXPECT_EQ(minutes.size(), counted) << output;
  ASSERT_GE(static_cast<double>(minutes.size()), std::floor((24 * 60 - *session_start) / 60) - 1)
      << output;
  const Spo2Figures f =
      ScoreSpo2Minutes(minutes, *session_start, TruthSpo2(truth), 12 * 60, 19 * 60, 11 * 60);
  std::printf(
      "[ nap ] nighttime SpO2: %zu minutes (%d valid by the engine), error at a lag of "
      "at most 150 s: mean %.2f, largest %.2f points, %d past 3.5; lowest %.1f %% in the "
      "desaturation, %.1f %% before it\nminute:measured (v: valid)/truth%s\n",
      minutes.size(), f.valid, f.mean, f.worst, f.off, f.lowest, f.lowest_before,
      f.figures.c_str());
  const std::string log = WatchLog();
  int resumes = 0;
  for (size_t at = 0; (at = log.find("the application processor resumed", at)) != std::string::npos;
       ++at) {
    ++resumes;
  }
  std::printf("[ nap ] the application processor resumed %d times; %s\n", resumes, summary.c_str());
  // The asleep span against the truth's stages (only those: the truth's
  // low-SpO2 event is low-SpO2 detection's, which this client does not
  // hear).
  const std::string stages_truth = pathroot::Resolve("/run/truth_stages.txt");
  const std::string measured = pathroot::Resolve("/run/measured.txt");
  {
    std::ofstream t(stages_truth);
    std::istringstream lines(truth);
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("scene ", 0) == 0 || l.rfind("duration_s ", 0) == 0 ||
          l.rfind("stage ", 0) == 0) {
        t << l << "\n";
      }
    }
    std::ofstream(measured) << "stage " << static_cast<int>(*session_start) << " "
                            << static_cast<int>(*session_start + 60.0 * minutes.size())
                            << " asleep\n";
  }
  auto [score_status, score] =
      RunProgram("python3", std::string(VEK_SCENES_DIR) + "/score " + stages_truth + " " +
                                measured + " --limit stages=0");
  std::printf("%s", score.c_str());
  EXPECT_EQ(score_status, 0) << score;
  EXPECT_EQ(f.off, 0) << output;
  // The engine finds minutes valid once its five-minute averages have
  // settled, and the steady stretch after the desaturation keeps them valid
  // to the session's end. When they settle varies from run to run: of 17 or
  // 18 minutes, 6 valid on an idle machine, 2 and 11 on loaded ones.
  EXPECT_GE(f.valid, 1) << output;
  const auto first_valid =
      std::find_if(minutes.begin(), minutes.end(), [](const Spo2Minute& m) { return m.valid; });
  EXPECT_TRUE(std::all_of(first_valid, minutes.end(), [](const Spo2Minute& m) { return m.valid; }))
      << output;
  EXPECT_LE(f.lowest, 90.0) << output;
  EXPECT_GE(f.lowest_before, f.lowest + 5.0) << output;
}

// The first hour of a night (night-low-spo2.scene) at 10 times the wall
// clock: the wearer asleep from the start, the breathing-quality control
// nanoapp finds the wearer in bed some twenty minutes in, and the low-SpO2
// nanoapp, enabled by its host client tirrak_client as the watch starts,
// measures once that has lasted 30 minutes; the desaturation after 56
// minutes is reported to the client as one detection, within the episode,
// and nothing before it. (A host stalled for 10 ms stalls the MCU for 100 ms
// of its own time; the nanoapp's PPG rate check refuses windows whose
// samples came 70 ms apart. At 30 times a loaded host cost the episode; at
// 20 times a heavily loaded one cost the nights' sessions and windows.)
TEST_F(SceneWatchTest, ANightsDesaturationIsDetectedAndReachesTheLowSpo2Client) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the plain build plays the night; the sanitizer build is too slow for it";
#endif
  ::setenv("VEK_SIM_SPEED", "10", 1);
  // The AP suspends 6 s of the wall clock (a minute of the scene's) after
  // it last woke, so that the nighttime SpO2 nanoapp hands
  // its minutes over as the host wakes.
  ASSERT_NO_FATAL_FAILURE(StartWatch("night-low-spo2.scene", {"--suspend-after", "6"}));
  ASSERT_TRUE(WaitUntil([&] { return Running(); }, 300s, 200ms)) << Tail(WatchLog());
  std::string truth;
  ASSERT_TRUE(WaitUntil([&] { return (truth = Truth()).find("\nevent ") != std::string::npos; },
                        120s, 500ms))
      << Tail(WatchLog());
  std::smatch episode;
  const std::regex episode_line(R"(\nevent (\d+) low_spo2 until (\d+) lowest ([0-9.]+))");
  ASSERT_TRUE(std::regex_search(truth, episode, episode_line)) << truth;
  const double from_s = std::stod(episode[1]), until_s = std::stod(episode[2]);
  // The client enabled the nanoapp.
  ASSERT_TRUE(WaitUntil([&] { return WatchLog().find("low_spo2 enabled") != std::string::npos; },
                        240s, 1000ms))
      << Tail(WatchLog());
  // Nighttime SpO2 tracked all night by the health client.
  std::unique_ptr<Process> client;
  std::string heard;
  ASSERT_NO_FATAL_FAILURE(TrackNighttimeSpo2(client, heard));
  // Past the episode (and the nanoapp's 30 s motion check after it) on the
  // MCU's clock; the bound only limits how long a broken watch may take.
  ASSERT_TRUE(WaitUntil([&] { return McuUptimeS(WatchLog()) >= until_s + 120; }, 900s, 2000ms))
      << Tail(WatchLog());
  const double stop_s = McuUptimeS(WatchLog());
  std::string output, summary;
  size_t counted = 0;
  ASSERT_NO_FATAL_FAILURE(StopNighttimeSpo2(heard, output, counted, summary));
  client.reset();
  const std::string log = WatchLog();
  const std::vector<double> detections = LowSpo2Detections(log);
  std::string times;
  for (double t : detections) times += " " + std::to_string(static_cast<int>(t));
  const size_t failures = [&] {
    size_t n = 0;
    for (size_t at = 0; (at = log.find("low_spo2 post_check_failure", at)) != std::string::npos;
         ++at) {
      ++n;
    }
    return n;
  }();
  std::printf(
      "[ night ] low SpO2 below 90 %% from %.0f s until %.0f s; detections at%s s on the scene's "
      "clock (%s), %zu post-check failures\n",
      from_s, until_s, times.empty() ? " none" : times.c_str(),
      detections.empty() ? "none"
                         : (std::to_string(static_cast<int>(detections[0] - from_s)) +
                            " s after the SpO2 fell below 90 %")
                               .c_str(),
      failures);
  // The nighttime SpO2 minutes follow the curve through the episode.
  const std::vector<Spo2Minute> minutes = Spo2Minutes(output);
  const auto session_start = SessionStartS(log);
  ASSERT_TRUE(session_start) << Tail(log);
  EXPECT_EQ(minutes.size(), counted) << output;
  ASSERT_GE(static_cast<double>(minutes.size()), std::floor((stop_s - *session_start) / 60) - 2)
      << output;
  const Spo2Figures f =
      ScoreSpo2Minutes(minutes, *session_start, TruthSpo2(truth), 56 * 60, 63 * 60, 55 * 60);
  std::printf(
      "[ night ] nighttime SpO2: %zu minutes from %.0f s (%d valid by the engine), error at a "
      "lag of at most 150 s: mean %.2f, largest %.2f points, %d past 3.5; lowest %.1f %% in "
      "the desaturation, %.1f %% before it; %s\nminute:measured (v: valid)/truth%s\n",
      minutes.size(), *session_start, f.valid, f.mean, f.worst, f.off, f.lowest, f.lowest_before,
      summary.c_str(), f.figures.c_str());
  EXPECT_EQ(f.off, 0) << output;
  EXPECT_LE(f.lowest, 90.0) << output;
  EXPECT_GE(f.lowest_before, f.lowest + 5.0) << output;
  // Against the truth with the score: its event, and no other.
  const std::string events_truth = pathroot::Resolve("/run/truth_events.txt");
  const std::string measured = pathroot::Resolve("/run/measured.txt");
  {
    std::ofstream t(events_truth);
    std::istringstream lines(truth);
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("scene ", 0) == 0 || l.rfind("duration_s ", 0) == 0 ||
          l.rfind("event ", 0) == 0) {
        t << l << "\n";
      }
    }
    std::ofstream m(measured);
    for (double d : detections) m << "event " << static_cast<int>(d) << " low_spo2\n";
  }
  auto [score_status, score] = RunProgram(
      "python3", std::string(VEK_SCENES_DIR) + "/score " + events_truth + " " + measured);
  std::printf("%s", score.c_str());
  EXPECT_EQ(score_status, 0) << score;
  ASSERT_EQ(detections.size(), 1u) << times;
  // Within the episode: after the SpO2 fell below 90 % and before it was
  // back (the model reads windows of 2.56 s and votes over a few of them).
  EXPECT_GE(detections[0], from_s);
  EXPECT_LE(detections[0], until_s);
  // The record of the detection and its motion check followed it.
  EXPECT_NE(log.find("low_spo2 record "), std::string::npos);
  EXPECT_NE(log.find("low_spo2 motion_check "), std::string::npos);
}

// The first hour of a night at a steady 94 % and 64 bpm
// (night-steady-94.scene), away from the 97 % and 55 bpm of the other
// nights, at 10 times the wall clock: every
// minute the engine finds valid after the session's first 10 is within 2
// points of 94 % (no drift as the night goes on), the dip to 86 % after 56
// minutes reads within 3 points of it, and the low-SpO2 nanoapp detects it
// once, within it (the model must read the 94 % as high for its levels to
// fall).
TEST_F(SceneWatchTest, ASteadyNightHoldsItsSpo2AndItsDipIsReadAndDetected) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the plain build plays the night; the sanitizer build is too slow for it";
#endif
  ::setenv("VEK_SIM_SPEED", "10", 1);
  ASSERT_NO_FATAL_FAILURE(StartWatch("night-steady-94.scene", {"--suspend-after", "6"}));
  ASSERT_TRUE(WaitUntil([&] { return Running(); }, 300s, 200ms)) << Tail(WatchLog());
  std::string truth;
  ASSERT_TRUE(WaitUntil([&] { return (truth = Truth()).find("\nevent ") != std::string::npos; },
                        120s, 500ms))
      << Tail(WatchLog());
  std::smatch episode;
  const std::regex episode_line(R"(\nevent (\d+) low_spo2 until (\d+) lowest ([0-9.]+))");
  ASSERT_TRUE(std::regex_search(truth, episode, episode_line)) << truth;
  const double from_s = std::stod(episode[1]), until_s = std::stod(episode[2]);
  const double lowest_truth = std::stod(episode[3]);
  ASSERT_TRUE(WaitUntil([&] { return WatchLog().find("low_spo2 enabled") != std::string::npos; },
                        240s, 1000ms))
      << Tail(WatchLog());
  std::unique_ptr<Process> client;
  std::string heard;
  ASSERT_NO_FATAL_FAILURE(TrackNighttimeSpo2(client, heard));
  ASSERT_TRUE(WaitUntil([&] { return McuUptimeS(WatchLog()) >= until_s + 120; }, 900s, 2000ms))
      << Tail(WatchLog());
  std::string output, summary;
  size_t counted = 0;
  ASSERT_NO_FATAL_FAILURE(StopNighttimeSpo2(heard, output, counted, summary));
  client.reset();
  const std::string log = WatchLog();
  const std::vector<Spo2Minute> minutes = Spo2Minutes(output);
  const auto session_start = SessionStartS(log);
  ASSERT_TRUE(session_start) << Tail(log);
  ASSERT_GE(minutes.size(), 40u) << output;
  // The steady stretch: the session's minutes from its 11th that end before
  // the dip begins (56 minutes in), valid ones within 2 points of 94 %.
  const double steady = TruthSpo2(truth).at(1);
  int valid_steady = 0, off_steady = 0;
  double lowest = 100;
  std::string figures;
  for (size_t i = 0; i < minutes.size(); ++i) {
    const double start_s = *session_start + 60.0 * static_cast<double>(i);
    char text[32];
    std::snprintf(text, sizeof text, " %zu:%.1f%s", i, minutes[i].spo2,
                  minutes[i].valid ? "v" : "");
    figures += text;
    if (start_s >= from_s - 120 && start_s < until_s + 60) {
      lowest = std::min(lowest, minutes[i].spo2);
    }
    if (i < 10 || !minutes[i].valid || start_s + 60 > 56 * 60) continue;
    ++valid_steady;
    off_steady += std::fabs(minutes[i].spo2 - steady) <= 2.0 ? 0 : 1;
  }
  const std::vector<double> detections = LowSpo2Detections(log);
  std::string times;
  for (double t : detections) times += " " + std::to_string(static_cast<int>(t));
  std::printf(
      "[ steady night ] %zu minutes from %.0f s; %d valid steady minutes after the 10th, %d more "
      "than 2 points from %.0f %%; lowest %.1f %% in the dip (truth %.1f %%); low SpO2 from %.0f "
      "to %.0f s, detections at%s s\nminute:measured (v: valid)%s\n",
      minutes.size(), *session_start, valid_steady, off_steady, steady, lowest, lowest_truth,
      from_s, until_s, times.empty() ? " none" : times.c_str(), figures.c_str());
  EXPECT_GE(valid_steady, 20) << output;
  EXPECT_EQ(off_steady, 0) << output;
  EXPECT_NEAR(lowest, lowest_truth, 3.0) << output;
  // The detection, scored against the truth's episode (within it).
  const std::string events_truth = pathroot::Resolve("/run/truth_events.txt");
  const std::string measured = pathroot::Resolve("/run/measured.txt");
  {
    std::ofstream t(events_truth);
    std::istringstream lines(truth);
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("scene ", 0) == 0 || l.rfind("duration_s ", 0) == 0 ||
          l.rfind("event ", 0) == 0) {
        t << l << "\n";
      }
    }
    std::ofstream m(measured);
    for (double d : detections) m << "event " << static_cast<int>(d) << " low_spo2\n";
  }
  auto [score_status, score] = RunProgram(
      "python3", std::string(VEK_SCENES_DIR) + "/score " + events_truth + " " + measured);
  std::printf("%s", score.c_str());
  EXPECT_EQ(score_status, 0) << score;
  ASSERT_EQ(detections.size(), 1u) << times;
  EXPECT_GE(detections[0], from_s);
  EXPECT_LE(detections[0], until_s);
}

// The breathing-quality outputs health_tool printed: the output's time
// (ns, on the health service's clock) and its score and masks.
struct BreathingQualityOutput {
  double time_s = 0;
  int score = 0;
  bool asleep = false;
  bool good_signal = false;
};

std::vector<BreathingQualityOutput> BreathingQualityOutputs(const std::string& output) {
  std::vector<BreathingQualityOutput> out;
  const std::regex pair(
      R"(update OEM_METRIC_DATA_TYPE_BREATHING_QUALITY_METRICS value=\S+ time_ns=(\d+) .*\n)"
      R"(breathing_quality score=(\d+) sleep=([01]) signal_quality=([01]))");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), pair);
       it != std::sregex_iterator(); ++it) {
    out.push_back(
        {std::stod((*it)[1]) / 1e9, std::stoi((*it)[2]), (*it)[3] == "1", (*it)[4] == "1"});
  }
  return out;
}

// The MCU's uptime (s) when the breathing-quality nanoapp started its
// algorithm, the moment its samples start to flow.
std::optional<double> BreathingQualityStartS(const std::string& log) {
  const size_t at = log.find(" BQM Starting BQM algorithm");
  if (at == std::string::npos) return std::nullopt;
  const size_t from = log.rfind('\n', at);
  const std::string line = log.substr(from == std::string::npos ? 0 : from + 1, at - from);
  std::smatch m;
  const std::regex time(R"((\d+):(\d\d):(\d\d\.\d+) $)");
  if (!std::regex_search(line, m, time)) return std::nullopt;
  return std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
}

TEST_F(SceneWatchTest, ANightsApnoeaRaisesTheBreathingQualityTheWatchComputes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the plain build plays the night; the sanitizer build is too slow for it";
#endif
  ::setenv("VEK_SIM_SPEED", "10", 1);
  ASSERT_NO_FATAL_FAILURE(StartWatch("night-apnoea.scene", {"--suspend-after", "6"}));
  ASSERT_TRUE(WaitUntil([&] { return Running(); }, 300s, 200ms)) << Tail(WatchLog());
  std::unique_ptr<Process> client;
  std::string heard;
  ASSERT_NO_FATAL_FAILURE(TrackAllDay(kBreathingQuality, "bq_listener", client, heard));
  // Past the scene's end on the MCU's clock, and the output of its last
  // minute handed over; the bound only limits how long a broken watch may
  // take.
  const double scene_end_s = 48 * 60;
  ASSERT_TRUE(WaitUntil([&] { return McuUptimeS(WatchLog()) >= scene_end_s + 90; }, 900s, 2000ms))
      << Tail(WatchLog());
  client.reset();
  const std::string output = ReadFile(heard);
  const std::vector<BreathingQualityOutput> outputs = BreathingQualityOutputs(output);
  const auto start_s = BreathingQualityStartS(WatchLog());
  ASSERT_TRUE(start_s) << Tail(WatchLog());
  ASSERT_FALSE(outputs.empty()) << output << Tail(WatchLog());
  // The first output closes the algorithm's first 70 s of samples and each
  // later one a minute more; a window is the 110 s before its end. It is
  // steady when the scene breathes throughout it, apnoeic when it lies
  // within the cycles (1800 s to 2475 s).
  const double cycles_from = 1800, cycles_to = 2475;
  int steady = 0, steady_low = 0, apnoeic = 0, apnoeic_high = 0, masked = 0;
  std::string figures;
  for (const BreathingQualityOutput& o : outputs) {
    const double end_s = *start_s + 70 + (o.time_s - outputs[0].time_s);
    if (end_s > scene_end_s) break;
    const double from_s = end_s - 110;
    masked += o.asleep && o.good_signal ? 0 : 1;
    char text[48];
    std::snprintf(text, sizeof text, " %.0f:%d%s", end_s, o.score / 656,
                  o.asleep && o.good_signal ? "" : "m");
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
      "[ night apnoea ] algorithm from %.0f s; %zu outputs: %d of %d steady windows low, %d of "
      "%d apnoeic windows high, %d masked\nwindow end s:score %% (m: masked)%s\n",
      *start_s, outputs.size(), steady_low, steady, apnoeic_high, apnoeic, masked, figures.c_str());
  // An output a minute after the one before (none lost on the way; the
  // algorithm's minute is some 59.7 s of the MCU's clock, so a span of 25
  // outputs is 7 s short of 24 minutes).
  for (size_t i = 1; i < outputs.size(); ++i) {
    EXPECT_NEAR(outputs[i].time_s - outputs[i - 1].time_s, 60.0, 3.0) << i << "\n" << output;
  }
  EXPECT_GE(steady, 8) << output;
  EXPECT_GE(apnoeic, 7) << output;
  EXPECT_EQ(steady_low, steady) << output;
  EXPECT_EQ(apnoeic_high, apnoeic) << output;
  EXPECT_EQ(masked, 0) << output;
}

}  // namespace
}  // namespace vek::e2e
