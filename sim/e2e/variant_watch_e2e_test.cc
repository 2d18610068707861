// Builds of the variant matrix in the whole watch: sim/run-watch.sh
// --variant hollin-evt1 or corvath-evt1 boots that board's "evt1" image
// through mcu_supervisord (its own boot-chain image and board type); the
// debug shell, through sim/mcu-shell.py and the supervisor's shell bridge,
// answers the image's board and revision, and the image's log shows the
// TDK IMU and the board's chips brought up and no PAC1934.
// The second board's panel as the MCU draws a face on it, 426 x 426
// (sim/run-watch.sh --variant corvath-evt1 --face F, the application
// processor put to sleep, sim/screen --png): testdata/variant_corvath_evt1_panel.png.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

struct Variant {
  const char* name;
  const char* board;
};

class VariantWatchE2eTest : public RunWatchScriptTest,
                            public ::testing::WithParamInterface<Variant> {
 protected:
  std::string McuConsole() const {
    std::ifstream in(pathroot::Resolve("/run/mcu_console.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_P(VariantWatchE2eTest, TheEvt1BuildBootsThroughTheSupervisorAndAnswersItsBoardAndRevision) {
  const Variant variant = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, {"--variant", variant.name}));
  ASSERT_TRUE(WaitForFile("/dev/socket/mcu_xrb_rpc", 120s)) << Tail(WatchLog());
  // The supervisor booted the variant's image, which names its revision.
  ASSERT_TRUE(
      WaitUntil([&] { return McuConsole().find("Hardware Version: evt1") != std::string::npos; },
                120s, 200ms))
      << Tail(WatchLog());
  EXPECT_EQ(ReadFile(pathroot::Resolve("/proc/device-tree/mcu/board_type")), variant.board);
  // The sensors come up once the registry is loaded: the TDK IMU among them.
  EXPECT_TRUE(WaitUntil([&] { return McuConsole().find("Tdk Imu chip id") != std::string::npos; },
                        120s, 200ms))
      << Tail(McuConsole());

  std::string answers;
  ASSERT_TRUE(WaitUntil(
      [&] {
        answers = RunProgram("python3", std::string(VEK_SOURCE_DIR) + "/sim/mcu-shell.py --root '" +
                                            root_.string() + "' SablenBuildInfo")
                      .second;
        return answers.find(R"("device": )") != std::string::npos;
      },
      60s, 1s))
      << answers;
  EXPECT_NE(answers.find(std::string(R"("device": ")") + variant.board + "\""), std::string::npos)
      << answers;
  EXPECT_NE(answers.find(R"("target_hardware": "evt1")"), std::string::npos) << answers;
  EXPECT_NE(answers.find(R"("application": "diagnostic")"), std::string::npos) << answers;

  // The board's chips on the default worker come up (the skin-temperature
  // chip reports its sub-devices), but neither the power monitor nor the
  // debug UART reader's task.
  EXPECT_TRUE(WaitUntil([&] { return McuConsole().find("sub-device(s)") != std::string::npos; },
                        60s, 200ms))
      << Tail(McuConsole());
  const std::string console = McuConsole();
  EXPECT_EQ(console.find("Probed device ID = "), std::string::npos);
  EXPECT_EQ(console.find("Task created: debug_uart_read"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Evt1, VariantWatchE2eTest,
                         ::testing::Values(Variant{"hollin-evt1", "hollin"},
                                           Variant{"corvath-evt1", "corvath"}),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.board);
                         });

}  // namespace
}  // namespace vek::e2e
