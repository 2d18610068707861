// Builds of the variant matrix in the whole watch: sim/run-watch.sh
// --variant hollin-evt1 or corvath-evt1 boots that board's "evt1" image
// through mcu_supervisord (its own boot-chain image and board type); the
// debug shell, through sim/mcu-shell.py and the supervisor's shell bridge,
// answers the image's board and revision, and the image's log shows the
// TDK IMU and the board's chips brought up and no PAC1934.
// With the watch-face host (--face, in the builds with a Java VM), the
// render session it asks for is the board's screen: 480 x 480 on the first
// board, 426 x 426 on the second, as the MCU's Ostel session is built.
// The second board's panel as the MCU draws a face on it, 426 x 426
// (sim/run-watch.sh --variant corvath-evt1 --face F, the application
// processor put to sleep, sim/screen --png): testdata/variant_corvath_evt1_panel.png.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

struct Variant {
  const char* name;
  const char* board;
  const char* screen;  // the MCU's Ostel session bounds for the face
};

class VariantWatchE2eTest : public RunWatchScriptTest,
                            public ::testing::WithParamInterface<Variant> {
 protected:
#ifdef VEK_FACE_HOST
  // A face of shapes only (no fonts), in a folder of its own.
  std::string WriteFace() {
    const std::filesystem::path folder = root_ / "face-source";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "face.svgml")
        << "<svg id='face' width='100%' height='100%'>"
           "<rect id='bg' x='0' y='0' width='100%' height='100%' fill='black'/>"
           "<circle id='ring' cx='50%' cy='50%' r='40%' fill='none' stroke='white' "
           "stroke-width='8'/></svg>";
    return (folder / "face.svgml").string();
  }
#endif

  std::string McuConsole() const {
    std::ifstream in(pathroot::Resolve("/run/mcu_console.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_P(VariantWatchE2eTest, TheEvt1BuildBootsThroughTheSupervisorAndAnswersItsBoardAndRevision) {
  const Variant variant = GetParam();
  std::vector<std::string> options = {"--variant", variant.name};
#ifdef VEK_FACE_HOST
  options.insert(options.end(), {"--face", WriteFace()});
#endif
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, options));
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
#ifdef VEK_FACE_HOST
  // The face host's session, as the MCU builds it.
  const std::string bounds =
      std::string("[11]: OstelRenderSession constructor screenBounds ") + variant.screen;
  EXPECT_TRUE(
      WaitUntil([&] { return McuConsole().find(bounds) != std::string::npos; }, 120s, 200ms))
      << bounds << "\n"
      << Tail(McuConsole());
#endif
  const std::string console = McuConsole();
  EXPECT_EQ(console.find("Probed device ID = "), std::string::npos);
  EXPECT_EQ(console.find("Task created: debug_uart_read"), std::string::npos);
#ifdef VEK_FACE_HOST
  // Every session the face host asked for had the board's bounds.
  EXPECT_EQ(
      console.find("OstelRenderSession constructor screenBounds (width: 480") == std::string::npos,
      std::string(variant.board) == "corvath");
#endif
}

// A hollin-evt1 watch whose IMU answers a wrong identity (WHO_AM_I): its
// driver leaves the IMU out, saying so once; the nanoapps that need its
// sensors start without them or stop alone; the other sensors work and the
// MCU is never reset. The supervisor's watchdog checks every 10 s here (its
// time-out set to 10 s, as a watch that minds a stuck MCU soon would), and
// the watch is watched for 60 s after the sensors came up: six watchdog
// periods, with the nanoapps' start in them.
class MisidentifiedImuWatchTest : public RunWatchScriptTest {
 protected:
  void SetUp() override {
    RunWatchScriptTest::SetUp();
    ::setenv("VEK_SIM_IMU_WHO_AM_I", "0x00", 1);
  }
  void TearDown() override {
    RunWatchScriptTest::TearDown();
    ::unsetenv("VEK_SIM_IMU_WHO_AM_I");
  }
  std::string McuConsole() const { return ReadFile(pathroot::Resolve("/run/mcu_console.log")); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(MisidentifiedImuWatchTest, TheImuIsLeftOutTheOtherSensorsWorkAndTheMcuNeverResets) {
  const std::filesystem::path properties = root_ / "dev/__properties__";
  std::filesystem::create_directories(properties);
  std::ofstream(properties / "persist.vendor.mcu_watchdog_timeout_val") << "10";
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR, {"--variant", "hollin-evt1"}));
  ASSERT_TRUE(
      WaitUntil([&] { return McuConsole().find("Hardware Version: evt1") != std::string::npos; },
                120s, 200ms))
      << Tail(WatchLog());
  // The sensor framework answers with the board's other sensors.
  std::string sensors;
  ASSERT_TRUE(WaitUntil(
      [&] {
        sensors = RunProgram(VEK_VUD_TOOL, "--channel 3 sensors").second;
        return sensors.find("Pressure") != std::string::npos;
      },
      120s, 1s))
      << sensors << Tail(McuConsole());
  std::this_thread::sleep_for(60s);

  const std::string console = McuConsole();
  // The driver read the wrong identity at each of its probes and left the
  // chip out, saying so once.
  EXPECT_GE(Count(console, "Tdk Imu chip id 0x0"), 1u) << Tail(console);
  EXPECT_EQ(Count(console, "[TdkImuDevice] device not found on bus"), 1u) << Tail(console);
  // One boot, no crash, no reset by the watchdog.
  EXPECT_EQ(Count(console, "Hardware Version: evt1"), 1u) << Tail(console);
  const std::string log = WatchLog();
  EXPECT_EQ(Count(log, "MCU boot actions completed"), 1u) << Tail(log);
  EXPECT_EQ(log.find("Abort message"), std::string::npos) << Tail(log);
  EXPECT_EQ(log.find("MCU watchdog on AP triggered"), std::string::npos) << Tail(log);
  // The nanoapps that need the IMU's sensors did not start; the MCU went on.
  EXPECT_NE(console.find("Failed to find accel sensor."), std::string::npos) << Tail(console);
  // The IMU's own sensors are not offered; the others are, and sample.
  sensors = RunProgram(VEK_VUD_TOOL, "--channel 3 sensors").second;
  EXPECT_EQ(sensors.find("\"Accelerometer"), std::string::npos) << sensors;
  EXPECT_EQ(sensors.find("\"Gyroscope"), std::string::npos) << sensors;
  EXPECT_NE(sensors.find("Pressure"), std::string::npos) << sensors;
  const auto [status, samples] = RunProgram(
      VEK_VUD_TOOL, "--channel 3 sample --sensor 'Pressure Sensor' --rate 10 --seconds 1");
  EXPECT_EQ(status, 0) << samples;
  EXPECT_NE(samples.find("timestamps rising"), std::string::npos) << samples;
  EXPECT_EQ(ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state")), "running");
}

INSTANTIATE_TEST_SUITE_P(
    Evt1, VariantWatchE2eTest,
    ::testing::Values(Variant{"hollin-evt1", "hollin", "(width: 480, height: 480)"},
                      Variant{"corvath-evt1", "corvath", "(width: 426, height: 426)"}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.board); });

}  // namespace
}  // namespace vek::e2e
