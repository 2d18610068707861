// The start-up stages and the AP power manager.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "task.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_work.h"

namespace vud {

// The stage work of the device manager and the VSC glue, as this test
// program's components.
std::atomic<int> g_physical_device_inits{0};
// True when the physical-device stage ran on the task whose handle is in g_setter_task.
std::atomic<bool> g_physical_init_on_setter{false};
std::atomic<int> g_vsc_inits{0};
std::atomic<VudErr> g_vsc_result{kErrNone};
// When false, the VSC init returns without meeting "VSC Ready", so a test can meet that stage
// itself or check that it stays unmet.
std::atomic<bool> g_vsc_sets_ready{true};
// Stored by the worker item just before it meets the device managers' precondition, so the stage
// function can compare its own task with it.
TaskHandle_t g_setter_task = nullptr;

VudErr VudStartupInitializePhysicalDevices() {
  ++g_physical_device_inits;
  // The handles match if the stage runs inside SetIsMet on the calling task. Had the work been
  // passed to another task, they would differ.
  g_physical_init_on_setter = xTaskGetCurrentTaskHandle() == g_setter_task;
  return kErrNone;
}

VudErr VudStartupInitializeVsc() {
  ++g_vsc_inits;
  // This happens before the result is returned and whatever the result is, so a test of a failing
  // init must also turn g_vsc_sets_ready off.
  if (g_vsc_sets_ready) VudStartupMgr::Instance()->GetVscReady()->SetIsMet();
  return g_vsc_result;
}

namespace {

class VudStartupTest : public testing::VudTestEnv {
 protected:
  // The counters and switches are global and outlive a test, so they go back to their defaults
  // before Init creates a manager that can call the stage functions.
  void SetUp() override {
    VudTestEnv::SetUp();
    g_physical_device_inits = 0;
    g_vsc_inits = 0;
    g_vsc_result = kErrNone;
    g_vsc_sets_ready = true;
    g_setter_task = nullptr;
    ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
    mgr_ = VudStartupMgr::Instance();
  }
  // Stage work still queued may use the manager, so it is left to finish before Deinit removes it.
  // The base environment goes last.
  void TearDown() override {
    Settle();
    VudStartupMgr::Deinit();
    VudTestEnv::TearDown();
  }

  // Reads the current state without waiting, so callers run Settle first when the stage is met by
  // queued work.
  bool Met(VudStartupStage stage) { return mgr_->GetPrecondition(stage)->GetIsMet(); }

  VudStartupMgr* mgr_ = nullptr;
};

TEST_F(VudStartupTest, StagesComeUpInOrderAndVudReadyFollowsVscReady) {
  pw::log_host::ScopedCapture logs;
  for (int s = 0; s < kVudStageCount; ++s) {
    EXPECT_STREQ(mgr_->GetPrecondition(static_cast<VudStartupStage>(s))->name(),
                 VudStartupMgr::StageName(static_cast<VudStartupStage>(s)));
  }
  EXPECT_STREQ(mgr_->GetVudReady()->name(), "VUD Ready");

  // The test never meets the buses stage itself. After these two are met and the work has settled,
  // the manager must have done it.
  mgr_->GetVudServicesReady()->SetIsMet();
  mgr_->GetRegistryLoaded()->SetIsMet();
  Settle();
  EXPECT_TRUE(Met(kVudStageBusesReady));
  EXPECT_TRUE(logs.Contains("Initializing buses."));

  // Device managers ready: physical devices start on the setting thread.
  auto worker = NewWorker("board");
  // The item stores its own task handle first and meets the precondition second. The
  // physical-device stage runs within that second call and reads the handle.
  ASSERT_EQ(worker->Enqueue(
                [](void* m) {
                  g_setter_task = xTaskGetCurrentTaskHandle();
                  static_cast<VudStartupMgr*>(m)->GetDeviceMgrsReady()->SetIsMet();
                },
                static_cast<void*>(mgr_)),
            kErrNone);
  Settle();
  EXPECT_EQ(g_physical_device_inits, 1);
  EXPECT_TRUE(g_physical_init_on_setter);
  EXPECT_TRUE(logs.Contains("Initializing physical devices."));
  // The physical-device init returned kErrNone without meeting this stage, so the test meets it.
  mgr_->GetPhysicalDevicesReady()->SetIsMet();

  // The VSC glue starts on "Virtual Devices Ready" and decides "VSC Ready"
  // itself; here it holds it back first.
  g_vsc_sets_ready = false;
  mgr_->GetVirtualDevicesReady()->SetIsMet();
  Settle();
  EXPECT_EQ(g_vsc_inits, 1);
  EXPECT_TRUE(logs.Contains("Initializing VSC and ASH."));
  EXPECT_TRUE(logs.Contains("ASH Initialization not needed. Skipping."));
  // The init has run once and returned kErrNone, yet both stages are unmet: a successful return
  // alone does not make the VSC ready.
  EXPECT_FALSE(Met(kVudStageVscReady));
  EXPECT_FALSE(Met(kVudStageVudReady));

  mgr_->GetVscReady()->SetIsMet();
  Settle();
  EXPECT_TRUE(Met(kVudStageVudReady));
  for (int s = 0; s < kVudStageCount; ++s) EXPECT_TRUE(Met(static_cast<VudStartupStage>(s)));
}

// Meets "Virtual Devices Ready" directly, with none of the earlier stages met by the test, and
// lets the VSC init fail. The log prints kErrNotSupported as 8.
TEST_F(VudStartupTest, VscErrorIsLoggedAndGoesNoFurther) {
  pw::log_host::ScopedCapture logs;
  g_vsc_result = kErrNotSupported;
  g_vsc_sets_ready = false;
  mgr_->GetVirtualDevicesReady()->SetIsMet();
  Settle();
  EXPECT_TRUE(logs.Contains("Error initializing VSC: 8"));
  EXPECT_FALSE(Met(kVudStageVudReady));
}

TEST_F(VudStartupTest, DeinitLeavesNoInstanceOrRows) {
  EXPECT_EQ(testing::StatRowCount("precondition_stat"), 9u);  // eight stages and the time sync
  // Removes the eight stage rows. The time sync row does not belong to this manager, so 9 - 8 = 1
  // row is left.
  VudStartupMgr::Deinit();
  EXPECT_EQ(VudStartupMgr::Instance(), nullptr);
  EXPECT_EQ(testing::StatRowCount("precondition_stat"), 1u);
  // Deinit left mgr_ pointing at a removed manager. A new one is made so that the fixture ends the
  // test in the state it began with.
  ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
  mgr_ = VudStartupMgr::Instance();
}

TEST_F(VudStartupTest, SecondInitIsFatal) {
  // The threadsafe style runs the test binary afresh for the child process, because a plain fork
  // is unreliable once other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)VudStartupMgr::Init(), "Check failed: instance_ == nullptr");
}

TEST_F(VudStartupTest, FailedInitUndoesItself) {
  // SetUp already made an instance, and a second Init would stop the program instead of returning
  // an error.
  VudStartupMgr::Deinit();
  pw::log_host::ScopedCapture logs;
  // With no allocation allowed, the first one fails, so not even the manager object is created.
  testing::FailAllocationsAfter(0);
  EXPECT_EQ(VudStartupMgr::Init(), kErrNoMem);
  EXPECT_TRUE(logs.Contains("Failed to create VUD startup manager instance."));
  EXPECT_EQ(VudStartupMgr::Instance(), nullptr);
  // Failing half way removes what was made before.
  testing::FailAllocationsAfter(1 + 3 * 4 + 2 + 4);
  // The limit works out as 1 + 12 + 2 + 4 = 19 allocations, enough to get past the manager object
  // but not to the end of Init.
  EXPECT_NE(VudStartupMgr::Init(), kErrNone);
  testing::StopFailingAllocations();
  EXPECT_EQ(VudStartupMgr::Instance(), nullptr);
  // The time sync row is the one left, so preconditions made before the failure took their rows
  // with them.
  EXPECT_EQ(testing::StatRowCount("precondition_stat"), 1u);
  ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
  mgr_ = VudStartupMgr::Instance();
}

// --- AP power manager ---

class VudPowerMgrTest : public testing::VudPowerMgrTestEnv {};

struct PowerEvents {
  std::mutex mutex;
  std::vector<int> states;
};

// The downcast holds because the listener is added to the AP power event type alone. The lock is
// there because events may be delivered on another task.
void RecordPowerEvent(void* ctx, VudEvent* event) {
  auto* events = static_cast<PowerEvents*>(ctx);
  std::lock_guard lock(events->mutex);
  events->states.push_back(static_cast<VudApPowerStateEvent*>(event)->state());
}

TEST_F(VudPowerMgrTest, EachChangeIsOneEventInOrder) {
  PowerEvents events;
  VudEventListener* listener;
  VudEventType* type = VudPowerMgr::Instance()->ap_power_event_type();
  ASSERT_EQ(type->AddListener(&RecordPowerEvent, &events, &listener), kErrNone);

  EXPECT_EQ(VudPowerMgr::UpdateApPowerState(kVudApPowerOn), kErrNone);
  // A repeated state succeeds but is no change: the four updates give three events, and
  // "ap_on_count" ends at 2, not 3.
  EXPECT_EQ(VudPowerMgr::UpdateApPowerState(kVudApPowerOn), kErrNone);
  EXPECT_EQ(VudPowerMgr::UpdateApPowerState(kVudApPowerSuspend), kErrNone);
  EXPECT_EQ(VudPowerMgr::UpdateApPowerState(kVudApPowerOn), kErrNone);
  // Delivery is complete after this and no more updates follow, so the states are read below
  // without the lock.
  Settle();
  EXPECT_EQ(events.states, (std::vector<int>{kVudApPowerOn, kVudApPowerSuspend, kVudApPowerOn}));
  // "ap_on" is the present state, 1 for on, while "ap_on_count" counts the changes to on.
  EXPECT_EQ(testing::StatU64("power_stat", 0, "ap_on"), 1u);
  EXPECT_EQ(testing::StatU64("power_stat", 0, "ap_on_count"), 2u);
  EXPECT_EQ(testing::StatU64("power_stat", 0, "ap_suspend_count"), 1u);
  EXPECT_EQ(testing::StatU64("power_stat", 0, "mcu_sleep_percent"), 0u);
  // The listener holds the address of the local events object, so it is removed before that goes
  // out of scope.
  type->RemoveListener(listener);
}

TEST_F(VudPowerMgrTest, UpdateThatCannotBeQueuedCanBeMadeAgain) {
  // An update can use a pooled work item or allocate one. Emptying the pool and failing
  // allocations closes both ways.
  std::vector<VudWork*> taken = testing::TakeAllWorkItems();
  testing::FailAllocationsAfter(0);
  EXPECT_EQ(VudPowerMgr::UpdateApPowerState(kVudApPowerSuspend), kErrNoMem);
  // The state must not move when the event was not queued. Otherwise the retry below would count
  // as a repeat and send nothing.
  EXPECT_EQ(VudPowerMgr::Instance()->state(), kVudApPowerUnknown);
  testing::StopFailingAllocations();
  testing::ReturnWorkItems(taken);
  EXPECT_EQ(VudPowerMgr::UpdateApPowerState(kVudApPowerSuspend), kErrNone);
  Settle();
  EXPECT_EQ(testing::StatU64("power_stat", 0, "ap_suspend_count"), 1u);
}

}  // namespace
}  // namespace vud
