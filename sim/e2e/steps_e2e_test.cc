// The step sensors end to end: the simulated watch's accelerometer plays a
// generated walk of 1.8 steps a second (VEK_SIM_IMU_SCRIPT), and an
// application-processor client samples "Step Counter" and "Step Cadence".
// The cadence client first receives -1; during the walk the count grows
// step by step (two words, low first) to about the walk's steps, the
// cadence settles at about 108 steps a minute, and it says -1 again once
// the walk is over.
//
// The processes run on the wall clock; sample times are the MCU's, and the
// waits only bound how long a broken system may take to fail.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
};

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

}  // namespace
}  // namespace vek::e2e
