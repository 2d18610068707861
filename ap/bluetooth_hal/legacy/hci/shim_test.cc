// The shim's transport choice and rate bound.
#include "bluetooth_hal/legacy/hci/shim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"

namespace android::hardware::bluetooth::hci::shim {
namespace {

// Setting this to an empty string in teardown leaves no choice behind for the next test.
constexpr char kOverride[] = "persist.vendor.bluetooth.uart_path_override";

// The shim, its back end factory, the properties and the config singleton outlive a single test,
// so teardown puts each of them back. TearDown runs after the test body's locals are destroyed, so
// a test that gives the shim a local link must deinitialise before it returns. The Deinitialize
// here still matters for tests that only made the shim cache a transport choice.
class ShimTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Deinitialize();
    SetBackendFactory(nullptr);
    android::base::SetPropertyForTesting(kOverride, "");
    android::base::SetPropertyForTesting("ro.build.flavor", "");
    android::base::SetPropertyForTesting("persist.vendor.bluetooth.uart_max_baud_rate", "");
    conf::Config::GetInstance().StoreConfigValue("UartBaudrate", "3000000");
  }
};

TEST_F(ShimTest, TransportChoice) {
  struct Case {
    std::string flavor;
    std::string value;
    UserialType type;
    bool warning;
  };
  // Two rows carry the subtle rules. "default" and "foo" both end at DataLink, but only the
  // unknown word is warned about. The factory_userdebug row sets "vud" and still expects
  // SerialUartPort, so the build flavour outranks the override.
  const Case cases[] = {
      {"", "vud", UserialType::Vud, false},
      {"", "yre", UserialType::Vud, false},
      {"", "data_link", UserialType::DataLink, false},
      {"", "datalink", UserialType::DataLink, false},
      {"", "apm", UserialType::SerialUartPort, false},
      {"", "default", UserialType::DataLink, false},
      {"", "foo", UserialType::DataLink, true},
      {"factory_userdebug", "vud", UserialType::SerialUartPort, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flavor + " " + c.value);
    android::base::SetPropertyForTesting("ro.build.flavor", c.flavor);
    android::base::SetPropertyForTesting(kOverride, c.value);
    vek::android_log::ScopedCapture log;
    EXPECT_EQ(get_userial_type(), c.type);
    EXPECT_EQ(log.Contains("Unexpected setting 'foo' for " + std::string(kOverride)), c.warning);
    // Chosen once until the shim is deinitialised.
    android::base::SetPropertyForTesting(kOverride, "apm");
    // The override now asks for SerialUartPort, so a row that expects Vud or DataLink passes only
    // if the first answer was kept.
    EXPECT_EQ(get_userial_type(), c.type);
    // Drops the kept choice. Without it the next row would get this row's type and never look at
    // its own properties.
    Deinitialize();
  }
}

TEST_F(ShimTest, RateIsClampedByTheHardwareMaximum) {
  conf::Config::GetInstance().StoreConfigValue("UartBaudrate", "4000000");
  // No maximum is set yet, so the configured rate comes back unchanged.
  EXPECT_EQ(RequiredBaudRate(), 4000000);
  android::base::SetPropertyForTesting("persist.vendor.bluetooth.uart_max_baud_rate", "3000000");
  vek::android_log::ScopedCapture log;
  // The answer is the smaller of the two rates, min(4000000, 3000000). The new maximum takes
  // effect without a Deinitialize, unlike the transport choice.
  EXPECT_EQ(RequiredBaudRate(), 3000000);
  EXPECT_TRUE(log.Contains(
      "Requested baudrate (4000000) exceeds the hardware's max baudrate, clamping to 3000000"));
}

TEST_F(ShimTest, OnlyTheDebugInfoCommandArmsTheWatch) {
  testing::ScriptedLink link;
  testing::UseLink(link);
  HciFlowControl* flow = InitializeHciHandle(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(flow, nullptr);
  vek::android_log::ScopedCapture log;
  // The opcode is sent low byte first, so 03 0C is 0x0C03 (HCI Reset), and the final 00 means no
  // parameters follow. The debug command below is 0xFD5B in the same layout.
  const testing::Octets reset = {0x03, 0x0C, 0x00};
  flow->SendNoAck(HciFlowControl::kCommand, reset.data(), reset.size());
  EXPECT_FALSE(log.Contains("StartHciTimeoutWatchTimer"));
  const testing::Octets debug_info = {0x5B, 0xFD, 0x00};
  flow->SendNoAck(HciFlowControl::kCommand, debug_info.data(), debug_info.size());
  EXPECT_TRUE(log.Contains("StartHciTimeoutWatchTimer"));
  // A true result shows that the watch was running, and stopping it keeps the timer from outliving
  // the test.
  EXPECT_TRUE(StopHciTimeoutWatchTimer());
  Deinitialize();  // before the link goes
}

// A back end whose reader, once the shim stops it, hands over one last
// event (the first command's Command Complete) before it ends, as a reader
// stopped in the middle of a packet does.
class LastEventBackend : public testing::LinkBackend {
 public:
  explicit LastEventBackend(testing::LinkBase& link) : LinkBackend(link), link_(link) {}
  // Destroying a joinable std::thread terminates the process, so the reader is joined before the
  // members go. A second stop is harmless: the flag stays set and the joined thread is no longer
  // joinable.
  ~LastEventBackend() override { StopReading(); }
  void StartReading() override {
    reader_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wake-ups and a stop that was requested before this thread
      // began to wait.
      stop_.wait(lock, [this] { return stopping_; });
      // Deliver runs the shim's handlers on this thread, so the mutex must be free in case one of
      // them leads back to StopReading.
      lock.unlock();
      // Packet type 4 is an HCI event. The bytes read: Command Complete (0E), four parameter
      // bytes, one command credit, opcode 0x0C03, status 0. The opcode has to match the first
      // command sent for the flow control to release the next one.
      link_.Deliver(4, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
    });
  }
  void StopReading() override {
    {
      // The lock ends before the join below, because the reader needs this mutex to leave its
      // wait.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    // A thread cannot join itself, so a stop that arrives on the reader's own thread only sets the
    // flag.
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  }

 private:
  testing::LinkBase& link_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread reader_;
};

// The event sends the queued command on through the shim from the reader's
// thread while the closing thread waits for that reader.
TEST_F(ShimTest, DeinitialisingWaitsForAReaderThatSendsTheNextCommand) {
  testing::ScriptedLink link;
  // The back end holds a reference to the local link, so it must be gone before this test returns.
  SetBackendFactory([&link](UserialType) { return std::make_unique<LastEventBackend>(link); });
  HciFlowControl* flow = InitializeHciHandle(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(flow, nullptr);
  const testing::Octets reset = {0x03, 0x0C, 0x00};
  const testing::Octets version = {0x01, 0x10, 0x00};
  flow->Send(HciFlowControl::kCommand, reset.data(), reset.size());
  flow->Send(HciFlowControl::kCommand, version.data(), version.size());
  // The second command is held back until the first one is answered, which happens only once the
  // reader is stopped.
  ASSERT_EQ(link.written().size(), 1u);

  // Closing runs on its own thread so that a deadlock shows up as a timeout here.
  std::future<void> closed = std::async(std::launch::async, [] { Deinitialize(); });
  if (closed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "Deinitialize and the reader wait on each other";
    std::fflush(stdout);
    // Returning would hang too, as the future from std::async blocks in its destructor until the
    // task ends. _Exit skips destructors and need not flush stdio, hence the fflush.
    std::_Exit(1);  // the two threads never end
  }
  const std::vector<testing::ScriptedLink::Written> written = link.written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1].bytes, version);
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci::shim
