// The boot lines over the link driver's nodes and the watchdog timer on the
// virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "android-base/properties.h"
#include "hostsim/clock.h"
#include "mcu_supervisord/base/mcu_lines.h"
#include "pw_chrono_stl/time_source.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using testing::TestRoot;

// Only the exact content "1\n" reads as high: "1" without the newline, "11" and "1 " all count as
// low, as does a node that can't be read.
TEST(McuLinesTest, BootloaderStatusIsHighOnlyForOneAndNewline) {
  TestRoot root;
  EXPECT_FALSE(GetApolloGpioBlStatus());  // unreadable: low
  const struct {
    const char* content;
    bool high;
  } cases[] = {{"1\n", true}, {"1", false}, {"11", false}, {"1 ", false}, {"0\n", false}};
  for (const auto& c : cases) {
    root.Write(kBlStatusNode, c.content);
    EXPECT_EQ(GetApolloGpioBlStatus(), c.high) << '"' << c.content << '"';
  }
}

// Both setters write the inverse level: true puts "0" into the node, and ResetApolloMcuPinsState
// puts "1" into both. The first call runs before the node exists and must fail with Internal
// without creating the file.
TEST(McuLinesTest, LinesWriteOneCharacterIntoExistingNodes) {
  TestRoot root;
  EXPECT_EQ(SetApolloMcuResetLine(true), pw::Status::Internal());
  EXPECT_FALSE(root.Exists(kResetNode));
  root.Write(kResetNode, "");
  root.Write(kBoot2Node, "");
  EXPECT_EQ(SetApolloMcuResetLine(true), pw::OkStatus());
  EXPECT_EQ(root.Read(kResetNode), "0");
  EXPECT_EQ(SetApolloGpioOverride(true), pw::OkStatus());
  EXPECT_EQ(root.Read(kBoot2Node), "0");
  EXPECT_EQ(ResetApolloMcuPinsState(), pw::OkStatus());
  EXPECT_EQ(root.Read(kResetNode), "1");
  EXPECT_EQ(root.Read(kBoot2Node), "1");
}

// An empty result must not be remembered: the property is set after the first read, and the second
// read has to see it.
TEST(McuLinesTest, UnsetUartPathIsReadAgain) {
  TestRoot root;
  EXPECT_EQ(GetMcuUartPath(), "");
  ASSERT_TRUE(android::base::SetProperty(kUartPathProperty, "/dev/ttySAC1"));
  EXPECT_EQ(GetMcuUartPath(), "/dev/ttySAC1");
}

class WatchdogTest : public ::testing::Test {
 protected:
  // Moves time once the timer thread waits in its countdown number `n`.
  void Advance(const Watchdog& watchdog, uint64_t n, uint64_t seconds) {
    while (watchdog.countdowns_started() < n) std::this_thread::yield();
    // A started countdown may not be waiting on the clock yet, so this holds until one waiter is
    // there. Time moved earlier could be missed by the timer thread.
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    hostsim::VirtualClock::Get().AdvanceBy(seconds * hostsim::kTicksPerSecond);
  }

  // As a fixture member the clock exists before the test body's Watchdog and is destroyed after
  // it.
  pw::chrono::stl::ScopedVirtualClock clock_;
};

TEST_F(WatchdogTest, PetsWithinTheTimeoutKeepItQuietAndAGapFiresOnce) {
  std::atomic<int> fired{0};
  {
    Watchdog watchdog(120000, [&] { fired++; });
    watchdog.Pet();
    uint64_t countdown = 1;
    // Five gaps of 119 s add up to 595 s, far beyond the 120 s timeout, yet no single gap reaches
    // it.
    for (int i = 0; i < 5; ++i) {
      Advance(watchdog, countdown, 119);
      watchdog.Pet();
      ++countdown;
    }
    EXPECT_EQ(fired, 0);
    // A pet restarts the full timeout: 119 s after the last one, still quiet.
    Advance(watchdog, countdown, 119);
    EXPECT_EQ(fired, 0);
    Advance(watchdog, countdown, 1);
    // Moving by 0 s only waits for the following countdown to start, which the test takes as the
    // sign that the callback has run.
    Advance(watchdog, countdown + 1, 0);  // the next countdown has begun
    EXPECT_EQ(fired, 1);
  }
  EXPECT_EQ(fired, 1);
}

TEST_F(WatchdogTest, NeverPettedHasNoThread) {
  bool fired = false;
  {
    Watchdog watchdog(10, [&] { fired = true; });
  }
  EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace mcu_supervisord
