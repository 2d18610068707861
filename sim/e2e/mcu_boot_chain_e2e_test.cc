// The simulated MCU's boot chain as its own process (mcu_boot_chain behind
// mcu_uart_sim_bridge, whose pty is the MCU UART) under the supervisor's
// stage loaders, on the link driver's boot-line nodes: a broken SBL is
// recovered through the boot ROM over the pty, the tiny bootloader and the
// VBL are loaded from the simulated watch's MCU image and the VBL runs; the
// next reset starts what RAM holds. Then the whole boot as the daemon runs
// it: the VBL's link services answer over the link driver, the main image is
// loaded and started, and the firmware it becomes answers the echo. Its
// image puts the crash signal on the GPIO line, so the daemon also fetches
// the crash snapshot that the VBL kept and reports the crash from it.

#include <linux/gpio.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android-base/properties.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "mcu_supervisord/base/mcu_lines.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/boot/apollo_coredump.h"
#include "mcu_supervisord/boot/stage_loaders.h"
#include "pw_protobuf/encoder.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kImage[] = "/vendor/firmware/mcu_firmware.elf";
// The crash reason the firmware logs when the injected fault ends it.
constexpr char kFirmwareCrashed[] = "Crash: McuFault Test";

class McuBootChainE2eTest : public SimulatedWatchTest {
 protected:
  void StartWatch() {
    auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                   root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForFile(mcu_supervisord::kResetNode));
    // Process runs a program without arguments: a script names the chain.
    script_ = (root_ / "boot_chain_on_uart.sh").string();
    {
      std::ofstream out(script_);
      out << "#!/bin/sh\nexec " << VEK_UART_BRIDGE << " /dev/ttyMCU0 " << VEK_MCU_BOOT_CHAIN
          << " --broken-sbl /bin/true\n";
    }
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(script_));
  }

  std::string script_;
};

// A crash snapshot as the crashed firmware leaves it for the VBL: metadata,
// the CPU state, the running thread's backtrace, the application's name and
// enough log entries to need several chunks.
std::string CrashSnapshot() {
  std::byte buffer[4096];
  pw::protobuf::MemoryEncoder snapshot(buffer);
  for (int i = 0; i < 40; ++i) {
    auto entry = snapshot.GetNestedEncoder(1);
    entry.WriteString(1, "snapshot log entry " + std::to_string(i));
  }
  {
    auto metadata = snapshot.GetNestedEncoder(16);
    metadata.WriteString(1, "PW_CRASH: Left for the next boot");
    metadata.WriteString(4, "1.2.4051.P7");
    const std::vector<std::byte> build_id(20, std::byte{0xab});
    metadata.WriteBytes(5, build_id);
    const std::vector<std::byte> uuid(16, std::byte{0x5c});
    metadata.WriteBytes(7, uuid);
  }
  {
    auto thread = snapshot.GetNestedEncoder(18);
    thread.WriteUint32(3, 2);  // running
    for (uint64_t address : {0x0000a123u, 0x0000b456u}) {
      thread.WriteUint64(4, address);
    }
  }
  {
    auto cpu = snapshot.GetNestedEncoder(20);
    cpu.WriteUint32(1, 0x0000c0deu);  // pc
    cpu.WriteUint32(2, 0x0000beefu);  // lr
  }
  snapshot.WriteString(1034, "mcu_firmware");
  EXPECT_TRUE(snapshot.status().ok());
  return std::string(reinterpret_cast<const char*>(buffer), snapshot.size());
}

// The whole boot by the daemon, as the simulated watch runs it: the MCU
// image is not started by the watch but by mcu_supervisord.
class DaemonBootE2eTest : public McuBootChainE2eTest {
 protected:
  void TearDown() override {
    supervisor_.reset();
    McuBootChainE2eTest::TearDown();
  }
  // The chain (behind the UART bridge) with `options`, whose main image is
  // the firmware's host image; then the daemon.
  void StartBoot(const std::string& options) {
    std::filesystem::remove(
        pathroot::Resolve("/dev/__properties__/ro.vendor.sim.mcu_boots_itself"));
    script_ = (root_ / "boot_chain_on_uart.sh").string();
    {
      std::ofstream out(script_);
      out << "#!/bin/sh\nexec " << VEK_UART_BRIDGE << " /dev/ttyMCU0 " << VEK_MCU_BOOT_CHAIN << " "
          << options << " " << VEK_MCU_FIRMWARE << "\n";
    }
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(script_));
    supervisor_ = std::make_unique<Process>(VEK_MCU_SUPERVISORD, root_.string(), log_);
    ASSERT_TRUE(supervisor_->started());
  }
  void LayOutRoot() {
    auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                   root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForFile(mcu_supervisord::kResetNode));
  }
  std::string Read(const std::string& system_path) const {
    std::ifstream in(pathroot::Resolve(system_path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  size_t Count(const std::string& text) const {
    const std::string output = Output();
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
      ++n;
    return n;
  }
  std::string EchoThroughPool() {
    mcu_supervisord::DataLinkPool pool({vek::shared::data_link::VekDataLink::kRpc1});
    std::string answer;
    // The daemon's own calls hold the link's node for a while at a time.
    for (int i = 0; i < 20 && answer != "after the boot"; ++i) {
      if (i > 0) std::this_thread::sleep_for(500ms);
      answer = Echo(pool, "after the boot");
    }
    return answer;
  }

  std::unique_ptr<Process> supervisor_;
  std::string memory_;
};

TEST_F(DaemonBootE2eTest, TheDaemonBootsTheImageColdThenWarm) {
  ASSERT_NO_FATAL_FAILURE(LayOutRoot());
  // The image's manifest puts the crash signal on the GPIO line, which the
  // link driver serves.
  std::filesystem::copy_file(VEK_GPIO_CRASH_IMAGE, pathroot::Resolve(kImage),
                             std::filesystem::copy_options::overwrite_existing);
  const std::string dump = (root_ / "left_coredump.bin").string();
  {
    std::ofstream out(dump, std::ios::binary);
    for (int i = 0; i < 2000; ++i) out.put(static_cast<char>(i * 7));
  }
  const std::string snapshot = CrashSnapshot();
  ASSERT_GT(snapshot.size(), 1024u);  // three chunks
  const std::string snapshot_file = (root_ / "left_snapshot.pb").string();
  std::ofstream(snapshot_file, std::ios::binary) << snapshot;
  memory_ = (root_ / "mcu_memory").string();
  ASSERT_NO_FATAL_FAILURE(StartBoot("--broken-sbl --coredump " + dump + " --snapshot " +
                                    snapshot_file + " --memory " + memory_));
  ASSERT_TRUE(WaitForOutput("MCU boot actions completed", 180s))
      << "the daemon did not boot the MCU";
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: boot ROM", 1s));
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: VBL", 1s));
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: main image", 1s));
  ASSERT_TRUE(WaitForOutput("I/MCU: banner.cc:", 60s)) << "the main image did not start";
  const std::string coredump = Read(mcu_supervisord::apollo_coredump::kCoredumpPath);
  EXPECT_EQ(coredump.size(), 2000u);
  // The snapshot the VBL kept: fetched whole, stored, cleared on the MCU and
  // reported as the crash it describes.
  EXPECT_TRUE(WaitForOutput("Listening to GPIO for crash signal", 1s));
  EXPECT_TRUE(WaitForOutput("Extracting snapshot of size " + std::to_string(snapshot.size()), 1s));
  EXPECT_TRUE(WaitForOutput("Successfully extracted and cleared snapshot", 1s));
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: crash snapshot cleared", 1s));
  EXPECT_EQ(Read("/data/vendor/log/mcu/debug_log.tag7"), snapshot);
  EXPECT_EQ(Read("/data/vendor/log/mcu/debug_log.tag8"), std::string(1, '\0'));
  const std::string report = Read("/data/vendor/log/mcu/crash");
  EXPECT_NE(report.find("Abort message: MCU crash (PW_CRASH: Left for the next boot)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("#00 pc 0000c0de /mcu_firmware.elf"), std::string::npos) << report;
  EXPECT_NE(report.find("#02 pc 0000a123"), std::string::npos) << report;
  EXPECT_TRUE(WaitForOutput("snapshot log entry 39", 1s));
  size_t copies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(
           pathroot::Resolve("/data/vendor/ssrdump/vek_snapshots"))) {
    copies +=
        Read("/data/vendor/ssrdump/vek_snapshots/" + entry.path().filename().string()) == snapshot;
  }
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(Read("/dev/__properties__/vendor.vek_last_boot_fw_path"),
            "/vendor/firmware/mcu_firmware.elf");
  for (int i = 0; i < 600 && android::base::GetProperty("vendor.vek.state", "") != "running"; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(android::base::GetProperty("vendor.vek.state", ""), "running");
  EXPECT_EQ(EchoThroughPool(), "after the boot");
  const size_t loaded = Count("Section successfully loaded");
  EXPECT_GT(loaded, 0u);

  // The firmware crashes and raises its crash line (the link driver's): the
  // daemon exits 0. The watch starts the MCU (its memory kept) and the
  // daemon again: the warm boot finds every section in place and loads
  // none, and fetches the snapshot and the core dump that the crashed
  // firmware left in the MCU's memory.
  const int console = OpenNode(mcu_supervisord::kMcuConsoleNode);
  ASSERT_GE(console, 0);
  const std::string command = "McuFault\n";
  ASSERT_EQ(::send(console, command.data(), command.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(command.size()));
  ASSERT_TRUE(WaitForOutput(kFirmwareCrashed, 30s)) << "the firmware did not crash";
  EXPECT_TRUE(WaitForOutput("pellak: the MCU raised its crash line (1 request)", 30s));
  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = ::waitpid(supervisor_->pid(), &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(100ms);
  }
  ::close(console);
  ASSERT_EQ(ended, supervisor_->pid()) << "the daemon still runs after the MCU crash";
  EXPECT_TRUE(WaitForOutput("VEK system crash detected via GPIO signal", 1s));
  // As the watch does, the MCU starts again once the crashed firmware has
  // ended (after its core dump and emergency records).
  for (int i = 0; i < 300 && firmware_->running(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(firmware_->running()) << "the crashed firmware did not end";
  const size_t matched = Count("Section loading not needed: SHA256 match");
  const size_t completed = Count("MCU boot actions completed");
  ASSERT_NO_FATAL_FAILURE(StartBoot("--memory " + memory_));
  for (int i = 0; i < 3000 && Count("MCU boot actions completed") == completed; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(Count("MCU boot actions completed"), completed) << "no warm boot";
  EXPECT_EQ(Count("Section successfully loaded"), loaded);
  EXPECT_EQ(Count("Section loading not needed: SHA256 match") - matched, loaded);
  EXPECT_EQ(Count("Successfully extracted and cleared snapshot"), 2u);
  EXPECT_EQ(Count("Core dump transfer finished successfully"), 2u);
  EXPECT_NE(
      Read("/data/vendor/log/mcu/crash").find("Abort message: MCU crash (Crash: McuFault Test)"),
      std::string::npos);
  EXPECT_EQ(EchoThroughPool(), "after the boot");
  EXPECT_FALSE(HasFailure()) << Output();
}

TEST_F(McuBootChainE2eTest, ABrokenSblIsRecoveredOverThePtyAndTheStagesReachTheVbl) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  mcu_supervisord::apollo_sbl_loader::ApolloSblLoader sbl(nullptr);
  mcu_supervisord::vbl_loader::VblLoader vbl(nullptr);
  ASSERT_EQ(sbl.ProcessImageFile(kImage), pw::OkStatus());
  ASSERT_EQ(vbl.ProcessImageFile(kImage), pw::OkStatus());

  mcu_supervisord::ResetMcu();
  ASSERT_TRUE(WaitForOutput("mcu_boot_chain: boot ROM"));
  ASSERT_TRUE(sbl.ImageRecoveryNeeded());
  ASSERT_EQ(sbl.LoadImage(), pw::OkStatus());
  vbl.MarkImageUpdateNeeded();
  ASSERT_EQ(vbl.LoadImage(), pw::OkStatus());
  EXPECT_TRUE(WaitForOutput("mcu_boot_chain: VBL"));

  // The next attempt: the SBL is sound and starts what RAM holds; a normal
  // load writes the tiny bootloader only and the VBL runs again.
  mcu_supervisord::ResetMcu();
  EXPECT_FALSE(sbl.ImageRecoveryNeeded());
  ASSERT_EQ(vbl.LoadImage(), pw::OkStatus());
  EXPECT_FALSE(HasFailure()) << Output();
}

}  // namespace
}  // namespace vek::e2e
