// The application processor's first call to the MCU, end to end: the
// firmware's host image and the link driver run as processes joined by the
// simulated wire; this program opens "RPC0" through a scoped connection of
// the link pool and calls the firmware's echo service. The firmware is then
// killed and started again: the link comes back, a new data-link session
// forms and the call succeeds again.
//
// Both processes run on the wall clock (the firmware in real-time mode), so
// the waits here only bound how long a broken system may take to fail.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "mcu_supervisord/data_link_pool.h"
#include "pathroot/pathroot.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using mcu_supervisord::ScopedConnection;
using vek::shared::data_link::VekDataLink;

constexpr uint32_t kEchoService = pw::rpc::internal::Hash("pw.rpc.EchoService");
constexpr uint32_t kEchoMethod = pw::rpc::internal::Hash("Echo");

// A child process with the simulation's environment; killed when dropped.
class Process {
 public:
  Process(const char* program, const std::string& root, const std::string& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      ::setenv("VEK_SIM_REALTIME", "1", 1);
      FILE* out = std::freopen(log.c_str(), "a", stdout);
      if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
      ::execl(program, program, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
  }
  ~Process() { Kill(SIGKILL); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// EchoMessage { string msg = 1; }
std::vector<std::byte> EchoMessage(const std::string& text) {
  std::vector<std::byte> bytes{std::byte{0x0A}, static_cast<std::byte>(text.size())};
  for (char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

class RpcEchoE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vek_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::chmod(root_.c_str(), 0700);
    log_ = (root_ / "processes.log").string();
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_.string());
  }
  void TearDown() override {
    driver_.reset();
    firmware_.reset();
    scoped_root_.reset();
    std::string output;
    if (FILE* log = std::fopen(log_.c_str(), "r")) {
      char buffer[512];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof(buffer), log)) > 0) output.append(buffer, n);
      std::fclose(log);
    }
    // Built with the sanitizers, the processes report what they caught here.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
      EXPECT_EQ(output.find(report), std::string::npos) << "a process reports " << report;
    }
    if (HasFailure()) std::printf("--- processes' output\n%s", output.c_str());
    fs::remove_all(root_);
  }

  void StartFirmware() {
    firmware_ = std::make_unique<Process>(VEK_MCU_FIRMWARE, root_.string(), log_);
    ASSERT_TRUE(firmware_->started());
  }
  void StartDriver() {
    driver_ = std::make_unique<Process>(VEK_LINK_DRIVER, root_.string(), log_);
    ASSERT_TRUE(driver_->started());
  }
  // Waits (bounded) until the link driver serves the RPC node.
  bool WaitForNode() {
    const fs::path node = root_ / "dev" / "pellak_rpc0";
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(node)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // One echo call over a fresh scoped connection: the answer's text, or
  // a description of what failed.
  std::string Echo(DataLinkPool& pool, const std::string& text) {
    auto connection = ScopedConnection::Create(pool, "E2eEcho", 30s, 22, 750);
    if (connection == nullptr) return "no connection";
    std::promise<std::string> answer;
    pw::rpc::RawUnaryReceiver call;
    const auto request = EchoMessage(text);
    const pw::Status sent = connection->client().InvokeUnary(
        call, connection->channel(), kEchoService, kEchoMethod, request,
        [&](pw::ConstByteSpan payload, pw::Status status) {
          if (!status.ok() || payload.size() < 2) {
            answer.set_value("status " + std::to_string(static_cast<int>(status.code())));
            return;
          }
          answer.set_value(std::string(reinterpret_cast<const char*>(payload.data()) + 2,
                                       payload.size() - 2));
        },
        [&](pw::Status status) {
          answer.set_value("error " + std::to_string(static_cast<int>(status.code())));
        });
    if (!sent.ok()) return "send failed";
    auto future = answer.get_future();
    if (future.wait_for(30s) != std::future_status::ready) return "no answer";
    return future.get();
  }

  fs::path root_;
  std::string log_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  std::unique_ptr<Process> firmware_;
  std::unique_ptr<Process> driver_;
};

TEST_F(RpcEchoE2eTest, TheApCallsTheFirmwaresEchoAndAgainAfterTheFirmwareRestarts) {
  StartFirmware();
  StartDriver();
  ASSERT_TRUE(WaitForNode()) << "the link driver serves no RPC node";
  DataLinkPool pool({VekDataLink::kRpc0});

  EXPECT_EQ(Echo(pool, "hello watch"), "hello watch");
  EXPECT_EQ(Echo(pool, "second call"), "second call");

  // The firmware dies and boots again; the driver joins its wire again.
  firmware_->Kill(SIGKILL);
  StartFirmware();
  EXPECT_EQ(Echo(pool, "after restart"), "after restart");
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
