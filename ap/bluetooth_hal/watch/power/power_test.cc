// The watch's power interface against the wake-lock stand-in, whose test
// hook counts the calls and holds one back, on the virtual clock; and the
// wakelock handler driven through the router's client dispatch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "android/log_capture.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/power/power_interface.h"
#include "bluetooth_hal/watch/power/wakelock_handler.h"
#include "bluetooth_hal/watch/power/zandrel_power_interface.h"
#include "hardware_legacy/power_testing.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::zandrel {
namespace {

using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using util::power::ZandrelPowerInterfaceImpl;

constexpr char kStuck[] =
    "Bluetooth wakelock thread is stuck! Skipping wakelock requests from the HAL";
constexpr char kRecovering[] = "Recovering Bluetooth wakelock thread.";

class PowerInterfaceTest : public ::testing::Test {
 protected:
  PowerInterfaceTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("bt_watch_power_" + std::to_string(::getpid()))),
        root_((std::filesystem::create_directories(dir_), dir_.string())) {}
  void SetUp() override {
    vek::wakelock::SetCallHookForTesting([this](const char*, const char* id) {
      EXPECT_STREQ(id, "veder_wakelock");
      if (++calls_ == hang_call_) {
        entered_.set_value();
        gate_.wait();
      }
    });
  }
  void TearDown() override {
    vek::wakelock::SetCallHookForTesting(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Waits until `count` more threads than now sit in a timed wait on the
  // virtual clock.
  static void WaitForWaiters(size_t baseline, size_t count) {
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(baseline + count));
  }

  std::filesystem::path dir_;
  vek::pathroot::ScopedRoot root_;
  std::atomic<int> calls_{0};
  int hang_call_ = 0;  // the call that blocks (0: none)
  std::promise<void> entered_;
  std::promise<void> let_go_;
  std::shared_future<void> gate_ = let_go_.get_future().share();
};

TEST_F(PowerInterfaceTest, EnableMakesTheCoresInterfaceTheWatchs) {
  util::power::ZandrelPowerInterface::Enable();
  bluetooth_hal::util::power::PowerInterface& interface =
      bluetooth_hal::util::power::PowerInterface::GetInterface();
  EXPECT_NE(dynamic_cast<ZandrelPowerInterfaceImpl*>(&interface), nullptr);
  EXPECT_TRUE(interface.AcquireWakelock());
  EXPECT_TRUE(interface.ReleaseWakelock());
  EXPECT_EQ(calls_.load(), 2);
}

TEST_F(PowerInterfaceTest, AHungCallTimesOutAfterTwoSecondsAndTheNextCompletedCallRecovers) {
  vek::android_log::ScopedCapture capture;
  ZandrelPowerInterfaceImpl power;
  ASSERT_TRUE(power.AcquireWakelock());
  hang_call_ = 2;  // the next call hangs until let go

  const size_t baseline = pw::chrono::stl::VirtualWaiterCount();
  std::promise<bool> first_result;
  std::thread first([&] { first_result.set_value(power.ReleaseWakelock()); });
  entered_.get_future().wait();
  WaitForWaiters(baseline, 1);
  AdvanceMs(1500);
  // A second request 1.5 s into the hang waits with its own 2 s.
  std::promise<bool> second_result;
  std::thread second([&] { second_result.set_value(power.AcquireWakelock()); });
  WaitForWaiters(baseline, 2);
  AdvanceMs(500);
  std::future<bool> first_done = first_result.get_future();
  ASSERT_TRUE(Eventually(
      [&] { return first_done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_FALSE(first_done.get());
  EXPECT_TRUE(capture.Contains(kStuck));
  EXPECT_FALSE(capture.Contains(kRecovering));

  // While stuck, a request is queued and refused at once.
  EXPECT_FALSE(power.ReleaseWakelock());

  // The hung call returns 3 s in, within the second request's deadline.
  AdvanceMs(1000);
  let_go_.set_value();
  std::future<bool> second_done = second_result.get_future();
  EXPECT_TRUE(second_done.get());
  first.join();
  second.join();
  ASSERT_TRUE(Eventually([&] { return capture.Contains(kRecovering); }));
  // Of the two requests queued behind the hang only the newest ran.
  ASSERT_TRUE(Eventually([this] { return calls_.load() == 3; }));
  EXPECT_TRUE(power.AcquireWakelock());
  EXPECT_EQ(calls_.load(), 4);
}

class WakelockHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bluetooth_hal::util::ClearPropertiesForTesting();
    watch::WakelockHandler::Start();
  }
  static void RouterSeesAPacket() {
    hci::HalPacket packet{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    packet.SetDirection(hci::PacketDirection::kControllerToHost);
    hci::HciRouterClientAgent::GetAgent().DispatchPacketToClients(packet);
  }
};

TEST_F(WakelockHandlerTest, TimeoutFollowsThePropertyWithOneLinePerChange) {
  vek::android_log::ScopedCapture capture;
  struct Case {
    const char* value;  // null: unset
    int timeout;
    const char* line;  // null: no change line
  };
  const Case cases[] = {
      {nullptr, 100, "Updating wakelock timeout from 0 to 100ms."}, {nullptr, 100, nullptr},
      {"250", 250, "Updating wakelock timeout from 100 to 250ms."}, {"250", 250, nullptr},
      {"abc", 100, "Updating wakelock timeout from 250 to 100ms."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) {
      ASSERT_TRUE(bluetooth_hal::util::SetPropertyForTesting(
          watch::WakelockHandler::kTimeoutProperty, c.value));
    }
    capture.Clear();
    RouterSeesAPacket();
    EXPECT_EQ(watch::WakelockHandler::Get()->GetTimeoutMs(), c.timeout);
    const auto lines = capture.Texts("bluetooth_hal.zandrel_watch.wakelock_handler");
    if (c.line) {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  // The core's own timeout followed (it logs only a change).
  bluetooth_hal::util::SetPropertyForTesting(watch::WakelockHandler::kTimeoutProperty, "300");
  capture.Clear();
  RouterSeesAPacket();
  EXPECT_TRUE(capture.Contains("Wakelock timeout set to 300"));
}

}  // namespace
}  // namespace bluetooth_hal::zandrel
