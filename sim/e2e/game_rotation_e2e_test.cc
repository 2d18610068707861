// Orientation fusion end to end: the simulated watch lies flat and still,
// then its IMU model turns about the vertical at 30 dps (VEK_SIM_IMU_SCRIPT
// with the gyroscope's columns); an application-processor client of "Game
// Rotation Vector Sensor" receives quaternions whose heading turns 300
// degrees in 10 s of sample time.
//
// The processes run on the wall clock; the angle is measured against the
// samples' own (MCU) timestamps, so it holds whatever the host's load. The
// waits only bound how long a broken system may take to fail.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "sensor_stream.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using vud_tool::ChannelClient;

constexpr char kImuScript[] = "/imu_script.txt";
constexpr uint64_t kMs = 1'000'000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRateDps = 30.0;
// Still before the turn (time for the fusion to settle level), the turn,
// still after it.
constexpr double kStillS = 5.0;
constexpr double kTurnS = 14.0;
constexpr double kAfterS = 2.0;

// The chip lies flat (1 g on z) and turns about z: a rate step up at the
// end of the still time and down at the end of the turn.
std::string TurnScript() {
  char text[512];
  std::snprintf(text, sizeof(text),
                "# seconds  x y z (g)  x y z (dps)\n"
                "0 0 0 1 0 0 0\n"
                "%.3f 0 0 1 0 0 0\n"
                "%.3f 0 0 1 0 0 %.3f\n"
                "%.3f 0 0 1 0 0 %.3f\n"
                "%.3f 0 0 1 0 0 0\n"
                "%.3f 0 0 1 0 0 0\n",
                kStillS, kStillS, kRateDps, kStillS + kTurnS, kRateDps, kStillS + kTurnS,
                kStillS + kTurnS + kAfterS);
  return text;
}

// The heading of the device's x axis in the world's horizontal plane
// (degrees) for a rotation quaternion (x, y, z, w).
double HeadingDeg(const std::vector<float>& q) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return std::atan2(2 * (x * y + w * z), 1 - 2 * (y * y + z * z)) * 180.0 / kPi;
}

struct HeadingAt {
  double t_s;
  double deg;  // unwrapped
};

// The unwrapped heading along the samples.
std::vector<HeadingAt> Headings(const std::vector<DecodedSample>& samples) {
  std::vector<HeadingAt> out;
  for (const auto& s : samples) {
    const double t = static_cast<double>(s.timestamp_ns) * 1e-9;
    double h = HeadingDeg(s.values);
    if (!out.empty()) {
      while (h - out.back().deg > 180) h -= 360;
      while (h - out.back().deg < -180) h += 360;
    }
    out.push_back({t, h});
  }
  return out;
}

// The heading at `t_s`, linearly interpolated; NAN outside the samples.
double HeadingAtTime(const std::vector<HeadingAt>& headings, double t_s) {
  for (size_t i = 1; i < headings.size(); ++i) {
    const HeadingAt& a = headings[i - 1];
    const HeadingAt& b = headings[i];
    if (a.t_s <= t_s && t_s <= b.t_s) {
      const double f = b.t_s > a.t_s ? (t_s - a.t_s) / (b.t_s - a.t_s) : 0.0;
      return a.deg + f * (b.deg - a.deg);
    }
  }
  return NAN;
}

class GameRotationE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    SimulatedWatchTest::TearDown();
  }
};

TEST_F(GameRotationE2eTest, ATurnAt30DpsTurnsTheGameRotationVector300DegreesIn10S) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(vud_tool::ChannelNode(1), &error);
  ASSERT_NE(client, nullptr) << error;
  const int32_t game = FindSensor(*client, "Game Rotation Vector Sensor", "Norvale");
  ASSERT_NE(game, -1) << Output();
  vud_tool::SensorInfo info;
  ASSERT_EQ(client->GetSensorInfo(game, &info), vud::kErrNone);

  SampleCollector quaternions;
  client->SetSampleHandler([&](const vud_tool::SampleBatch& batch) {
    if (static_cast<int32_t>(batch.sensor_type) == info.type) quaternions.Add(batch);
  });
  uint32_t id = 0;
  ASSERT_EQ(client->StartSampling(game, {.period_ns = 10 * kMs}, &id), vud::kErrNone) << Output();
  ASSERT_TRUE(quaternions.WaitForSpan(500 * kMs)) << Output();

  // The turn, and the whole script's span of samples after it was written.
  const std::vector<DecodedSample> before = quaternions.samples();
  const uint64_t written_span = before.back().timestamp_ns - before.front().timestamp_ns;
  WriteInPlace(kImuScript, TurnScript());
  const auto script_ns = static_cast<uint64_t>((kStillS + kTurnS + kAfterS) * 1e9);
  ASSERT_TRUE(quaternions.WaitForSpan(written_span + script_ns)) << Output();
  EXPECT_EQ(client->StopSampling(game, id), vud::kErrNone);
  ASSERT_NE(Output().find("IMU script"), std::string::npos) << Output();

  std::vector<DecodedSample> samples = quaternions.samples();
  for (const auto& s : samples) ASSERT_GE(s.values.size(), 4u);
  for (size_t i = 1; i < samples.size(); ++i) {
    ASSERT_GE(samples[i].timestamp_ns, samples[i - 1].timestamp_ns) << i;
  }
  // The samples from the script's start on.
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(before.size()));
  const std::vector<HeadingAt> headings = Headings(samples);
  ASSERT_GT(headings.size(), 100u);

  // The turn starts where the heading leaves its still value: find a
  // still stretch of a second, then the first sample 1 degree away from it.
  size_t still = 0;
  bool found_still = false;
  for (size_t i = 0; i < headings.size() && !found_still; ++i) {
    if (std::fabs(headings[i].deg - headings[still].deg) > 0.1) still = i;
    found_still = headings[i].t_s - headings[still].t_s >= 1.0;
  }
  ASSERT_TRUE(found_still) << "no still second before the turn";
  const double still_deg = headings[still].deg;
  double turn_start_s = NAN;
  for (size_t i = still; i < headings.size(); ++i) {
    if (std::fabs(headings[i].deg - still_deg) > 1.0) {
      // Back to where the rate began (1 degree is 1/30 s of turning).
      turn_start_s = headings[i].t_s - 1.0 / kRateDps;
      break;
    }
  }
  ASSERT_FALSE(std::isnan(turn_start_s)) << "the heading never turned";

  // 10 s inside the turn, past its first two seconds.
  const double from_s = turn_start_s + 2.0;
  const double to_s = from_s + 10.0;
  const double from = HeadingAtTime(headings, from_s);
  const double to = HeadingAtTime(headings, to_s);
  ASSERT_FALSE(std::isnan(from) || std::isnan(to)) << "samples do not cover the turn";
  EXPECT_NEAR(std::fabs(to - from), 300.0, 1.0);
  RecordProperty("turned_deg", std::to_string(to - from));
  // The unit quaternions of a rotation.
  for (const auto& s : samples) {
    const double n = std::sqrt(s.values[0] * s.values[0] + s.values[1] * s.values[1] +
                               s.values[2] * s.values[2] + s.values[3] * s.values[3]);
    ASSERT_NEAR(n, 1.0, 1e-3) << s.timestamp_ns;
  }
}

}  // namespace
}  // namespace vek::e2e
