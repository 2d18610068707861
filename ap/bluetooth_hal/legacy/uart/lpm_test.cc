// The bring-up's low-power mode on virtual time: the controller simulator in
// process behind a back end that records the sleep driver's calls, reached
// through the shim and the flow control as the HCI service does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/wakelock.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/legacy/testing/crash_testing.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth {
namespace {

using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using bluetooth_hal::testing::SettleTimers;
using hci::testing::Octets;
using hci::testing::SimLink;
using V1_1::btlinux::activity::BtActivitiesLogger;

constexpr char kEnableLpm[] = "persist.vendor.bluetooth.enable_lpm";
constexpr char kPathOverride[] = "persist.vendor.bluetooth.uart_path_override";
const Octets kAcl = {0x40, 0x00, 0x01, 0x00, 0xAA};

// What the sleep driver and the clock node were asked, in order.
struct SleepDriver {
  std::mutex mutex;
  std::vector<std::string> calls;
  bool running = false;
  // Set by the host-wake thread once it runs (after the bring-up returns).
  std::atomic<long> host_wake_thread{0};

  void Add(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};

class SleepDriverBackend : public hci::testing::LinkBackend {
 public:
  SleepDriverBackend(hci::testing::LinkBase& link, SleepDriver& driver)
      : LinkBackend(link), driver_(driver) {}
  bool LpmEnable(bool enable) override {
    driver_.running = enable;
    driver_.Add(enable ? "lpm on" : "lpm off");
    return true;
  }
  bool LpmWakeUp() override {
    driver_.Add("wake");
    return true;
  }
  bool LpmSuspend() override {
    driver_.Add("suspend");
    return true;
  }
  bool IsLpmRunning() override { return driver_.running; }
  bool UserialSetClockOn(bool on) override {
    driver_.Add(on ? "clock on" : "clock off");
    return true;
  }
  bool UpdateHostWakeThreadId() override {
    driver_.host_wake_thread = syscall(SYS_gettid);
    return true;
  }

 private:
  SleepDriver& driver_;
};

bool UserialVoted() {
  return Wakelock::Get().IsTagAcquiredImpl(Wakelock::WakelockTag::kUserialVoted);
}

class LpmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    android::base::SetPropertyForTesting(kEnableLpm, "true");
    android::base::SetPropertyForTesting(kPathOverride, "apm");
    hci::shim::SetBackendFactory([this](hci::shim::UserialType) {
      return std::make_unique<SleepDriverBackend>(link_, driver_);
    });
    link_.controller().SetChipId(0x43B5);
    conf::Config::GetInstance().StoreConfigValue("FastDownloadDisable", "1");
    std::filesystem::path patch = vek::pathroot::Resolve(
        std::string(BtBcmProtocol::kFirmwareDirectory) + BtBcmProtocol::kDefaultFirmware);
    std::filesystem::create_directories(patch.parent_path());
    std::ofstream(patch, std::ios::binary)
        .write("\x4E\xFC\x04\xFF\xFF\xFF\xFF", 7);  // Launch Ram only
    BtActivitiesLogger::GetInstance().Reset();
  }
  void TearDown() override {
    // The simulator's answers still on their way reach the flow control
    // before it goes.
    link_.Drain();
    BtBcmProtocol::GetInstance().Shutdown();
    hci::shim::Deinitialize();
    Watchdog::Get().Clear();
    hci::shim::SetBackendFactory(nullptr);
    android::base::SetPropertyForTesting(kEnableLpm, "");
    android::base::SetPropertyForTesting(kPathOverride, "");
  }

  // Opens the controller and runs the bring-up, then lets it fall asleep.
  bool BringUp() {
    flow_ = hci::shim::InitializeHciHandle([](const Octets&) {}, nullptr, nullptr, nullptr);
    if (flow_ == nullptr) return false;
    auto done = std::async(std::launch::async,
                           [this] { return BtBcmProtocol::GetInstance().Initialize(flow_); });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      link_.Drain();
      AdvanceMs(10);
    }
    if (!done.get()) return false;
    Advance(2000);
    driver_.Take();
    return true;
  }
  // The controller's answers sent so far reach the HAL before the clock
  // moves: on a loaded machine the link's delivery thread can lag the test,
  // and the HAL's receive watch (5 s) ran out on answers still queued.
  void Advance(int ms) {
    link_.Drain();
    AdvanceMs(ms);
    SettleTimers();
  }
  void Write() { ASSERT_EQ(flow_->Send(hci::HciFlowControl::kAcl, kAcl.data(), kAcl.size()), 5u); }
  // The controller's host-wake report, as the sleep driver sends it.
  void HostWake(int value) {
    siginfo_t info{};
    info.si_signo = SIGIO;
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    info.si_value.sival_int = value;
    ASSERT_EQ(
        syscall(SYS_rt_tgsigqueueinfo, getpid(), driver_.host_wake_thread.load(), SIGIO, &info), 0);
  }

  android::hardware::bluetooth::testing::SharedTestRoot root_{"bt_legacy_lpm"};
  SimLink link_;
  SleepDriver driver_;
  hci::HciFlowControl* flow_ = nullptr;
};

TEST_F(LpmTest, WritesKeepTheControllerAwakeAndIdleSuspendsIt) {
  ASSERT_TRUE(BringUp());
  EXPECT_EQ(link_.controller().sleep_mode(), 0x01);
  EXPECT_FALSE(UserialVoted());
  Write();
  EXPECT_EQ(driver_.Take(), (std::vector<std::string>{"clock on", "wake"}));
  EXPECT_TRUE(UserialVoted());
  Advance(500);
  Write();
  Advance(300);  // the first idle check only clears the activity
  Advance(700);
  EXPECT_TRUE(driver_.Take().empty()) << "a write 500 ms later kept it awake";
  Advance(100);  // 800 ms without a write
  EXPECT_EQ(driver_.Take(), (std::vector<std::string>{"suspend"}));
  EXPECT_FALSE(UserialVoted());
  Advance(899);
  EXPECT_TRUE(driver_.Take().empty());
  Advance(1);
  EXPECT_EQ(driver_.Take(), (std::vector<std::string>{"clock off"}));
}

TEST_F(LpmTest, HostWakeHoldsTheClockUntilReleasedAnd900Ms) {
  ASSERT_TRUE(BringUp());
  ASSERT_TRUE(Eventually([&] { return driver_.host_wake_thread != 0; }));
  HostWake(1);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(driver_.mutex);
    return driver_.calls == std::vector<std::string>{"clock on"};
  }));
  driver_.Take();
  Advance(5000);
  EXPECT_TRUE(driver_.Take().empty()) << "no clock-off while the controller holds host wake";
  {
    vek::android_log::ScopedCapture log(false);
    HostWake(0);
    // The zero arms the clock-off timer on the handler thread.
    ASSERT_TRUE(Eventually([&] { return log.Contains("processing host_wake: 0"); }));
  }
  Advance(899);
  EXPECT_TRUE(driver_.Take().empty());
  Advance(1);
  EXPECT_EQ(driver_.Take(), (std::vector<std::string>{"clock off"}));
}

TEST_F(LpmTest, LongWakePeriodsGoToTheActivitiesLogger) {
  ASSERT_TRUE(BringUp());
  auto period = [&](int writes) {
    for (int i = 0; i < writes; ++i) {
      Write();
      Advance(500);
    }
    Advance(1600);  // two idle checks: the second suspends
  };
  period(4);  // awake from the first write to 800 ms after the last: 2300 ms
  EXPECT_TRUE(BtActivitiesLogger::GetInstance().WakelockHistory().empty());
  period(6);  // 3300 ms
  const auto history = BtActivitiesLogger::GetInstance().WakelockHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_GT(history[0].duration_ms, 3000u);
  EXPECT_EQ(history[0].tx_packet_count, 6u);
}

TEST_F(LpmTest, TearDownPutsBackTheSignalDisposition) {
  struct sigaction before {};
  sigaction(SIGIO, nullptr, &before);
  ASSERT_TRUE(BringUp());
  // The host-wake thread installs the handler once it runs.
  struct sigaction during {};
  EXPECT_TRUE(Eventually([&] {
    sigaction(SIGIO, nullptr, &during);
    return (during.sa_flags & SA_SIGINFO) != 0;
  }));
  BtBcmProtocol::GetInstance().Shutdown();
  struct sigaction after {};
  sigaction(SIGIO, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
}

TEST_F(LpmTest, ATearDownRightAfterTheSetUpPutsBackTheSignalDispositionToo) {
  // The tear-down may come before or after the host-wake thread installed
  // its handler; either way the disposition found at set-up is back after.
  struct sigaction before {};
  sigaction(SIGIO, nullptr, &before);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(BringUp());
    BtBcmProtocol::GetInstance().Shutdown();
    struct sigaction after {};
    sigaction(SIGIO, nullptr, &after);
    ASSERT_EQ(after.sa_handler, before.sa_handler);
    ASSERT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
    link_.Drain();
    hci::shim::Deinitialize();
  }
}

TEST_F(LpmTest, WithoutLowPowerModeStepSevenSendsNoSleepCommand) {
  android::base::SetPropertyForTesting(kEnableLpm, "false");
  ASSERT_TRUE(BringUp());
  for (uint16_t opcode : link_.controller().opcodes()) EXPECT_NE(opcode, 0xFC27);
  Write();
  EXPECT_TRUE(driver_.Take().empty()) << "no wake without low-power mode";
}

}  // namespace
}  // namespace android::hardware::bluetooth
