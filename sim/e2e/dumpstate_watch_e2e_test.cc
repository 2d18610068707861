// The board dump in the watch as sim/run-watch.sh lays it out: the host
// image, the link driver, the context-hub daemon and dumpstate_service run
// as processes, and dumpstate_tool takes bug reports with an archive. Each
// report holds the board's sections in order and the image's sensor black
// box, every one of its seven sensors complete within the client's 5 s;
// the archive holds the MCU's log folder; ten dumps in a row each get the
// black box (each client's connection ends with its dump); the verbose-logging
// switch is kept when the service is killed and started again.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSensors[] = {
    "1 (Accelerometer)",       "6 (Gyroscope)",    "8 (Magnetometer)", "10 (Barometer)",
    "196 (LowLatencyOffBody)", "200 (TiltToWake)", "214 (RaiseToTalk)"};

class DumpstateWatchTest : public RunWatchScriptTest {
 protected:
  void StartWatch() {
    ASSERT_NO_FATAL_FAILURE(RunWatchScriptTest::StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::ifstream in(pathroot::Resolve("/dev/__properties__/vendor.vek.state"));
          std::string state;
          in >> state;
          return state == "running";
        },
        300s, 200ms))
        << Tail(WatchLog());
    ASSERT_TRUE(WaitForFile("/dev/socket/chre", 120s)) << Tail(WatchLog());
  }
  // One dump through dumpstate_tool: the tool's status and the report.
  std::pair<int, std::string> Dump(int n) {
    const std::string report = root_.string() + "/report" + std::to_string(n) + ".txt";
    const std::string archive = root_.string() + "/bin" + std::to_string(n) + ".tar";
    auto [status, output] =
        RunProgram("timeout", "120 " VEK_DUMPSTATE_TOOL " " + report + " " + archive);
    return {status, ReadFile(report) + "\n--- tool: " + output};
  }
  // The pid of the dumpstate_service that runs under this test's root, 0
  // when none does.
  pid_t ServicePid() const { return PidOfProgramUnderRoot(VEK_DUMPSTATE_SERVICE, root_.string()); }
  static bool HasWholeBlackBox(const std::string& report) {
    const size_t heading = report.find("------ Sensor Black Box ------\n");
    const size_t next = report.find("VUD Stats (1/2)");
    if (heading == std::string::npos || next == std::string::npos) return false;
    const std::string box = report.substr(heading, next - heading);
    if (box.find("Skipping Sensor") != std::string::npos) return false;
    for (const char* sensor : kSensors) {
      if (box.find(std::string("*** Sensor ") + sensor + " ***\n") == std::string::npos)
        return false;
    }
    return true;
  }
};

TEST_F(DumpstateWatchTest, ReportsHoldTheSectionsInOrderAndTheWholeBlackBox) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  // The image's rings fill once its sensors stream: the first dumps may
  // come before every ring holds a sample.
  std::pair<int, std::string> first;
  ASSERT_TRUE(WaitUntil(
      [&] {
        first = Dump(0);
        return first.first == 0 && HasWholeBlackBox(first.second);
      },
      240s, 1s))
      << first.second << Tail(WatchLog());

  const std::string& report = first.second;
  EXPECT_EQ(report.rfind("verbose logging: disabled\n", 0), 0u) << report;
  size_t at = 0;
  for (const char* text :
       {"------ RM DUMPSTATE BIN DIR",
        "------ MKDIR DUMPSTATE BIN DIR",
        "------ VENDOR PROPERTIES",
        "------ FLUSH DLS",
        "vek (stand-in of the device tool): DebugLogServiceFlush",
        "------ Sensor Black Box ------",
        "VUD Stats (1/2)",
        "vud_stats (stand-in of the device tool): get -a",
        "VUD Stats (2/2)",
        "------ VEK Metrics",
        "------ Register dump for IMU",
        "sensor_test (stand-in of the device tool): --api vud register_dump -s 1",
        "------ Register dump for AFE",
        "------ VUD registry dump",
        "------ CP MCU LOG",
        "------ TAR LOG",
        "------ DUMP EMMC VENDOR",
        "------ DUMP EMMC VERSION",
        "------ WLAN FW Log Symbol Table",
        "------ Modem SSR history"}) {
    const size_t found = report.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << "\n" << report;
    at = found;
  }
  auto [tar_status, listing] = RunProgram("tar", "-tvf " + root_.string() + "/bin0.tar");
  EXPECT_EQ(tar_status, 0) << listing;
  EXPECT_NE(listing.find("./mcu/"), std::string::npos) << listing;

  for (int n = 1; n <= 10; ++n) {
    auto [status, next] = Dump(n);
    EXPECT_EQ(status, 0) << next;
    EXPECT_TRUE(HasWholeBlackBox(next)) << "dump " << n << "\n" << next;
  }

  // The switch outlives the service: killed, it is started again and reads
  // it back.
  auto [on_status, on] = RunProgram(VEK_DUMPSTATE_TOOL, "verbose on");
  EXPECT_EQ(on_status, 0) << on;
  EXPECT_EQ(on, "verbose logging: on\n");
  const pid_t first_pid = ServicePid();
  ASSERT_NE(first_pid, 0);
  ASSERT_EQ(::kill(first_pid, SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return ServicePid() != 0 && ServicePid() != first_pid; }, 30s));
  auto [status, shown] = RunProgram(VEK_DUMPSTATE_TOOL, "verbose");
  EXPECT_EQ(status, 0) << shown;
  EXPECT_EQ(shown, "verbose logging: on\n");
}

}  // namespace
}  // namespace vek::e2e
