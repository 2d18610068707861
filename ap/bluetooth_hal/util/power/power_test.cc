/*
 * Drives the process-wide wakelock and its watchdog, and separate logger objects, through virtual
 * time and checks the wake-lock calls, log lines and dumps that result. The fixture swaps in a
 * recording double for the system calls, so one holding shows up as an acquire entry followed by a
 * release entry. Because the wakelock outlives each test, a test has to end its own votes and
 * restore any delay it changes. Cases that end the process run in a death-test child.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/util/power/power_interface.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/util/power/wakelock_logger.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::util::power {
namespace {

using hci::HciPacketType;
using testing::AdvanceMs;

// The platform wake-lock calls, counted instead of made.
class WakeLockCalls : public SystemCallWrapperImpl {
 public:
  int AcquireWakeLock(int lock, const char* id) override {
    std::lock_guard guard(mutex_);
    calls_.push_back("acquire " + std::to_string(lock) + " " + id);
    // Zero means success to PowerInterface, which turns it into true.
    return 0;
  }
  int ReleaseWakeLock(const char* id) override {
    std::lock_guard guard(mutex_);
    calls_.push_back(std::string("release ") + id);
    return 0;
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(mutex_);
    return calls_;
  }

 private:
  // The delayed release runs on the timer manager's task thread while the test reads the list from
  // its own, so both sides lock.
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

const std::vector<std::string> kOneHolding{"acquire 1 veder_wakelock", "release veder_wakelock"};

class WakelockTest : public ::testing::Test {
 protected:
  WakelockTest() { SystemCallWrapper::SetWrapperForTesting(&calls_); }
  ~WakelockTest() override {
    // A release still pending must reach the double before it is taken out; otherwise it would
    // fire later against another wrapper and the next test could start with the wakelock held.
    AdvanceMs(WakelockImpl::kDefaultReleaseDelayMs);
    SystemCallWrapper::SetWrapperForTesting(nullptr);
  }
  // The cast gives access to IsSystemWakelockHeld, which the interface does not offer.
  WakelockImpl& wakelock() { return static_cast<WakelockImpl&>(Wakelock::GetWakelock()); }
  // Moves time a second at a time, so each watchdog tick runs at its time.
  void AdvanceSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) AdvanceMs(1000);
  }
  // Watchdog lines holding `needle` (the debug centre's partial dumps of a
  // bite repeat earlier lines under its own tag).
  static size_t Count(const vek::android_log::ScopedCapture& capture, const std::string& needle) {
    size_t count = 0;
    for (const auto& text : capture.Texts("bluetooth_hal.wakelock_watchdog")) {
      // Adds 0 or 1 per line, so a line that holds the needle twice still counts once.
      count += text.find(needle) != std::string::npos;
    }
    return count;
  }

  WakeLockCalls calls_;
};

TEST_F(WakelockTest, VotesPerSourceReleaseAfterDelay) {
  wakelock().Acquire(WakeSource::kTx, HciPacketType::kAclData);
  // Votes form a set, so a second acquire by the same source adds nothing and the single release
  // below ends the vote.
  wakelock().Acquire(WakeSource::kTx, HciPacketType::kAclData);
  EXPECT_TRUE(wakelock().IsWakeSourceAcquired(WakeSource::kTx));
  wakelock().Release(WakeSource::kTx);
  EXPECT_FALSE(wakelock().IsAcquired());
  EXPECT_TRUE(wakelock().IsSystemWakelockHeld());
  // 99 ms and then 1 ms meet the 100 ms delay exactly: still held at 99, dropped at 100.
  AdvanceMs(99);
  EXPECT_TRUE(wakelock().IsSystemWakelockHeld());
  AdvanceMs(1);
  EXPECT_FALSE(wakelock().IsSystemWakelockHeld());
  EXPECT_EQ(calls_.Calls(), kOneHolding);
}

TEST_F(WakelockTest, VoteDuringReleaseDelayKeepsTheHolding) {
  wakelock().Acquire(WakeSource::kTx);
  wakelock().Release(WakeSource::kTx);
  AdvanceMs(50);
  // The first release would fall due at 100 ms. This vote at 50 ms has to call it off, and the
  // check at 250 ms is well past that point.
  wakelock().Acquire(WakeSource::kRx);
  AdvanceMs(200);
  EXPECT_TRUE(wakelock().IsSystemWakelockHeld());
  // No second acquire appears, because the system wakelock was never dropped between the two
  // votes.
  EXPECT_EQ(calls_.Calls(), std::vector<std::string>{"acquire 1 veder_wakelock"});
  wakelock().Release(WakeSource::kRx);
  AdvanceMs(100);
  EXPECT_EQ(calls_.Calls(), kOneHolding);
}

TEST_F(WakelockTest, DelayUnderOneMillisecondReleasesAtOnce) {
  wakelock().SetWakelockTimeout(0);
  wakelock().Acquire(WakeSource::kHciBusy);
  wakelock().Release(WakeSource::kHciBusy);
  // No time is advanced here: with a delay of 0 the release happens inside Release itself.
  EXPECT_FALSE(wakelock().IsSystemWakelockHeld());
  EXPECT_EQ(calls_.Calls(), kOneHolding);
  // The wakelock is shared by the whole process, so a delay left at 0 would break the later tests
  // that count on 100 ms.
  wakelock().SetWakelockTimeout(WakelockImpl::kDefaultReleaseDelayMs);
}

TEST_F(WakelockTest, ReleaseOfSourceThatDoesNotVoteDoesNothing) {
  vek::android_log::ScopedCapture capture;
  wakelock().Release(WakeSource::kRx);
  EXPECT_TRUE(capture.Entries().empty());
  EXPECT_TRUE(calls_.Calls().empty());
}

TEST_F(WakelockTest, TxBarksTwiceBeforeItsBiteIsDue) {
  vek::android_log::ScopedCapture capture;
  wakelock().Acquire(WakeSource::kTx);
  AdvanceSeconds(4);
  EXPECT_EQ(
      capture.Texts("bluetooth_hal.wakelock_watchdog"),
      (std::vector<std::string>{"Bark: Watchdog BARK! WakeSource = TX, remain time = 2000ms.",
                                "Bark: Watchdog BARK! WakeSource = TX, remain time = 1000ms."}));
  // Ending the vote stops its countdown with 1000 ms left; going on would bring the bite and end
  // the test process.
  wakelock().Release(WakeSource::kTx);
}

TEST_F(WakelockTest, TxHeldSixSecondsBites) {
  // The vote is taken in the child process, so the parent has nothing to release. The pattern also
  // fixes the order: both barks, the bite, then the handler's own line.
  EXPECT_DEATH(
      {
        wakelock().Acquire(WakeSource::kTx);
        AdvanceSeconds(6);
      },
      "remain time = 2000ms.*remain time = 1000ms.*Bite: wakelock watchdog BITE!.*"
      "TxTimeout: wakelock watchdog BITE due to TX timeout!");
}

TEST_F(WakelockTest, TransportBiteOnlyLogsAndRearms) {
  vek::android_log::ScopedCapture capture;
  wakelock().Acquire(WakeSource::kTransport);
  AdvanceSeconds(60);
  // Three lines within 60 s show that the countdown starts over after each transport bite, while
  // the vote itself stays.
  EXPECT_EQ(Count(capture, "Long transport wakelock detected."), 3u);
  EXPECT_EQ(Count(capture, "BARK"), 0u);
  EXPECT_TRUE(wakelock().IsWakeSourceAcquired(WakeSource::kTransport));
  wakelock().Release(WakeSource::kTransport);
}

TEST_F(WakelockTest, PausedWatchdogKeepsCountdowns) {
  vek::android_log::ScopedCapture capture;
  wakelock().Acquire(WakeSource::kRx);
  AdvanceSeconds(2);
  WakelockWatchdog::GetWatchdog().Pause();
  // Had these 10 s counted, the source would have barked. After the resume one more second brings
  // the 2000 ms bark, so 2 + 1 seconds were counted in all.
  AdvanceSeconds(10);
  EXPECT_EQ(Count(capture, "BARK"), 0u);
  WakelockWatchdog::GetWatchdog().Resume();
  AdvanceSeconds(1);
  EXPECT_EQ(Count(capture, "WakeSource = RX, remain time = 2000ms."), 1u);
  EXPECT_TRUE(capture.Contains("Pause: Watchdog is paused!"));
  EXPECT_TRUE(capture.Contains("Resume: Watchdog is resumed"));
  wakelock().Release(WakeSource::kRx);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so no other suite has yet
// built the process-wide instance that a forked child would inherit. Keep the suffix when
// renaming.
TEST(PowerInterfaceDeathTest, FactoryRegisteredBeforeFirstUseIsUsed) {
  EXPECT_FALSE(PowerInterface::RegisterPowerInterface(nullptr));
  struct DevicePower : PowerInterface {
    bool AcquireWakelock() override { return false; }
  };
  // Registration and first use happen in the child, which leaves the parent's registry and
  // instance alone. Exit code 0 stands for the false that DevicePower returns.
  EXPECT_EXIT(
      {
        PowerInterface::RegisterPowerInterface([] { return std::make_unique<DevicePower>(); });
        std::exit(PowerInterface::GetInterface().AcquireWakelock() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WakelockLoggerTest, Buckets) {
  using std::chrono::microseconds;
  // Lengths are cut to whole milliseconds and each limit belongs to its own bucket: 250999 us is
  // 250 ms and stays in bucket 0, while 251000 us is 251 ms and moves to 1. A negative length
  // counts as the shortest, and anything over 20 minutes lands in the last bucket, 12.
  EXPECT_EQ(WakelockBucket(microseconds(-5)), 0u);
  EXPECT_EQ(WakelockBucket(microseconds(250999)), 0u);
  EXPECT_EQ(WakelockBucket(microseconds(251000)), 1u);
  EXPECT_EQ(WakelockBucket(microseconds(30000999)), 7u);
  EXPECT_EQ(WakelockBucket(microseconds(1200000999)), 11u);
  EXPECT_EQ(WakelockBucket(microseconds(1200001000)), 12u);
}

// The counts of one row of the newest slot in a dump.
std::string Row(const std::string& dump, const std::string& label) {
  const std::regex row("║ " + label + " *((\t[0-9]+){13})\n");
  std::string last;
  for (std::sregex_iterator it(dump.begin(), dump.end(), row), end; it != end; ++it) {
    // Later matches overwrite earlier ones, so the last printed slot wins; without a match the
    // result is empty.
    last = (*it)[1];
  }
  return last;
}

TEST(WakelockLoggerTest, DominantTrafficAndBucket) {
  WakelockLogger logger;
  logger.StartSession();
  for (int i = 0; i < 3; ++i) logger.RecordActivity(WakeSource::kTx, HciPacketType::kAclData);
  logger.RecordActivity(WakeSource::kRx, HciPacketType::kEvent);
  // Three ACL TX packets outweigh one event, so the 300 ms holding adds one to ACL TX in bucket 1
  // (over 250 and up to 500 ms) and nothing to the event row.
  AdvanceMs(300);
  logger.EndSession();

  // No StartSession precedes this: recording activity opens a session by itself. Two commands tie
  // with two ACL packets and the tie goes to ACL TX; no time passes, so it falls in bucket 0.
  logger.RecordActivity(WakeSource::kTx, HciPacketType::kCommand);
  logger.RecordActivity(WakeSource::kTx, HciPacketType::kCommand);
  logger.RecordActivity(WakeSource::kTx, HciPacketType::kAclData);
  logger.RecordActivity(WakeSource::kTx, HciPacketType::kAclData);
  logger.EndSession();

  const std::string dump = logger.Dump()[0].content;
  EXPECT_EQ(Row(dump, "ACL TX"), "\t1\t1\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");
  EXPECT_EQ(Row(dump, "Event"), "\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");
  EXPECT_EQ(Row(dump, "Command"), "\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");
  EXPECT_NE(
      dump.find("║            \t250ms\t500ms\t1s\t2s\t4s\t8s\t16s\t30s\t1m\t5m\t10m\t20m\t20m+\n"),
      std::string::npos);
}

TEST(WakelockLoggerTest, UncountedHoldingLeavesNoSlotAndEndTwiceWarnsOnce) {
  WakelockLogger logger;
  // SCO and unknown packets open a session but belong to no row, so the first EndSession is silent
  // and adds no slot.
  logger.RecordActivity(WakeSource::kTx, HciPacketType::kScoData);
  logger.RecordActivity(WakeSource::kTransport, HciPacketType::kUnknown);
  vek::android_log::ScopedCapture capture;
  logger.EndSession();
  EXPECT_TRUE(capture.Entries().empty());
  logger.EndSession();
  EXPECT_EQ(capture.Texts("bluetooth_hal.wakelock_logger"),
            std::vector<std::string>{"EndSession called without an active session."});
  const auto sections = logger.Dump();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].title, "Wakelock Logger");
  EXPECT_EQ(sections[0].content, "");
}

TEST(WakelockLoggerTest, FortyEightSlotsAtMost) {
  WakelockLogger logger;
  // Each pass fills one half-hour slot, so 49 passes make one more than the queue keeps and the
  // oldest is dropped.
  for (int i = 0; i < 49; ++i) {
    logger.RecordActivity(WakeSource::kRx, HciPacketType::kEvent);
    logger.EndSession();
    AdvanceMs(1800000);
  }
  const std::string dump = logger.Dump()[0].content;
  size_t slots = 0;
  for (size_t at = dump.find("Timeslot: "); at != std::string::npos;
       at = dump.find("Timeslot: ", at + 1)) {
    ++slots;
  }
  EXPECT_EQ(slots, 48u);
  // rfind at position 0 checks that the dump begins with the frame's corner.
  EXPECT_EQ(dump.rfind("╔", 0), 0u);
  EXPECT_NE(dump.find(" to Current\n"), std::string::npos);
  const std::regex closed(
      R"(Timeslot: (\d\d-\d\d \d\d):(\d\d):(\d\d\.\d\d\d) to (\d\d-\d\d \d\d):(\d\d):(\d\d\.\d\d\d)\n)");
  std::smatch period;
  ASSERT_TRUE(std::regex_search(dump, period, closed));
  // Each closed slot ends 30 minutes after its start.
  const int start_minute = std::stoi(period[2]);
  const int end_minute = std::stoi(period[5]);
  // Adding 60 handles a slot that crosses the hour: from minute 45 to 15 gives (15 - 45 + 60) % 60
  // = 30.
  EXPECT_EQ((end_minute - start_minute + 60) % 60, 30);
  EXPECT_EQ(period[3], period[6]);
}

}  // namespace
}  // namespace bluetooth_hal::util::power
