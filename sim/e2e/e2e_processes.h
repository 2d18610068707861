#pragma once

// What an end-to-end test of the simulated watch needs: the firmware's host
// image and the link driver as child processes under a private path root,
// their joint output checked for sanitizer reports, and an echo call to the
// firmware over a scoped connection of a link pool.
//
// The processes run on the wall clock (the firmware in real-time mode); the
// waits here only bound how long a broken system may take to fail.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "mcu_supervisord/data_link_pool.h"
#include "pathroot/pathroot.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/client.h"

namespace vek::e2e {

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
  pid_t pid() const { return pid_; }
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
  // A "Vm..." line of the process's status in KiB (VmRSS, VmHWM), -1 when
  // it cannot be read.
  long MemoryKiB(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// EchoMessage { string msg = 1; }
inline std::vector<std::byte> EchoMessage(const std::string& text) {
  std::vector<std::byte> bytes{std::byte{0x0A}, static_cast<std::byte>(text.size())};
  for (char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

// The firmware and the link driver under a fresh path root.
class SimulatedWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // Short: the link's sockets live under it.
    root_ = fs::temp_directory_path() / ("vek_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::chmod(root_.c_str(), 0700);
    log_ = (root_ / "processes.log").string();
    scoped_root_ = std::make_unique<pathroot::ScopedRoot>(root_.string());
  }

  void TearDown() override {
    driver_.reset();
    firmware_.reset();
    scoped_root_.reset();
    const std::string output = Output();
    // Built with the sanitizers, the processes report what they caught here.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
      EXPECT_EQ(output.find(report), std::string::npos) << "a process reports " << report;
    }
    if (HasFailure()) std::printf("--- processes' output (tail)\n%s", Tail(output).c_str());
    std::filesystem::remove_all(root_);
  }

  std::string Output() const {
    std::ifstream log(log_);
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
  }
  static std::string Tail(const std::string& text) {
    constexpr size_t kTail = 16 * 1024;
    return text.size() <= kTail ? text : text.substr(text.size() - kTail);
  }

  void StartFirmware(const char* program) {
    firmware_ = std::make_unique<Process>(program, root_.string(), log_);
    ASSERT_TRUE(firmware_->started());
  }
  void StartDriver(const char* program) {
    driver_ = std::make_unique<Process>(program, root_.string(), log_);
    ASSERT_TRUE(driver_->started());
  }
  // Waits (bounded) until the link driver serves "/dev/<node>".
  bool WaitForNode(const char* node) {
    using namespace std::chrono_literals;
    const std::filesystem::path path = root_ / "dev" / node;
    for (int i = 0; i < 600; ++i) {
      if (std::filesystem::exists(path)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // One echo call over a fresh scoped connection: the answer's text, or a
  // description of what failed.
  static std::string Echo(mcu_supervisord::DataLinkPool& pool, const std::string& text) {
    using namespace std::chrono_literals;
    constexpr uint32_t kEchoService = pw::rpc::internal::Hash("pw.rpc.EchoService");
    constexpr uint32_t kEchoMethod = pw::rpc::internal::Hash("Echo");
    auto connection = mcu_supervisord::ScopedConnection::Create(pool, "E2eEcho", 10s, 22, 750);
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
    if (future.wait_for(10s) != std::future_status::ready) return "no answer";
    return future.get();
  }

  std::filesystem::path root_;
  std::string log_;
  std::unique_ptr<pathroot::ScopedRoot> scoped_root_;
  std::unique_ptr<Process> firmware_;
  std::unique_ptr<Process> driver_;
};

}  // namespace vek::e2e
