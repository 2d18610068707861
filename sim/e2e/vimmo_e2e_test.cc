// Loss of pulse end to end: the firmware's host image (with its built-in
// loss-of-pulse nanoapp) and the link driver run as two processes; an
// application-processor program (vimmo_host_client) enables the nanoapp
// through "ChreMsg" as its host client. The simulated watch lies still on
// the wrist while its AFE4510 replays a pulse that stops (a contact script,
// VEK_SIM_AFE_SCRIPT); the nanoapp's model 5 is the simulated watch's
// reference model, which votes from the pulse the features show before and
// after. The program receives and decodes the detection event and the raw
// PPG segments 0 and 1.
//
// The simulated clock runs at three times the wall clock (VEK_SIM_SPEED);
// the waits only bound how long a broken system may take to fail.
//
// The board's everyday operation (110, with skin conductance) lights the
// infrared LED the detector reads beside the green one (LED 7 on
// photodiodes 1 and 2), and its own operation (104) carries the seven
// channels of the last check.

#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "morvel/sensors/stepdetection/step_traces.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kAfeScript[] = "/afe_script.txt";
constexpr char kMlScript[] = "/ml_script.txt";
constexpr char kImuScript[] = "/imu_script.txt";
constexpr double kStandardGravity = 9.80665;
// The pulse stops once the nanoapp's 70-s raw buffer and its 34 feature
// frames are full.
constexpr int kStopS = 75;

class VimmoE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    SimulatedWatchTest::SetUp();
    ::setenv("VEK_SIM_AFE_SCRIPT", kAfeScript, 1);
    ::setenv("VEK_SIM_ML_SCRIPT", kMlScript, 1);
    ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
    ::setenv("VEK_SIM_SPEED", "3", 1);
  }
  // The wrist lies still (the accelerometer's gravity with a little noise)
  // for `seconds`.
  static void LieStill(double seconds) {
    using morvel::sensors::testing::AccelSample;
    using morvel::sensors::testing::Motion;
    morvel::sensors::testing::TraceGenerator gen(100.0);
    std::vector<AccelSample> trace;
    gen.Append({Motion::kStill, seconds}, &trace);
    std::ostringstream out;
    out << "# seconds  x  y  z (g)\n";
    const int64_t t0 = trace.front().t_ns;
    for (const AccelSample& a : trace) {
      out << static_cast<double>(a.t_ns - t0) * 1e-9 << ' ' << a.x / kStandardGravity << ' '
          << a.y / kStandardGravity << ' ' << a.z / kStandardGravity << '\n';
    }
    WriteInPlace(kImuScript, out.str());
  }

  void TearDown() override {
    ::unsetenv("VEK_SIM_AFE_SCRIPT");
    ::unsetenv("VEK_SIM_ML_SCRIPT");
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }
};

TEST_F(VimmoE2eTest, AStoppingPulseReachesTheHostClientAsADetectionWithItsRawPpg) {
  // The heart-rate nanoapp's model 3 answers 71 bpm (its distribution's
  // bin 20 at output 153), near the scene's pulse of 72.
  std::string heart_rate = "3";
  for (int i = 0; i < 153; ++i) heart_rate += " 0";
  WriteInPlace(kMlScript, "# model 3: heart rate 71 bpm\n" + heart_rate + " 0.2\n");
  LieStill(400.0);
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  ASSERT_TRUE(WaitForOutput("models scripted")) << Output();
  // The built-in nanoapps start after the context hub's other start-up
  // work: a message sent before the nanoapp runs finds none.
  ASSERT_TRUE(WaitForOutput("assigned to app ID " + AppIdText(nanoapp_ids::kVimmo), 20s))
      << Output();
  std::this_thread::sleep_for(1s);

  auto client =
      std::async(std::launch::async, [this] { return RunProgram(VEK_VIMMO_HOST_CLIENT, "150"); });
  ASSERT_TRUE(WaitForOutput("Received enable request from host client 66", 20s)) << Output();
  // Worn with a pulse, then the pulse stops on the still wrist.
  WriteInPlace(kAfeScript, "0 on\n" + std::to_string(kStopS) + " nopulse\n");

  ASSERT_EQ(client.wait_for(160s), std::future_status::ready);
  auto [status, output] = client.get();
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack enable: err=0 type=6 bytes=0"), std::string::npos) << output;
  EXPECT_NE(output.find("enabled\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("cannot decode"), std::string::npos) << output;
  EXPECT_NE(output.find("detection: algo_version=202403140 probability=1 time=present"),
            std::string::npos)
      << output;
  // The two segments before the detection: 875 samples each.
  for (const char* segment : {"raw ppg: segment=0 floats=875 after_detection=0",
                              "raw ppg: segment=1 floats=875 after_detection=0"}) {
    EXPECT_NE(output.find(segment), std::string::npos) << segment << "\n" << output;
  }
  // One detection only.
  EXPECT_EQ(output.find("detection:"), output.rfind("detection:")) << output;
  EXPECT_TRUE(WaitForOutput("LOP confirmed by phase 3 checker.", 1s)) << Output();
}

}  // namespace
}  // namespace vek::e2e
