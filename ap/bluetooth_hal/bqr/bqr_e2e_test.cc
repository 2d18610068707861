// A child process runs the router over the test transport with the
// quality-report handler and the debug centre; a root-inflammation report
// from the controller makes it write its coredump and end by its own
// SIGKILL 6 s later. Wall clock: the process really ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "bluetooth_hal/bqr/bqr_handler.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "pathroot/pathroot.h"
#include "router_test_support.h"

namespace bluetooth_hal::bqr {
namespace {

namespace fs = std::filesystem;
using hci::HalPacket;
using hci::HciRouter;
using hci::testing::Command;
using hci::testing::ScriptedController;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The child's life: up to kRunning, Bluetooth on, the report version
// learned, then the controller's failure report. Exit codes name the step
// that failed; success is the SIGKILL.
[[noreturn]] void RunChild() {
  static hci::testing::NoWakeLocks no_wake_locks;
  util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks);
  if (!config::HalConfigLoader::GetLoader().LoadConfigFromString(
          R"({"transport_type_priority": [150]})")) {
    _exit(10);
  }
  hci::testing::RegisterTestTransport();
  HciRouter::RegisterChipProvisioner(
      [] { return std::make_unique<hci::testing::ScriptedChipProvisioner>(); });
  BqrHandler::Start();
  auto stack = std::make_shared<hci::testing::RecordingStack>();
  if (!HciRouter::GetRouter().Initialize(stack)) _exit(11);
  if (!WaitUntil([] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; },
                 std::chrono::seconds(5))) {
    _exit(12);
  }
  HciRouter::GetRouter().Send(Command(0x0C03));
  if (!WaitUntil([] { return BqrHandler::Get()->IsBluetoothEnabled(); }, std::chrono::seconds(5))) {
    _exit(13);
  }
  // The stack asks for the vendor capabilities; the controller answers
  // with quality-report version 7.
  ScriptedController::Get().SetAutoReply(false);
  HciRouter::GetRouter().Send(Command(BqrHandler::kVendorCapabilityOpcode));
  hci::testing::DrainRouter();
  ScriptedController::Get().Deliver(
      HalPacket{0x04, 0x0E, 0x0E, 0x01, 0x53, 0xFD, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x05});
  if (!WaitUntil([] { return BqrHandler::Get()->GetBqrVersion() == BqrVersion::kV7; },
                 std::chrono::seconds(5))) {
    _exit(14);
  }
  ScriptedController::Get().Deliver(HalPacket{0x04, 0xFF, 0x05, 0x58, 0x05, 0x00, 0x10, 0xAB});
  if (!WaitUntil([] { return debug::DebugCentral::Get().IsCoredumpGenerated(); },
                 std::chrono::seconds(5))) {
    _exit(15);
  }
  std::this_thread::sleep_for(std::chrono::seconds(20));
  _exit(16);
}

TEST(BqrEndToEndTest, RootInflammationEndsInCoredumpAndRestart) {
  char pattern[] = "/tmp/bt_hal_bqr_e2e_XXXXXX";
  const std::string root = mkdtemp(pattern);
  vek::pathroot::ScopedRoot scoped_root(root);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) RunChild();

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_GE(elapsed, std::chrono::milliseconds(debug::kRestartDelayMs));
  EXPECT_LT(elapsed, std::chrono::milliseconds(debug::kRestartDelayMs + 10000));

  std::string coredump;
  for (const auto& entry :
       fs::directory_iterator(vek::pathroot::Resolve(debug::kCoredumpDirectory))) {
    if (debug::IsBinFilePatternMatch(entry.path().filename().string(), debug::kCoredumpPrefix)) {
      std::ifstream file(entry.path());
      std::ostringstream text;
      text << file.rdbuf();
      coredump = text.str();
    }
  }
  EXPECT_NE(coredump.find("DUMP REASON: Controller Root Inflamed (vendor_error: 0x10) - "
                          "Firmware Crash due to Hard Fault (BtFw)"),
            std::string::npos);
  std::error_code error;
  fs::remove_all(root, error);
}

}  // namespace
}  // namespace bluetooth_hal::bqr
