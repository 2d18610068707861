// The fitness nanoapps end to end: the firmware's host image (with its
// built-in fitness nanoapps) and the link driver run as two processes; an
// application-processor program (fitness_hal_client) plays the health HAL
// as host endpoint 0x9026 over "/dev/pellak".
//
// The walk: the simulated watch's accelerometer plays a generated walk
// (VEK_SIM_IMU_SCRIPT) into the activity nanoapp, whose model the image's
// reference model answers from the motion's cadence and intensity (no
// script); the HAL asks for automatic start of walking workouts and the
// exercise-tracking nanoapp's workout tracker reports the detected walk
// once a minute of results is mostly walking. The virtual clock runs at 3
// times the wall clock (VEK_SIM_SPEED).
//
// The day: five minutes and more of rest, a walk, a run and a car ride,
// generated here, give the activity nanoapp's most probable class of each
// window (its "ARInferenceData" reports) as rest, walk, run and vehicle, one
// class for each stretch once its first 30 s have passed.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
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
constexpr double kStandardGravity = 9.80665;

class FitnessE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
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
  ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  ::setenv("VEK_SIM_SPEED", "3", 1);
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForOutput("ML reference models answer models 0 1 ")) << Output();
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

// The stretches of the day, in order, and the activity digit each gives
// (the research numbering: 5 still, 7 walk, 4 run, 6 vehicle).
enum class Stretch { kRest, kWalk, kRun, kCar };
constexpr double kStretchSeconds = 80.0;
constexpr Stretch kDay[] = {Stretch::kRest, Stretch::kWalk, Stretch::kRun, Stretch::kCar};
constexpr char kDigit[] = {'5', '7', '4', '6'};

// The day at 50 Hz as the IMU model's script (g on the chip's axes): the
// forearm roughly level, the display up. A walk bounces at 1.75 steps a
// second with a stride sway at half that, a run at 2.8 with three times the
// bounce, the car sways slowly and rattles.
std::string DayScript() {
  std::ostringstream out;
  out << "# seconds  x  y  z (g)\n";
  uint32_t seed = 2024;
  auto rattle = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 23) - 1.0;
  };
  constexpr double kRate = 50.0;
  double rattled = 0.0;
  for (size_t k = 0; k < std::size(kDay); ++k) {
    for (int i = 0; i < static_cast<int>(kStretchSeconds * kRate); ++i) {
      const double t = (static_cast<double>(k) * kStretchSeconds * kRate + i) / kRate;
      double x = 0.15, y = 0.05, z = -0.98;
      switch (kDay[k]) {
        case Stretch::kRest:
          z += 0.001 * rattle();
          break;
        case Stretch::kWalk:
          z += 0.28 * std::sin(2 * M_PI * 1.75 * t) + 0.08 * std::sin(4 * M_PI * 1.75 * t + 1.0);
          x += 0.12 * std::sin(M_PI * 1.75 * t) + 0.02 * rattle();
          break;
        case Stretch::kRun:
          z += 0.9 * std::sin(2 * M_PI * 2.8 * t) + 0.25 * std::sin(4 * M_PI * 2.8 * t + 0.6);
          x += 0.3 * std::sin(M_PI * 2.8 * t) + 0.05 * rattle();
          break;
        case Stretch::kCar:
          // Road noise through the seat (smoothed), and the car's sway.
          rattled = 0.8 * rattled + 0.2 * rattle();
          z += 0.12 * rattled + 0.03 * std::sin(2 * M_PI * 0.35 * t);
          y += 0.04 * std::sin(2 * M_PI * 0.2 * t + 0.4) + 0.03 * rattle();
          break;
      }
      out << t << ' ' << x << ' ' << y << ' ' << z << '\n';
    }
  }
  return out.str();
}

// The most probable class digit of each window of the nanoapp's reports, in
// order: a report is a header line ("<first time>, 2, 96, <legend>") and
// three lines of 96 characters, six for each window.
std::string WindowClasses(const std::string& output) {
  const std::regex line("\\[ARInferenceData\\] ([0-9a-f, ]+)");
  std::string classes;
  int data_lines = 0;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    const std::string text = (*it)[1].str();
    if (text.find(',') != std::string::npos) {
      data_lines = 3;
      continue;
    }
    if (data_lines == 0) continue;
    --data_lines;
    for (size_t i = 0; i + 6 <= text.size(); i += 6) classes += text[i];
  }
  return classes;
}

TEST_F(FitnessE2eTest, RestWalkRunAndACarRideGiveTheirActivityClasses) {
  WriteInPlace(kImuScript, DayScript());
  ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  ::setenv("VEK_SIM_SPEED", "3", 1);
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  auto [worn, worn_output] = RunProgram(VEK_VUD_TOOL, "registry-set /algo/obd forced_state=2");
  ASSERT_EQ(worn, 0) << worn_output;
  // One window is 1.28 s; the reports reach past the day's end.
  constexpr double kWindowS = 1.28;
  const size_t day_windows = static_cast<size_t>(std::size(kDay) * kStretchSeconds / kWindowS);
  ASSERT_TRUE(WaitUntil([&] { return WindowClasses(Output()).size() >= day_windows; }, 240s, 2s))
      << WindowClasses(Output()) << Output();
  const std::string classes = WindowClasses(Output());
  // The script starts about when the windows do (the first windows may
  // still hold the motion from before it); the walk's start is where the
  // rest ends, found within a few windows of the first class after the
  // rest's that is not still (the model looks back 10.24 s).
  const size_t rest_seen = classes.find('5');
  ASSERT_LT(rest_seen, static_cast<size_t>(20.0 / kWindowS)) << classes;
  const size_t walk_seen = classes.find_first_not_of('5', rest_seen);
  ASSERT_NE(walk_seen, std::string::npos) << classes;
  const double walk_start_s = walk_seen * kWindowS;
  for (size_t k = 0; k < std::size(kDay); ++k) {
    // Windows from 30 s into the stretch to its end (less 10 s for where the
    // walk's start was taken).
    const double begin_s = walk_start_s + (static_cast<double>(k) - 1.0) * kStretchSeconds + 30.0;
    const double end_s = walk_start_s + static_cast<double>(k) * kStretchSeconds - 10.0;
    const size_t first = static_cast<size_t>(std::max(0.0, begin_s) / kWindowS);
    const size_t last = std::min(classes.size(), static_cast<size_t>(end_s / kWindowS));
    ASSERT_LT(first + 10, last) << "stretch " << k << ": " << classes;
    const std::string seen = classes.substr(first, last - first);
    EXPECT_EQ(seen, std::string(seen.size(), kDigit[k])) << "stretch " << k << ": " << classes;
  }
}

}  // namespace
}  // namespace vek::e2e
