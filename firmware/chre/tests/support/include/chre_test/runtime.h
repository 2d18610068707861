#pragma once

// One runtime on one event loop for tests: the CHRE task and the timer
// worker run as tasks of the host kernel, time is hostsim's virtual clock,
// and a test moves it forward.

#include <cstdint>
#include <functional>

#include "chre/core/event_loop.h"
#include "chre/core/event_loop_manager.h"
#include "chre/target_platform/firmware_bindings.h"
#include "chre/target_platform/static_nanoapp.h"
#include "freertos_test_port.h"
#include "pw_work_queue/work_queue.h"

namespace chre_test {

// The timer worker: a kernel task that runs copied work items.
class TimerWorkerTask final : public vek::chre::platform::TimerWorker {
 public:
  static constexpr size_t kMaxItemSize = 16;

  TimerWorkerTask();
  Error Enqueue(void (*function)(void* copy), const void* data, size_t size) override;
  // Creates the task (it runs once the scheduler starts).
  void Start();

 private:
  struct Item {
    void (*function)(void*) = nullptr;
    alignas(std::max_align_t) unsigned char bytes[kMaxItemSize] = {};
  };
  pw::work_queue::CustomWorkQueueWithBuffer<16, Item> queue_;
};

class Runtime {
 public:
  // Resets the kernel and the virtual clock and builds the runtime; nothing
  // runs until Start().
  Runtime();
  // Stops every task and tears the runtime down.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  chre::EventLoop& loop() { return *loop_; }
  chre::EventLoopManager& manager() { return *chre::EventLoopManagerSingleton::get(); }

  // Starts the CHRE task (late initialisation, `before_run` on the task,
  // then the event loop) and the scheduler; returns once every task waits.
  void Start(std::function<void()> before_run = {});

  // Runs `fn` on the CHRE task and waits until every task waits again.
  void RunOnLoop(std::function<void()> fn);

  // Starts a nanoapp bound to a built-in nanoapp object or info record on
  // the loop; its instance id, or 0 when it did not start.
  uint16_t StartNanoapp(vek::chre::StaticNanoapp& app);
  uint16_t StartNanoapp(const chre::chreNslNanoappInfo* info);

  // Runs `fn` inside the nanoapp (a TestNanoapp) as it handles an event, so
  // that the nanoapp API acts for it; waits until every task waits again.
  void RunInNanoapp(uint16_t instance_id, std::function<void()> fn);

  // Moves the virtual clock forward by at least `nanoseconds` (whole ticks)
  // and lets every task settle.
  void AdvanceBy(uint64_t nanoseconds);

  // Waits until every task waits.
  static void Settle();

 private:
  alignas(chre::EventLoop) unsigned char loop_storage_[sizeof(chre::EventLoop)];
  chre::EventLoop* loop_;
  TimerWorkerTask worker_;
  std::function<void()> before_run_;
  vek::freertos::test::SchedulerThread scheduler_;
};

}  // namespace chre_test
