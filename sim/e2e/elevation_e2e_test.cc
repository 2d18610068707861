// Floors end to end: the firmware's host image (with its built-in elevation
// nanoapp over the elevation algorithm) and the link driver run as two
// processes; an application-processor program (elevation_hal_client), as
// the health service's endpoint 0x9026, starts tracking floors through
// "ChreMsg". The simulated watch then walks up three floors: its barometer
// plays a pressure script (VEK_SIM_BARO_SCRIPT) of 3 m a floor, one floor
// every 15 s, and its IMU a walk of two steps a second (VEK_SIM_IMU_SCRIPT)
// for the step counter; the program receives floors updates counting 3.
//
// The simulated clock runs at twice the wall clock (VEK_SIM_SPEED); the
// waits only bound how long a broken system may take to fail.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "morvel/sensors/elevation/absolute_elevation_estimator.h"
#include "morvel/sensors/stepdetection/step_traces.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::TraceGenerator;

constexpr char kImuScript[] = "/imu_script.txt";
constexpr char kBaroScript[] = "/baro_script.txt";
constexpr double kStandardGravity = 9.80665;
// The climb: 10 s of walking on the level, three floors of 3 m at one
// floor per 15 s, 15 s more on the level.
constexpr double kLeadS = 10.0;
constexpr double kFloorM = 3.0;
constexpr double kFloorS = 15.0;
constexpr int kFloors = 3;
constexpr double kTailS = 15.0;
constexpr double kWalkS = kLeadS + kFloors * kFloorS + kTailS;
constexpr double kBaseM = 200.0;

class ElevationE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
    ::setenv("VEK_SIM_BARO_SCRIPT", kBaroScript, 1);
    ::setenv("VEK_SIM_SPEED", "2", 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_BARO_SCRIPT");
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }

  // The true height above the start `s` seconds into the climb.
  static double HeightM(double s) {
    const double climbing = std::min(std::max(s - kLeadS, 0.0), kFloors * kFloorS);
    return kFloorM * climbing / kFloorS;
  }

  // Both scenes at once: the barometer's pressures every 0.5 s, the IMU's
  // walk at 2 steps a second after one still second (the barometer holds
  // its first pressure through that second).
  static void PlayClimb() {
    std::ostringstream baro;
    baro << "# seconds  hPa\n";
    for (double s = 0.0; s <= kWalkS + 1.0; s += 0.5) {
      baro << s << ' '
           << morvel::sensors::elevation::ElevationMToPressureHpa(
                  static_cast<float>(kBaseM + HeightM(s - 1.0)))
           << '\n';
    }
    TraceGenerator gen(100.0);
    std::vector<AccelSample> trace;
    gen.Append({Motion::kStill, 1.0}, &trace);
    gen.Append({Motion::kWalk, kWalkS, 2.0, 2.0}, &trace);
    gen.Append({Motion::kStill, 5.0}, &trace);
    std::ostringstream imu;
    imu << "# seconds  x  y  z (g)\n";
    const int64_t t0 = trace.front().t_ns;
    for (const AccelSample& a : trace) {
      imu << static_cast<double>(a.t_ns - t0) * 1e-9 << ' ' << a.x / kStandardGravity << ' '
          << a.y / kStandardGravity << ' ' << a.z / kStandardGravity << '\n';
    }
    WriteInPlace(kBaroScript, baro.str());
    WriteInPlace(kImuScript, imu.str());
  }
};

// The floors counts of the client's "floors:" lines, in order (the larger
// of the all-day and workout totals).
std::vector<double> FloorCounts(const std::string& output) {
  std::vector<double> counts;
  const std::regex line("floors: all-day=([0-9.]+) workout=([0-9.]+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    counts.push_back(std::max(std::stod((*it)[1].str()), std::stod((*it)[2].str())));
  }
  return counts;
}

// The image's elevation and step lines, for a failure's message.
std::string ElevationLines(const std::string& log) {
  std::istringstream in(log);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("[Elevation") != std::string::npos || line.find("script") != std::string::npos) {
      out += line + "\n";
    }
  }
  return out;
}

TEST_F(ElevationE2eTest, AThreeFloorClimbReachesTheHealthServiceAsFloors) {
  // The barometer's level from its first measurement on: the nanoapp's
  // estimate settles there before the walk.
  WriteInPlace(kBaroScript, "0 " +
                                std::to_string(morvel::sensors::elevation::ElevationMToPressureHpa(
                                    static_cast<float>(kBaseM))) +
                                "\n");
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // The built-in nanoapps start after the context hub's other start-up
  // work: a message sent before the elevation nanoapp runs finds none.
  ASSERT_TRUE(WaitForOutput("assigned to app ID " + AppIdText(nanoapp_ids::kElevation), 20s))
      << Output();
  std::this_thread::sleep_for(1s);

  // The client names itself the health service and starts tracking; the
  // climb starts once the nanoapp has its host endpoint.
  auto client = std::async(std::launch::async, [this] {
    return RunProgram(VEK_ELEVATION_HAL_CLIENT, std::to_string(kFloors) + " 90");
  });
  ASSERT_TRUE(WaitForOutput("Setting Host ID to be 36902", 20s)) << Output();
  std::this_thread::sleep_for(1s);
  PlayClimb();

  ASSERT_EQ(client.wait_for(100s), std::future_status::ready);
  auto [status, output] = client.get();
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack set-host-id: err=0 type=6 bytes=0"), std::string::npos) << output;
  EXPECT_NE(output.find("ack set-tracking: err=0 type=6 bytes=0"), std::string::npos) << output;
  EXPECT_EQ(output.find("cannot decode"), std::string::npos) << output;
  // The count climbs floor by floor, never back, to three.
  const std::vector<double> counts = FloorCounts(output);
  ASSERT_FALSE(counts.empty()) << output;
  for (size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 1]) << output;
  EXPECT_EQ(counts.back(), kFloors) << output << ElevationLines(Output());
  EXPECT_TRUE(WaitForOutput("Barometer script /baro_script.txt", 1s)) << Output();
}

}  // namespace
}  // namespace vek::e2e
