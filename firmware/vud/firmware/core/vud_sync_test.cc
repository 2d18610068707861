// Mutexes, semaphores, condition variables, the condition queue and
// framework threads.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "pw_sync/binary_semaphore.h"
#include "task.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_condition_queue.h"
#include "vud/vud_mutex.h"
#include "vud/vud_thread.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

namespace port = vek::freertos::test;
using testing::StatRowCount;
using testing::StatString;
using testing::StatU64;

class VudSyncTest : public testing::VudTestEnv {};

TEST_F(VudSyncTest, MutexIsRecursive) {
  VudMutex* mutex = nullptr;
  ASSERT_EQ(VudMutex::Create(kVudHeapMain, &mutex), kErrNone);
  mutex->lock();
  // A mutex that is not recursive would block here for good. Each lock needs its own unlock before
  // another thread can enter.
  mutex->lock();
  mutex->unlock();
  mutex->unlock();
  // Free again: another thread gets it.
  std::thread other([&] { VudLockGuard guard(mutex); });
  // Returns only if the other thread got the mutex. One unlock too few above would make the test
  // hang here.
  other.join();
  // Takes the address of the pointer and sets it to null, which makes the second call below
  // harmless.
  VudMutex::Destroy(&mutex);
  EXPECT_EQ(mutex, nullptr);
  VudMutex::Destroy(&mutex);  // null is ignored
}

TEST(VudSyncDeathTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The mutex is constructed without Init, so it has no kernel handle yet and lock stops the
  // program.
  EXPECT_DEATH(
      {
        VudMutex mutex;
        mutex.lock();
      },
      "Check failed: handle_ != nullptr");
  EXPECT_DEATH(
      {
        VudSemaphore semaphore;
        semaphore.Init(0x80000000u);
      },
      "Check failed: init_count <= pw::sync::CountingSemaphore::max\\(\\)");
}

// Runs `body` on a worker and records its result with the kernel tick.
struct TimedRun {
  // Stored last by the worker, so once it is true the result and tick belong to the finished run.
  std::atomic<bool> done{false};
  std::atomic<int> result{-1};
  std::atomic<TickType_t> tick{0};
};

TEST_F(VudSyncTest, ConditionVariableTimesOutInWholeMillisecondsOrWakesOnSignal) {
  auto worker = NewWorker("cv");
  VudMutex mutex;
  mutex.Init();
  VudConditionVariable cv;
  struct Ctx {
    VudMutex* mutex;
    VudConditionVariable* cv;
    TimedRun run;
  } ctx{&mutex, &cv, {}};
  // Captures nothing, so it can be passed as a plain function pointer, and everything it needs
  // comes through Ctx. The guard holds the mutex when wait_for is called, as a condition variable
  // requires.
  auto wait_1ns = [](void* arg) {
    auto* c = static_cast<Ctx*>(arg);
    VudLockGuard guard(c->mutex);
    c->run.result = c->cv->wait_for(*c->mutex, 1);
    c->run.tick = xTaskGetTickCount();
    c->run.done = true;
  };

  // 1 ns waits at least a whole millisecond: until the second tick.
  ASSERT_EQ(worker->Enqueue(wait_1ns, &ctx), kErrNone);
  // The worker must be inside its wait before time moves, or the ticks below would not be counted
  // from tick 0.
  Settle();
  // The first tick can come at any moment after the wait began, so it does not prove that a whole
  // millisecond has passed. The second one does, hence the expected tick of 2.
  port::TickAndSettle(1);
  EXPECT_FALSE(ctx.run.done);
  port::TickAndSettle(1);
  ASSERT_TRUE(ctx.run.done);
  EXPECT_EQ(ctx.run.result, kErrTimeout);
  EXPECT_EQ(ctx.run.tick, 2u);

  // A signal given before the wait is remembered.
  ctx.run.done = false;
  // Nobody is waiting yet. The next wait uses this signal up and returns without a single tick.
  cv.Signal();
  ASSERT_EQ(worker->Enqueue(wait_1ns, &ctx), kErrNone);
  Settle();
  ASSERT_TRUE(ctx.run.done);
  EXPECT_EQ(ctx.run.result, kErrNone);

  // A signal from an interrupt during the wait.
  ctx.run.done = false;
  ASSERT_EQ(worker->Enqueue(wait_1ns, &ctx), kErrNone);
  Settle();
  // Still waiting, which also shows that the earlier signal was consumed and not left set.
  EXPECT_FALSE(ctx.run.done);
  hostsim::RunAsInterrupt([&] { cv.Signal(); });
  Settle();
  ASSERT_TRUE(ctx.run.done);
  EXPECT_EQ(ctx.run.result, kErrNone);
}

TEST_F(VudSyncTest, SleepRoundsUpToWholeMilliseconds) {
  auto worker = NewWorker("sleeper");
  TimedRun run;
  ASSERT_EQ(worker->Enqueue(
                [](void* arg) {
                  auto* r = static_cast<TimedRun*>(arg);
                  VudSleepNs(1000001);  // just over 1 ms: 2 ms
                  r->tick = xTaskGetTickCount();
                  r->done = true;
                },
                static_cast<void*>(&run)),
            kErrNone);
  Settle();
  // 1000001 ns round up to 2 ms, and one more tick covers the part of a tick already gone at the
  // start. The sleeper therefore wakes at tick 3, not 2.
  port::TickAndSettle(2);
  EXPECT_FALSE(run.done);
  port::TickAndSettle(1);
  EXPECT_TRUE(run.done);
}

// A waiter that records when its callback runs; it may clear the condition.
struct RecordingWaiter {
  static std::mutex mutex;
  static std::vector<std::string> calls;
  static VudConditionQueue* clear_on;

  // The cast relies on MakeWaiter, which gives each waiter a NamedOwner as its owner.
  static void Callback(VudConditionQueue::Waiter* waiter) {
    auto* name = static_cast<NamedOwner*>(waiter->owner());
    {
      std::lock_guard lock(mutex);
      calls.push_back(name->name);
    }
    // Runs after the list's lock is released, and calls back into the queue that is serving this
    // waiter.
    if (clear_on != nullptr && name->name == "clears") clear_on->SetConditionMet(false);
  }

  struct NamedOwner : VudRefCounted {
    explicit NamedOwner(std::string n) : name(std::move(n)) {}
    std::string name;
  };

  // Returns a copy made under the lock, so a test can compare it while the worker may still be
  // adding names.
  static std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};
std::mutex RecordingWaiter::mutex;
std::vector<std::string> RecordingWaiter::calls;
VudConditionQueue* RecordingWaiter::clear_on = nullptr;

// A waiter with a worker gets its callback on that worker. With a null worker the callback runs on
// the thread that serves the queue.
refcount::reffed_ptr<VudConditionQueue::Waiter> MakeWaiter(const char* name, VudWorker* worker) {
  refcount::reffed_ptr<RecordingWaiter::NamedOwner> owner =
      refcount::AdoptRef(new RecordingWaiter::NamedOwner(name));
  return refcount::AdoptRef(
      new VudConditionQueue::Waiter(&RecordingWaiter::Callback, owner.get(), worker));
}

TEST_F(VudSyncTest, ConditionQueueServesWaitersInOrderWhileTheConditionHolds) {
  // The list is static and keeps its contents between tests, so old names are cleared first.
  RecordingWaiter::calls.clear();
  refcount::reffed_ptr<VudConditionQueue> queue;
  ASSERT_EQ(VudConditionQueue::Create(kVudHeapMain, &queue), kErrNone);
  RecordingWaiter::clear_on = queue.get();
  auto worker = NewWorker("flow");
  auto a = MakeWaiter("a", worker.get());
  auto clears = MakeWaiter("clears", worker.get());
  auto c = MakeWaiter("c", nullptr);

  queue->Enqueue(a.get());
  queue->Enqueue(a.get());  // already queued: once
  queue->Enqueue(clears.get());
  queue->Enqueue(c.get());
  // A new queue starts with its condition not met, so the waiters stay queued even after all work
  // has settled.
  Settle();
  EXPECT_TRUE(RecordingWaiter::Calls().empty());

  queue->SetConditionMet(true);
  Settle();
  // "clears" cleared the condition: "c" stays queued.
  EXPECT_EQ(RecordingWaiter::Calls(), (std::vector<std::string>{"a", "clears"}));
  EXPECT_TRUE(c->queued());
  EXPECT_FALSE(a->queued());

  // There is no Settle before the check, because the callback has already run when this call
  // returns.
  queue->SetConditionMet(true);  // "c" has no worker: served at once
  EXPECT_EQ(RecordingWaiter::Calls(), (std::vector<std::string>{"a", "clears", "c"}));

  // The condition is still met after "c" was served. It is cleared so that "a" stays queued until
  // Remove.
  queue->SetConditionMet(false);
  queue->Enqueue(a.get());
  queue->Remove(a.get());
  EXPECT_TRUE(queue->empty());
  // One reference is left, the test's own, so Remove gave up the one the queue held.
  EXPECT_EQ(a->ref_count(), 1u);
  // The queue is released when the test ends, and this static pointer would otherwise still point
  // to it.
  RecordingWaiter::clear_on = nullptr;
}

// The gate keeps the thread alive while the test reads its row. The thread counts the rows before
// it waits there, so rows_seen shows what was registered during the run.
struct ThreadRun {
  std::atomic<int> runs{0};
  std::atomic<uint32_t> rows_seen{0};
  pw::sync::BinarySemaphore gate;
};

TEST_F(VudSyncTest, ThreadIsRegisteredWhileItRunsAndReleasedAfterwards) {
  ThreadRun run;
  refcount::reffed_ptr<VudThread> thread;
  ASSERT_EQ(VudThread::Create(
                [](void* arg) {
                  auto* r = static_cast<ThreadRun*>(arg);
                  r->rows_seen = StatRowCount("thread_stat");
                  r->gate.acquire();
                  ++r->runs;
                },
                &run, kVudHeapMain, "ignored", NewThreadAttrs("t1"), &thread),
            kErrNone);
  // The statistics row shows this name in place of the "ignored" one given at creation.
  thread->SetName("sensor thread");
  EXPECT_EQ(StatString("thread_stat", 0, "name"), "sensor thread");
  // The size is reported in bytes: 1024 stack words times the size of one word.
  EXPECT_EQ(StatU64("thread_stat", 0, "stack_size"), 1024 * sizeof(StackType_t));
  EXPECT_NE(StatU64("thread_stat", 0, "stack_base"), 0u);

  // Up to here the thread is blocked, so its row was sure to exist for the checks above.
  run.gate.release();
  Settle();
  EXPECT_EQ(run.runs, 1);
  EXPECT_EQ(run.rows_seen, 1u);
  thread->Join();
  // Finished: off the list and its row gone, released at the next clean-up.
  EXPECT_EQ(VudThreadMgr::ThreadCount(), 0u);
  EXPECT_EQ(VudThreadMgr::FinishedCount(), 1u);
  EXPECT_EQ(StatRowCount("thread_stat"), 0u);
  // One reference is the test's and the other is kept for the finished thread until the next
  // clean-up.
  EXPECT_EQ(thread->ref_count(), 2u);

  refcount::reffed_ptr<VudThread> second;
  ASSERT_EQ(VudThread::Create([](void*) {}, nullptr, kVudHeapMain, nullptr, NewThreadAttrs("t2"),
                              &second),
            kErrNone);
  // The next creation released the finished thread.
  EXPECT_EQ(thread->ref_count(), 1u);
  // Lets the second thread end and joins it before the environment is torn down.
  Settle();
  second->Join();
}

TEST_F(VudSyncTest, ThreadAttributesMustComeFromTheBoard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Default attributes carry no options, which Create treats as a programming error and not as a
  // failure to return.
  VudThreadAttributes no_options;
  refcount::reffed_ptr<VudThread> thread;
  EXPECT_DEATH(
      (void)VudThread::Create([](void*) {}, nullptr, kVudHeapMain, nullptr, &no_options, &thread),
      "Check failed: attributes->GetOptions\\(\\) \\(=.*\\) != nullptr");
  VudThreadAttributes* with_priority = NewThreadAttrs("p");
  // These attributes do have options, so the first check passes and the priority set here triggers
  // the second one.
  with_priority->SetPriority();
  EXPECT_DEATH(
      (void)VudThread::Create([](void*) {}, nullptr, kVudHeapMain, nullptr, with_priority, &thread),
      "Check failed: !attributes->IsPrioritySet\\(\\)");
}

TEST_F(VudSyncTest, ThreadObjectAllocationFailureIsReported) {
  pw::log_host::ScopedCapture logs;
  refcount::reffed_ptr<VudThread> thread;
  // Running out of memory is an ordinary failure: Create logs it and returns kErrNoMem, while
  // wrong attributes stop the program.
  testing::FailAllocationsAfter(0);
  EXPECT_EQ(
      VudThread::Create([](void*) {}, nullptr, kVudHeapMain, nullptr, NewThreadAttrs("x"), &thread),
      kErrNoMem);
  EXPECT_TRUE(logs.Contains("Failed to allocate a FreeRTOS thread object."));
}

}  // namespace
}  // namespace vud
