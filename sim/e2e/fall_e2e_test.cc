// A fall end to end: the firmware's host image (with its built-in fall
// detection nanoapp) and the link driver run as two processes, the watch
// worn; an application-processor program (fall_client) starts fall
// detection over the context hub's host socket, and the simulated
// accelerometer and barometer play a fall of the test's own
// (VEK_SIM_IMU_SCRIPT, VEK_SIM_BARO_SCRIPT): standing still, a hard impact
// with its rebounds while the pressure rises as by a loss of 2.5 m of height,
// then lying still on the side. With no model script the fall model (2) is
// the image's reference model, which scores the impact and the stillness
// after it; the program receives the early fall and then the fall.
//
// The simulated clock runs at three times the wall clock (the detector waits
// 25 s of stillness); the waits only bound how long a broken system may take
// to fail.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kImuScript[] = "/imu_script.txt";
constexpr char kBaroScript[] = "/baro_script.txt";

class FallE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
    ::setenv("VEK_SIM_BARO_SCRIPT", kBaroScript, 1);
#if defined(__SANITIZE_ADDRESS__)
    // The image under the sanitizers, every sensor running, can miss the
    // impact's 30 ms swings at 3 times the wall clock on a loaded host.
    ::setenv("VEK_SIM_SPEED", "1", 1);
#else
    ::setenv("VEK_SIM_SPEED", "3", 1);
#endif
  }
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_BARO_SCRIPT");
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }

  // `still_s` standing still (the display up), a 0.3 s impact whose
  // rebounds swing x and y by about 4 g every 30 ms, then `lying_s` lying
  // still on the side (gravity on y); the pressure rises by 0.3 hPa over
  // the impact.
  static void PlayFall(double still_s, double lying_s) {
    std::ostringstream imu;
    imu << "# seconds  x  y  z (g)\n0 0.02 -0.01 1.0\n" << still_s << " 0.02 -0.01 1.0\n";
    for (int i = 1; i <= 10; ++i) {
      const double sign = i % 2 == 0 ? 1.0 : -1.0;
      imu << still_s + 0.03 * i << ' ' << 4.2 * sign << ' ' << -3.4 * sign << ' '
          << 1.0 + 0.8 * sign << '\n';
    }
    const double down = still_s + 0.33;
    imu << down << " 0.01 1.0 0.02\n" << down + lying_s << " 0.01 1.0 0.02\n";
    std::ostringstream baro;
    baro << "# seconds  hPa\n0 1000.00\n"
         << still_s << " 1000.00\n"
         << down << " 1000.30\n"
         << down + lying_s << " 1000.30\n";
    WriteInPlace(kImuScript, imu.str());
    WriteInPlace(kBaroScript, baro.str());
  }
};

TEST_F(FallE2eTest, AnImpactThenStillnessReachesTheHostAsAFall) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // A message sent before the nanoapp runs finds no nanoapp.
  ASSERT_TRUE(WaitForOutput("[FallDetection] v0x", 20s)) << Output();

  auto client =
      std::async(std::launch::async, [this] { return RunProgram(VEK_FALL_CLIENT, "150"); });
  ASSERT_TRUE(WaitForOutput("Starting fall detection sensors.", 30s)) << Output();
  // Worn once the detector listens to the on-body detector, which reports
  // the change (the program holds the first link channel, so the second).
  auto [worn, worn_output] =
      RunProgram(VEK_VUD_TOOL, "--channel 2 registry-set /algo/obd forced_state=2");
  ASSERT_EQ(worn, 0) << worn_output;
  ASSERT_TRUE(WaitForOutput("[Llob] Got decision: 1.0", 30s)) << Output();
  // The detector holds 4 s of accelerometer history before an impact.
  PlayFall(8.0, 60.0);
  auto [status, output] = client.get();
  EXPECT_EQ(status, 0) << output << Output();
  const size_t early = output.find("event: type=5 ");
  const size_t fall = output.find("event: type=1 ");
  EXPECT_NE(early, std::string::npos) << output;
  ASSERT_NE(fall, std::string::npos) << output;
  EXPECT_LT(early, fall) << output;
  EXPECT_TRUE(WaitForOutput("fall confirmed", 1s));
}

}  // namespace
}  // namespace vek::e2e
