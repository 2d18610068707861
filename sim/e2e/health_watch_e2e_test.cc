// Health data as a health client meets it, in the watch as sim/run-watch.sh
// starts it (the real health service on the context-hub daemon, the MCU's
// health nanoapps and their metrics library), asked with health_tool:
// - the capabilities name HEART_RATE_BPM once the MCU's nanoapps have
//   announced it, however long after the service started the MCU came up;
// - tracking heart rate with a maximum report latency of 1000 ms delivers
//   updates at least every 2 s with no flush;
// - at 60 s the updates come batched, one batch every 60-65 s;
// - stop ends them.
//
// Every time is the watch's boot clock as health_tool stamps each delivery
// (the application processor's clock, which the MCU's clock follows at wall
// speed); the sample times are the MCU's stamps on that clock. The waits
// only bound how long a broken watch may take to fail.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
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
  void StartWatch() { RunWatchScriptTest::StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR); }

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
      [&] { return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state")) ==
                   "running"; },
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
  std::printf("1000 ms latency: %zu deliveries; the longest gap %.3f s between updates, %.3f s "
              "between deliveries; an update delivered at most %.3f s after its time\n",
              before_stop.size(), static_cast<double>(longest_sample_gap) / 1e9,
              static_cast<double>(longest_delivery_gap) / 1000,
              static_cast<double>(longest_lag) / 1000);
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
    std::printf("60 s latency: batch %zu of %d heart rates %.3f s after the %s, samples over "
                "%.3f s\n",
                i + 1, b.updates, static_cast<double>(gap) / 1000, i == 0 ? "start" : "last",
                span);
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

}  // namespace
}  // namespace vek::e2e
