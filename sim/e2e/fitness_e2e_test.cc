// The fitness nanoapps end to end: the firmware's host image (with its
// built-in fitness nanoapps) and the link driver run as two processes; an
// application-processor program (fitness_hal_client) plays the health HAL:
// as host endpoint 0x9026 it sends the exercise tracking nanoapp a
// start-workout request over "/dev/pellak" and decodes the answer. (The
// image's workout tracker is the stand-in, which confirms every workout it
// is told to begin.)
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class FitnessE2eTest : public SimulatedWatchTest {};

TEST_F(FitnessE2eTest, TheHalsExerciseRequestIsAnswered) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  // The context hub's loop runs once the framework is ready, which waits
  // for the registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // The built-in nanoapps start after the context hub's other start-up work:
  // a message sent before the tracker runs finds no nanoapp.
  ASSERT_TRUE(WaitForOutput("Starting Exercise Tracking nanoapp.", 20s));

  // Running (exercise type 2) with request id 42.
  auto [status, output] = RunProgram(VEK_FITNESS_HAL_CLIENT, "42 2");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("ack start-workout: err=0 type=6 bytes=0"), std::string::npos) << output;
  // An auto-start event (one-of 2), confirmed (3), for running (2).
  EXPECT_NE(output.find("answer: type=0 request=42 event=2 kind=3 exercise=2 timestamp=present"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace vek::e2e
