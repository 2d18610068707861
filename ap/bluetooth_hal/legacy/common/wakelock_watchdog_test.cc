/*
 * Checks the wakelock's voting and the watchdog on top of it under virtual time, so that delays of
 * many seconds can be tested to the millisecond. WakelockTest counts the acquire and release calls
 * that reach the power library through a test hook. WatchdogTest adds a Watchdog that votes on the
 * same Wakelock object, and reads its barks from the captured log. Time moves on through
 * AdvanceMs, so the order of votes, starts, stops and advances is what each test is about.
 */
#include <android-base/properties.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <hardware_legacy/power_testing.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/wakelock.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/testing/crash_testing.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace android::hardware::bluetooth {
namespace {

using Tag = Wakelock::WakelockTag;
using ::bluetooth_hal::testing::AdvanceMs;

class WakelockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::wakelock::SetCallHookForTesting([this](const char* call, const char* id) {
      // Calls for other lock names are not counted, so the totals below speak of this lock alone.
      if (std::string(id) != Wakelock::kWakeLockName) return;
      (std::string(call) == "acquire_wake_lock" ? acquires_ : releases_)++;
    });
  }
  // The hook captures `this`, so it has to go before the fixture does.
  void TearDown() override { vek::wakelock::SetCallHookForTesting(nullptr); }

  // Declared first, so the root exists before wakelock_ is built and outlasts it.
  android::hardware::bluetooth::testing::SharedTestRoot root_{"bt_legacy_wakelock"};
  std::atomic<int> acquires_{0};
  std::atomic<int> releases_{0};
  Wakelock wakelock_;
};

TEST_F(WakelockTest, VotesHoldTheLockUntilTheDelayAfterTheLast) {
  vek::android_log::ScopedCapture capture;
  EXPECT_EQ(wakelock_.AcquireImpl(Tag::kTx), Wakelock::kDone);
  EXPECT_EQ(wakelock_.AcquireImpl(Tag::kTx), Wakelock::kNothingToDo);
  EXPECT_TRUE(capture.Contains("AcquireImpl: dup wakelock acquire, tag=TX, [TX]"));
  // A different tag is a new vote, but the lock is already held: acquires_ is still 1 at the end.
  EXPECT_EQ(wakelock_.AcquireImpl(Tag::kRx), Wakelock::kDone);
  EXPECT_EQ(wakelock_.ToString(), "[TX, RX]");
  EXPECT_EQ(wakelock_.ReleaseImpl(Tag::kTx), Wakelock::kDone);
  // Far longer than the 100 ms delay, yet nothing is released, because RX still votes.
  AdvanceMs(1000);
  EXPECT_TRUE(wakelock_.IsWakelockHeld());
  EXPECT_EQ(wakelock_.ReleaseImpl(Tag::kRx), Wakelock::kDone);
  EXPECT_EQ(wakelock_.ReleaseImpl(Tag::kRx), Wakelock::kNothingToDo);
  // The delay runs from the last release: held at 99 ms, free at 100 ms.
  AdvanceMs(99);
  EXPECT_TRUE(wakelock_.IsWakelockHeld());
  EXPECT_EQ(releases_, 0);
  AdvanceMs(1);
  EXPECT_FALSE(wakelock_.IsWakelockHeld());
  EXPECT_EQ(acquires_, 1);
  EXPECT_EQ(releases_, 1);
}

TEST_F(WakelockTest, AVoteDuringTheDelayKeepsTheLock) {
  wakelock_.AcquireImpl(Tag::kTx);
  wakelock_.ReleaseImpl(Tag::kTx);
  AdvanceMs(50);
  // This vote comes 50 ms into the 100 ms delay, so the pending release must come to nothing. The
  // lock was not given up in between, hence one acquire and no release.
  wakelock_.AcquireImpl(Tag::kRx);
  AdvanceMs(500);
  EXPECT_TRUE(wakelock_.IsWakelockHeld());
  EXPECT_EQ(acquires_, 1);
  EXPECT_EQ(releases_, 0);
}

TEST_F(WakelockTest, TimeoutProperty) {
  struct Case {
    const char* value;
    int64_t delay_ms;
  } cases[] = {{"250", 250}, {"abc", 100}, {"0", 100}, {"-5", 100}, {"", 100}};
  for (const Case& c : cases) {
    // The same wakelock_ serves all rounds, so a new value must take effect without building a new
    // object. 250 is used as it stands; text that is no number, zero and a negative number give
    // 100 ms.
    ASSERT_TRUE(android::base::SetPropertyForTesting(Wakelock::kTimeoutProperty, c.value));
    wakelock_.AcquireImpl(Tag::kUserialVoted);
    wakelock_.ReleaseImpl(Tag::kUserialVoted);
    AdvanceMs(c.delay_ms - 1);
    EXPECT_TRUE(wakelock_.IsWakelockHeld()) << c.value;
    AdvanceMs(1);
    EXPECT_FALSE(wakelock_.IsWakelockHeld()) << c.value;
  }
}

// The watchdog is built after the inherited wakelock_ and destroyed before it, as it keeps using
// that object.
class WatchdogTest : public WakelockTest {
 protected:
  static bool DebugCentralTimestampEmpty() {
    return V1_1::btlinux::debug::DebugCentral::Get().CrashTimestamp().empty();
  }
  vek::android_log::ScopedCapture capture_;
  Watchdog watchdog_{wakelock_};
};

TEST_F(WatchdogTest, StartTakesTheVoteAndStopWithdrawsIt) {
  watchdog_.StartWatchdog(Tag::kTx);
  // Starting a running watch sets its count again but adds no second vote.
  watchdog_.StartWatchdog(Tag::kTx);
  EXPECT_EQ(wakelock_.ToString(), "[TX]");
  EXPECT_EQ(watchdog_.Countdown(Tag::kTx), 10);
  AdvanceMs(2000);
  // Four pets of 500 ms have passed: 10 - 4 = 6.
  EXPECT_EQ(watchdog_.Countdown(Tag::kTx), 6);
  watchdog_.StopWatchdog(Tag::kTx);
  EXPECT_EQ(wakelock_.ToString(), "[]");
  // The returned vote of a second stop is nothing to do.
  EXPECT_EQ(wakelock_.ReleaseImpl(Tag::kTx), Wakelock::kNothingToDo);
  AdvanceMs(10000);
  EXPECT_FALSE(capture_.Contains("Watchdog bark!"));
}

TEST_F(WatchdogTest, ClearReleasesEveryRunningWatch) {
  watchdog_.StartWatchdog(Tag::kTx);
  watchdog_.StartWatchdog(Tag::kHciQueued);
  watchdog_.Clear();
  EXPECT_EQ(wakelock_.ToString(), "[]");
  EXPECT_EQ(watchdog_.Countdown(Tag::kHciQueued), 0);
  // Longer than both deadlines, 5 s and 15 s, so a timer left running would have barked.
  AdvanceMs(20000);
  EXPECT_FALSE(capture_.Contains("Watchdog bark!"));
  EXPECT_TRUE(capture_.Contains("Clearing watchdog"));
}

TEST_F(WatchdogTest, UserialVotedBarksWithoutCoredump) {
  watchdog_.StartWatchdog(Tag::kUserialVoted);
  // The 500 ms deadline is a single pet, so the first one barks.
  AdvanceMs(500);
  EXPECT_TRUE(capture_.Contains("Bark: Watchdog bark! tag=3"));
  EXPECT_TRUE(DebugCentralTimestampEmpty());
  // The barked watch's vote stays.
  EXPECT_EQ(wakelock_.ToString(), "[UserialVoted]");
}

// HciQueued that is never stopped: 29 pets pass, the 30th barks with
// coredump reason 3, which writes a silent crash dump and ends the process
// inside the HCI time-out's entry point 2 s later.
TEST_F(WatchdogTest, HciQueuedNeverStoppedEndsTheProcess) {
  watchdog_.StartWatchdog(Tag::kHciQueued);
  for (int pet = 1; pet <= 29; ++pet) AdvanceMs(500);
  EXPECT_FALSE(capture_.Contains("Watchdog bark!"));
  EXPECT_EQ(watchdog_.Countdown(Tag::kHciQueued), 1);
  // The statement runs in a child process, so the parent's countdown stays at 1. The pattern sees
  // only the child's stderr, which is why the findings in the captured log are printed there.
  EXPECT_DEATH(
      {
        android::hardware::bluetooth::testing::PrintStackOnAbort();
        AdvanceMs(500);
        if (capture_.Contains("Bark: Watchdog bark! tag=2") &&
            capture_.Contains(
                "start_crash_dump: reason: Bluetooth HAL HCI Timeout!, slient_report:1")) {
          std::fprintf(stderr, "barked with a silent crash dump\n");
        }
        pw::chrono::stl::WaitForVirtualWaiters(1);
        AdvanceMs(2000);
        for (;;) pause();
      },
      "barked with a silent crash dump\n.*F/veder.crash_handler: Bluetooth HAL HCI "
      "Timeout!\n.*HciTimeout");
}

}  // namespace
}  // namespace android::hardware::bluetooth
