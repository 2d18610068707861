// The sniff events the shim keeps from the stack while the monitor runs.
#include "bluetooth_hal/legacy/hci/sniff_event_monitor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"

namespace android::hardware::bluetooth::sniff_offload {
namespace {

using hci::testing::Octets;

// Runs the shim over a scripted link and records what reaches the stack. The link and the record
// are members, so they still exist when TearDown deinitialises the shim.
class SniffMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the shim is initialised, since the monitor's start depends on the flavour.
    android::base::SetPropertyForTesting("ro.build.flavor", "factory_watch");
    hci::testing::UseLink(link_);
    flow_ = hci::shim::InitializeHciHandle(
        [this](const Octets& event) {
          std::lock_guard lock(mutex_);
          stack_.push_back(event);
        },
        nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
  }
  void TearDown() override {
    hci::shim::Deinitialize();
    hci::shim::SetBackendFactory(nullptr);
    android::base::SetPropertyForTesting("ro.build.flavor", "");
  }
  // Returns a copy made under the lock, so the caller can inspect it while the callback adds more
  // events.
  std::vector<Octets> Stack() {
    std::lock_guard lock(mutex_);
    return stack_;
  }
  // Counts whole-line matches under the monitor's tag, so a doubled log line is noticed where a
  // plain search would miss it.
  size_t Logged(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log_.Texts("veder.sniff_monitor")) n += line == text;
    return n;
  }

  vek::android_log::ScopedCapture log_;
  hci::testing::ScriptedLink link_;
  hci::HciFlowControl* flow_ = nullptr;
  std::mutex mutex_;
  std::vector<Octets> stack_;
};

TEST_F(SniffMonitorTest, SniffEventsAreLoggedAndWithheld) {
  EXPECT_TRUE(hci::shim::SniffStateSync());  // a factory build starts the monitor
  EXPECT_EQ(SniffEventMonitor::GetInstance().watcher_count(), 4u);
  struct Case {
    Octets event;
    bool withheld;
    const char* line;
  };
  // Bytes 4 and 5 of a Command Status event hold the opcode, low byte first. Create Connection, 05
  // 04, is 0x0405 and matches no watcher, so it must reach the stack. In the Mode Change rows the
  // handle is at bytes 3 and 4: 0B 01 prints as 010B. The 1F status in that row changes nothing.
  const Case cases[] = {
      {{0x0F, 0x04, 0x00, 0x01, 0x03, 0x08},
       true,
       "Command Status Event of Sniff Mode, opcode:0803"},
      {{0x0F, 0x04, 0x0C, 0x01, 0x04, 0x08},
       true,
       "Command Status Event of Exit Sniff Mode, opcode:0804"},
      {{0x0F, 0x04, 0x00, 0x01, 0x11, 0x08},
       true,
       "Command Status Event of Sniff Subrating, opcode:0811"},
      {{0x0F, 0x04, 0x00, 0x01, 0x05, 0x04}, false, nullptr},  // Create Connection
      {{0x14, 0x06, 0x00, 0x40, 0x00, 0x02, 0x20, 0x03},
       true,
       "Mode Change Event received, event_code:14, conn_handle:0040."},
      {{0x14, 0x06, 0x1F, 0x0B, 0x01, 0x00, 0x00, 0x00},
       true,
       "Mode Change Event received, event_code:14, conn_handle:010B."},
      {{0x14, 0x01, 0x00}, true, nullptr},  // too short to name its handle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.event));
    // Measured afresh for each row, so events already passed on do not affect the comparison. The
    // checks follow Deliver at once and rely on the handlers having run by then.
    const size_t before = Stack().size();
    link_.Deliver(4, c.event);
    EXPECT_EQ(Stack().size(), before + (c.withheld ? 0 : 1));
    if (c.line != nullptr) {
      EXPECT_EQ(Logged(c.line), 1u);
    }
  }
  EXPECT_TRUE(log_.Contains("Short Mode Change Event, 3 bytes"));

  // Started twice: each event is logged twice, still withheld once.
  SniffEventMonitor::GetInstance().StartMonitor(flow_);
  // The table already logged this same line for handle 0040, so the old entry must go before
  // counting.
  log_.Clear();
  link_.Deliver(4, {0x14, 0x06, 0x00, 0x40, 0x00, 0x02, 0x20, 0x03});
  // Two lines show that a handler returning true does not stop the other watcher from seeing the
  // event.
  EXPECT_EQ(Logged("Mode Change Event received, event_code:14, conn_handle:0040."), 2u);

  SniffEventMonitor::GetInstance().StartMonitor(nullptr);
  EXPECT_TRUE(log_.Contains("StartMonitor: Invalid handle!"));
  // Two starts of four watchers each; the null start added none.
  EXPECT_EQ(SniffEventMonitor::GetInstance().watcher_count(), 8u);

  SniffEventMonitor::GetInstance().StopMonitor();
  // One stop clears both sets.
  EXPECT_EQ(SniffEventMonitor::GetInstance().watcher_count(), 0u);
  const size_t before = Stack().size();
  link_.Deliver(4, {0x0F, 0x04, 0x00, 0x01, 0x03, 0x08});
  // The same event as the table's first row, withheld there, now passes through.
  EXPECT_EQ(Stack().size(), before + 1);
}

TEST_F(SniffMonitorTest, ClosingWithTheMonitorRunningRemovesItFirst) {
  EXPECT_TRUE(hci::shim::SniffStateSync());
  // TearDown deinitialises once more, so this test also relies on a repeated call being harmless.
  hci::shim::Deinitialize();  // the watchers leave before their flow control
  EXPECT_EQ(SniffEventMonitor::GetInstance().watcher_count(), 0u);
}

}  // namespace
}  // namespace android::hardware::bluetooth::sniff_offload
