// Channel sounding across processes: the controller simulator on the UART
// (under a fresh path root), bt_hal_service on it, bt_hci_tool as the stack
// holding the HAL open (Bluetooth enabled, so the service reads the
// controller's channel-sounding capabilities), and bt_ranging_tool as the
// ranging client: it gets the offer, opens a session and gets a result for
// the procedure it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth_hal/testing/process_waits.h"
#include "bt_controller/vendor_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using bluetooth_hal::testing::Read;
using bluetooth_hal::testing::WaitUntil;

class ChannelSoundingE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bt_cs_e2e_XXXXXX";
    root_ = mkdtemp(pattern);
    ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
    fs::create_directories(root_ / "dev/__properties__");
    std::ofstream(root_ / "dev/__properties__/persist.vendor.bluetooth.bluetooth_hal.enabled")
        << "true";
    const std::string socket = (root_ / "dev/bt_controller.sock").string();
    pids_.push_back(
        Spawn({VEK_BT_CONTROLLER_SIMD, socket, "--uart", "/dev/ttySAC16"}, "simulator.log"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket) && fs::exists(root_ / "dev/ttySAC16"); },
                          5000ms));
  }
  void TearDown() override {
    if (stack_input_ >= 0) close(stack_input_);
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      kill(*it, SIGTERM);
      waitpid(*it, nullptr, 0);
    }
    if (::testing::Test::HasFailure()) {
      for (const char* log : {"service.log", "stack.log", "client.log", "simulator.log"}) {
        std::fprintf(stderr, "--- %s\n%s\n", log, Read(root_ / log).c_str());
      }
    }
    std::error_code error;
    fs::remove_all(root_, error);
  }
  pid_t Spawn(const std::vector<std::string>& args, const char* log, int* input = nullptr) {
    int pipe_fds[2] = {-1, -1};
    if (input != nullptr && pipe(pipe_fds) != 0) return -1;
    const std::string log_path = (root_ / log).string();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("VEK_SIM_ROOT", root_.c_str(), 1);
      const int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      dup2(input != nullptr ? pipe_fds[0] : open("/dev/null", O_RDONLY), STDIN_FILENO);
      if (input != nullptr) close(pipe_fds[1]);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (input != nullptr) {
      close(pipe_fds[0]);
      *input = pipe_fds[1];
    }
    return pid;
  }

  fs::path root_;
  std::vector<pid_t> pids_;
  int stack_input_ = -1;
};

TEST_F(ChannelSoundingE2eTest, ClientGetsTheOfferOpensASessionAndGetsAResult) {
  pids_.push_back(Spawn({VEK_BT_HAL_SERVICE}, "service.log"));
  pids_.push_back(Spawn({VEK_BT_HCI_TOOL, "--hold", "030C00"}, "stack.log", &stack_input_));
  ASSERT_TRUE(WaitUntil(
      [&] { return Read(root_ / "stack.log").find("holding") != std::string::npos; }, 20000ms));
  // The capability read was answered (the simulator reports 03 00 00 00).
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Read(root_ / "service.log").find("0b ff 00 01 03") != std::string::npos ||
               Read(root_ / "service.log").find("0B FF 00 01 03") != std::string::npos;
      },
      5000ms))
      << Read(root_ / "service.log");

  const pid_t client = Spawn({VEK_BT_RANGING_TOOL, "5"}, "client.log");
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(client, &status, WNOHANG) == client; }, 20000ms));
  const std::string output = Read(root_ / "client.log");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("offer 00008F0100001000800000805F9C35F1 0003000000"), std::string::npos)
      << output;
  EXPECT_NE(output.find("offer 00008F0200001000800000805F9C35F1 00"), std::string::npos) << output;
  EXPECT_NE(output.find("opened 0"), std::string::npos) << output;
  EXPECT_NE(output.find("reply 00008F0200001000800000805F9C35F1 01010000000001"), std::string::npos)
      << output;
  // The default estimator of the common generation reports 0 m, confidence 0.
  EXPECT_NE(output.find("result 0.000 0"), std::string::npos) << output;
  EXPECT_NE(output.find("closed 0"), std::string::npos) << output;
}

}  // namespace
