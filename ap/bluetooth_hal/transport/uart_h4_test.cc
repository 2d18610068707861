// The UART H4 transport on a pseudo-terminal: the test holds the
// controller's end, the rfkill and low-power nodes lie under a scratch root
// and the idle timer runs on the virtual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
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
#include "bluetooth_hal/transport/transport_uart_h4.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::transport {
namespace {

namespace fs = std::filesystem;
using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using bluetooth_hal::testing::UartTestRoot;
using util::power::WakeSource;

// Paths as the transport names them. vek::pathroot::Resolve turns such a path into the real one
// under the scratch root, which is why tests that remove the port resolve it first.
constexpr char kPort[] = "/dev/ttyBT";
constexpr char kRfkillState[] = "/sys/class/rfkill/rfkill1/state";
constexpr char kLpmEnable[] = "/proc/bluetooth/sleep/lpm";
constexpr char kLpmWaking[] = "/proc/bluetooth/sleep/btwrite";
constexpr char kWakelockCtrl[] = "/proc/bluetooth/sleep/wakelock_ctrl";

// No system wake locks; one-byte writes (the low-power nodes) fail while
// `fail_node_writes` is set.
class TestSystem : public util::SystemCallWrapperImpl {
 public:
  int AcquireWakeLock(int, const char*) override { return 0; }
  int ReleaseWakeLock(const char*) override { return 0; }
  ssize_t Write(int fd, const void* data, size_t length) override {
    // Packets here are four bytes long and still pass, so a test can fail the nodes and watch the
    // UART carry on. FdWatcherImpl::NotifyThread also writes a single byte through this wrapper,
    // so the flag has to be cleared before a watcher is stopped.
    if (fail_node_writes && length == 1) {
      errno = EIO;
      return -1;
    }
    return SystemCallWrapperImpl::Write(fd, data, length);
  }
  // Atomic because the test sets it while other threads may be writing through the same wrapper.
  std::atomic<bool> fail_node_writes{false};
};

// Packets arrive on another thread than the test's, so the list is locked here and in Count. Tests
// wait on Count and then read `packets` directly, which holds only while the controller's end
// sends nothing more.
class RecordingCallback : public TransportInstanceCallback {
 public:
  void OnTransportClosed() override { ++closed; }
  void OnTransportPacketReady(const hci::HalPacket& packet) override {
    std::lock_guard lock(mutex);
    packets.push_back(packet);
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return packets.size();
  }
  std::mutex mutex;
  std::vector<hci::HalPacket> packets;
  int closed = 0;
};

// Each test gets its own scratch root, pseudo-terminal and configuration, with low-power mode off
// unless it loads another one. The transport is not created in SetUp, so a test can change the
// configuration or the port before calling Start.
class UartH4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any transport exists, so that its system calls reach system_ from the first
    // one.
    util::SystemCallWrapper::SetWrapperForTesting(&system_);
    uart_.emplace("/tmp/bt_hal_uart_XXXXXX", kPort);
    ASSERT_TRUE(uart_->opened());
    LoadConfig(false);
  }
  void TearDown() override {
    // The order matters: the transport goes while its nodes and the wrapper still exist, and the
    // wrapper is reset last because system_ dies with the fixture and the global pointer would
    // otherwise outlive it.
    transport_.reset();
    TransportFactory::ResetForTesting();
    uart_.reset();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }

  // Replaces the configuration, so a test that wants low-power mode calls it again before Start. A
  // failed ASSERT leaves only this function, not the calling test.
  static void LoadConfig(bool low_power) {
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        std::string(R"({"uart_device_port": ")") + kPort +
        R"(", "kernel_rx_wakelock_time_ms": 500, "low_power_mode_enabled": )" +
        (low_power ? "true" : "false") + "}"));
  }
  // What the controller's end has received within a short real-time wait.
  std::vector<uint8_t> ReadController(size_t expected) { return uart_->ReadController(expected); }
  // Reads the speed back from the terminal itself rather than from the transport. Should tcgetattr
  // fail, the zeroed structure yields B0, which no test expects.
  speed_t PortSpeed() {
    termios attributes{};
    tcgetattr(uart_->device(), &attributes);
    return cfgetospeed(&attributes);
  }
  void Start() {
    transport_ = std::make_unique<TransportUartH4>();
    ASSERT_TRUE(transport_->Initialize(&callback_));
  }

  TestSystem system_;
  std::optional<UartTestRoot> uart_;
  RecordingCallback callback_;
  std::unique_ptr<TransportUartH4> transport_;
};

TEST_F(UartH4Test, SendBeforeInitializeFailsAndTouchesNoNode) {
  TransportUartH4 transport;
  // Without Initialize there is no open port, so the packet is refused, and the empty nodes show
  // that Send neither powers the chip nor wakes it.
  EXPECT_FALSE(transport.Send(hci::HalPacket{0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(UartTestRoot::Content(kRfkillState), "");
  EXPECT_EQ(UartTestRoot::Content(kLpmWaking), "");
}

TEST_F(UartH4Test, InitializePowersOnAndCarriesPacketsBothWays) {
  Start();
  EXPECT_EQ(UartTestRoot::Content(kRfkillState), "1");
  // The 500 ms of the configuration as a 32-bit little-endian number: 500 is 0x01F4, hence F4 01
  // 00 00. The explicit length 4 keeps the zero bytes, at which a plain C string would end.
  EXPECT_EQ(UartTestRoot::Content(kWakelockCtrl), std::string("\xF4\x01\x00\x00", 4));
  EXPECT_TRUE(transport_->IsTransportActive());
  EXPECT_EQ(PortSpeed(), B115200);

  // HCI Reset in H4 form: type 0x01, opcode 0x0C03 with the low byte first, and a parameter length
  // of zero.
  const hci::HalPacket reset{0x01, 0x03, 0x0C, 0x00};
  EXPECT_TRUE(transport_->Send(reset));
  EXPECT_EQ(ReadController(4), std::vector<uint8_t>(reset.begin(), reset.end()));

  // An answer and a Command Status in one write, then one split in two.
  const uint8_t answers[] = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00,
                             0x04, 0x0F, 0x04, 0x00, 0x01, 0x05, 0x04};
  // Each event takes 7 bytes: type 0x04, event code, length 4 and four parameter bytes. The 14
  // bytes must therefore come out as two packets, cut by their length fields and not by the read.
  ASSERT_EQ(write(uart_->controller(), answers, sizeof(answers)),
            static_cast<ssize_t>(sizeof(answers)));
  ASSERT_TRUE(Eventually([this] { return callback_.Count() == 2; }));
  // Three bytes end just after the length field, so the reader may see a header with no parameters
  // yet and has to keep it until the other four arrive.
  ASSERT_EQ(write(uart_->controller(), answers, 3), 3);
  ASSERT_EQ(write(uart_->controller(), answers + 3, 4), 4);
  ASSERT_TRUE(Eventually([this] { return callback_.Count() == 3; }));
  EXPECT_EQ(callback_.packets[0], (hci::HalPacket{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(callback_.packets[1].GetEventCode(), 0x0F);
  EXPECT_EQ(callback_.packets[2], callback_.packets[0]);

  transport_->Cleanup();
  EXPECT_EQ(UartTestRoot::Content(kRfkillState), "0");
  EXPECT_FALSE(transport_->IsTransportActive());
  EXPECT_EQ(callback_.closed, 1);
}

TEST_F(UartH4Test, BaudRateFollowsTheHalStateAndRefusesOtherRates) {
  Start();
  struct Case {
    HalState state;
    speed_t speed;
  };
  // The port starts at 115200, and the speeds go up, down and up again, so a state that is ignored
  // shows up as a leftover speed. The last state expects the speed to stay at 4000000.
  const Case cases[] = {{HalState::kPreFirmwareDownload, B115200},
                        {HalState::kFirmwareDownloading, B4000000},
                        {HalState::kFirmwareDownloadCompleted, B115200},
                        {HalState::kFirmwareReady, B4000000},
                        {HalState::kBtChipReady, B4000000}};
  for (const Case& c : cases) {
    // Sent through the factory instead of transport_, which also checks that the factory passes
    // state changes on to this transport.
    TransportFactory::NotifyHalStateChange(c.state);
    EXPECT_EQ(PortSpeed(), c.speed) << static_cast<int>(c.state);
  }
  vek::android_log::ScopedCapture capture;
  transport_->UpdateBaudRate(3000000);
  EXPECT_EQ(PortSpeed(), B3000000);
  // SpeedOf has no entry for 2000000 and gives B0, so UartManager returns before touching the
  // terminal and the 3000000 set above stays.
  transport_->UpdateBaudRate(2000000);
  EXPECT_EQ(PortSpeed(), B3000000);
  EXPECT_TRUE(capture.Contains("UpdateBaudRate: Baud rate (2000000) unsupported"));
  transport_->NotifyHalStateChange(HalState::kBtChipReady);
  EXPECT_TRUE(capture.Contains("NotifyHalStateChange: No action for HAL state 6"));
}

// The text of kLpmWaking grows by one character for each write, so it reads as a history: 1 for a
// wake, 0 for a suspend, oldest first.
TEST_F(UartH4Test, IdleWritesSuspendOnceAfterFiveHundredMilliseconds) {
  LoadConfig(true);
  Start();
  auto& wakelock = util::power::Wakelock::GetWakelock();
  transport_->NotifyHalStateChange(HalState::kFirmwareReady);
  EXPECT_EQ(UartTestRoot::Content(kLpmEnable), "1");
  // Set-up wakes the controller, then the transport resumes.
  EXPECT_EQ(UartTestRoot::Content(kLpmWaking), "11");
  EXPECT_TRUE(wakelock.IsWakeSourceAcquired(WakeSource::kTransport));

  const hci::HalPacket reset{0x01, 0x03, 0x0C, 0x00};
  ASSERT_TRUE(transport_->Send(reset));
  // The second packet at 400 ms moves the suspend from 500 to 900 ms. At 800 ms the node is
  // therefore unchanged, and the 100 ms after that bring the 0 and release the wake source.
  AdvanceMs(400);
  ASSERT_TRUE(transport_->Send(reset));  // postpones the suspend
  AdvanceMs(400);
  EXPECT_EQ(UartTestRoot::Content(kLpmWaking), "11");
  AdvanceMs(100);
  EXPECT_EQ(UartTestRoot::Content(kLpmWaking), "110");
  EXPECT_FALSE(wakelock.IsWakeSourceAcquired(WakeSource::kTransport));
  // Twice the idle time passes with nothing sent: a suspended transport must not write a second 0.
  AdvanceMs(1000);
  EXPECT_EQ(UartTestRoot::Content(kLpmWaking), "110");

  // The next write wakes the controller first.
  ASSERT_TRUE(transport_->Send(reset));
  EXPECT_EQ(UartTestRoot::Content(kLpmWaking), "1101");
  // Three packets of four bytes each; none was lost around the suspend.
  EXPECT_EQ(ReadController(12).size(), 12u);
  transport_->Cleanup();
  // The last Send left the controller awake, so Cleanup adds one more 0 before low-power mode is
  // switched off.
  EXPECT_EQ(UartTestRoot::Content(kLpmWaking), "11010");
  EXPECT_EQ(UartTestRoot::Content(kLpmEnable), "0");
}

TEST_F(UartH4Test, FailingResumeStillSendsAndKeepsTheVote) {
  LoadConfig(true);
  Start();
  auto& wakelock = util::power::Wakelock::GetWakelock();
  transport_->NotifyHalStateChange(HalState::kFirmwareReady);
  const hci::HalPacket reset{0x01, 0x03, 0x0C, 0x00};
  ASSERT_TRUE(transport_->Send(reset));
  // The idle time runs out with the node still writable, so the transport is truly suspended and
  // the next Send has to resume it.
  AdvanceMs(500);
  ASSERT_FALSE(wakelock.IsWakeSourceAcquired(WakeSource::kTransport));

  // Set only now, so that the write that fails is the resume's and not the set-up's or the
  // suspend's.
  system_.fail_node_writes = true;
  vek::android_log::ScopedCapture capture;
  EXPECT_TRUE(transport_->Send(reset));
  EXPECT_TRUE(capture.Contains("Send: Failed to resume from low power mode after sending packet."));
  // Both packets, four bytes each: the failed resume did not hold back the second one.
  EXPECT_EQ(ReadController(8).size(), 8u);
  EXPECT_TRUE(wakelock.IsWakeSourceAcquired(WakeSource::kTransport));
  system_.fail_node_writes = false;
  wakelock.Release(WakeSource::kTransport);  // the vote is process-wide
}

// A byte that starts no packet, without stream rescue, refuses the read:
// the controller's coredump is written and the process ends 6 s later.
TEST_F(UartH4Test, RefusedStreamEndsInACoredump) {
  Start();
  auto refuse = [this] {
    const uint8_t garbage[] = {0x00, 0x01, 0x02};
    // Aborting here ends the child without the expected text on stderr, so a failed write cannot
    // pass for the death under test.
    if (write(uart_->controller(), garbage, sizeof(garbage)) != 3) std::abort();
    const fs::path folder = uart_->path() + "/data/vendor/ssrdump/coredump";
    fs::path coredump;
    Eventually([&] {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) coredump = entry.path();
      return !coredump.empty() && fs::file_size(coredump, error) > 0;
    });
    // The predicate is never true, so this is a plain 100 ms wait. The loop above stops at the
    // first bytes of the file, and the rest still has to be written.
    Eventually([] { return false; }, std::chrono::milliseconds(100));
    // EXPECT_DEATH matches the child's stderr, so the dump is printed there. Content takes a path
    // as the device sees it, hence the scratch root is cut off the front.
    std::fprintf(stderr, "coredump: %s\n",
                 UartTestRoot::Content(coredump.string().substr(uart_->path().size())).c_str());
    // The virtual clock reaches the 6 s limit at once, and the real wait after it gives the
    // process time to end. If it survives, the lambda returns and the test fails.
    AdvanceMs(6000);
    Eventually([] { return false; });
  };
  EXPECT_DEATH(refuse(), "coredump: .*DUMP REASON: Controller Unimplemented Packet Type");
}

TEST_F(UartH4Test, WithoutLowPowerModeSendSkipsResumeAndNeverVotes) {
  Start();
  transport_->NotifyHalStateChange(HalState::kFirmwareReady);
  vek::android_log::ScopedCapture capture;
  ASSERT_TRUE(transport_->Send(hci::HalPacket{0x01, 0x03, 0x0C, 0x00}));
  // All three figures are 0, so it is the missing support, from the configuration loaded in SetUp,
  // that skips the resume, not a transport that is already awake.
  EXPECT_TRUE(
      capture.Contains("LPM not supported (0), or not setup (0), or already resumed (0)."
                       " Skipping resume."));
  EXPECT_FALSE(util::power::Wakelock::GetWakelock().IsWakeSourceAcquired(WakeSource::kTransport));
  EXPECT_EQ(UartTestRoot::Content(kLpmWaking), "");
}

// An ordinary file takes the port's place: it opens, but tcgetattr fails on it. Open logs the
// failing step and then its own line, and still returns true with a usable descriptor.
TEST_F(UartH4Test, PortThatRefusesTerminalSettingsStillOpens) {
  fs::remove(vek::pathroot::Resolve(kPort));
  UartTestRoot::Node(kPort, "not a terminal");
  vek::android_log::ScopedCapture capture;
  UartManager uart;
  EXPECT_TRUE(uart.Open());
  EXPECT_GE(uart.GetFd(), 0);
  EXPECT_TRUE(capture.Contains("Failed to get UART attributes: "));
  EXPECT_TRUE(capture.Contains("Open: Failed to configure UART port: "));
}

// A port that cannot be opened is a host error reported to the stack; the
// process then ends and is restarted.
TEST_F(UartH4Test, MissingPortIsReportedAndEndsTheProcess) {
  fs::remove(vek::pathroot::Resolve(kPort));
  TransportUartH4 transport;
  // Initialize runs in the child process of the death test. The expected text is the one
  // UartManager::Open hands to ReportBqrError when the open fails.
  EXPECT_DEATH(transport.Initialize(&callback_), "Host Open Port Error");
}

}  // namespace
}  // namespace bluetooth_hal::transport
