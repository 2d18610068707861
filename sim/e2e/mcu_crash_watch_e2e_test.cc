// An MCU crash that the simulated watch survives, end to end, in the watch
// as sim/run-watch.sh lays it out: the application processor's root
// (sim/ap-root.sh, its MCU image with the crash signal on the crash line),
// the link driver (which also serves the crash line's GPIO chip), the
// statistics and health HAL services, the MCU from its reset behind the UART
// bridge (the boot chain with the MCU's memory in "mcu_memory", becoming the
// firmware's host image), mcu_supervisord under its service manager, the
// context-hub daemon and health_hal_service on it, display_offload_service
// on its links. A health client
// (heart_rate_watch_client) starts tracking the heart rate once and then
// only listens.
//
// `McuFault` on the MCU's console crashes the firmware: it keeps its
// snapshot and core dump in the memory that survives the reset and raises
// its crash line; the supervisor ends, and the test starts the MCU and the
// supervisor again as run-watch.sh does. The boot after the crash fetches
// the snapshot and the core dump from the VBL before the main image loads,
// writes the crash report and clears them on the MCU; the MCU runs again and
// the client's heart rate comes back without the client doing anything and
// display_offload_service's link forms a session with the new MCU.
// Twice, the second a division by zero: each crash is reported once.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/boot/apollo_coredump.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kCrashLog[] = "/data/vendor/log/mcu/crash";
constexpr char kSnapshotFile[] = "/data/vendor/log/mcu/debug_log.tag7";
constexpr char kSnapshotCopies[] = "/data/vendor/ssrdump/vek_snapshots";

class McuCrashWatchTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    client_.reset();
    display_offload_.reset();
    supervisor_.reset();
    health_hal_.reset();
    chre_daemon_.reset();
    health_.reset();
    stats_.reset();
    firmware_.reset();
    SimulatedWatchTest::TearDown();
  }

  std::string Script(const std::string& name, const std::string& command) {
    const std::string path = (root_ / name).string();
    {
      std::ofstream out(path);
      out << "#!/bin/sh\n" << command << "\n";
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  // What run-watch.sh starts, in its order.
  void StartWatch() {
    auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                   root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
    // The heart-rate model's scripted answer, 71 bpm, as run-watch.sh gives it.
    {
      std::ofstream script(root_ / "ml_script.txt");
      script << "# model 3: heart rate, bin 20 = 71 bpm\n3";
      for (int i = 0; i < 153; ++i) script << " 0";
      script << " 0.2\n";
    }
    firmware_script_ = Script(
        "mcu.sh", std::string("export VEK_SIM_ML_SCRIPT=/ml_script.txt\nexec ") + VEK_UART_BRIDGE +
                      " /dev/ttyMCU0 " + VEK_MCU_BOOT_CHAIN + " --memory " +
                      (root_ / "mcu_memory").string() + " " + VEK_MCU_FIRMWARE);
    ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(firmware_script_));
    driver_ = std::make_unique<Process>(
        Script("driver.sh", std::string("exec ") + VEK_LINK_DRIVER + " --nodes-at-start").c_str(),
        root_.string(), log_);
    stats_ = std::make_unique<Process>(VEK_STATS_SERVICE, root_.string(), log_);
    health_ = std::make_unique<Process>(VEK_HEALTH_SERVICE, root_.string(), log_);
    chre_daemon_ = std::make_unique<Process>(
        Script("chre.sh", std::string("exec ") + VEK_CHRE_DAEMON + " --until-signal").c_str(),
        root_.string(), log_);
    health_hal_ = std::make_unique<Process>(VEK_HEALTH_HAL_SERVICE, root_.string(), log_);
    ASSERT_TRUE(WaitForFile("/sys/devices/virtual/pellak/pellak_comms/nreset", 10s));
    ASSERT_NO_FATAL_FAILURE(StartSupervisor());
    display_offload_ = std::make_unique<Process>(VEK_DISPLAY_OFFLOAD_SERVICE, root_.string(), log_);
  }

  void StartSupervisor() {
    supervisor_ = std::make_unique<Process>(VEK_MCU_SUPERVISORD, root_.string(), log_);
    ASSERT_TRUE(supervisor_->started());
  }

  // The supervisor has booted the MCU and the sensor registry is marked
  // loaded (as run-watch.sh marks it after each start of the MCU).
  void WaitForRunningMcu(size_t boots) {
    ASSERT_TRUE(
        WaitUntil([&] { return Count("MCU boot actions completed") >= boots; }, 240s, 200ms))
        << "the supervisor did not boot the MCU";
    ASSERT_TRUE(WaitUntil(
        [] { return android::base::GetProperty("vendor.vek.state", "") == "running"; }, 60s));
    for (int i = 0; i < 60; ++i) {
      if (RunProgram(VEK_VUD_TOOL, "--channel 2 registry-set / loaded=1").first == 0) return;
      std::this_thread::sleep_for(1s);
    }
    FAIL() << "the sensor registry could not be marked loaded";
  }

  size_t Count(const std::string& text) const { return Count(Output(), text); }
  static size_t Count(const std::string& output, const std::string& text) {
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
      ++n;
    }
    return n;
  }
  std::string Read(const std::string& system_path) const {
    std::ifstream in(pathroot::Resolve(system_path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string ClientOutput() const {
    std::ifstream in(client_log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  size_t HeartRates() const { return Count(ClientOutput(), "heart rate MetricData"); }
  // Sessions display_offload_service's display-control link formed with the
  // MCU (a restarted MCU's new session id ends the old one).
  size_t DisplaySessions() const {
    const std::string output = Output();
    size_t n = 0;
    for (size_t at = output.find("connected remote session ID"); at != std::string::npos;
         at = output.find("connected remote session ID", at + 1)) {
      const size_t end = output.find('\n', at);
      n += output.substr(at, end - at).find("(channel DisplayControl)") != std::string::npos;
    }
    return n;
  }
  size_t SnapshotCopies() const {
    size_t n = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(pathroot::Resolve(kSnapshotCopies), error)) {
      n += entry.path().extension() == ".pb";
    }
    return n;
  }

  // The crash: `command` on the MCU's console; the supervisor learns of it
  // on the crash line and ends with status 0, the firmware ends after its
  // emergency records; then both start again, as run-watch.sh does.
  void CrashAndRestart(const std::string& command) {
    const int console = OpenNode(mcu_supervisord::kMcuConsoleNode);
    ASSERT_GE(console, 0);
    const std::string line = command + "\n";
    ASSERT_EQ(::send(console, line.data(), line.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(line.size()));
    int status = -1;
    pid_t ended = 0;
    for (int i = 0; i < 600 && ended == 0; ++i) {
      ended = ::waitpid(supervisor_->pid(), &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(100ms);
    }
    ::close(console);
    ASSERT_EQ(ended, supervisor_->pid()) << "the supervisor still runs after the MCU crash";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(WaitUntil([&] { return !firmware_->running(); }, 30s))
        << "the crashed firmware did not end";
    ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(firmware_script_));
    ASSERT_NO_FATAL_FAILURE(StartSupervisor());
  }

  // The newest crash report: the crash log's text.
  void ExpectReport(const std::string& abort_message, const std::string& register_line) {
    const std::string report = Read(kCrashLog);
    EXPECT_NE(report.find("Abort message: MCU crash (" + abort_message), std::string::npos)
        << report;
    // The faulting context's registers: pc, lr, sp and xPSR are never 0.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m,
                                  std::regex("ip   ([0-9a-f]{8}) sp   ([0-9a-f]{8}) lr   "
                                             "([0-9a-f]{8}) pc    ([0-9a-f]{8})")))
        << report;
    for (int i = 2; i <= 4; ++i) EXPECT_NE(m[i].str(), "00000000") << report;
    ASSERT_TRUE(std::regex_search(report, m,
                                  std::regex("xpsr ([0-9a-f]{8}) hfsr ([0-9a-f]{8}) "
                                             "cfsr ([0-9a-f]{8})")))
        << report;
    EXPECT_NE(m[1].str(), "00000000") << report;
    if (!register_line.empty()) {
      EXPECT_NE(report.find(register_line), std::string::npos) << report;
    }
    EXPECT_NE(report.find("#00 pc " + std::string()), std::string::npos) << report;
  }

  void ExpectCoreFile() {
    const std::string path = pathroot::Resolve(mcu_supervisord::apollo_coredump::kCoredumpPath);
    auto [status, output] = RunProgram(VEK_READELF, "-h -l -n " + path);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("CORE (Core file)"), std::string::npos) << output;
    EXPECT_NE(output.find("Machine:                           ARM"), std::string::npos) << output;
    EXPECT_NE(output.find("NT_GNU_BUILD_ID"), std::string::npos) << output;
    EXPECT_NE(output.find("NT_PRSTATUS"), std::string::npos) << output;
    EXPECT_NE(output.find("NT_PRPSINFO"), std::string::npos) << output;
    EXPECT_NE(output.find("LOAD"), std::string::npos) << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
  }

  void ExpectDisplaySessionAgain(size_t before) {
    EXPECT_TRUE(WaitUntil([&] { return DisplaySessions() > before; }, 30s, 200ms))
        << "display_offload_service formed no session with the restarted MCU";
  }

  // Heart rates reach the client within 30 s of the MCU's "running".
  void ExpectHeartRatesAgain(size_t before) {
    EXPECT_TRUE(WaitUntil([&] { return HeartRates() > before + 2; }, 30s, 200ms))
        << "no heart rate after the restart\n"
        << ClientOutput();
  }

  std::string firmware_script_;
  std::string client_log_;
  std::unique_ptr<Process> stats_, health_, chre_daemon_, health_hal_, supervisor_, client_,
      display_offload_;
};

TEST_F(McuCrashWatchTest, TwoCrashesAreEachReportedAndFetchedAndTheHeartRateComesBack) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_NO_FATAL_FAILURE(WaitForRunningMcu(1));
  EXPECT_TRUE(WaitForOutput("Listening to GPIO for crash signal", 1s));
  client_log_ = (root_ / "client.log").string();
  client_ = std::make_unique<Process>(VEK_HEART_RATE_CLIENT, root_.string(), client_log_);
  ASSERT_TRUE(WaitUntil([&] { return HeartRates() >= 3; }, 120s, 200ms))
      << "no heart rate before the crash\n"
      << ClientOutput() << Tail(Output());

  ASSERT_TRUE(WaitUntil([&] { return DisplaySessions() >= 1; }, 30s, 200ms));

  // First crash: an explicit one.
  size_t rates = HeartRates();
  size_t sessions = DisplaySessions();
  ASSERT_NO_FATAL_FAILURE(CrashAndRestart("McuFault"));
  EXPECT_TRUE(WaitForOutput("VEK system crash detected via GPIO signal", 1s));
  ASSERT_NO_FATAL_FAILURE(WaitForRunningMcu(2));
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: the MCU keeps a crash snapshot and a core dump", 1s));
  EXPECT_EQ(Count("Successfully extracted and cleared snapshot"), 1u);
  EXPECT_EQ(Count("Core dump transfer finished successfully"), 1u);
  EXPECT_EQ(Count("Core dump storage successfully cleared"), 1u);
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: crash snapshot cleared", 10s));
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: core dump cleared", 1s));
  ExpectReport("Crash: McuFault Test", "");
  ExpectCoreFile();
  const std::string first_snapshot = Read(kSnapshotFile);
  EXPECT_GT(first_snapshot.size(), 1000u);
  EXPECT_EQ(SnapshotCopies(), 1u);
  const std::string first_report = Read(kCrashLog);
  ExpectHeartRatesAgain(rates);
  ExpectDisplaySessionAgain(sessions);

  // Second crash, after the first restart: a division by zero.
  rates = HeartRates();
  sessions = DisplaySessions();
  ASSERT_NO_FATAL_FAILURE(CrashAndRestart("McuFault fault_type=DIV0"));
  ASSERT_NO_FATAL_FAILURE(WaitForRunningMcu(3));
  EXPECT_EQ(Count("Successfully extracted and cleared snapshot"), 2u);
  EXPECT_EQ(Count("Core dump transfer finished successfully"), 2u);
  // The division's operands (1 / 0) and the usage fault's DIVBYZERO bit.
  ExpectReport("", "    r0   00000001 r1   00000000");
  const std::string second_report = Read(kCrashLog);
  EXPECT_NE(second_report.find("cfsr 02000000"), std::string::npos) << second_report;
  EXPECT_NE(second_report, first_report);
  EXPECT_EQ(second_report.find("McuFault Test"), std::string::npos)
      << "the first crash reported again\n"
      << second_report;
  EXPECT_EQ(Read(std::string(kCrashLog) + ".1"), first_report);
  EXPECT_NE(Read(kSnapshotFile), first_snapshot);
  EXPECT_EQ(SnapshotCopies(), 2u);
  ExpectCoreFile();
  ExpectHeartRatesAgain(rates);
  ExpectDisplaySessionAgain(sessions);
  // Each crash once: two reports from snapshots, no third.
  EXPECT_EQ(Count("F/CRASH: Crash report successfully sent"), 2u);
  EXPECT_TRUE(supervisor_->running());
  EXPECT_FALSE(HasFailure()) << Tail(Output());
}

}  // namespace
}  // namespace vek::e2e
