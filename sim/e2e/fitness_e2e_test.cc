// The fitness nanoapps end to end: the firmware's host image (with its
// built-in fitness nanoapps) and the link driver run as two processes; an
// application-processor program (fitness_hal_client) plays the health HAL
// as host endpoint 0x9026 over "/dev/pellak".
//
// The walk: the simulated watch's accelerometer plays a generated walk
// (VEK_SIM_IMU_SCRIPT) into the activity nanoapp, whose model the image's
// scripted models answer (VEK_SIM_ML_SCRIPT: the activity model scores
// walking at 0.9); the HAL asks for automatic start of walking workouts and
// the exercise-tracking nanoapp's workout tracker reports the detected walk
// once a minute of results is mostly walking. The virtual clock runs at 3
// times the wall clock (VEK_SIM_SPEED).
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "morvel/sensors/stepdetection/step_traces.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::TraceGenerator;

constexpr char kImuScript[] = "/fitness_imu_script.txt";
constexpr char kMlScript[] = "/fitness_ml_script.txt";
constexpr double kStandardGravity = 9.80665;

class FitnessE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_ML_SCRIPT");
    ::unsetenv("VEK_SIM_SPEED");
    SimulatedWatchTest::TearDown();
  }
  void StartWatch() {
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    // The context hub's loop runs once the framework is ready, which waits
    // for the registry.
    ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
    // The built-in nanoapps start after the context hub's other start-up
    // work: a message sent before the tracker runs finds no nanoapp.
    ASSERT_TRUE(WaitForOutput("Starting Exercise Tracking nanoapp.", 20s)) << Output();
  }
};

TEST_F(FitnessE2eTest, TheHalsStartWorkoutRequestIsAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  // Running (exercise type 2) with request id 42; the tracker starts the
  // workout and has nothing to report about it yet.
  auto [status, output] = RunProgram(VEK_FITNESS_HAL_CLIENT, "42 2 0");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("ack start-workout: err=0 type=6 bytes=0"), std::string::npos) << output;
}

TEST_F(FitnessE2eTest, AGeneratedWalkIsDetectedAsAWalkingWorkout) {
  // Two minutes of walking at 1.8 steps a second after a second still.
  TraceGenerator gen(100.0);
  std::vector<AccelSample> trace;
  gen.Append({Motion::kStill, 1.0}, &trace);
  gen.Append({Motion::kWalk, 120.0, 1.8, 1.8}, &trace);
  std::ostringstream imu;
  imu << "# seconds  x  y  z (g)\n";
  const int64_t t0 = trace.front().t_ns;
  for (const AccelSample& s : trace) {
    imu << static_cast<double>(s.t_ns - t0) * 1e-9 << ' ' << s.x / kStandardGravity << ' '
        << s.y / kStandardGravity << ' ' << s.z / kStandardGravity << '\n';
  }
  WriteInPlace(kImuScript, imu.str());
  // The activity model (1): its 18 outputs, walking (output 8) at 0.9.
  WriteInPlace(kMlScript, "# model 1: activity, walking\n1 0 0 0 0 0.05 0 0.05 0 0.9\n");
  ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  ::setenv("VEK_SIM_ML_SCRIPT", kMlScript, 1);
  ::setenv("VEK_SIM_SPEED", "3", 1);
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForOutput("models scripted")) << Output();
  // On the wrist: the activity nanoapp keeps its accelerometer running.
  auto [worn, worn_output] = RunProgram(VEK_VUD_TOOL, "registry-set /algo/obd forced_state=2");
  ASSERT_EQ(worn, 0) << worn_output;

  // Automatic start of walking (exercise type 1) after 1 s, request id 43;
  // the detection comes about a minute of simulated time later.
  auto [status, output] = RunProgram(VEK_FITNESS_HAL_CLIENT, "43 1 90 1000");
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ack auto-start: err=0 type=6 bytes=0"), std::string::npos) << output;
  // An auto-start event (one-of 2), detected (1), for walking (1).
  EXPECT_NE(output.find("answer: type=0 request=43 event=2 kind=1 exercise=1 timestamp=present"),
            std::string::npos)
      << output << Output();
}

}  // namespace
}  // namespace vek::e2e
