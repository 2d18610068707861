// Health data as a health client meets it, in the watch as sim/run-watch.sh
// starts it (the real health service on the context-hub daemon, the MCU's
// health nanoapps and their metrics library), asked with health_tool:
// - the capabilities name HEART_RATE_BPM once the MCU's nanoapps have
//   announced it, however long after the service started the MCU came up;
// - tracking heart rate with a maximum report latency of 1000 ms delivers
//   updates at least every 2 s with no flush;
// - at 60 s the updates come batched, one batch every 60-65 s;
// - stop ends them.
// - a scene's heart rates (sim/scenes/heart-rate-health.scene) reach the
//   health client as the wearer's, no model scripted: rests at 52 and 141
//   bpm within 5 bpm at an accuracy above that of a walk and a still wrist
//   with no pulse, which give no confident rate, and a climb from 60 to 150
//   bpm within 5 bpm in 90 % of its readings after its first 30 s.
//
// Every time is the watch's boot clock as health_tool stamps each delivery
// (the application processor's clock, which the MCU's clock follows at wall
// speed); the sample times are the MCU's stamps on that clock. The waits
// only bound how long a broken watch may take to fail.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// One delivery to the tool's listener that held heart rates.
struct Delivery {
  int64_t at_ms = 0;
  int updates = 0;
  int64_t first_sample_ns = 0;
  int64_t last_sample_ns = 0;
};

// What one health_tool run printed.
struct ToolRun {
  int status = -1;
  std::string output;
  std::optional<int64_t> started_ms, stopped_ms;
  std::vector<Delivery> deliveries;
  bool flushed = false;
};

ToolRun Parse(int status, const std::string& output) {
  ToolRun run{status, output};
  const std::regex batch(R"(^batch \d+ at_ms=(\d+)$)");
  const std::regex update(R"(^update HEART_RATE_BPM value=\S+ time_ns=(\d+) .*at_ms=(\d+)$)");
  const std::regex done(R"(^(start|stop) HEART_RATE_BPM ok at_ms=(\d+)$)");
  std::istringstream lines(output);
  bool open = false;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, batch)) {
      open = false;
    } else if (std::regex_match(line, m, update)) {
      const int64_t sample = std::stoll(m[1]);
      if (!open) {
        run.deliveries.push_back({std::stoll(m[2]), 0, sample, sample});
        open = true;
      }
      Delivery& d = run.deliveries.back();
      ++d.updates;
      d.first_sample_ns = std::min(d.first_sample_ns, sample);
      d.last_sample_ns = std::max(d.last_sample_ns, sample);
    } else if (std::regex_match(line, m, done)) {
      (m[1] == "start" ? run.started_ms : run.stopped_ms) = std::stoll(m[2]);
    } else if (line.rfind("flush", 0) == 0) {
      run.flushed = true;
    }
  }
  return run;
}

// Deliveries less than 5 s apart are one batch of the MCU's (the service
// may hand one batch to its listener in parts).
std::vector<Delivery> Batches(const std::vector<Delivery>& deliveries) {
  std::vector<Delivery> batches;
  for (const Delivery& d : deliveries) {
    if (!batches.empty() && d.at_ms - batches.back().at_ms < 5000) {
      Delivery& b = batches.back();
      b.updates += d.updates;
      b.first_sample_ns = std::min(b.first_sample_ns, d.first_sample_ns);
      b.last_sample_ns = std::max(b.last_sample_ns, d.last_sample_ns);
    } else {
      batches.push_back(d);
    }
  }
  return batches;
}

class HealthWatchTest : public RunWatchScriptTest {
 protected:
  void TearDown() override {
    ::unsetenv("VEK_SIM_SPEED");
    RunWatchScriptTest::TearDown();
  }
  void StartWatch(const std::vector<std::string>& options = {}) {
    RunWatchScriptTest::StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, options);
  }

  std::string HealthLines() {
    std::istringstream in(WatchLog());
    std::string out;
    for (std::string line; std::getline(in, line);) {
      if (line.find("HSVQ") != std::string::npos || line.find("chre") != std::string::npos) {
        out += line + "\n";
      }
    }
    return Tail(out);
  }

  // health_tool with `args`, bounded by `limit` seconds.
  ToolRun HealthTool(const std::string& args, int limit_s) {
    auto [status, output] =
        RunProgram("timeout", std::to_string(limit_s) + " " + VEK_HEALTH_TOOL + " " + args);
    return Parse(status, output);
  }
};

TEST_F(HealthWatchTest, HeartRateIsOfferedAndArrivesAtTheLatencyAskedUntilStopped) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state")) == "running";
      },
      300s, 200ms))
      << Tail(Output());

  // The capabilities follow the MCU: asked until its nanoapps have
  // announced themselves (the service registered long before, if the MCU
  // came up later than its 30 s wait for them).
  ToolRun capabilities;
  const bool offered = WaitUntil(
      [&] {
        capabilities = HealthTool("--wait-s 10 capabilities", 60);
        return capabilities.output.find("\nHEART_RATE_BPM\n") != std::string::npos ||
               capabilities.output.rfind("HEART_RATE_BPM\n", 0) == 0;
      },
      240s, 2000ms);
  ASSERT_TRUE(offered) << capabilities.output << HealthLines();
  EXPECT_EQ(capabilities.status, 0);

  // 1000 ms: an update at least every 2 s, with no flush; none after stop.
  const ToolRun streamed = HealthTool(
      "subscribe start HEART_RATE_BPM --latency-ms 1000 wait 45 stop HEART_RATE_BPM wait 10", 180);
  ASSERT_EQ(streamed.status, 0) << streamed.output << HealthLines();
  ASSERT_TRUE(streamed.started_ms && streamed.stopped_ms) << streamed.output;
  EXPECT_FALSE(streamed.flushed);
  std::vector<Delivery> before_stop;
  for (const Delivery& d : streamed.deliveries) {
    if (d.at_ms <= *streamed.stopped_ms) before_stop.push_back(d);
  }
  ASSERT_GE(before_stop.size(), 10u) << streamed.output << HealthLines();
  // The heart-rate model needs its first windows of the optical signal.
  EXPECT_LE(before_stop.front().at_ms - *streamed.started_ms, 90000) << streamed.output;
  // The updates: at least one every 2 s by the MCU's stamps; each delivered
  // within a few seconds of its stamp and never held for longer (the MCU's
  // 1 s batch and the service's 1 s hand-over on top of the model's period).
  int64_t longest_sample_gap = 0, longest_delivery_gap = 0, longest_lag = 0;
  for (size_t i = 0; i < before_stop.size(); ++i) {
    const Delivery& d = before_stop[i];
    longest_lag = std::max(longest_lag, d.at_ms - d.first_sample_ns / 1000000);
    if (i == 0) continue;
    longest_sample_gap =
        std::max(longest_sample_gap, d.first_sample_ns - before_stop[i - 1].last_sample_ns);
    longest_delivery_gap = std::max(longest_delivery_gap, d.at_ms - before_stop[i - 1].at_ms);
  }
  longest_delivery_gap =
      std::max(longest_delivery_gap, *streamed.stopped_ms - before_stop.back().at_ms);
  std::printf(
      "1000 ms latency: %zu deliveries; the longest gap %.3f s between updates, %.3f s "
      "between deliveries; an update delivered at most %.3f s after its time\n",
      before_stop.size(), static_cast<double>(longest_sample_gap) / 1e9,
      static_cast<double>(longest_delivery_gap) / 1000, static_cast<double>(longest_lag) / 1000);
  EXPECT_LE(longest_sample_gap, 2000000000) << streamed.output;
  EXPECT_LE(longest_delivery_gap, 4000) << streamed.output;
  EXPECT_LE(longest_lag, 6000) << streamed.output;
  for (const Delivery& d : streamed.deliveries) {
    EXPECT_LE(d.at_ms, *streamed.stopped_ms + 3000) << "an update long after stop\n"
                                                    << streamed.output;
  }

  // 60 s: batches 60-65 s apart, each of many samples spread over the
  // period; none after stop.
  const ToolRun batched = HealthTool(
      "subscribe start HEART_RATE_BPM --latency-ms 60000 wait 200 stop HEART_RATE_BPM wait 10",
      330);
  ASSERT_EQ(batched.status, 0) << batched.output << HealthLines();
  ASSERT_TRUE(batched.started_ms && batched.stopped_ms) << batched.output;
  EXPECT_FALSE(batched.flushed);
  std::vector<Delivery> batches;
  for (const Delivery& b : Batches(batched.deliveries)) {
    if (b.at_ms < *batched.stopped_ms) batches.push_back(b);
  }
  ASSERT_GE(batches.size(), 3u) << batched.output << HealthLines();
  int64_t previous = *batched.started_ms;
  for (size_t i = 0; i < batches.size(); ++i) {
    const Delivery& b = batches[i];
    const int64_t gap = b.at_ms - previous;
    const double span = static_cast<double>(b.last_sample_ns - b.first_sample_ns) / 1e9;
    std::printf(
        "60 s latency: batch %zu of %d heart rates %.3f s after the %s, samples over "
        "%.3f s\n",
        i + 1, b.updates, static_cast<double>(gap) / 1000, i == 0 ? "start" : "last", span);
    // The MCU flushes every 60 s on its clock; one batch's way to the
    // listener may be some milliseconds quicker than the one before.
    EXPECT_GE(gap, 59500) << batched.output;
    EXPECT_LE(gap, 65000) << batched.output;
    EXPECT_GE(b.updates, 10) << batched.output;
    EXPECT_GE(span, 30.0) << batched.output;
    previous = b.at_ms;
  }
  for (const Delivery& d : batched.deliveries) {
    EXPECT_LE(d.at_ms, *batched.stopped_ms + 3000) << "an update long after stop\n"
                                                   << batched.output;
  }
}

// The heart-rate readings a health client heard, each on the MCU's clock:
// one a model window (48 PPG samples at 25 Hz, 1.92 s) from the first,
// whose sample time the time sync between the two processors places (its
// "android_ns ... mcu_ns ..." line). The service's times are its estimate
// of the MCU's clock on the application processor's, which a simulated
// clock three times the wall clock's leads by seconds within minutes; the
// windows do not drift. A repeated reading (the same time) counts once.
struct HeardRate {
  double t_s;
  double bpm;
  int accuracy;
};
std::vector<HeardRate> HeardRates(const std::string& output, const std::string& log) {
  constexpr double kWindowS = 1.92;
  std::smatch sync;
  const std::regex sync_line(R"(Time sync \([^)]*\): android_ns (\d+) mcu_ns (\d+))");
  if (!std::regex_search(log, sync, sync_line)) return {};
  const double offset_s = (std::stod(sync[1]) - std::stod(sync[2])) / 1e9;
  std::map<long long, std::pair<double, int>> by_time;
  const std::regex update(R"(update HEART_RATE_BPM value=(\S+) time_ns=(\d+) accuracy=(\d+))");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), update);
       it != std::sregex_iterator(); ++it) {
    by_time[std::stoll((*it)[2])] = {std::stod((*it)[1]), std::stoi((*it)[3])};
  }
  std::vector<HeardRate> out;
  long long first = 0, previous = 0, window = 0;
  for (const auto& [time_ns, reading] : by_time) {
    if (out.empty()) first = previous = time_ns;
    window += std::llround(static_cast<double>(time_ns - previous) / (kWindowS * 1e9));
    previous = time_ns;
    out.push_back({static_cast<double>(first) / 1e9 - offset_s + kWindowS * window, reading.first,
                   reading.second});
  }
  return out;
}

TEST_F(HealthWatchTest, AScenesHeartRatesReachTheHealthClientAsTheWearers) {
  // Twelve minutes of the scene in four of the wall clock.
  ::setenv("VEK_SIM_SPEED", "3", 1);
  ASSERT_NO_FATAL_FAILURE(
      StartWatch({"--scene", std::string(VEK_SCENES_DIR) + "/heart-rate-health.scene"}));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state")) == "running";
      },
      300s, 200ms))
      << Tail(Output());
  ASSERT_TRUE(WaitUntil(
      [&] {
        return HealthTool("--wait-s 10 capabilities", 60).output.find("HEART_RATE_BPM\n") !=
               std::string::npos;
      },
      240s, 2000ms))
      << HealthLines();
  // Streamed until the MCU's clock passes the scene's end (720 s: 240 s of
  // the wall clock, and the start).
  const ToolRun heard = HealthTool(
      "subscribe start HEART_RATE_BPM --latency-ms 1000 wait 330 stop HEART_RATE_BPM", 420);
  ASSERT_EQ(heard.status, 0) << heard.output << HealthLines();
  const std::vector<HeardRate> rates = HeardRates(heard.output, WatchLog());
  ASSERT_FALSE(rates.empty()) << heard.output << HealthLines();
  ASSERT_GE(rates.back().t_s, 700.0) << "the scene's end not reached: " << rates.back().t_s;

  // The stretches of the scene, each read from 30 s into it.
  struct Stretch {
    const char* what;
    double from_s, to_s, from_bpm, to_bpm;  // 0 bpm: no pulse
  };
  const Stretch stretches[] = {{"rest at 52", 0, 150, 52, 52},
                               {"rest at 141", 150, 300, 141, 141},
                               {"walk, no pulse", 300, 420, 0, 0},
                               {"still, no pulse", 420, 540, 0, 0},
                               {"climb from 60 to 150", 570, 690, 60, 150}};
  struct Figures {
    int readings = 0, within = 0, lowest_accuracy = 5, highest_accuracy = 0;
    std::map<int, int> accuracies;
    std::vector<int> miss_accuracies;
    std::string misses;
  };
  std::vector<Figures> figures(std::size(stretches));
  for (const HeardRate& r : rates) {
    for (size_t i = 0; i < std::size(stretches); ++i) {
      const Stretch& s = stretches[i];
      if (r.t_s < s.from_s + 30 || r.t_s >= s.to_s) continue;
      Figures& f = figures[i];
      ++f.readings;
      ++f.accuracies[r.accuracy];
      f.lowest_accuracy = std::min(f.lowest_accuracy, r.accuracy);
      f.highest_accuracy = std::max(f.highest_accuracy, r.accuracy);
      if (s.from_bpm == 0) continue;
      const double pulse =
          s.from_bpm + (s.to_bpm - s.from_bpm) * (r.t_s - s.from_s) / (s.to_s - s.from_s);
      if (std::fabs(r.bpm - pulse) <= 5) {
        ++f.within;
      } else {
        char miss[64];
        std::snprintf(miss, sizeof miss, " %.0f s: %.0f/%.0f at %d", r.t_s, r.bpm, pulse,
                      r.accuracy);
        f.misses += miss;
        f.miss_accuracies.push_back(r.accuracy);
      }
    }
  }
  for (size_t i = 0; i < std::size(stretches); ++i) {
    std::string accuracies;
    for (const auto& [a, n] : figures[i].accuracies) {
      accuracies += " " + std::to_string(n) + " at " + std::to_string(a);
    }
    std::printf("[ %-20s ] %d readings, %d within 5 bpm; accuracy:%s\n", stretches[i].what,
                figures[i].readings, figures[i].within, accuracies.c_str());
  }
  // No pulse: no confident rate (the heart-rate algorithm's lowest
  // confidence is the service's 3).
  const int no_pulse = std::max(figures[2].highest_accuracy, figures[3].highest_accuracy);
  for (size_t i : {2u, 3u}) {
    EXPECT_GE(figures[i].readings, 30) << stretches[i].what;
    EXPECT_LE(figures[i].highest_accuracy, 3) << stretches[i].what;
  }
  // The rests: every reading the watch gives above the no-pulse accuracy
  // within 5 bpm (one it marks as unsure may be off, as after an 89 bpm
  // step on a loaded machine), and all but a reading or two above it.
  for (size_t i : {0u, 1u}) {
    const Figures& f = figures[i];
    EXPECT_GE(f.readings, 50) << stretches[i].what;
    int confident_misses = 0;
    for (int a : f.miss_accuracies) confident_misses += a > no_pulse ? 1 : 0;
    EXPECT_EQ(confident_misses, 0) << stretches[i].what << ":" << f.misses;
    EXPECT_GE(f.within, f.readings * 95 / 100) << stretches[i].what << ":" << f.misses;
    int above = 0;
    for (const auto& [a, n] : f.accuracies) above += a > no_pulse ? n : 0;
    EXPECT_GE(above, f.readings * 95 / 100) << stretches[i].what;
  }
  // The climb: 90 % of its readings after its first 30 s within 5 bpm.
  const Figures& climb = figures[4];
  EXPECT_GE(climb.readings, 40);
  EXPECT_GE(climb.within, climb.readings * 9 / 10) << climb.misses;
}

}  // namespace
}  // namespace vek::e2e
