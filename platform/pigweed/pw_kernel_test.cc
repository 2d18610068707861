// pw_sync, pw_thread and pw_chrono on the kernel: waits end on kernel ticks
// that the test announces.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "FreeRTOS.h"
#include "cmsis_core.h"
#include "freertos_host.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_chrono/system_clock.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/borrow.h"
#include "pw_sync/counting_semaphore.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/mutex.h"
#include "pw_sync/timed_mutex.h"
#include "pw_sync/timed_thread_notification.h"
#include "pw_thread/id.h"
#include "pw_thread/sleep.h"
#include "pw_thread/thread.h"
#include "pw_thread_freertos/context.h"
#include "pw_thread_freertos/options.h"
#include "task.h"

namespace {

namespace port = vek::freertos::test;
using pw::chrono::SystemClock;
using std::chrono_literals::operator""ms;

// Shared setup for the tests that need ticks or tasks: the port is reset before each test, and the
// scheduler is stopped before the members its tasks use are destroyed.
class KernelKitTest : public ::testing::Test {
 protected:
  void SetUp() override { port::ResetPort(); }
  void TearDown() override { scheduler.Stop(); }

  // Runs `body` on a detached thread of the given priority.
  void Spawn(const char* name, UBaseType_t priority, std::function<void()> body,
             pw::thread::freertos::StaticContext& context) {
    // The thread's callable holds a raw pointer to the body, so the body must keep its address.
    // The unique_ptr ensures that even when the vector grows, and the fixture keeps the body alive
    // until after TearDown.
    bodies.push_back(std::make_unique<std::function<void()>>(std::move(body)));
    pw::thread::DetachedThread(
        pw::thread::freertos::Options().set_name(name).set_priority(priority).set_static_context(
            context),
        [fn = bodies.back().get()] { (*fn)(); });
  }

  std::vector<std::unique_ptr<std::function<void()>>> bodies;
  port::SchedulerThread scheduler;
  pw::thread::freertos::StaticContextWithStack<512> context_a;
};

// The result of one wait and the kernel tick at which it returned, so that one comparison checks
// both.
struct Outcome {
  bool acquired;
  TickType_t tick;
  bool operator==(const Outcome&) const = default;
};

TEST_F(KernelKitTest, TimedWaitsGiveUpOnTheTicksTheTestAnnounces) {
  pw::sync::BinarySemaphore semaphore;
  pw::sync::TimedMutex mutex;
  pw::sync::TimedThreadNotification notification;
  std::mutex record_mutex;
  std::vector<Outcome> outcomes;
  // Runs on the waiter's thread while the test thread reads the list, hence the lock.
  auto record = [&](bool acquired) {
    std::lock_guard lock(record_mutex);
    outcomes.push_back({acquired, xTaskGetTickCount()});
  };
  // Returns a copy made under the lock, so the comparisons below work on a stable list.
  auto recorded = [&] {
    std::lock_guard lock(record_mutex);
    return outcomes;
  };

  mutex.lock();  // held by the test thread throughout
  Spawn(
      "waiter", 3,
      [&] {
        // A time-out of 10 ms waits at least 10 ms: until the 11th tick.
        record(semaphore.try_acquire_for(10ms));
        // A deadline ends at that tick.
        record(mutex.try_lock_until(SystemClock::now() + 5ms));
        // Zero tries once.
        record(mutex.try_lock_for(0ms));
        // Released from an interrupt before the time-out.
        record(notification.try_acquire_for(100ms));
      },
      context_a);
  scheduler.Start();
  // The 10 ms wait starts at tick 0 and needs one tick more than its length, as the tick under way
  // may be partly over. Ten ticks therefore record nothing and the next one ends the wait at 11.
  port::TickAndSettle(10);
  EXPECT_TRUE(recorded().empty());
  port::TickAndSettle();
  EXPECT_EQ(recorded(), (std::vector<Outcome>{{false, 11}}));
  // The deadline was computed at tick 11, so it falls on tick 16. These four ticks reach 15, one
  // short.
  port::TickAndSettle(4);
  EXPECT_EQ(recorded().size(), 1u);
  port::TickAndSettle();
  // Two outcomes share tick 16: the deadline expires, and the zero wait that follows fails at once
  // because the test thread still holds the mutex.
  EXPECT_EQ(recorded(), (std::vector<Outcome>{{false, 11}, {false, 16}, {false, 16}}));
  // Moves on to tick 19, well inside the 100 ms wait, so the success recorded there can come only
  // from the release.
  port::TickAndSettle(3);
  hostsim::RunAsInterrupt([&] { notification.release(); });
  // The release makes the waiter ready, but the waiter records on its own thread; the test has to
  // let it finish first.
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(recorded(), (std::vector<Outcome>{{false, 11}, {false, 16}, {false, 16}, {true, 19}}));
  mutex.unlock();
}

TEST_F(KernelKitTest, HostThreadsThatAreNotTasksWaitOnTicksToo) {
  pw::sync::CountingSemaphore semaphore;
  semaphore.release(2);
  std::atomic<int> acquired{0};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    for (int i = 0; i < 3; ++i) {
      if (semaphore.try_acquire_for(3ms)) ++acquired;
    }
    // Set after the last try, so the loop below stops announcing ticks only when no wait is left.
    done = true;
  });
  // The first two come at once; the third waits for the 4th tick. Ticks are
  // announced until the waiter gives up (it may start waiting at any tick).
  int ticks = 0;
  while (!done.load()) {
    port::Tick();
    ++ticks;
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(acquired.load(), 2);
  // A lower bound, because ticks announced before the waiter blocks are counted too. The 3 ms wait
  // itself takes four.
  EXPECT_GE(ticks, 4);
}

// Globals, because the interrupt handler is a plain function and can't capture anything. The
// counter is a plain int that the handler changes under g_spin_lock.
int g_counter = 0;
pw::sync::InterruptSpinLock g_spin_lock;
void LockingHandler() {
  std::lock_guard lock(g_spin_lock);
  ++g_counter;
}

TEST_F(KernelKitTest, InterruptSpinLockExcludesASimulatedInterrupt) {
  constexpr int kIrq = 20;
  // The counter outlives a test run, so it starts from zero here for the exact counts below.
  g_counter = 0;
  hostsim::SetIrqHandler(kIrq, &LockingHandler);
  NVIC_EnableIRQ(static_cast<IRQn_Type>(kIrq));

  // The counters start at -1, so a later 0 shows that the task really stored a value.
  std::atomic<bool> holding{false}, release{false};
  std::atomic<int> counter_while_held{-1}, counter_at_unlock{-1};
  Spawn(
      "spinner", 2,
      [&] {
        g_spin_lock.lock();
        // Sampled before `holding` is set, and so before the test thread raises the interrupt.
        counter_while_held = g_counter;
        holding = true;
        while (!release.load()) std::this_thread::yield();
        counter_at_unlock = g_counter;
        g_spin_lock.unlock();
      },
      context_a);
  // The spinner keeps running until `release` is set, so waiting for an idle kernel here would
  // never end.
  scheduler.Start(/*wait_until_idle=*/false);
  while (!holding.load()) std::this_thread::yield();
  // Raised from a thread of its own, so the test thread is free to set `release` even if the raise
  // has to wait for the lock.
  std::thread raiser([&] { hostsim::RaiseIrq(kIrq); });
  release = true;
  raiser.join();
  EXPECT_EQ(counter_while_held.load(), 0);
  EXPECT_EQ(counter_at_unlock.load(), 0);  // the handler waited for the task
  // The join above comes after the raise has returned, so the handler's single increment is
  // visible here.
  EXPECT_EQ(g_counter, 1);

  // The lock works inside a handler and from a thread that is not a task.
  hostsim::RaiseIrq(kIrq);
  EXPECT_EQ(g_counter, 2);
  // Taken by the test thread, which is not a task; the next raise then stays pending until unlock,
  // and the count goes from 2 to 3.
  ASSERT_TRUE(g_spin_lock.try_lock());
  hostsim::RaiseIrq(kIrq);  // raised while masked: runs on unlock
  EXPECT_EQ(g_counter, 2);
  g_spin_lock.unlock();
  EXPECT_EQ(g_counter, 3);
}

TEST(KernelKitDeathTest, LockingAnInterruptSpinLockTwiceIsFatal) {
  // The threadsafe style runs the test binary again for each death check, which suits a process
  // that may already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Static so that the captureless lambda below can name it. Each EXPECT_DEATH statement runs in a
  // child process, so the lock stays free in this one.
  static pw::sync::InterruptSpinLock lock;
  EXPECT_DEATH(
      {
        lock.lock();
        lock.lock();
      },
      "Recursive InterruptSpinLock::lock\\(\\) detected");
  // The same check from interrupt context, where both lock calls happen inside one simulated
  // handler.
  EXPECT_DEATH(hostsim::RunAsInterrupt([] {
                 lock.lock();
                 lock.lock();
               }),
               "Recursive InterruptSpinLock::lock\\(\\) detected");
}

// Follows a thread through its whole life: blocked on `go` while the kernel's view of its task is
// examined, then joined, then its static context reused twice.
TEST_F(KernelKitTest, ThreadRunsOnATaskWithItsNameAndPriorityOnTheContextStack) {
  pw::sync::ThreadNotification go;
  std::atomic<bool> finished{false};
  pw::thread::Id own_id;
  // The stack size field is kept but the context's stack decides.
  const auto options = pw::thread::freertos::Options()
                           .set_name("render_task")
                           .set_priority(8)
                           .set_stack_size(192)
                           .set_static_context(context_a);
  scheduler.Start();
  std::function<void()> body = [&] {
    own_id = pw::this_thread::get_id();
    // Keeps the task alive and blocked, so that its handle and task information can be read below.
    go.acquire();
    finished = true;
  };
  pw::Thread thread(options, [&body] { body(); });
  // Once the kernel is idle, the body has stored own_id and reached the acquire, so reading own_id
  // doesn't race with the task.
  vek_freertos_host_WaitUntilIdle();
  ASSERT_TRUE(thread.joinable());
  EXPECT_EQ(own_id, thread.get_id());
  EXPECT_EQ(context_a.task_handle(), thread.native_handle());

  TaskStatus_t status;
  // Passing eInvalid asks the kernel to work out the task's state itself instead of taking it from
  // the caller.
  vTaskGetInfo(thread.native_handle(), &status, pdTRUE, eInvalid);
  EXPECT_STREQ(status.pcTaskName, "render_task");
  EXPECT_EQ(status.uxBasePriority, 8u);
  EXPECT_EQ(status.pxStackBase, context_a.stack().data());
  // 512 is the length of the context's stack; the 192 set in the options has no effect on it.
  EXPECT_EQ(status.pxEndOfStack - status.pxStackBase, 512);
  EXPECT_EQ(status.eCurrentState, eBlocked);

  go.release();
  thread.join();
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(thread.joinable());
  EXPECT_EQ(context_a.task_handle(), nullptr);
  EXPECT_EQ(uxTaskGetNumberOfTasks(), 1u);  // only the idle task is left

  // The context is free again; a thread detached after it finished frees it
  // too.
  pw::Thread second(options, [] {});
  vek_freertos_host_WaitUntilIdle();
  // The thread has already finished here, so detach itself has to give the context back.
  second.detach();
  EXPECT_EQ(context_a.task_handle(), nullptr);
  // Starting on the same context would be fatal if it were still in use, so this also proves the
  // release.
  pw::Thread third(options, [] {});
  third.join();
}

// Three fatal uses: a second thread on an occupied context, destroying a thread that was neither
// joined nor detached, and starting one without a context. Each runs in its own child process, so
// the first case doesn't leave the context occupied for the second.
TEST(KernelKitDeathTest, ThreadMisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static pw::thread::freertos::StaticContextWithStack<256> context;
  const auto options = pw::thread::freertos::Options().set_name("t").set_static_context(context);
  EXPECT_DEATH(
      {
        pw::Thread first(options, [] {});
        pw::Thread second(options, [] {});
      },
      "The static context is in use");
  EXPECT_DEATH({ pw::Thread lost(options, [] {}); }, "A joinable thread was destroyed");
  EXPECT_DEATH({ pw::Thread none(pw::thread::freertos::Options(), [] {}); },
               "A thread needs a static context");
}

TEST_F(KernelKitTest, SleepLastsAtLeastTheDurationAndUntilTheDeadline) {
  // Zero means not reached yet; the checks before each deadline rely on it.
  std::atomic<TickType_t> slept_until{0}, deadline_reached{0};
  Spawn(
      "sleeper", 2,
      [&] {
        pw::this_thread::sleep_for(20ms);
        slept_until = xTaskGetTickCount();
        pw::this_thread::sleep_until(SystemClock::now() + 5ms);
        deadline_reached = xTaskGetTickCount();
      },
      context_a);
  scheduler.Start();
  // sleep_for(20ms) from tick 0 ends at tick 21, one tick over. The deadline taken there is 21 + 5
  // = 26, and sleep_until ends exactly on it.
  port::TickAndSettle(20);
  EXPECT_EQ(slept_until.load(), 0u);
  port::TickAndSettle();
  EXPECT_EQ(slept_until.load(), 21u);
  port::TickAndSettle(4);
  EXPECT_EQ(deadline_reached.load(), 0u);
  port::TickAndSettle();
  EXPECT_EQ(deadline_reached.load(), 26u);
}

TEST_F(KernelKitTest, SystemClockCountsPastTheKernelsThirtyTwoBitTick) {
  EXPECT_EQ(SystemClock::now().time_since_epoch(), 0ms);
  // Jumps close to the wrap instead of announcing billions of ticks. Adding 0x20 to 0xFFFFFFF0
  // then wraps the kernel's count to 0x10, while the system clock carries on to 0x100000010.
  vTaskStepTick(0xFFFFFFF0u);
  EXPECT_EQ(SystemClock::now().time_since_epoch().count(), 0xFFFFFFF0);
  port::Tick(0x20);
  EXPECT_EQ(xTaskGetTickCount(), 0x10u);
  EXPECT_EQ(SystemClock::now().time_since_epoch().count(), 0x100000010);
  // 1.5 ms rounds up to 2 ms, so a wait is never shorter than asked.
  EXPECT_EQ(SystemClock::for_at_least(std::chrono::microseconds(1500)), 2ms);
}

TEST_F(KernelKitTest, BorrowingHoldsTheLockUntilThePointerGoesAway) {
  // Just a recognizable pointer value; it is compared and never dereferenced.
  void* pixels = reinterpret_cast<void*>(0x1000);
  pw::sync::TimedMutex mutex;
  pw::sync::Borrowable<void*, pw::sync::TimedMutex> framebuffer(pixels, mutex);
  std::atomic<int> step{0};
  // Both flags start opposite to the expected result, so the checks can't pass unless the task has
  // run.
  std::atomic<bool> other_got_it{true}, other_timed_out{false};
  Spawn(
      "panel", 2,
      [&] {
        // Holds the task back until the test thread has borrowed the pointer; otherwise the task
        // could get it first.
        ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
        other_got_it = framebuffer.try_acquire().has_value();
        other_timed_out = !framebuffer.try_acquire_for(3ms).has_value();
        step = 1;
      },
      context_a);
  scheduler.Start();
  {
    auto borrowed = framebuffer.acquire();
    EXPECT_EQ(*borrowed, pixels);
    xTaskNotifyGive(context_a.task_handle());
    vek_freertos_host_WaitUntilIdle();
    // The 3 ms try needs four ticks to give up.
    port::TickAndSettle(4);
    EXPECT_EQ(step.load(), 1);
    EXPECT_FALSE(other_got_it.load());
    EXPECT_TRUE(other_timed_out.load());
    // Moving hands over the lock without releasing it: the next try still fails, and the lock is
    // freed when the scope ends.
    auto moved = std::move(borrowed);
    EXPECT_FALSE(framebuffer.try_acquire().has_value());
  }
  EXPECT_TRUE(framebuffer.try_acquire().has_value());
}

// Excludes nobody; it just records the operations that reach the virtual call, in order.
class CountingLock final : public pw::sync::VirtualBasicLockable {
 public:
  std::vector<Operation> operations;

 private:
  void DoLockOperation(Operation operation) override { operations.push_back(operation); }
};

TEST(VirtualLocks, OperationsReachTheImplementation) {
  // Pins the numeric values of the operations, so a reordering of the enumerators fails to
  // compile.
  static_assert(static_cast<int>(pw::sync::VirtualBasicLockable::Operation::kLock) == 0);
  static_assert(static_cast<int>(pw::sync::VirtualBasicLockable::Operation::kUnlock) == 1);
  CountingLock lock;
  int value = 0;
  pw::sync::Borrowable<int> borrowable(value, lock);
  *borrowable.acquire() = 5;
  EXPECT_EQ(value, 5);
  using Op = pw::sync::VirtualBasicLockable::Operation;
  // The borrowed pointer is a temporary that lives to the end of the assignment, so the value is
  // stored between the lock and the unlock.
  EXPECT_EQ(lock.operations, (std::vector<Op>{Op::kLock, Op::kUnlock}));

  pw::sync::VirtualMutex mutex;
  pw::sync::VirtualBasicLockable& lockable = mutex;
  lockable.lock();
  // Locking through the base class must take the very mutex that mutex() exposes, so a direct try
  // has to fail.
  EXPECT_FALSE(mutex.mutex().try_lock());
  lockable.unlock();
  EXPECT_TRUE(mutex.mutex().try_lock());
  mutex.mutex().unlock();
}

TEST(KernelKitDeathTest, UnlockingAMutexHeldByAnotherIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The mutex is static so the captureless thread body can use it. That thread ends while still
  // the owner, and the unlock from another thread is then refused by the kernel.
  EXPECT_DEATH(
      {
        static pw::sync::Mutex mutex;
        std::thread([] { mutex.lock(); }).join();
        mutex.unlock();
      },
      "Check failed: xSemaphoreGive\\(handle_\\) == pdTRUE");
}

}  // namespace
