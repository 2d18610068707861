// A program on the application processor floods "RPC0" with data-link INITs
// and never reads, end to end: the firmware's host image and the link
// driver run as processes joined by the simulated wire. The firmware takes
// every INIT; its answers fill the channel's bounded send queue, the rest
// are refused and counted, and the firmware keeps running: once the program
// goes, an RPC call over the same channel succeeds.
//
// Both processes run on the wall clock (the firmware in real-time mode), so
// the waits here only bound how long a broken system may take to fail.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mcu_supervisord::DataLinkPool;
using mcu_supervisord::ScopedConnection;
using vek::shared::data_link::VekDataLink;

constexpr uint32_t kEchoService = pw::rpc::internal::Hash("pw.rpc.EchoService");
constexpr uint32_t kEchoMethod = pw::rpc::internal::Hash("Echo");
constexpr int kInits = 10000;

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

class InitFloodE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vek_e2e_flood_" + std::to_string(::getpid()));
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
    const std::string output = Output();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
      EXPECT_EQ(output.find(report), std::string::npos) << "a process reports " << report;
    }
    if (HasFailure()) std::printf("--- processes' output\n%s", output.c_str());
    fs::remove_all(root_);
  }

  std::string Output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits (bounded) until the processes' output holds one of `texts`.
  bool WaitForOutput(std::initializer_list<std::string_view> texts) {
    for (int i = 0; i < 600; ++i) {
      const std::string output = Output();
      for (std::string_view text : texts) {
        if (output.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  void Start() {
    firmware_ = std::make_unique<Process>(VEK_MCU_FIRMWARE, root_.string(), log_);
    ASSERT_TRUE(firmware_->started());
    driver_ = std::make_unique<Process>(VEK_LINK_DRIVER, root_.string(), log_);
    ASSERT_TRUE(driver_->started());
    const fs::path node = root_ / "dev" / "pellak_rpc0";
    for (int i = 0; i < 600 && !fs::exists(node); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(node)) << "the link driver serves no RPC node";
  }

  // The channel node as a program opens it: one datagram per message.
  int OpenNode(const char* name) {
    const std::string path = vek::pathroot::Resolve(name);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    return fd;
  }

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

TEST_F(InitFloodE2eTest, TenThousandInitsFromAProgramThatNeverReadsLeaveTheFirmwareRunning) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int fd = OpenNode("/dev/pellak_rpc0");
  ASSERT_GE(fd, 0);
  for (int n = 0; n < kInits; ++n) {
    // INIT: session id, receive window 5, largest packet 750.
    const uint8_t init[] = {0xF1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 5,
                            0xEE, 0x02};
    ASSERT_EQ(::send(fd, init, sizeof(init), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(init)))
        << n;
  }
  // The answers fill the channel's send queue; the firmware refuses the rest.
  // The flood floods the firmware's log as well, whose sink then drops
  // entries, so any of the lines that tell of refusals will do.
  EXPECT_TRUE(WaitForOutput({"channel 22 send queue full", "refused by the transport",
                             "channel 22 takes messages again"}));
  EXPECT_TRUE(firmware_->running());
  ::close(fd);

  DataLinkPool pool({VekDataLink::kRpc0});
  EXPECT_EQ(Echo(pool, "after the flood"), "after the flood");
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
