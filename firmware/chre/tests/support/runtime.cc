/*
 * Builds a complete runtime on the host kernel and drives it from the test's thread. Construction
 * resets the port, the simulator and the clocks, then makes the event loop, the manager and the
 * timer worker; starting adds the CHRE task and gets the scheduler going. Work enters the loop as
 * an event that carries only a pointer to the caller's function, and Settle() then blocks until
 * the tasks are idle. That wait is what keeps the pointer valid and makes results written by
 * reference ready on return.
 */
#include "chre_test/runtime.h"

#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "FreeRTOS.h"
#include "am_sim/sim.h"
#include "chre/core/event_loop_common.h"
#include "chre/platform/system_timer.h"
#include "chre/target_platform/context.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/test_nanoapp.h"
#include "freertos_host.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_thread/thread.h"
#include "pw_thread_freertos/context.h"
#include "pw_thread_freertos/options.h"
#include "task.h"

namespace chre_test {
namespace {

namespace apollo5 = vek::hardware::ambiq::apollo5;

using TaskContext = pw::thread::freertos::StaticContextWithStack<4096>;

// A task stopped with the scheduler keeps its context for good: every task
// gets a new one, kept until the process ends.
pw::thread::freertos::StaticContext& NewTaskContext() {
  // The vector holds pointers rather than contexts, so that growing it does not move a stack or
  // control block the kernel still refers to.
  static std::vector<std::unique_ptr<TaskContext>> contexts;
  contexts.push_back(std::make_unique<TaskContext>());
  return *contexts.back();
}

}  // namespace

// --- Timer worker ---

TimerWorkerTask::TimerWorkerTask() : queue_([](Item& item) { item.function(item.bytes); }) {}

// Copies the bytes into the queued item, so the caller's data need not outlive the call. A size of
// 16 fits, 17 gives 15, and an item the queue refuses gives 13.
TimerWorkerTask::Error TimerWorkerTask::Enqueue(void (*function)(void* copy), const void* data,
                                                size_t size) {
  constexpr Error kResourceExhausted = 13;
  constexpr Error kInvalidArgument = 15;
  // Has to come before the copy, which would otherwise run past the end of item.bytes.
  if (size > kMaxItemSize) return kInvalidArgument;
  Item item;
  item.function = function;
  std::memcpy(item.bytes, data, size);
  return queue_.PushWork(std::move(item)).ok() ? kErrNone : kResourceExhausted;
}

void TimerWorkerTask::Start() {
  // Priority 8 against 2 for the CHRE task lets an expiry run ahead of the loop. The task uses
  // this object through `this` and is never joined, so the scheduler must stop before the object
  // goes.
  pw::thread::DetachedThread(pw::thread::freertos::Options()
                                 .set_name("ChreTimerWorker")
                                 .set_priority(8)
                                 .set_static_context(NewTaskContext()),
                             [this] { queue_.Run(); });
}

// --- Runtime ---

Runtime::Runtime() {
  vek::freertos::test::ResetPort();
  // The MCU simulator and virtual time at power-on, the steady clock and its
  // timers' compare running on the STIMER.
  am_sim::PowerOnReset();
  apollo5::SteadyClockInternal::ResetForTest();
  apollo5::SteadyTimerCallbackStimer::ResetForTest();
  apollo5::SteadyClockInternal::Enable(apollo5::ClockSource::kXtal32kHz);
  apollo5::SteadyTimerCallbackStimer::Enable(apollo5::ClockSource::kXtal32kHz);
  // Built in place only after the resets above, and therefore destroyed by an explicit destructor
  // call in ~Runtime().
  loop_ = new (loop_storage_) chre::EventLoop();
  chre::initCommon(std::span<chre::EventLoop>(loop_, 1));
  chre::SystemTimerBase::SetTimerWorker(&worker_);
  worker_.Start();
}

Runtime::~Runtime() {
  // Must be first: once the scheduler has stopped, no task can touch the objects taken down below.
  scheduler_.Stop();
  // The stopped task will not return from run(), so a join would never finish; a thread object
  // left joinable could not be replaced by the next Runtime.
  if (chre::chreEventLoopTask.joinable()) chre::chreEventLoopTask.detach();
  chre::SystemTimerBase::SetTimerWorker(nullptr);
  chre::EventLoopManagerSingleton::deinit();
  loop_->~EventLoop();
  hostsim::VirtualClock::Get().Reset();
}

void Runtime::Start(std::function<void()> before_run) {
  // Stored before the task is created, because with a scheduler already running the task may start
  // at once.
  before_run_ = std::move(before_run);
  chre::chreEventLoopTask = pw::thread::Thread(
      pw::thread::freertos::Options().set_name("CHRE").set_priority(2).set_static_context(
          NewTaskContext()),
      [this] {
        manager().lateInit();
        if (before_run_) before_run_();
        loop_->run();
      });
  // A test environment of the sensor framework may run the kernel already.
  if (xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) {
    scheduler_.Start();
  } else {
    Settle();
  }
}

void Runtime::RunOnLoop(std::function<void()> fn) {
  auto call = [](uint16_t /*type*/, void* data, void* /*extraData*/) {
    (*static_cast<std::function<void()>*>(data))();
  };
  // Posts the address of the parameter, which stays alive only because Settle() waits below. The
  // loop must have been started, or nothing takes the event.
  manager().postSystemEvent(static_cast<uint16_t>(chre::SystemCallbackType::FirstCallbackType), &fn,
                            call, nullptr);
  Settle();
}

uint16_t Runtime::StartNanoapp(vek::chre::StaticNanoapp& app) {
  uint16_t instance_id = 0;
  RunOnLoop([&] {
    chre::UniquePtr<chre::Nanoapp> nanoapp = vek::chre::Load(app);
    const uint64_t app_id = app.info().appId;
    // The start is used only as yes or no, so the instance id is looked up by app id; after a
    // failed start it stays 0.
    if (loop_->startNanoapp(nanoapp)) loop_->findNanoappInstanceIdByAppId(app_id, &instance_id);
  });
  return instance_id;
}

uint16_t Runtime::StartNanoapp(const chre::chreNslNanoappInfo* info) {
  uint16_t instance_id = 0;
  RunOnLoop([&] {
    auto nanoapp = chre::MakeUnique<chre::Nanoapp>();
    nanoapp->loadStatic(info);
    if (loop_->startNanoapp(nanoapp))
      loop_->findNanoappInstanceIdByAppId(info->appId, &instance_id);
  });
  return instance_id;
}

void Runtime::RunInNanoapp(uint16_t instance_id, std::function<void()> fn) {
  // Addressed to one instance, which has to be a nanoapp that recognises this event type. There is
  // no free callback because the function lives on this stack frame.
  manager().postEvent(kRunInNanoappEvent, &fn, /*freeCallback=*/nullptr, /*isLowPriority=*/false,
                      chre::kSystemInstanceId, instance_id, chre::kDefaultTargetGroupMask);
  Settle();
}

// Rounds up, so 1 ms, which is 32.768 ticks, moves the clock by 33.
void Runtime::AdvanceBy(uint64_t nanoseconds) {
  // Alarm by alarm, letting the work each one starts finish before time
  // moves on (as if that work took no time).
  vek::freertos::test::AdvanceClockTo(hostsim::VirtualClock::Get().Now() +
                                      NanosecondsToTicksCeil(nanoseconds));
}

void Runtime::Settle() { vek_freertos_host_WaitUntilIdle(); }

}  // namespace chre_test
