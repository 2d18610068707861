// Transport 101 on a pseudo-terminal: the RTS votes and the btpid node lie
// under a scratch root, the transmit and unvote timers run on the virtual
// clock, and host wake arrives as SIGIO to the thread named in btpid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/testing/uart_root.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bluetooth_hal/watch/transport/transport_uart_h4_software_rts.h"
#include "pathroot/pathroot.h"
#include "pw_chrono/system_clock.h"

namespace bluetooth_hal::zandrel::watch::transport {
namespace {

namespace fs = std::filesystem;
using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using bluetooth_hal::testing::SettleTimers;
using bluetooth_hal::testing::UartTestRoot;

constexpr char kPort[] = "/dev/ttyBT";

struct Vote {
  std::string text;
  int64_t at_ms;
};

// Records the writes to the RTS node with their virtual time; no system
// wake locks.
class VoteRecorder : public util::SystemCallWrapperImpl {
 public:
  int AcquireWakeLock(int, const char*) override { return 0; }
  int ReleaseWakeLock(const char*) override { return 0; }
  int Open(const char* path, int flags) override {
    const int fd = SystemCallWrapperImpl::Open(path, flags);
    if (std::string(path) == RtsHandler::kRtsControlNode) rts_fd_ = fd;
    return fd;
  }
  ssize_t Write(int fd, const void* data, size_t length) override {
    if (fd >= 0 && fd == rts_fd_) {
      std::lock_guard lock(mutex_);
      votes_.push_back({std::string(static_cast<const char*>(data), length), NowMs()});
    }
    return SystemCallWrapperImpl::Write(fd, data, length);
  }
  std::vector<Vote> Votes() {
    std::lock_guard lock(mutex_);
    return votes_;
  }
  size_t Count() { return Votes().size(); }
  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               pw::chrono::SystemClock::now().time_since_epoch())
        .count();
  }

 private:
  std::atomic<int> rts_fd_{-1};
  std::mutex mutex_;
  std::vector<Vote> votes_;
};

class NullCallback : public bluetooth_hal::transport::TransportInstanceCallback {
 public:
  void OnTransportClosed() override {}
  void OnTransportPacketReady(const hci::HalPacket&) override {}
};

class SoftwareRtsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::SystemCallWrapper::SetWrapperForTesting(&system_);
    uart_.emplace("/tmp/bt_hal_rts_XXXXXX", kPort);
    ASSERT_TRUE(uart_->opened());
    UartTestRoot::Node(RtsHandler::kRtsControlNode);
    UartTestRoot::Node(RtsHandler::kBtPidNode);
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        std::string(R"({"uart_device_port": ")") + kPort +
        R"(", "kernel_rx_wakelock_time_ms": 500, "low_power_mode_enabled": true})"));
  }
  void TearDown() override {
    if (transport_) transport_->Cleanup();
    // The cleanup vote, then nothing pending on the worker.
    Eventually(
        [this] { return !system_.Votes().empty() && system_.Votes().back().text == "81ky"; });
    transport_.reset();
    bluetooth_hal::transport::TransportFactory::ResetForTesting();
    uart_.reset();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }
  // Initialised, low-power mode set up, the first vote and btpid written.
  void Start() {
    transport_ = std::make_unique<TransportUartH4SoftwareRts>();
    ASSERT_TRUE(transport_->Initialize(&callback_));
    ASSERT_TRUE(transport_->SetupLowPowerMode());
    ASSERT_TRUE(Eventually([this] {
      return system_.Count() == 1 && !UartTestRoot::Content(RtsHandler::kBtPidNode).empty();
    }));
    EXPECT_EQ(system_.Votes()[0].text, "67ty");
  }
  bool Send() {
    const hci::HalPacket reset{0x01, 0x03, 0x0C, 0x00};
    const bool sent = transport_->Send(reset);
    Drain(4);
    return sent;
  }
  void Drain(size_t bytes) {
    size_t got = 0;
    while (got < bytes) {
      pollfd fd{uart_->controller(), POLLIN, 0};
      if (poll(&fd, 1, 2000) <= 0) return;
      uint8_t buffer[64];
      const ssize_t n = read(uart_->controller(), buffer, sizeof(buffer));
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
  }
  // What the sleep driver does: SIGIO with `value` to the thread in btpid.
  static void HostWake(int value) {
    const pid_t tid = std::stoi(UartTestRoot::Content(RtsHandler::kBtPidNode));
    siginfo_t info = {};
    info.si_signo = SIGIO;
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    info.si_value.sival_int = value;
    ASSERT_EQ(syscall(SYS_rt_tgsigqueueinfo, getpid(), tid, SIGIO, &info), 0);
    // SIGIO does not queue: a second one sent while the first is pending is
    // lost, as on the device. Wait until the thread has taken it.
    ASSERT_TRUE(Eventually([tid] { return !SigioPending(tid); }));
  }
  static bool SigioPending(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigPnd:", 0) == 0) {
        return (std::stoull(line.substr(7), nullptr, 16) >> (SIGIO - 1)) & 1;
      }
    }
    return false;
  }
  // Moves virtual time in 10 ms steps. Before each step the handler's
  // worker has run every task posted to it (a timer's task schedules the
  // next timer from the virtual time it runs at), and after each step the
  // timers due have fired.
  static void Advance(int64_t ms) {
    for (int64_t i = 0; i < ms; i += 10) {
      Settle();
      AdvanceMs(10);
      SettleTimers();
    }
    Settle();
  }
  static void Settle() {
    ASSERT_TRUE(Eventually([] { return RtsHandler::GetHandler().IsIdleForTesting(); }));
  }
  // Advances in 10 ms steps, for at most `limit_ms` more, until `done`
  // holds.
  static bool AdvanceUntil(const std::function<bool()>& done, int64_t limit_ms = 100) {
    Settle();
    for (int64_t waited = 0;; waited += 10) {
      if (done()) return true;
      if (waited >= limit_ms) return false;
      Advance(10);
    }
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const Vote& vote : system_.Votes()) texts.push_back(vote.text);
    return texts;
  }

  VoteRecorder system_;
  std::optional<UartTestRoot> uart_;
  NullCallback callback_;
  std::unique_ptr<TransportUartH4SoftwareRts> transport_;
};

TEST_F(SoftwareRtsTest, TwoPacketsOneVoteOnAndOffASecondAfterTheLast) {
  Start();
  EXPECT_EQ(transport_->GetInstanceTransportType(),
            static_cast<bluetooth_hal::transport::TransportType>(101));
  ASSERT_TRUE(Send());
  ASSERT_EQ(system_.Count(), 2u);  // Send returns after the vote
  EXPECT_EQ(system_.Votes()[1].text, "67ty");
  Advance(100);
  const int64_t second = VoteRecorder::NowMs();
  ASSERT_TRUE(Send());
  Advance(990);
  EXPECT_EQ(system_.Count(), 2u);
  ASSERT_TRUE(AdvanceUntil([this] { return system_.Count() == 3; }));
  const Vote off = system_.Votes()[2];
  EXPECT_EQ(off.text, "81ky");
  EXPECT_NEAR(off.at_ms - second, 1000, 20);
}

TEST_F(SoftwareRtsTest, HostWakeVotesOnAndOffHalfASecondAfterDeassertion) {
  Start();
  HostWake(1);
  ASSERT_TRUE(Eventually([this] { return system_.Count() == 2; }));
  EXPECT_EQ(system_.Votes()[1].text, "67ty");
  HostWake(0);
  // Values are read in order: once 2 is logged, 0 has been posted.
  vek::android_log::ScopedCapture capture(false);
  HostWake(2);
  ASSERT_TRUE(Eventually([&capture] { return capture.Contains("Unknown host wake signal: 2"); }));
  const int64_t released = VoteRecorder::NowMs();
  Advance(490);
  EXPECT_EQ(system_.Count(), 2u);
  ASSERT_TRUE(AdvanceUntil([this] { return system_.Count() == 3; }));
  EXPECT_EQ(system_.Votes()[2].text, "81ky");
  EXPECT_NEAR(system_.Votes()[2].at_ms - released, 500, 20);
}

TEST_F(SoftwareRtsTest, TransmitInTheUnvoteWindowCancelsItWithoutASecondVote) {
  Start();
  ASSERT_TRUE(Send());
  Advance(700);  // the transmit window is over, the unvote pending
  ASSERT_EQ(Texts(), (std::vector<std::string>{"67ty", "67ty"}));
  ASSERT_TRUE(Send());
  Advance(900);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"67ty", "67ty"}));
  Advance(200);
  ASSERT_TRUE(AdvanceUntil([this] { return system_.Count() == 3; }));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"67ty", "67ty", "81ky"}));
}

// Host wake dropped and raised again while RTS is already off: the
// assertion votes RTS on (no unvote was pending to swallow it).
TEST_F(SoftwareRtsTest, HostWakeAfterRtsWentOffVotesOnAgain) {
  Start();
  ASSERT_TRUE(Send());
  Advance(1100);
  ASSERT_TRUE(AdvanceUntil([this] { return system_.Count() == 3; }));
  ASSERT_EQ(Texts(), (std::vector<std::string>{"67ty", "67ty", "81ky"}));
  HostWake(0);
  HostWake(1);
  ASSERT_TRUE(Eventually([this] { return system_.Count() == 4; }));
  EXPECT_EQ(system_.Votes()[3].text, "67ty");
  HostWake(0);
  Advance(600);
  ASSERT_TRUE(AdvanceUntil([this] { return system_.Count() == 5; }));
  EXPECT_EQ(system_.Votes()[4].text, "81ky");
}

TEST_F(SoftwareRtsTest, UnknownHostWakeValueOnlyLogs) {
  Start();
  vek::android_log::ScopedCapture capture;
  HostWake(2);
  ASSERT_TRUE(Eventually([&capture] {
    return capture.Contains("HostWakeSignalHandler: Unknown host wake signal: 2");
  }));
  Advance(600);
  EXPECT_EQ(system_.Count(), 1u);
}

TEST_F(SoftwareRtsTest, SendBeforeLowPowerModeIsSetUpVotesNothing) {
  transport_ = std::make_unique<TransportUartH4SoftwareRts>();
  ASSERT_TRUE(transport_->Initialize(&callback_));
  ASSERT_TRUE(Eventually([this] { return system_.Count() == 1; }));
  ASSERT_TRUE(Send());
  Advance(1200);
  EXPECT_EQ(system_.Count(), 1u);
  transport_->Cleanup();
  ASSERT_TRUE(Eventually([this] { return system_.Count() == 2; }));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"67ty", "81ky"}));
  transport_.reset();
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::watch::transport
