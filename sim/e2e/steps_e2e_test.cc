// The step sensors end to end: the simulated watch's accelerometer plays a
// generated walk of 1.8 steps a second (VEK_SIM_IMU_SCRIPT), and an
// application-processor client samples "Step Counter" and "Step Cadence".
// The cadence client first receives -1; during the walk the count grows
// step by step (two words, low first) to about the walk's steps, the
// cadence settles at about 108 steps a minute, and it says -1 again once
// the walk is over.
//
// Without a model script the step arbitration (model 20) is the image's
// reference model: a walk of the test's own (1.9 steps a second, the
// forearm level) played at five times the wall clock is counted in the
// frequency domain once the arbitration chooses it, and the step wrapper's
// telemetry atoms (100260) on the "metrics" node say so, beside the count
// the "Step Counter" client receives.
//
// The processes run on the wall clock (the second test on a simulated clock
// five times faster); sample times are the MCU's, and the waits only bound
// how long a broken system may take to fail.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "atom_reader.h"
#include "e2e_processes.h"
#include "morvel/sensors/stepdetection/step_traces.h"
#include "sensor_stream.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::TraceGenerator;
using vud_tool::ChannelClient;

constexpr char kScript[] = "/imu_script.txt";
constexpr uint32_t kStepCounterType = 30;
constexpr uint32_t kStepCadenceType = 58;
constexpr double kStandardGravity = 9.80665;
constexpr double kWalkSeconds = 40.0;

// The count of a "Step Counter" sample: its two words, low first.
uint64_t StepCount(const DecodedSample& s) {
  uint32_t words[2] = {};
  if (s.values.size() >= 2) std::memcpy(words, s.values.data(), sizeof(words));
  return uint64_t{words[0]} | uint64_t{words[1]} << 32;
}

class StepsE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    // The activity nanoapp's model (1), which the step gating reads, and the
    // step arbitration's (20) are the image's reference models: the walk is
    // a walk from its cadence.
    ::setenv("VEK_SIM_IMU_SCRIPT", kScript, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }

  // One second still, then the walk, then still; returns the true steps.
  static int PlayWalk() {
    TraceGenerator gen(100.0);
    std::vector<AccelSample> trace;
    gen.Append({Motion::kStill, 1.0}, &trace);
    const int steps = gen.Append({Motion::kWalk, kWalkSeconds, 1.8, 1.8}, &trace);
    gen.Append({Motion::kStill, 10.0}, &trace);
    std::ostringstream out;
    out << "# seconds  x  y  z (g)\n";
    const int64_t t0 = trace.front().t_ns;
    for (const AccelSample& s : trace) {
      out << static_cast<double>(s.t_ns - t0) * 1e-9 << ' ' << s.x / kStandardGravity << ' '
          << s.y / kStandardGravity << ' ' << s.z / kStandardGravity << '\n';
    }
    WriteInPlace(kScript, out.str());
    return steps;
  }

  // Starts the watch and samples "Step Counter" on change into `counts`.
  void StartCounting(SampleCollector* counts) {
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
    std::string error;
    client_ = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
    ASSERT_NE(client_, nullptr) << error;
    const int32_t counter = FindSensor(*client_, "Step Counter", "Norvale");
    ASSERT_NE(counter, -1) << Output();
    client_->SetSampleHandler([counts](const vud_tool::SampleBatch& batch) {
      if (batch.sensor_type == kStepCounterType) counts->Add(batch);
    });
    vud_tool::SamplingRequest on_change{.period_ns = 1000000000, .reporting_mode = 2};
    uint32_t id = 0;
    ASSERT_EQ(client_->StartSampling(counter, on_change, &id), vud::kErrNone);
  }

  std::unique_ptr<ChannelClient> client_;
};

// A walk of `seconds` at `steps_per_s` after two seconds still, then ten
// still, at 50 Hz (g on the chip's axes, the forearm level, the display
// up): each step a bounce on z with its harmonic, the stride a sway on x at
// half the step rate, a little noise.
std::string OwnWalk(double seconds, double steps_per_s) {
  std::ostringstream out;
  out << "# seconds  x  y  z (g)\n";
  uint32_t seed = 77;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 23) - 1.0;
  };
  constexpr double kRate = 50.0;
  const double end = 2.0 + seconds + 10.0;
  for (int i = 0; i < static_cast<int>(end * kRate); ++i) {
    const double t = i / kRate;
    double x = 0.12, y = 0.08, z = -0.98;
    if (t >= 2.0 && t < 2.0 + seconds) {
      const double phase = 2 * M_PI * steps_per_s * (t - 2.0);
      z += 0.3 * std::sin(phase) + 0.07 * std::sin(2 * phase + 0.8) + 0.02 * noise();
      x += 0.1 * std::sin(phase / 2) + 0.02 * noise();
      y += 0.03 * std::sin(phase + 0.3);
    }
    out << t << ' ' << x << ' ' << y << ' ' << z << '\n';
  }
  return out.str();
}

TEST_F(StepsE2eTest, AWalkReachesTheApplicationProcessorAsCountAndCadence) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t counter = FindSensor(*client, "Step Counter", "Norvale");
  const int32_t cadence = FindSensor(*client, "Step Cadence", "Norvale");
  ASSERT_NE(counter, -1) << Output();
  ASSERT_NE(cadence, -1) << Output();
  ASSERT_NE(FindSensor(*client, "Step Detector", "Norvale"), -1) << Output();

  SampleCollector counts;
  SampleCollector cadences;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) {
    if (batch.sensor_type == kStepCounterType) counts.Add(batch);
    if (batch.sensor_type == kStepCadenceType) cadences.Add(batch);
  });
  vud_tool::SamplingRequest on_change{.period_ns = 1000000000, .reporting_mode = 2};
  uint32_t counter_id = 0;
  uint32_t cadence_id = 0;
  ASSERT_EQ(client->StartSampling(counter, on_change, &counter_id), vud::kErrNone);
  ASSERT_EQ(client->StartSampling(cadence, on_change, &cadence_id), vud::kErrNone);
  // The new cadence client's first sample.
  ASSERT_TRUE(cadences.WaitForSpan(0)) << Output();
  ASSERT_FALSE(cadences.samples().empty());
  EXPECT_EQ(cadences.samples().front().values.at(0), -1.0f);

  const int truth = PlayWalk();
  // The walk's steps are counted as they come; when it ends the cadence
  // says -1 again.
  ASSERT_TRUE(counts.WaitForSpan(static_cast<uint64_t>((kWalkSeconds - 5) * 1e9))) << Output();
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    const std::vector<DecodedSample> samples = cadences.samples();
    bool walked = false;
    for (const DecodedSample& s : samples) {
      if (s.values.empty()) continue;
      if (s.values[0] > 0) walked = true;
      if (walked && s.values[0] == -1.0f) ended = true;
    }
    if (!ended) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(ended) << "no -1 cadence after the walk";
  EXPECT_EQ(client->StopSampling(counter, counter_id), vud::kErrNone);
  EXPECT_EQ(client->StopSampling(cadence, cadence_id), vud::kErrNone);

  // The count: one more per step, ending about at the walk's steps.
  std::vector<DecodedSample> count_samples = counts.samples();
  ASSERT_GT(count_samples.size(), 20u);
  uint64_t previous = 0;
  size_t rises = 0;
  for (const DecodedSample& s : count_samples) {
    const uint64_t n = StepCount(s);
    EXPECT_GE(n, previous);
    if (n == previous + 1) ++rises;
    previous = n;
  }
  EXPECT_GT(rises, count_samples.size() * 9 / 10);
  EXPECT_NEAR(static_cast<double>(previous), truth, 0.05 * truth);

  // The cadence past the walk's first 10 s.
  const std::vector<DecodedSample> cadence_samples = cadences.samples();
  double sum = 0;
  int n = 0;
  const uint64_t first = count_samples.front().timestamp_ns;
  for (const DecodedSample& s : cadence_samples) {
    if (s.timestamp_ns > first + 10'000'000'000ull && !s.values.empty() && s.values[0] > 0) {
      sum += s.values[0];
      ++n;
    }
  }
  ASSERT_GT(n, 10) << Output();
  EXPECT_NEAR(sum / n, 108.0, 3.0);
}

TEST_F(StepsE2eTest, TheArbitrationCountsAWalkInTheFrequencyDomainAndTheAtomsSaySo) {
  constexpr uint32_t kStepWrapperAtom = 100260;  // I x 6, the last the reporting domain
  constexpr int32_t kFrequencyDomain = 2;
  constexpr double kSeconds = 90.0, kStepsPerS = 1.9;
  // The statistics sender sends every 300 s: at five times the wall clock,
  // within a minute.
  ::setenv("VEK_SIM_SPEED", "5", 1);
  SampleCollector counts;
  ASSERT_NO_FATAL_FAILURE(StartCounting(&counts));
  ASSERT_TRUE(WaitForNode("pellak_metrics"));
  const int metrics = OpenNode("/dev/pellak_metrics");
  ASSERT_GE(metrics, 0);
  WriteInPlace(kScript, OwnWalk(kSeconds, kStepsPerS));

  // The step wrapper's atoms until one from the frequency domain with steps.
  AtomReader reader;
  std::string error;
  std::vector<Atom> atoms;
  const auto frequency_domain_steps = [&] {
    for (const Atom& a : atoms) {
      if (a.types == "IIIIII" && std::get<int32_t>(a.values[5]) == kFrequencyDomain &&
          std::get<int32_t>(a.values[1]) > 0) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(ReadAtomsUntil(
      metrics, reader, &error,
      [&](Atom atom) {
        if (atom.id == kStepWrapperAtom) atoms.push_back(std::move(atom));
      },
      frequency_domain_steps, 420s))
      << "the metrics node closed";
  ::close(metrics);
  ASSERT_EQ(error, "");
  std::string seen;
  for (const Atom& a : atoms) {
    seen += " (" + std::to_string(std::get<int32_t>(a.values[1])) + " steps, domain " +
            std::to_string(std::get<int32_t>(a.values[5])) + ")";
  }
  EXPECT_TRUE(frequency_domain_steps()) << "step wrapper atoms:" << seen << Output();
  EXPECT_NE(Output().find("Freq-Domain mode"), std::string::npos);

  // The count the application processor receives: about the walk's steps.
  const double truth = kSeconds * kStepsPerS;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<DecodedSample> s = counts.samples();
        return !s.empty() && static_cast<double>(StepCount(s.back())) >= 0.95 * truth;
      },
      60s))
      << (counts.samples().empty() ? 0 : StepCount(counts.samples().back())) << " of " << truth;
  EXPECT_NEAR(static_cast<double>(StepCount(counts.samples().back())), truth, 0.05 * truth);
}

}  // namespace
}  // namespace vek::e2e
