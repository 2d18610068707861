// The PPG pipeline end to end: the firmware's host image (the simulated
// AFE4510 on its bus) and the link driver run as two processes; an
// application-processor program subscribes to "PPG Sensor" over
// "/dev/pellak" and decodes its sample batches.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <string>
#include <tuple>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class PpgE2eTest : public SimulatedWatchTest {};

TEST_F(PpgE2eTest, ApProgramReadsThePpgSensorsBatches) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  auto [status, output] = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  for (int i = 0; i < 5 && status != 0; ++i) {
    std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "registry-set / loaded=1");
  }
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Switched to acquisition mode 1", 20s)) << Output();
  // The layout below is the fallback operation's. Which operation the front
  // end matches depends on which of the context hub's clients have set up
  // their LEDs and EDA by then, so the operation is pinned, and the front
  // end has taken the pin (the registry's change reaches it on the sensor
  // framework's own thread) before the client's request asks for an
  // operation.
  const auto reloads = [&] {
    const std::string log = Output();
    size_t n = 0;
    for (size_t at = log.find("Reloading OpManager config"); at != std::string::npos;
         at = log.find("Reloading OpManager config", at + 1)) {
      ++n;
    }
    return n;
  };
  const size_t before = reloads();
  std::tie(status, output) =
      RunProgram(VEK_VUD_TOOL, "registry-set /afe/0/ops force_operation_id=102");
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitUntil([&] { return reloads() > before; }, 20s)) << Output();

  std::tie(status, output) = RunProgram(VEK_PPG_AP_CLIENT, "2");
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("ppg: samples="), std::string::npos) << output;
  // The fallback operation: one phase of two amplifiers with its ambient
  // step, every step output.
  EXPECT_NE(output.find("values=4 "), std::string::npos) << output;
  EXPECT_NE(Output().find("Forcing op102"), std::string::npos) << Output();
}

}  // namespace
}  // namespace vek::e2e
