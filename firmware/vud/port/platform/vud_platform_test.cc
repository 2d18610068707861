// Interrupts on the board's lines, the GPIO manager, the AP power monitor
// adapter and the application processor's clock source.

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "hardware/cpu/deep_sleep_stats.h"
#include "hostsim/interrupts.h"
#include "pw_containers/intrusive_list.h"
#include "pw_interrupt/context.h"
#include "pw_log/host_sink.h"
#include "task.h"
#include "vek/chrono/android_elapsed_realtime.h"
#include "vek/hardware/ap/ap_power_monitor.h"
#include "vud/platform/vud_intr_mgr.h"
#include "vud/platform/vud_vek_android_time_source.h"
#include "vud/platform/vud_vek_ap_power_monitor.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

using pw::digital_io::InterruptTrigger;
using pw::digital_io::State;
using testing::StatU64;

// A board line that keeps the rules of the MCU's pin driver: the handler
// changes only while the interrupt is off, the interrupt needs the line on
// and a handler, and the line goes off only with its interrupt off.
class FakeLine : public pw::digital_io::DigitalInterrupt {
 public:
  // Raises an edge as the line's interrupt.
  void Fire(State state) {
    // An edge is dropped when the interrupt is off or no handler is set, so a test can fire a
    // released line and check that nothing arrives.
    hostsim::RunAsInterrupt([&] {
      if (interrupt_enabled_ && handler_ != nullptr) handler_(state);
    });
  }

  bool enabled_ = false;
  // Tests read these fields directly. trigger_ keeps the last trigger installed: clearing the
  // handler does not reset it.
  bool interrupt_enabled_ = false;
  InterruptTrigger trigger_ = InterruptTrigger::kActivatingEdge;
  pw::digital_io::InterruptHandler handler_;

 private:
  pw::Status DoEnable(bool enable) override {
    if (!enable && interrupt_enabled_) return pw::Status::FailedPrecondition();
    enabled_ = enable;
    return pw::OkStatus();
  }
  pw::Status DoSetInterruptHandler(InterruptTrigger trigger,
                                   pw::digital_io::InterruptHandler&& handler) override {
    if (interrupt_enabled_) return pw::Status::FailedPrecondition();
    // A null handler clears the line and may be given repeatedly. A second non-null handler is
    // refused until a null one has cleared the first, so whoever replaces a registration has to
    // release the old handler beforehand.
    if (handler == nullptr) {
      handler_ = nullptr;
      return pw::OkStatus();
    }
    if (handler_ != nullptr) return pw::Status::FailedPrecondition();
    trigger_ = trigger;
    handler_ = std::move(handler);
    return pw::OkStatus();
  }
  pw::Status DoEnableInterruptHandler(bool enable) override {
    // Switching the interrupt off also needs the line on. Since DoEnable refuses to turn a line
    // off while its interrupt is on, a release must take the interrupt off first and the line
    // second.
    if (!enabled_ || (enable && handler_ == nullptr)) return pw::Status::FailedPrecondition();
    interrupt_enabled_ = enable;
    return pw::OkStatus();
  }
};

// What the callback saw, as parallel vectors: index i in each belongs to the same edge. The mutex
// is there because the callback can run on a worker's task; tests index the vectors without it,
// once the edge has been handled.
struct Edges {
  std::mutex mutex;
  std::vector<VudTimestamp> timestamps;
  std::vector<bool> in_interrupt;
  std::vector<std::string> tasks;
  size_t size() {
    std::lock_guard lock(mutex);
    return timestamps.size();
  }
};

// The context is the Edges object given at registration, which must live as long as edges can
// arrive. In an interrupt the task name is stored as empty, because pcTaskGetName(nullptr) names
// the current task, which there is merely the one interrupted.
void RecordEdge(void* ctx, const VudTimestamp& timestamp) {
  auto* edges = static_cast<Edges*>(ctx);
  std::lock_guard lock(edges->mutex);
  edges->timestamps.push_back(timestamp);
  edges->in_interrupt.push_back(pw::interrupt::InInterruptContext());
  edges->tasks.emplace_back(pw::interrupt::InInterruptContext() ? "" : pcTaskGetName(nullptr));
}

class VudIntrMgrTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    for (uint8_t id = 0; id < VudIntrMgr::kMaxIntrIds; ++id) {
      ASSERT_EQ(VudIntrMgr::ConfigurIntrPin(id, nullptr), kErrNone);
    }
    ASSERT_EQ(VudIntrMgr::ConfigurIntrPin(3, &line3_), kErrNone);
    ASSERT_EQ(VudIntrMgr::ConfigurIntrPin(7, &line7_), kErrNone);
    ASSERT_EQ(VudIntrMgr::Init(), kErrNone);
  }
  void TearDown() override {
    // Work still queued gets to run while the interrupt manager is up; the manager then goes down
    // before the environment beneath it.
    Settle();
    VudIntrMgr::Deinit();
    VudTestEnv::TearDown();
  }

  // Fixture members, so they outlive the Deinit in TearDown, which may still touch a registered
  // line.
  FakeLine line3_, line7_;
};

TEST_F(VudIntrMgrTest, BoardSetUpAndRegistrationErrors) {
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(VudIntrMgr::ConfigurIntrPin(32, &line3_), kErrInvalidValue);
  EXPECT_TRUE(logs.Contains("Invalid interrupt id: 32"));

  Edges edges;
  void* handle = nullptr;
  // Id 4 is within range, but SetUp gave it no line, so registration has nothing to use. The
  // failure is counted in the manager's own row.
  EXPECT_EQ(VudIntrMgr::RegisterInterrupt(4, kVudIntrTriggerRisingEdge, &RecordEdge, &edges,
                                          &handle, nullptr),
            kErrExhausted);
  EXPECT_TRUE(logs.Contains("No interrupt entries available."));
  EXPECT_EQ(StatU64("intr_mgr_stat", 0, "error_count"), 1u);

  EXPECT_EQ(VudIntrMgr::RegisterInterrupt(3, static_cast<VudIntrTriggerType>(1), &RecordEdge,
                                          &edges, &handle, nullptr),
            kErrNotSupported);
  EXPECT_EQ(StatU64("intr_mgr_stat", 0, "error_count"), 2u);
  EXPECT_FALSE(line3_.enabled_);
}

TEST_F(VudIntrMgrTest, EdgeOnAWorkerCarriesANanosecondTimestamp) {
  auto worker = NewWorker("imu");
  Edges edges;
  void* handle = nullptr;
  // The edge is raised after 32768 ticks, which is 1 s, so its timestamp must read 1000000000. A
  // tick count passed through unconverted would read 32768 and fail, even though samples on this
  // platform carry ticks.
  AdvanceTicks(32768);  // 1 s
  ASSERT_EQ(VudIntrMgr::RegisterInterrupt(3, kVudIntrTriggerFallingEdge, &RecordEdge, &edges,
                                          &handle, worker.get()),
            kErrNone);
  EXPECT_TRUE(line3_.enabled_);
  EXPECT_TRUE(line3_.interrupt_enabled_);
  // A falling edge of the framework is the deactivating edge of the pin driver; the tests below
  // cover rising as activating and both as both.
  EXPECT_EQ(line3_.trigger_, InterruptTrigger::kDeactivatingEdge);

  // With a worker given, the interrupt only queues the edge. Settle lets the worker run it, and
  // the recorded task name "imu" shows that the callback ran there and not in the interrupt.
  line3_.Fire(State::kInactive);
  Settle();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_TRUE(VudTimestampIsNs(edges.timestamps[0]));
  EXPECT_EQ(VudTimestampValue(edges.timestamps[0]), 1000000000u);
  EXPECT_FALSE(edges.in_interrupt[0]);
  EXPECT_EQ(edges.tasks[0], "imu");
  EXPECT_EQ(StatU64("intr_stat", 0, "intr_id"), 3u);
  EXPECT_EQ(StatU64("intr_stat", 0, "intr_count"), 1u);
  EXPECT_EQ(StatU64("intr_mgr_stat", 0, "intr_count"), 1u);
}

TEST_F(VudIntrMgrTest, DirectHandlerRunsInTheInterrupt) {
  Edges edges;
  void* handle = nullptr;
  ASSERT_EQ(VudIntrMgr::RegisterInterrupt(7, 0, kVudIntrTriggerBothEdges, &RecordEdge, &edges,
                                          &handle, nullptr),
            kErrNone);
  EXPECT_EQ(line7_.trigger_, InterruptTrigger::kBothEdges);
  // Without a worker the callback has finished by the time Fire returns, so the edges can be
  // counted with no Settle in between.
  line7_.Fire(State::kActive);
  line7_.Fire(State::kInactive);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_TRUE(edges.in_interrupt[0]);

  // Unregistered: the line is released and edges go nowhere.
  VudIntrMgr::UnregisterInterrupt(handle);
  EXPECT_FALSE(line7_.enabled_);
  EXPECT_EQ(line7_.handler_, nullptr);
  // The statistics row goes away together with the registration.
  EXPECT_EQ(testing::StatRowCount("intr_stat"), 0u);
  VudIntrMgr::UnregisterInterrupt(handle);  // already released: ignored
  VudIntrMgr::UnregisterInterrupt(nullptr);

  // Registering again, twice: the second replaces the first.
  Edges other;
  ASSERT_EQ(VudIntrMgr::RegisterInterrupt(7, kVudIntrTriggerRisingEdge, &RecordEdge, &edges,
                                          &handle, nullptr),
            kErrNone);
  // No unregistration comes between the two calls. FakeLine refuses a second handler while one is
  // set, so this succeeds only if the manager releases the first registration itself.
  ASSERT_EQ(VudIntrMgr::RegisterInterrupt(7, kVudIntrTriggerRisingEdge, &RecordEdge, &other,
                                          &handle, nullptr),
            kErrNone);
  EXPECT_EQ(line7_.trigger_, InterruptTrigger::kActivatingEdge);
  // The edge reaches only the second context: edges stays at the 2 from before, other gets 1, and
  // a single statistics row remains for the line.
  line7_.Fire(State::kActive);
  EXPECT_EQ(edges.size(), 2u);
  EXPECT_EQ(other.size(), 1u);
  EXPECT_EQ(testing::StatRowCount("intr_stat"), 1u);
}

TEST_F(VudIntrMgrTest, EdgeThatCannotBeQueuedIsCountedAsAnError) {
  auto worker = NewWorker("drop");
  Edges edges;
  void* handle = nullptr;
  ASSERT_EQ(VudIntrMgr::RegisterInterrupt(3, kVudIntrTriggerRisingEdge, &RecordEdge, &edges,
                                          &handle, worker.get()),
            kErrNone);
  // With every work item taken, the edge cannot be handed to the worker. It still counts as an
  // interrupt, and the loss shows as an error in both the line's row and the manager's.
  std::vector<VudWork*> taken = testing::TakeAllWorkItems();
  line3_.Fire(State::kActive);
  EXPECT_EQ(StatU64("intr_stat", 0, "intr_count"), 1u);
  EXPECT_EQ(StatU64("intr_stat", 0, "error_count"), 1u);
  EXPECT_EQ(StatU64("intr_mgr_stat", 0, "error_count"), 1u);
  testing::ReturnWorkItems(taken);
  // Once the items are back, the same registration delivers again. The single recorded edge is
  // this second one; the first is not made up for later.
  line3_.Fire(State::kActive);
  Settle();
  EXPECT_EQ(edges.size(), 1u);
}

TEST_F(VudIntrMgrTest, DeinitReleasesOnlyRegisteredLines) {
  Edges edges;
  void* handle = nullptr;
  ASSERT_EQ(VudIntrMgr::RegisterInterrupt(3, kVudIntrTriggerRisingEdge, &RecordEdge, &edges,
                                          &handle, nullptr),
            kErrNone);
  VudIntrMgr::Deinit();
  EXPECT_FALSE(line3_.enabled_);
  EXPECT_EQ(line3_.handler_, nullptr);
  EXPECT_FALSE(line7_.enabled_);
  EXPECT_EQ(VudIntrMgr::RegisterInterrupt(3, kVudIntrTriggerRisingEdge, &RecordEdge, &edges,
                                          &handle, nullptr),
            kErrInvalidState);
  // TearDown calls Deinit again, so the manager is brought back up for it.
  ASSERT_EQ(VudIntrMgr::Init(), kErrNone);
}

TEST(VudGpioMgrTest, InitAndDeinit) {
  ASSERT_EQ(VudGpioMgr::Init(), kErrNone);
  EXPECT_NE(VudGpioMgr::Instance(), nullptr);
  VudGpioMgr::Deinit();
  EXPECT_EQ(VudGpioMgr::Instance(), nullptr);
}

// An AP power monitor whose line changes come from the test.
class FakeApPowerMonitor : public vek::hardware::ap::ApPowerMonitor {
 public:
  // The list is intrusive: it links the handler objects themselves and owns none of them. A
  // handler therefore has to be removed before it is destroyed.
  void AddHandler(Handler& handler) override { handlers_.push_back(handler); }
  void RemoveHandler(Handler& handler) override { handlers_.remove(handler); }
  // Calls the handlers in interrupt context, so whatever they do must be allowed there.
  void Change(ApPowerState state) {
    hostsim::RunAsInterrupt([&] {
      for (Handler& handler : handlers_) handler(state);
    });
  }
  bool empty() const { return handlers_.empty(); }

 private:
  pw::IntrusiveList<Handler> handlers_;
};

class VudApPowerMonitorTest : public testing::VudPowerMgrTestEnv {};

TEST_F(VudApPowerMonitorTest, BoardChangesReachThePowerManagerInOrder) {
  using State = vek::hardware::ap::ApPowerMonitor::ApPowerState;
  FakeApPowerMonitor monitor;
  {
    // The inner scope destroys the adapter while the monitor still exists, which lets the last
    // check see that the destructor removed the handler.
    VudVekApPowerMonitor adapter(monitor);
    ASSERT_EQ(adapter.Init(), kErrNone);
    monitor.Change(State::kAwake);
    Settle();
    EXPECT_EQ(VudPowerMgr::Instance()->state(), kVudApPowerOn);
    // Three changes arrive with no Settle between them. Each must be queued and applied in turn:
    // with the earlier change that makes two awake and two asleep, hence counts of 2 and 2.
    // Keeping just the latest state would give lower counts.
    monitor.Change(State::kAsleep);
    monitor.Change(State::kAwake);
    monitor.Change(State::kAsleep);
    Settle();
    EXPECT_EQ(VudPowerMgr::Instance()->state(), kVudApPowerSuspend);
    EXPECT_EQ(StatU64("power_stat", 0, "ap_on_count"), 2u);
    EXPECT_EQ(StatU64("power_stat", 0, "ap_suspend_count"), 2u);

    // With no work item to be had, the update is counted as lost.
    const uint32_t failures = VudVekApPowerMonitor::update_failures();
    std::vector<VudWork*> taken = testing::TakeAllWorkItems();
    monitor.Change(State::kAwake);
    EXPECT_EQ(VudVekApPowerMonitor::update_failures(), failures + 1);
    testing::ReturnWorkItems(taken);
  }
  EXPECT_TRUE(monitor.empty());  // the adapter unregistered itself
}

// "mcu_sleep_percent" is the deep-sleep share of the MCU's current
// statistics interval, read whenever the row is.
TEST_F(VudApPowerMonitorTest, SleepShareFollowsTheDeepSleepStatistics) {
  using vek::chrono::SteadyClock;
  // The statistics are a single shared object, so they are reset before the test and again after
  // it; otherwise sleep recorded elsewhere would shift the percentages.
  auto& stats = vek::hardware::cpu::DeepSleepStats::Instance();
  stats.ResetForTest();
  EXPECT_EQ(StatU64("power_stat", 0, "mcu_sleep_percent"), 0u);  // never slept deeply

  // Steady-clock ticks in one second, so the multiples below are durations in ticks.
  constexpr int64_t kSecond = SteadyClock::period::den;
  const SteadyClock::time_point start = SteadyClock::now();
  AdvanceTicks(4 * kSecond);
  // 1 s of deep sleep and 1 s of light sleep in the 4 s since the first one.
  stats.RecordTicklessInterval(start, start + SteadyClock::duration(kSecond), true);
  stats.RecordTicklessInterval(start + SteadyClock::duration(kSecond),
                               start + SteadyClock::duration(2 * kSecond), false);
  // Light sleep does not count: 1 s deep out of 4 s gives 25. Four more seconds without sleep make
  // it 1 s out of 8 s, 12.5 percent, which is cut to 12.
  EXPECT_EQ(StatU64("power_stat", 0, "mcu_sleep_percent"), 25u);
  AdvanceTicks(4 * kSecond);
  EXPECT_EQ(StatU64("power_stat", 0, "mcu_sleep_percent"), 12u);
  stats.ResetForTest();
}

// The firmware's clock of the application processor, installed on the time
// manager: empty and its waiters held until the first sync, then the
// manager's Android time, each waiter called once.
class VudAndroidTimeSourceTest : public testing::VudTestEnv {
 protected:
  void TearDown() override {
    // The source is a local of the test body, so the global clock must let go of its pointer
    // before another test uses it.
    vek::chrono::AndroidElapsedRealtime::SetSource(nullptr);
    VudTestEnv::TearDown();
  }
};

TEST_F(VudAndroidTimeSourceTest, ClockStartsWithTheFirstSync) {
  using vek::chrono::AndroidElapsedRealtime;
  std::vector<int> calls;
  // Each callback appends its own number, so one vector shows who was called, how often and in
  // what order.
  vek::chrono::ClockSyncedCallback early([&] { calls.push_back(1); });
  vek::chrono::ClockSyncedCallback waiting([&] { calls.push_back(2); });
  vek::chrono::ClockSyncedCallback late([&] { calls.push_back(3); });
  AndroidElapsedRealtime::RegisterClockSyncedCallback(early);  // before any source

  VudVekAndroidTimeSource source;
  ASSERT_EQ(source.Init(), kErrNone);
  EXPECT_EQ(source.Init(), kErrAlreadyExists);
  AndroidElapsedRealtime::SetSource(&source);
  AndroidElapsedRealtime::RegisterClockSyncedCallback(waiting);
  EXPECT_EQ(source.AndroidTimeNs(), 0u);
  EXPECT_FALSE(AndroidElapsedRealtime::now().has_value());
  EXPECT_TRUE(calls.empty());

  // Android time 4 s behind the core's.
  constexpr uint64_t kOffsetNs = 4000000000;
  // The clock first moves on by 5 * 4 s = 20 s, so core_ns is the present moment at the sync and
  // Android time, 4 s less, stays positive.
  const uint64_t core_ns = VudGetCurrentTimeNs() + 5 * kOffsetNs;
  AdvanceTicks(VudNsToTicks(5 * kOffsetNs));
  VudTimeMgr::SyncAndroidTime(core_ns - kOffsetNs, core_ns);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  const std::optional<AndroidElapsedRealtime::time_point> now = AndroidElapsedRealtime::now();
  ASSERT_TRUE(now.has_value());
  const int64_t expected = static_cast<int64_t>(VudGetCurrentTimeNs() - kOffsetNs);
  // The margin is 1 ms, in nanoseconds. It absorbs the rounding between nanoseconds and ticks, one
  // tick being about 30.5 us.
  EXPECT_NEAR(static_cast<double>(now->time_since_epoch().count()), static_cast<double>(expected),
              1e6);

  // Later syncs call nobody again; a waiter registered now is called at once.
  VudTimeMgr::SyncAndroidTime(core_ns + 1000 - kOffsetNs, core_ns + 1000);
  AndroidElapsedRealtime::RegisterClockSyncedCallback(late);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST_F(VudAndroidTimeSourceTest, SourceStartedAfterTheSyncCallsWaitersAtOnce) {
  // The condition is already met when Init runs, so no event will follow. Init itself has to mark
  // the source as synced, and the later registration then calls the waiter directly.
  VudTimeMgr::SyncAndroidTime(1000000000, VudGetCurrentTimeNs());
  VudVekAndroidTimeSource source;
  ASSERT_EQ(source.Init(), kErrNone);
  int calls = 0;
  vek::chrono::ClockSyncedCallback waiter([&] { ++calls; });
  source.RegisterClockSyncedCallback(waiter);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(source.AndroidTimeNs(), 0u);
}

TEST_F(VudAndroidTimeSourceTest, NeedsTheTimeManager) {
  // Init fails before it adds a listener, so the source's destructor has nothing to remove.
  // Reading the time turns the manager's error into 0.
  VudTimeMgr::Deinit();
  VudVekAndroidTimeSource source;
  EXPECT_EQ(source.Init(), kErrInvalidState);
  EXPECT_EQ(source.AndroidTimeNs(), 0u);
  // The environment's TearDown then finds the time manager running, as before the test.
  ASSERT_EQ(VudTimeMgr::Init(), kErrNone);
}

}  // namespace
}  // namespace vud
