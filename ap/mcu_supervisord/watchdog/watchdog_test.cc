/*
 * Checks the watchdog against a scripted VUD server and a virtual clock, so that long waits pass
 * quickly. The fixture supplies the server through the transport factory and records console
 * commands, the crash report and the exit status through the hooks. The timed tests run the check
 * on a second thread and repeat one order: wait until a thread sleeps on the virtual clock,
 * advance it, then wait for the visible effect. Advancing too early would leave a later sleeper
 * waiting.
 */
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android-base/properties.h"
#include "hostsim/clock.h"
#include "mcu_supervisord/watchdog/mcu_watchdog.h"
#include "pw_chrono_stl/time_source.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using namespace std::chrono_literals;

template <typename Predicate>
bool WaitUntil(Predicate predicate) {
  // Polls in real time, for about 5 seconds at most, since it waits for another thread to run and
  // not for the virtual clock.
  for (int i = 0; i < 1000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return predicate();
}

void Advance(std::chrono::milliseconds time) {
  // Multiplying before dividing keeps the fraction: 1250 ms becomes 1.25 seconds of ticks, where
  // dividing 1250 by 1000 first would give 1.
  hostsim::VirtualClock::Get().AdvanceBy(static_cast<uint64_t>(time.count()) *
                                         hostsim::kTicksPerSecond / 1000);
}

// The test server: each echo takes the next scripted answer (none: silence).
class TestServer final : public vud::VudTransportClient {
 public:
  vud::VudErr Connect() override { return vud::kErrNone; }
  void Disconnect() override {}
  vud::VudErr GetServer(const vud::VudServerUuid& uuid, uint32_t* handle) override {
    EXPECT_EQ(uuid, vud::kVudTestServerUuid);
    *handle = 9;
    return vud::kErrNone;
  }
  vud::VudErr SendRequest(uint32_t, const vud::VudRegistrySetRequest&,
                          vud::VudReqSyncCallback&) override {
    return vud::kErrNotSupported;
  }
  vud::VudErr SendRequest(uint32_t handle, const vud::VudEchoRequest& request,
                          vud::VudReqSyncCallback& callback) override {
    EXPECT_EQ(handle, 9u);
    EXPECT_EQ(std::string(request.data.begin(), request.data.end()), "Watchdog");
    std::lock_guard lock(mutex);
    ++echoes;
    if (answers.empty()) return vud::kErrNone;  // never answered
    // The answer is complete before SendRequest returns, so the caller's Wait finds it already
    // there.
    callback.Complete(answers.front());
    answers.pop_front();
    return vud::kErrNone;
  }
  vud::VudErr AddConnectionListener(vud::VudConnectionListener l, int* id) override {
    listener = std::move(l);
    *id = 1;
    return vud::kErrNone;
  }
  void RemoveConnectionListener(int) override {}

  int Echoes() {
    std::lock_guard lock(mutex);
    return echoes;
  }

  // Guards answers and echoes, which the check thread changes while the test thread counts.
  std::mutex mutex;
  std::deque<vud::VudErr> answers;
  int echoes = 0;
  vud::VudConnectionListener listener;
};

class WatchdogTest : public ::testing::Test {
 protected:
  WatchdogTest() : server_(std::make_shared<TestServer>()) {
    vud::SetVudTransportFactory([this](const std::string&, vud::VudErr* err) {
      *err = vud::kErrNone;
      return server_;
    });
  }
  ~WatchdogTest() override { vud::SetVudTransportFactory(nullptr); }

  McuWatchdog::Hooks Hooks() {
    // Console commands arrive on the collection's thread and need the mutex; report_ is written by
    // the checking thread and read only after that has been joined.
    return {[this](int64_t seconds, bool connected, int32_t error) {
              report_ = {seconds, connected, error};
            },
            [this](const std::string& command) {
              std::lock_guard lock(mutex_);
              console_.push_back(command);
              return true;
            },
            [this](int status) { exit_status_ = status; }};
  }
  size_t ConsoleCount() {
    std::lock_guard lock(mutex_);
    return console_.size();
  }

  testing::TestRoot root_;
  vek::android_log::ScopedCapture log_;
  pw::chrono::stl::ScopedVirtualClock clock_;
  std::shared_ptr<TestServer> server_;
  std::mutex mutex_;
  std::vector<std::string> console_;
  std::vector<int64_t> report_;
  // 1000 means that the exit hook has not run; the watchdog itself passes 0.
  std::atomic<int> exit_status_{1000};
};

TEST_F(WatchdogTest, AttemptsFollowTheTimeout) {
  // 75 rounds up to 8 attempts. 0, -3 and 3000000000, which is above INT32_MAX, take the default,
  // which also gives 8.
  const std::pair<const char*, uint32_t> cases[] = {
      {"", 8}, {"5", 1}, {"0", 8}, {"-3", 8}, {"11", 2}, {"75", 8}, {"3000000000", 8}};
  for (const auto& [value, attempts] : cases) {
    android::base::SetProperty(kWatchdogTimeoutProperty, value);
    McuWatchdog watchdog(Hooks());
    watchdog.Init();
    EXPECT_EQ(watchdog.attempt_count(), attempts) << value;
  }
}

TEST_F(WatchdogTest, FirstFailedEchoEndsTheDaemonAndUnwrittenTraceTimesOut) {
  android::base::SetProperty(kWatchdogTimeoutProperty, "5");
  // A timeout of 5 allows one attempt, so this single failure decides the check.
  server_->answers = {vud::kErrFailure};
  McuWatchdog watchdog(Hooks());
  watchdog.Init();
  const size_t others = pw::chrono::stl::VirtualWaiterCount();
  std::thread check([&] { watchdog.CheckMcu(); });
  // Not connected yet: 30 s, then the connection and one echo.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(others + 1));
  Advance(30s);
  ASSERT_TRUE(WaitUntil([&] { return ConsoleCount() == 1; }));
  EXPECT_EQ(server_->Echoes(), 1);
  EXPECT_TRUE(log_.Contains("MCU_WATCHDOG: MCU nonresponsive for 10 seconds"));
  // Two sleepers now: the check in its 10-second limit and the collection in its 1250 ms pause.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(others + 2));
  Advance(1250ms);
  // After this second command the collection only polls for the file, so when it is left running
  // it no longer calls the console hook, which points into the fixture.
  ASSERT_TRUE(WaitUntil([&] { return ConsoleCount() == 2; }));
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(others + 2));
  EXPECT_EQ(exit_status_, 1000);
  // 1250 + 8750 = 10000 ms, exactly the collection limit.
  Advance(8750ms);
  check.join();
  EXPECT_EQ(console_, (std::vector<std::string>{"PrintStatVars", "TraceBufferRaw"}));
  EXPECT_TRUE(log_.Contains("Timed out trying to retrieve MCU status"));
  // One attempt counted as 10 seconds, connected as 1, then the scripted error. The 30-second wait
  // before connecting is not part of the figure.
  EXPECT_EQ(report_, (std::vector<int64_t>{10, 1, 1}));
  EXPECT_EQ(exit_status_, 0);
}

TEST_F(WatchdogTest, ThirdEchoAnsweredPassesTheCheck) {
  server_->answers = {vud::kErrFailure, vud::kErrFailure, vud::kErrNone};
  McuWatchdog watchdog(Hooks());
  watchdog.Init();
  std::atomic<int32_t> result{-1};
  // Waiters of earlier tests' collections that never ended do not count.
  const size_t others = pw::chrono::stl::VirtualWaiterCount();
  std::thread check([&] { result = watchdog.CheckVudTestServer(); });
  for (int echoes = 0; echoes < 3; ++echoes) {
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(others + 1));
    // kErrFailure is not a timeout, so a 10-second pause follows each of the two failures and the
    // echoes go out at 30, 40 and 50 seconds.
    Advance(echoes == 0 ? 30s : 10s);  // the connection, then the pauses
    ASSERT_TRUE(WaitUntil([&] { return server_->Echoes() == echoes + 1; }));
  }
  check.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(exit_status_, 1000);

  // A dropped connection: the next check waits and connects first.
  server_->listener({.connection_lost = true});
  EXPECT_FALSE(watchdog.connected());
}

TEST_F(WatchdogTest, DisabledWatchdogEndsItsThread) {
  android::base::SetProperty(kWatchdogEnabledProperty, "false");
  McuWatchdog watchdog(Hooks());
  // Called on the test's own thread: Run has to return before its endless loop, or the test would
  // hang.
  watchdog.Run();
  EXPECT_TRUE(log_.Contains("MCU_WATCHDOG: Disabled"));
}

}  // namespace
}  // namespace mcu_supervisord
