// The car crash nanoapp end to end: the firmware's host image (with its
// built-in car crash nanoapp) and the link driver run as two processes; an
// application-processor program (carcrash_client) enables car crash
// detection as the safety application, the simulated accelerometer plays a
// crash (a scripted 15 g jolt of 100 ms, VEK_SIM_IMU_SCRIPT), and the
// program receives the confirmed crash: small without the debug data, or
// with its 800 accelerometer samples in pieces that it joins.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kScript[] = "/imu_script.txt";

class CarCrashE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kScript, 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    SimulatedWatchTest::TearDown();
  }

  // `rest_s` seconds at rest, a 15 g jolt on z for 100 ms, then rest.
  void PlayCrash(double rest_s) {
    std::ostringstream out;
    out << "# seconds  x  y  z (g)\n"
        << "0.000 0.0 0.02 1.0\n"
        << rest_s << " 0.0 0.02 1.0\n"
        << rest_s + 0.005 << " 0.0 0.02 15.0\n"
        << rest_s + 0.105 << " 0.0 0.02 15.0\n"
        << rest_s + 0.110 << " 0.0 0.02 1.0\n"
        << rest_s + 3.5 << " 0.0 0.02 1.0\n";
    WriteInPlace(kScript, out.str());
  }

  // Starts the host image and loads the registry; true once the car crash
  // nanoapp runs.
  bool StartWatch() {
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    if (!WaitForNode("pellak")) return false;
    if (!LoadRegistry(VEK_VUD_TOOL)) return false;
    // A message sent before the nanoapp runs finds no nanoapp.
    return WaitForOutput("[CarCrash] start", 20s);
  }

  // Runs the client while the watch plays a crash once it is enabled.
  std::pair<int, std::string> EnableAndCrash(const std::string& args, double rest_s) {
    auto client = std::async(std::launch::async,
                             [this, args] { return RunProgram(VEK_CARCRASH_CLIENT, args); });
    if (WaitForOutput("[CarCrash] enable", 20s)) PlayCrash(rest_s);
    return client.get();
  }
};

TEST_F(CarCrashE2eTest, AJoltReachesTheSafetyApplicationAsAConfirmedCrash) {
  ASSERT_TRUE(StartWatch());
  auto [status, output] = EnableAndCrash("0 60", 0.5);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("enabled"), std::string::npos) << output;
  EXPECT_NE(output.find("event: type=1 "), std::string::npos) << output;
  EXPECT_NE(output.find("crash_time=present samples=0 peak_b=above"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("IMU script /imu_script.txt: 6 rows", 1s));
}

TEST_F(CarCrashE2eTest, TheCrashWithItsHistoryArrivesInPiecesThatJoin) {
  ASSERT_TRUE(StartWatch());
  // Five seconds at rest first: the history holds 800 samples by the jolt.
  auto [status, output] = EnableAndCrash("1 60", 5.0);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("piece: 0 of "), std::string::npos) << output;
  EXPECT_NE(output.find("event: type=1 "), std::string::npos) << output;
  EXPECT_NE(output.find("crash_time=present samples=800 peak_b=above"), std::string::npos)
      << output;
  EXPECT_TRUE(WaitForOutput("[CarCrash] event sent to direct client in ", 1s));
}

}  // namespace
}  // namespace vek::e2e
