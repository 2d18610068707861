/*
 * Runs the FreeRTOS API of a kernel hosted in a test process, against simulated interrupts and
 * time that the tests move themselves. A typical test creates tasks in static storage, starts the
 * scheduler, then announces ticks, advances a clock or raises an interrupt from the test thread,
 * waits until the tasks have gone idle, and checks what their bodies stored. Because bodies run
 * beside the test thread, they report through atomics or through vectors guarded by a std::mutex.
 * Helpers reached through plain function pointers keep their state in globals, which the tests
 * that use them set up first. Misuse that ends the process is checked in death tests, matched on
 * the failure text.
 */
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FreeRTOS.h"
#include "cmsis_core.h"
#include "freertos_host.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "queue.h"
#include "semphr.h"
#include "task.h"

namespace {

namespace port = vek::freertos::test;

// Counted in StackType_t words, not bytes. The same number sizes the array, goes to
// xTaskCreateStatic and appears in the high-water and end-of-stack expectations.
constexpr uint32_t kStackWords = 256;

// A statically allocated task running a test body. The body may return: the
// task then suspends itself.
struct TestTask {
  // The kernel works in tcb and stack in place, so a TestTask must stay put and alive for as long
  // as its task exists.
  StaticTask_t tcb;
  std::array<StackType_t, kStackWords> stack;
  std::function<void()> body;
  TaskHandle_t handle = nullptr;

  // Creating again overwrites body, tcb and stack, so the earlier task has to be deleted, or its
  // scheduler stopped, first. With the scheduler running, the new task may start before handle is
  // assigned; a body that needs its own handle should ask xTaskGetCurrentTaskHandle().
  TaskHandle_t Create(const char* name, UBaseType_t priority, std::function<void()> fn) {
    body = std::move(fn);
    handle = xTaskCreateStatic(
        [](void* self) {
          // The entry point is a C function pointer and cannot capture, so the object travels
          // through the void* parameter and the captures live in body.
          static_cast<TestTask*>(self)->body();
          // A FreeRTOS task function must not return. Suspending the caller here is why a task
          // with an empty body later reports eSuspended instead of ending the process.
          vTaskSuspend(nullptr);
        },
        name, kStackWords, this, priority, stack.data(), &tcb);
    return handle;
  }
};

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { port::ResetPort(); }
  // Members are destroyed in reverse order, so a, b and c would go before the scheduler. Stopping
  // it here ends the tasks while their storage still exists.
  void TearDown() override { scheduler.Stop(); }

  port::SchedulerThread scheduler;
  TestTask a, b, c;
};

std::vector<std::string> Names(const std::vector<TaskStatus_t>& tasks) {
  std::vector<std::string> names;
  for (const auto& t : tasks) names.emplace_back(t.pcTaskName);
  return names;
}

std::vector<TaskStatus_t> SystemState(configRUN_TIME_COUNTER_TYPE* total = nullptr) {
  std::vector<TaskStatus_t> tasks(uxTaskGetNumberOfTasks());
  // The first count sizes the buffer and the returned count trims it to the entries really filled.
  // A buffer that is too small yields 0, and so an empty vector.
  tasks.resize(uxTaskGetSystemState(tasks.data(), tasks.size(), total));
  return tasks;
}

std::vector<std::pair<std::string, UBaseType_t>> g_created;
// Installed as a plain function pointer, hence the global list. The name is copied into a
// std::string, so an entry does not depend on the task's later life.
void RecordCreated(TaskHandle_t task) {
  g_created.emplace_back(pcTaskGetName(task), uxTaskPriorityGet(task));
}

TEST_F(KernelTest, TasksCreatedBeforeTheSchedulerRunOnlyOnceItStarts) {
  // The list is global and outlives a single test, so it starts from empty here.
  g_created.clear();
  vek_freertos_host_SetTaskCreatedHook(&RecordCreated);
  std::mutex mutex;
  std::vector<std::string> ran;
  auto body = [&](const char* name) {
    // The name is captured by value because it is a parameter of the outer lambda and is gone once
    // that returns; mutex and ran live in the test and are taken by reference.
    return [&, name] {
      {
        // The inner scope frees the lock before the task blocks. Blocking with it held would hang
        // the test thread at its own lock.
        std::lock_guard lock(mutex);
        ran.emplace_back(name);
      }
      // Nobody notifies these tasks, so each parks here after recording its name once.
      ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    };
  };
  a.Create("early_a", 2, body("early_a"));
  b.Create("early_b", 7, body("early_b"));
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_NOT_STARTED);
  // The idle task does not exist yet; it is created when the scheduler starts, which is why IDLE
  // stands third in the expected list, between the early tasks and late_c.
  EXPECT_EQ(uxTaskGetNumberOfTasks(), 2u);
  EXPECT_EQ(port::TimerSetupCount(), 0);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ran.empty());
  }

  scheduler.Start();
  EXPECT_EQ(port::TimerSetupCount(), 1);
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_RUNNING);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran.size(), 2u);
  }
  // A task created once the scheduler runs starts at once.
  c.Create("late_c", 3, body("late_c"));
  vek_freertos_host_WaitUntilIdle();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran.back(), "late_c");
  }
  // The hook is global state, so it is removed before the test ends and before g_created is read.
  vek_freertos_host_SetTaskCreatedHook(nullptr);

  const std::vector<std::pair<std::string, UBaseType_t>> expected = {
      {"early_a", 2}, {"early_b", 7}, {"IDLE", 0}, {"late_c", 3}};
  EXPECT_EQ(g_created, expected);
  EXPECT_EQ(Names(SystemState()),
            (std::vector<std::string>{"early_a", "early_b", "IDLE", "late_c"}));
}

TEST_F(KernelTest, DelaysEndOnTheTicksTheTestAnnounces) {
  std::atomic<TickType_t> woke_at{0};
  std::atomic<int> periods{0};
  a.Create("delayer", 2, [&] {
    // Called at tick 0, so it ends at tick 5: four ticks leave the task blocked and the fifth
    // wakes it.
    vTaskDelay(5);
    woke_at = xTaskGetTickCount();
    // Periodic wake-ups keep to the schedule whatever the task's own delay.
    TickType_t last = 0;
    for (int i = 0; i < 2; ++i) {
      // The deadline is computed from last, not from the current tick. With last = 0 the first
      // call ends at 10 although it starts at tick 5, and leaves last at 10; the second ends at
      // 20.
      xTaskDelayUntil(&last, 10);
      ++periods;
    }
  });
  scheduler.Start();
  port::TickAndSettle(4);
  EXPECT_EQ(woke_at.load(), 0u);
  EXPECT_EQ(eTaskGetState(a.handle), eBlocked);
  port::TickAndSettle();
  EXPECT_EQ(woke_at.load(), 5u);
  // 5 + 4 = tick 9, one short of the first deadline.
  port::TickAndSettle(4);
  EXPECT_EQ(periods.load(), 0);
  port::TickAndSettle();  // tick 10
  EXPECT_EQ(periods.load(), 1);
  port::TickAndSettle(10);  // tick 20
  EXPECT_EQ(periods.load(), 2);
}

TEST_F(KernelTest, DelayUntilAWakeTimeAlreadyPastDoesNotBlock) {
  // Starts at -1, which is neither pdTRUE nor pdFALSE, so a body that never ran cannot pass for a
  // result.
  std::atomic<BaseType_t> delayed{-1};
  std::atomic<TickType_t> next{0};
  scheduler.Start();
  port::TickAndSettle(30);
  a.Create("late", 2, [&] {
    TickType_t last = 5;
    // The wake time is 5 + 10 = 15 and the tick count is already 30, so the call returns pdFALSE
    // at once. It still moves last on to 15, which keeps the schedule's phase.
    delayed = xTaskDelayUntil(&last, 10);
    next = last;
  });
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(delayed.load(), pdFALSE);
  EXPECT_EQ(next.load(), 15u);
}

TEST_F(KernelTest, QueueKeepsOrderAndTimesOutOnTicks) {
  StaticQueue_t storage;
  std::array<uint8_t, 3 * sizeof(uint32_t)> items;
  QueueHandle_t queue = xQueueCreateStatic(3, sizeof(uint32_t), items.data(), &storage);

  // Non-blocking use from a thread that is not a task.
  for (uint32_t v : {1u, 2u}) ASSERT_EQ(xQueueSend(queue, &v, 0), pdPASS);
  uint32_t front = 9;
  ASSERT_EQ(xQueueSendToFront(queue, &front, 0), pdPASS);
  uint32_t extra = 7;
  EXPECT_EQ(xQueueSend(queue, &extra, 0), errQUEUE_FULL);
  EXPECT_EQ(uxQueueMessagesWaiting(queue), 3u);
  EXPECT_EQ(uxQueueSpacesAvailable(queue), 0u);
  uint32_t out = 0;
  // A peek leaves the item in place, so the drain below still begins with 9. Sending to the front
  // put it ahead of 1 and 2.
  ASSERT_EQ(xQueuePeek(queue, &out, 0), pdPASS);
  EXPECT_EQ(out, 9u);
  std::vector<uint32_t> drained;
  while (xQueueReceive(queue, &out, 0) == pdPASS) drained.push_back(out);
  EXPECT_EQ(drained, (std::vector<uint32_t>{9, 1, 2}));

  std::atomic<int> step{0};
  std::atomic<uint32_t> got{0};
  std::atomic<TickType_t> gave_up_at{0};
  a.Create("reader", 2, [&] {
    uint32_t v = 0;
    if (xQueueReceive(queue, &v, 10) == pdPASS) got = v;
    step = 1;
    // The item arrives at tick 3 and this second wait starts then, so it gives up at 3 + 5 = 8.
    // Tick 7 still finds step at 1.
    if (xQueueReceive(queue, &v, 5) == errQUEUE_EMPTY) gave_up_at = xTaskGetTickCount();
    step = 2;
  });
  scheduler.Start();
  port::TickAndSettle(3);
  // An interrupt fills the queue: the waiting reader takes the item.
  BaseType_t woken = pdFALSE;
  hostsim::RunAsInterrupt([&] {
    uint32_t v = 42;
    // The interrupt form never blocks. It sets woken to pdTRUE when the item unblocks a task and
    // otherwise leaves it alone, so the caller must initialise it to pdFALSE.
    EXPECT_EQ(xQueueSendFromISR(queue, &v, &woken), pdPASS);
  });
  EXPECT_EQ(woken, pdTRUE);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(got.load(), 42u);
  EXPECT_EQ(step.load(), 1);
  port::TickAndSettle(4);
  EXPECT_EQ(step.load(), 1);
  port::TickAndSettle();
  EXPECT_EQ(step.load(), 2);
  EXPECT_EQ(gave_up_at.load(), 8u);
}

TEST_F(KernelTest, FullQueueBlocksTheSenderUntilAnInterruptTakesAnItem) {
  StaticQueue_t storage;
  std::array<uint8_t, 2> items;
  QueueHandle_t queue = xQueueCreateStatic(2, 1, items.data(), &storage);
  std::atomic<int> sent{0};
  a.Create("writer", 2, [&] {
    // The queue holds two one-byte items: 1 and 2 go in at once, and the send of 3 blocks until a
    // place is free.
    for (uint8_t v = 1; v <= 3; ++v) {
      if (xQueueSend(queue, &v, portMAX_DELAY) == pdPASS) ++sent;
    }
  });
  scheduler.Start();
  EXPECT_EQ(sent.load(), 2);
  EXPECT_EQ(eTaskGetState(a.handle), eBlocked);
  uint8_t v = 0;
  hostsim::RunAsInterrupt([&] {
    EXPECT_EQ(xQueueReceiveFromISR(queue, &v, nullptr), pdPASS);
    // The receive first stores 1 in v, then the peek overwrites it with the new front item, 2. The
    // queue then refills to 2, 3, which is why the later send from an interrupt finds it full.
    EXPECT_EQ(xQueuePeekFromISR(queue, &v), pdPASS);
  });
  EXPECT_EQ(v, 2);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(sent.load(), 3);
  // A full queue refuses an interrupt's item at once.
  hostsim::RunAsInterrupt([&] {
    uint8_t w = 9;
    EXPECT_EQ(xQueueSendFromISR(queue, &w, nullptr), errQUEUE_FULL);
  });
  // Overwrite replaces the item of a one-place queue.
  StaticQueue_t mailbox_storage;
  uint32_t mailbox_item;
  // Overwriting is meant for a queue of length one; there the second send, 6, replaces the unread
  // 5 instead of failing.
  QueueHandle_t mailbox = xQueueCreateStatic(
      1, sizeof(uint32_t), reinterpret_cast<uint8_t*>(&mailbox_item), &mailbox_storage);
  for (uint32_t w : {5u, 6u}) EXPECT_EQ(xQueueOverwrite(mailbox, &w), pdPASS);
  uint32_t latest = 0;
  EXPECT_EQ(xQueueReceive(mailbox, &latest, 0), pdPASS);
  EXPECT_EQ(latest, 6u);
}

// A simulated timer: one clock alarm whose interrupt gives `timer_sem`.
SemaphoreHandle_t timer_sem = nullptr;

hostsim::VirtualClock::AlarmId TimerAlarm() {
  // The function-local static creates the alarm on first use and hands out the same id afterwards.
  // Its callback captures nothing, so it reaches the semaphore through timer_sem, which must be
  // set before the alarm can fire.
  static const hostsim::VirtualClock::AlarmId alarm = hostsim::VirtualClock::Get().CreateAlarm(
      [] { hostsim::RunAsInterrupt([] { xSemaphoreGiveFromISR(timer_sem, nullptr); }); });
  return alarm;
}

TEST_F(KernelTest, AdvancingTheClockLetsTheWorkOfEachAlarmRunAtItsTime) {
  auto& clock = hostsim::VirtualClock::Get();
  clock.Reset();
  StaticSemaphore_t storage;
  // The global points at storage local to this test, so the alarm must not fire once the test has
  // returned.
  timer_sem = xSemaphoreCreateBinaryStatic(&storage);
  std::mutex mutex;
  std::vector<uint64_t> woke_at;
  // Each wake re-arms the timer from the time the task reads: a chain that
  // only keeps its period if the task runs before time moves past the alarm.
  a.Create("timed", 2, [&] {
    clock.SetAlarm(TimerAlarm(), clock.Now() + 10);
    for (;;) {
      // If time jumped straight to 55, the task would read 55 on its first wake. The expected 10,
      // 20, 30, 40, 50 needs the clock to halt at each alarm until the task has read the time and
      // armed the next one.
      xSemaphoreTake(timer_sem, portMAX_DELAY);
      const uint64_t now = clock.Now();
      {
        std::lock_guard lock(mutex);
        woke_at.push_back(now);
      }
      clock.SetAlarm(TimerAlarm(), now + 10);
    }
  });
  scheduler.Start();
  port::AdvanceClockTo(55);
  EXPECT_EQ(clock.Now(), 55u);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(woke_at, (std::vector<uint64_t>{10, 20, 30, 40, 50}));
  }
  // An alarm due exactly at the target runs too, and time stays there.
  port::AdvanceClockTo(60);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(woke_at.back(), 60u);
  }
  EXPECT_EQ(clock.Now(), 60u);
  // Stop first, cancel second: a running task could arm the alarm again after the cancel. At this
  // point the wake at 60 has already armed it for 70.
  scheduler.Stop();
  clock.CancelAlarm(TimerAlarm());
}

TEST_F(KernelTest, BinaryAndCountingSemaphoresSaturate) {
  StaticSemaphore_t binary_storage, counting_storage;
  SemaphoreHandle_t binary = xSemaphoreCreateBinaryStatic(&binary_storage);
  // Maximum 3, initial count 1. Two gives from the interrupt reach 3, the third is refused, and
  // one take leaves 2.
  SemaphoreHandle_t counting = xSemaphoreCreateCountingStatic(3, 1, &counting_storage);

  EXPECT_EQ(xSemaphoreTake(binary, 0), pdFALSE);  // created empty
  EXPECT_EQ(xSemaphoreGive(binary), pdTRUE);
  EXPECT_EQ(xSemaphoreGive(binary), pdFALSE);
  EXPECT_EQ(uxSemaphoreGetCount(binary), 1u);

  EXPECT_EQ(uxSemaphoreGetCount(counting), 1u);
  hostsim::RunAsInterrupt([&] {
    BaseType_t woken = pdFALSE;
    EXPECT_EQ(xSemaphoreGiveFromISR(counting, &woken), pdTRUE);
    EXPECT_EQ(xSemaphoreGiveFromISR(counting, &woken), pdTRUE);
    EXPECT_EQ(xSemaphoreGiveFromISR(counting, &woken), pdFALSE);
    EXPECT_EQ(woken, pdFALSE);  // nobody waited
    EXPECT_EQ(xSemaphoreTakeFromISR(counting, &woken), pdTRUE);
  });
  EXPECT_EQ(uxSemaphoreGetCount(counting), 2u);

  std::atomic<int> taken{0};
  a.Create("taker", 4, [&] {
    for (int i = 0; i < 3; ++i) {
      // Two takes succeed with the count at 2; the third finds 0 and blocks until the interrupt
      // below gives once more.
      if (xSemaphoreTake(counting, portMAX_DELAY) == pdTRUE) ++taken;
    }
  });
  scheduler.Start();
  EXPECT_EQ(taken.load(), 2);
  hostsim::RunAsInterrupt([&] {
    BaseType_t woken = pdFALSE;
    EXPECT_EQ(xSemaphoreGiveFromISR(counting, &woken), pdTRUE);
    EXPECT_EQ(woken, pdTRUE);
  });
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(taken.load(), 3);
}

TEST_F(KernelTest, MutexesBelongToTheirHolder) {
  StaticSemaphore_t mutex_storage, recursive_storage;
  SemaphoreHandle_t mutex = xSemaphoreCreateMutexStatic(&mutex_storage);
  SemaphoreHandle_t recursive = xSemaphoreCreateRecursiveMutexStatic(&recursive_storage);

  std::atomic<int> phase{0};
  a.Create("holder", 3, [&] {
    xSemaphoreTake(mutex, portMAX_DELAY);
    xSemaphoreTakeRecursive(recursive, portMAX_DELAY);
    // A recursive mutex counts its takes, so two gives are needed to free it. The two
    // notifications split them: after the first the holder still has it once.
    xSemaphoreTakeRecursive(recursive, portMAX_DELAY);
    phase = 1;
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    xSemaphoreGiveRecursive(recursive);
    phase = 2;
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    xSemaphoreGiveRecursive(recursive);
    xSemaphoreGive(mutex);
    phase = 3;
  });
  std::atomic<TickType_t> timed_out_at{0}, got_at{0};
  b.Create("waiter", 2, [&] {
    // The waiter holds back until it is notified, so that its time-out starts while the holder
    // surely has the mutex. No tick has passed by then, so the five-tick wait ends at tick 5.
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    if (xSemaphoreTake(mutex, 5) == pdFALSE) timed_out_at = xTaskGetTickCount();
    // Blocks again straight after the time-out, this time without limit. No tick is announced
    // between that and the holder's release, hence got_at is 5 too.
    xSemaphoreTake(mutex, portMAX_DELAY);
    got_at = xTaskGetTickCount();
  });
  scheduler.Start();
  EXPECT_EQ(phase.load(), 1);
  EXPECT_EQ(xSemaphoreGetMutexHolder(mutex), a.handle);
  // Only the holder gives a mutex back.
  EXPECT_EQ(xSemaphoreGive(mutex), pdFALSE);
  EXPECT_EQ(xSemaphoreGiveRecursive(recursive), pdFALSE);
  EXPECT_EQ(xSemaphoreTakeRecursive(recursive, 0), pdFALSE);

  xTaskNotifyGive(b.handle);
  vek_freertos_host_WaitUntilIdle();
  port::TickAndSettle(4);
  EXPECT_EQ(timed_out_at.load(), 0u);
  port::TickAndSettle();
  EXPECT_EQ(timed_out_at.load(), 5u);
  EXPECT_EQ(eTaskGetState(b.handle), eBlocked);

  xTaskNotifyGive(a.handle);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(phase.load(), 2);
  EXPECT_EQ(xSemaphoreTakeRecursive(recursive, 0), pdFALSE);  // still held once

  xTaskNotifyGive(a.handle);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(phase.load(), 3);
  EXPECT_EQ(got_at.load(), 5u);
  EXPECT_EQ(xSemaphoreGetMutexHolder(mutex), b.handle);
  // The test thread can hold the mutex itself although it is not a task. Two takes need two gives,
  // and a third give is refused because it no longer holds it.
  EXPECT_EQ(xSemaphoreTakeRecursive(recursive, 0), pdTRUE);
  EXPECT_EQ(xSemaphoreTakeRecursive(recursive, 0), pdTRUE);
  EXPECT_EQ(xSemaphoreGiveRecursive(recursive), pdTRUE);
  EXPECT_EQ(xSemaphoreGiveRecursive(recursive), pdTRUE);
  EXPECT_EQ(xSemaphoreGiveRecursive(recursive), pdFALSE);
}

// Tasks and a thread that is not a task contend for one mutex: every
// increment of a plain counter made under it survives, and the mutex is free
// again at the end, whether a take found it free or had to wait.
TEST_F(KernelTest, ContendedMutexExcludesEveryHolder) {
  StaticSemaphore_t storage;
  SemaphoreHandle_t mutex = xSemaphoreCreateMutexStatic(&storage);
  EXPECT_EQ(uxSemaphoreGetCount(mutex), 1u);
  constexpr int kRounds = 20000;
  // Deliberately neither atomic nor volatile: the mutex is all that protects it. Two overlapping
  // increments would lose one, and the total would fall short of 3 * 20000 = 60000.
  long counter = 0;
  auto hammer = [&] {
    for (int i = 0; i < kRounds; ++i) {
      // Trying without waiting first exercises the uncontended path; the blocking take runs when
      // another holder is in the way.
      if (xSemaphoreTake(mutex, 0) == pdFALSE) {
        ASSERT_EQ(xSemaphoreTake(mutex, portMAX_DELAY), pdTRUE);
      }
      counter = counter + 1;
      ASSERT_EQ(xSemaphoreGive(mutex), pdTRUE);
    }
  };
  a.Create("a", 2, hammer);
  b.Create("b", 3, hammer);
  // Waiting for idle here would let a and b finish before the test thread joined in. Returning at
  // once makes all three contend.
  scheduler.Start(/*wait_until_idle=*/false);
  hammer();
  // The counter is read without the mutex below, so both tasks must have finished their rounds
  // first.
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(counter, 3L * kRounds);
  EXPECT_EQ(uxSemaphoreGetCount(mutex), 1u);
  EXPECT_EQ(xSemaphoreGetMutexHolder(mutex), nullptr);
  // Free with nobody waiting: taken and given back at once, the holder seen.
  c.Create("c", 3, [&] {
    ASSERT_EQ(xSemaphoreTake(mutex, 0), pdTRUE);
    EXPECT_EQ(xSemaphoreGetMutexHolder(mutex), xTaskGetCurrentTaskHandle());
    EXPECT_EQ(uxSemaphoreGetCount(mutex), 0u);
    // Parks while still holding the mutex, so that the test thread can see its own give and take
    // refused from outside.
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    EXPECT_EQ(xSemaphoreGive(mutex), pdTRUE);
  });
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(xSemaphoreGive(mutex), pdFALSE);  // not the holder
  EXPECT_EQ(xSemaphoreTake(mutex, 0), pdFALSE);
  xTaskNotifyGive(c.handle);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(xSemaphoreTake(mutex, 0), pdTRUE);
  EXPECT_EQ(xSemaphoreGive(mutex), pdTRUE);
  EXPECT_EQ(xSemaphoreGive(mutex), pdFALSE);  // given back already
  // The control block is a local of this test, so the mutex is deleted before that storage goes
  // away.
  vSemaphoreDelete(mutex);
}

// The same contention on a recursive mutex taken twice a round: the inner
// take and give only count, the outer ones free it for the others, and a
// holder's last give wakes whoever queued meanwhile.
TEST_F(KernelTest, ContendedRecursiveMutexExcludesEveryHolder) {
  StaticSemaphore_t storage;
  SemaphoreHandle_t mutex = xSemaphoreCreateRecursiveMutexStatic(&storage);
  constexpr int kRounds = 20000;
  long counter = 0;
  auto hammer = [&] {
    for (int i = 0; i < kRounds; ++i) {
      if (xSemaphoreTakeRecursive(mutex, 0) == pdFALSE) {
        ASSERT_EQ(xSemaphoreTakeRecursive(mutex, portMAX_DELAY), pdTRUE);
      }
      ASSERT_EQ(xSemaphoreTakeRecursive(mutex, 0), pdTRUE);
      // The read happens at depth 2 and the write at depth 1. If the inner give freed the mutex,
      // another holder could count in between and this write would undo it: with seen = 7 and a
      // rival storing 8, the counter would be set to 8 again.
      const long seen = counter;
      ASSERT_EQ(xSemaphoreGiveRecursive(mutex), pdTRUE);
      counter = seen + 1;  // still held once
      ASSERT_EQ(xSemaphoreGiveRecursive(mutex), pdTRUE);
    }
  };
  a.Create("a", 2, hammer);
  b.Create("b", 3, hammer);
  scheduler.Start(/*wait_until_idle=*/false);
  hammer();
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(counter, 3L * kRounds);
  EXPECT_EQ(xSemaphoreGetMutexHolder(mutex), nullptr);
  EXPECT_EQ(xSemaphoreGiveRecursive(mutex), pdFALSE);  // given back already
  EXPECT_EQ(xSemaphoreTakeRecursive(mutex, 0), pdTRUE);
  EXPECT_EQ(xSemaphoreGiveRecursive(mutex), pdTRUE);
  vSemaphoreDelete(mutex);
}

TEST_F(KernelTest, NotificationsCountSetBitsAndTimeOut) {
  std::mutex mutex;
  std::vector<uint32_t> seen;
  auto record = [&](uint32_t v) {
    std::lock_guard lock(mutex);
    seen.push_back(v);
  };
  auto seen_now = [&] {
    // Returns a copy made under the lock, so the comparison afterwards does not race with the
    // task.
    std::lock_guard lock(mutex);
    return seen;
  };
  a.Create("notified", 2, [&] {
    record(ulTaskNotifyTake(pdFALSE, 0));  // three gives: 3, one taken
    record(ulTaskNotifyTake(pdTRUE, 0));   // 2, all cleared
    record(ulTaskNotifyTake(pdTRUE, 3));   // nothing for 3 ticks
    uint32_t value = 0;
    // The exit mask clears the whole value after it has been copied out. That is why the next
    // wait, which times out after 2 ticks, records pdFALSE and then a value of 0.
    xTaskNotifyWait(0, 0xFFFFFFFFu, &value, portMAX_DELAY);
    record(value);
    record(xTaskNotifyWait(0, 0, &value, 2));
    record(value);
    // Clears nothing on entry or exit. The interrupt's give adds one to the value, 0 + 1, so 1 is
    // recorded.
    xTaskNotifyWait(0, 0, &value, portMAX_DELAY);
    record(value);
  });
  // The gives arrive before the task has run and add up in its notification value. They also leave
  // a notification pending, which is what makes the next call fail.
  for (int i = 0; i < 3; ++i) xTaskNotifyGive(a.handle);
  // A pending value is not overwritten unless asked to.
  EXPECT_EQ(xTaskNotify(a.handle, 8, eSetValueWithoutOverwrite), pdFAIL);
  scheduler.Start();
  EXPECT_EQ(seen_now(), (std::vector<uint32_t>{3, 2}));
  port::TickAndSettle(2);
  EXPECT_EQ(seen_now(), (std::vector<uint32_t>{3, 2}));
  port::TickAndSettle();
  EXPECT_EQ(seen_now(), (std::vector<uint32_t>{3, 2, 0}));

  EXPECT_EQ(xTaskNotify(a.handle, 0x5, eSetBits), pdPASS);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(seen_now(), (std::vector<uint32_t>{3, 2, 0, 0x5}));
  // The exit mask cleared every bit; nothing arrives within 2 ticks.
  port::TickAndSettle(2);
  EXPECT_EQ(seen_now(), (std::vector<uint32_t>{3, 2, 0, 0x5, pdFALSE, 0}));
  hostsim::RunAsInterrupt([&] {
    BaseType_t woken = pdFALSE;
    vTaskNotifyGiveFromISR(a.handle, &woken);
    EXPECT_EQ(woken, pdTRUE);
  });
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(seen_now(), (std::vector<uint32_t>{3, 2, 0, 0x5, pdFALSE, 0, 1}));
}

// These globals are plain because the handler is a plain function without context. The test reads
// them after raising the interrupt on its own thread, or after joining the thread that raised it.
int g_irq_runs = 0;
bool g_irq_saw_critical_holder_done = false;
std::atomic<bool> g_holder_in_critical{false};
void CountingHandler() {
  ++g_irq_runs;
  g_irq_saw_critical_holder_done = !g_holder_in_critical.load();
  // Handlers use the interrupt forms, which nest.
  const UBaseType_t saved = taskENTER_CRITICAL_FROM_ISR();
  taskEXIT_CRITICAL_FROM_ISR(saved);
}

TEST_F(KernelTest, CriticalSectionsHoldOffSimulatedInterrupts) {
  constexpr int kIrq = 12;
  g_irq_runs = 0;
  hostsim::SetIrqHandler(kIrq, &CountingHandler);
  NVIC_EnableIRQ(static_cast<IRQn_Type>(kIrq));

  // Raised inside the section: pending until the outermost exit.
  taskENTER_CRITICAL();
  taskENTER_CRITICAL();
  hostsim::RaiseIrq(kIrq);
  taskEXIT_CRITICAL();
  // The nesting count went from 2 to 1, so the interrupt is still pending. The next exit takes it
  // to 0 and the handler has run by the time that call returns.
  EXPECT_EQ(g_irq_runs, 0);
  taskEXIT_CRITICAL();
  EXPECT_EQ(g_irq_runs, 1);

  // The same with the interrupt-mask pair.
  const UBaseType_t outer = portSET_INTERRUPT_MASK_FROM_ISR();
  // Each call returns the mask it replaced: 0 for the outer one, the syscall priority for the
  // inner one. They must be restored in reverse order, since clearing with inner keeps interrupts
  // masked and only outer lets the pending one through.
  const UBaseType_t inner = portSET_INTERRUPT_MASK_FROM_ISR();
  EXPECT_EQ(outer, 0u);
  EXPECT_EQ(inner, static_cast<UBaseType_t>(configMAX_SYSCALL_INTERRUPT_PRIORITY));
  hostsim::RaiseIrq(kIrq);
  portCLEAR_INTERRUPT_MASK_FROM_ISR(inner);
  EXPECT_EQ(g_irq_runs, 1);
  portCLEAR_INTERRUPT_MASK_FROM_ISR(outer);
  EXPECT_EQ(g_irq_runs, 2);

  // Raised by another thread while a task holds a critical section: the
  // handler runs only after the task leaves it.
  std::atomic<bool> release{false};
  a.Create("critical", 2, [&] {
    taskENTER_CRITICAL();
    g_holder_in_critical = true;
    while (!release.load()) std::this_thread::yield();
    // Cleared before the exit, because a held-off handler may run as soon as the section ends and
    // records whether this flag is already down.
    g_holder_in_critical = false;
    taskEXIT_CRITICAL();
  });
  // The task spins in its critical section until release is set, so waiting for idle here would
  // never return.
  scheduler.Start(/*wait_until_idle=*/false);
  while (!g_holder_in_critical.load()) std::this_thread::yield();
  std::thread raiser([&] { hostsim::RaiseIrq(kIrq); });
  release = true;
  raiser.join();
  EXPECT_EQ(g_irq_runs, 3);
  EXPECT_TRUE(g_irq_saw_critical_holder_done);
}

TEST(KernelDeathTest, CriticalSectionMisuseIsFatal) {
  // The threadsafe style runs the statement in a freshly executed copy of the test program, which
  // suits code that starts threads. The message is matched as a regular expression, hence the
  // escaped brackets and dots.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(hostsim::RunAsInterrupt([] { taskENTER_CRITICAL(); }),
               "Check failed: xPortIsInsideInterrupt\\(\\) == pdFALSE\\.");
  // An exit without an enter finds the nesting count at zero.
  EXPECT_DEATH(taskEXIT_CRITICAL(), "Check failed: ulCriticalNesting\\.");
  EXPECT_DEATH(
      {
        taskENTER_CRITICAL();
        vTaskDelay(1);
      },
      "Check failed: !hostsim::InterruptsMaskedByThisThread\\(\\)\\.");
  // Blocking needs the scheduler to switch tasks, so a delay is refused while the caller has it
  // suspended.
  EXPECT_DEATH(
      {
        vTaskSuspendAll();
        vTaskDelay(1);
      },
      "Check failed: !SchedulerSuspendedByCaller");
}

TEST_F(KernelTest, SuspendingTheSchedulerExcludesOtherThreads) {
  scheduler.Start();
  vTaskSuspendAll();
  vTaskSuspendAll();
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_SUSPENDED);
  std::atomic<bool> other_inside{false};
  std::atomic<BaseType_t> other_state{-1};
  std::thread other([&] {
    // Read before this thread suspends anything itself: the state depends on who asks, so it sees
    // RUNNING while the test thread sees SUSPENDED.
    other_state = xTaskGetSchedulerState();
    // Blocks until the test thread has resumed as often as it suspended. After the first of two
    // resumes other_inside is therefore still false.
    vTaskSuspendAll();
    other_inside = true;
    xTaskResumeAll();
  });
  while (other_state.load() < 0) std::this_thread::yield();
  EXPECT_EQ(other_state.load(), taskSCHEDULER_RUNNING);
  xTaskResumeAll();
  EXPECT_FALSE(other_inside.load());  // still nested once
  xTaskResumeAll();
  other.join();
  EXPECT_TRUE(other_inside.load());
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_RUNNING);
}

TEST_F(KernelTest, IdleTaskSleepsTicklessForTheExpectedIdleTime) {
  std::atomic<TickType_t> woke_at{0};
  a.Create("sleeper", 2, [&] {
    vTaskDelay(10);
    woke_at = xTaskGetTickCount();
    // An untimed wait leaves no wake-up to plan for, which is what makes the last sleep request
    // report portMAX_DELAY.
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
  });
  scheduler.Start();
  ASSERT_FALSE(port::SleepRequests().empty());
  EXPECT_EQ(port::SleepRequests().back().expected, 10u);
  EXPECT_EQ(port::SleepRequests().back().status, eStandardSleep);
  EXPECT_GT(port::IdleHookCount(), 0);

  port::TickAndSettle(7);
  EXPECT_EQ(port::SleepRequests().back().expected, 3u);
  EXPECT_EQ(port::SleepRequests().back().status, eStandardSleep);
  const size_t requests = port::SleepRequests().size();
  const int hooks = port::IdleHookCount();
  // The first of these ticks leaves 2 until the wake and brings one more sleep request; the second
  // leaves 1 and brings none. The idle hook runs on both passes, hence +1 request and +2 hooks.
  port::TickAndSettle(2);  // one tick left: not worth sleeping, the idle hook still runs
  EXPECT_EQ(port::SleepRequests().size(), requests + 1);
  EXPECT_EQ(port::IdleHookCount(), hooks + 2);
  port::TickAndSettle();
  EXPECT_EQ(woke_at.load(), 10u);
  // Nothing waits with a time-out any more: sleep until an interrupt.
  EXPECT_EQ(port::SleepRequests().back().expected, portMAX_DELAY);
  EXPECT_EQ(port::SleepRequests().back().status, eNoTasksWaitingTimeout);
}

TEST_F(KernelTest, TicklessSleepThatStepsTheTickWakesTheDueTask) {
  // Makes the port's sleep advance the tick count itself. The test announces no ticks, so the
  // count reaches 25 through the sleep alone.
  port::SetSleepStepsTicks(true);
  std::atomic<TickType_t> woke_at{0};
  a.Create("sleeper", 2, [&] {
    vTaskDelay(25);
    woke_at = xTaskGetTickCount();
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
  });
  scheduler.Start();
  // The request is recorded once the port's sleep (and its step) is over;
  // then the woken task runs.
  ASSERT_EQ(port::SleepRequests().front().expected, 25u);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(woke_at.load(), 25u);
  EXPECT_EQ(xTaskGetTickCount(), 25u);
}

TEST_F(KernelTest, TickArrivingBeforeTheSleepAbortsIt) {
  std::atomic<TickType_t> woke_at{0};
  a.Create("sleeper", 2, [&] {
    vTaskDelay(10);
    woke_at = xTaskGetTickCount();
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
  });
  scheduler.Start();
  vek_freertos_host_WaitUntilIdle();
  ASSERT_EQ(port::SleepRequests().back().expected, 10u);
  // Doubles as the index of the first request made after the tick below.
  const size_t before = port::SleepRequests().size();
  // The idle pass after this tick decides to sleep 9 ticks, but one more
  // tick comes in before the sleep: it is refused, and the next pass sleeps
  // the 8 that are left.
  port::SetTickBeforeNextSleep();
  port::TickAndSettle(1);
  // 10 - 1 leaves the 9 that are asked for and refused; the extra tick brings that down to 8, and
  // eight more ticks end the delay at 10.
  const auto requests = port::SleepRequests();
  ASSERT_GE(requests.size(), before + 2);
  EXPECT_EQ(requests[before].expected, 9u);
  EXPECT_EQ(requests[before].status, eAbortSleep);
  EXPECT_EQ(requests[before + 1].expected, 8u);
  EXPECT_EQ(requests[before + 1].status, eStandardSleep);
  port::TickAndSettle(8);
  EXPECT_EQ(woke_at.load(), 10u);
}

// The port's tick timer on the virtual clock: every 33 steady ticks (just
// over a millisecond) an interrupt announces one kernel tick.
constexpr uint64_t kClockTicksPerTick = 33;

hostsim::VirtualClock::AlarmId TickTimerAlarm() {
  static const hostsim::VirtualClock::AlarmId alarm = hostsim::VirtualClock::Get().CreateAlarm([] {
    // The result, which says whether a task switch is wanted, is not used here.
    hostsim::RunAsInterrupt([] { (void)xTaskIncrementTick(); });
    auto& clock = hostsim::VirtualClock::Get();
    // Re-arms from the time it fires, giving 33, 66, 99 and so on without end, so a test that
    // starts this chain has to cancel it. Calling the enclosing function from here is fine because
    // the callback runs after the static has been initialised.
    clock.SetAlarm(TickTimerAlarm(), clock.Now() + kClockTicksPerTick);
  });
  return alarm;
}

// Another peripheral's alarm whose interrupt wakes no task.
std::atomic<int> g_stray_interrupts{0};
hostsim::VirtualClock::AlarmId StrayAlarm() {
  static const hostsim::VirtualClock::AlarmId alarm = hostsim::VirtualClock::Get().CreateAlarm(
      [] { hostsim::RunAsInterrupt([] { ++g_stray_interrupts; }); });
  return alarm;
}

TEST_F(KernelTest, IdleTaskLetsVirtualTimePassToAWakeOneTickAway) {
  auto& clock = hostsim::VirtualClock::Get();
  clock.Reset();
  g_stray_interrupts = 0;
  std::mutex mutex;
  std::vector<std::pair<TickType_t, uint64_t>> wakes;  // tick count, clock
  a.Create("ticker", 2, [&] {
    for (int i = 0; i < 3; ++i) {
      vTaskDelay(1);
      // The lock belongs to one pass of the loop and is released before the next delay.
      std::lock_guard lock(mutex);
      wakes.emplace_back(xTaskGetTickCount(), clock.Now());
    }
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
  });
  clock.SetAlarm(TickTimerAlarm(), kClockTicksPerTick);
  // Between the first and the second tick: passed on the way to the tick.
  clock.SetAlarm(StrayAlarm(), 40);
  vek_freertos_host_SetIdleAdvancesClock(pdTRUE);

  // Nothing but the idle task moves the clock here.
  scheduler.Start();
  {
    std::lock_guard lock(mutex);
    const std::vector<std::pair<TickType_t, uint64_t>> expected = {{1, 33}, {2, 66}, {3, 99}};
    EXPECT_EQ(wakes, expected);
  }
  // Time halted at 40 for this alarm on its way from 33 to 66, although its interrupt woke no
  // task.
  EXPECT_EQ(g_stray_interrupts.load(), 1);
  // The port was never asked to sleep a single tick; once no task waits with
  // a time-out the idle task sleeps and time stays where it is.
  for (const port::SleepRequest& request : port::SleepRequests()) {
    EXPECT_GE(request.expected, TickType_t{configEXPECTED_IDLE_TIME_BEFORE_SLEEP});
  }
  ASSERT_FALSE(port::SleepRequests().empty());
  EXPECT_EQ(port::SleepRequests().back().status, eNoTasksWaitingTimeout);
  // The tick timer is armed for 132 by now, but without a timed wait the idle task has no reason
  // to go there.
  EXPECT_EQ(clock.Now(), 99u);
  EXPECT_EQ(xTaskGetTickCount(), 3u);
  scheduler.Stop();
  clock.CancelAlarm(TickTimerAlarm());
}

TEST_F(KernelTest, IdleTaskLeavesTheClockAloneUnlessAWakeOneTickAwayHasAnAlarmToReach) {
  auto& clock = hostsim::VirtualClock::Get();
  struct Case {
    const char* what;
    bool advance;
    bool stop_first;          // the setting is made, then the scheduler stopped
    TickType_t delay;         // of the one task
    uint64_t alarm_deadline;  // of the tick timer
  };
  // The second case gives up its setting through the stop, the third puts the tick alarm far out,
  // and the fourth waits long enough to be handled by the port's sleep. The clock has to stay at 0
  // in every one.
  const Case cases[] = {
      {"off by default", false, false, 1, kClockTicksPerTick},
      {"off again after a stop", true, true, 1, kClockTicksPerTick},
      {"the next alarm lies beyond the wake", true, false, 1, 1000},
      {"a wake two ticks away is the port's sleep", true, false, 2, kClockTicksPerTick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture resets the port once per test, so each case repeats it.
    port::ResetPort();
    clock.Reset();
    std::atomic<TickType_t> woke_at{0};
    a.Create("waiter", 2, [&] {
      vTaskDelay(c.delay);
      woke_at = xTaskGetTickCount();
      ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
    });
    clock.SetAlarm(TickTimerAlarm(), c.alarm_deadline);
    vek_freertos_host_SetIdleAdvancesClock(c.advance ? pdTRUE : pdFALSE);
    // The stop discards the tasks along with the clock setting, so the waiter is created anew. The
    // setting is not made again: that it is gone is what this case shows.
    if (c.stop_first) {
      scheduler.Stop();
      a.Create("waiter", 2, [&] {
        vTaskDelay(c.delay);
        woke_at = xTaskGetTickCount();
        ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      });
    }
    scheduler.Start();
    EXPECT_EQ(clock.Now(), 0u);
    EXPECT_EQ(woke_at.load(), 0u);
    EXPECT_EQ(eTaskGetState(a.handle), eBlocked);
    if (c.delay >= configEXPECTED_IDLE_TIME_BEFORE_SLEEP) {
      ASSERT_FALSE(port::SleepRequests().empty());
      EXPECT_EQ(port::SleepRequests().back().expected, c.delay);
    }
    scheduler.Stop();
    clock.CancelAlarm(TickTimerAlarm());
  }
}

TEST(KernelDeathTest, SteppingPastTheNextWakeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The task's delay puts the next wake at tick 5. A step of 6 from tick 0 would carry the count
  // past it, and the kernel's check stops that.
  EXPECT_DEATH(
      {
        port::ResetPort();
        static TestTask task;
        task.Create("due", 2, [] { vTaskDelay(5); });
        port::SchedulerThread scheduler;
        scheduler.Start();
        vTaskStepTick(6);
      },
      "Check failed: xTickCount \\+ xTicksToJump <= xNextTaskUnblockTime\\.");
}

TEST_F(KernelTest, SystemStateReportsTasksStacksAndRunTime) {
  port::SetRunTimeCounter(1000);
  a.Create("worker", 5, [&] {
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);  // switched out at 1000, in at 1600
    port::SetRunTimeCounter(1750);
    ulTaskNotifyTake(pdTRUE, portMAX_DELAY);  // out at 1750: ran 150
  });
  b.Create("finished", 1, [] {});
  scheduler.Start();
  // Set while the worker is blocked, so the stretch from 1000 to 1600 is not charged to it. Its
  // share is 1750 - 1600 = 150.
  port::SetRunTimeCounter(1600);
  xTaskNotifyGive(a.handle);
  vek_freertos_host_WaitUntilIdle();

  // The test uses the top ten words of the worker's stack (it grows down):
  // the high-water mark drops.
  std::memset(&a.stack[kStackWords - 10], 0, 10 * sizeof(StackType_t));
  port::SetRunTimeCounter(5000);
  configRUN_TIME_COUNTER_TYPE total = 0;
  const std::vector<TaskStatus_t> tasks = SystemState(&total);
  EXPECT_EQ(total, 5000u);
  ASSERT_EQ(Names(tasks), (std::vector<std::string>{"worker", "finished", "IDLE"}));
  const TaskStatus_t& worker = tasks[0];
  EXPECT_EQ(worker.xHandle, a.handle);
  EXPECT_EQ(worker.xTaskNumber, 1u);
  EXPECT_EQ(worker.eCurrentState, eBlocked);
  EXPECT_EQ(worker.uxBasePriority, 5u);
  EXPECT_EQ(worker.pxStackBase, a.stack.data());
  EXPECT_EQ(worker.pxEndOfStack, a.stack.data() + kStackWords);
  EXPECT_EQ(worker.usStackHighWaterMark, kStackWords - 10);
  EXPECT_EQ(worker.ulRunTimeCounter, 150u);
  EXPECT_EQ(tasks[1].eCurrentState, eSuspended);
  // This task has run as well, yet its mark is still the full 256 words: running a body does not
  // by itself touch the array.
  EXPECT_EQ(tasks[1].usStackHighWaterMark, kStackWords);
  EXPECT_EQ(tasks[2].uxCurrentPriority, 0u);
  EXPECT_EQ(tasks[2].usStackHighWaterMark, static_cast<uint32_t>(configMINIMAL_STACK_SIZE));

  TaskStatus_t too_small[2];
  // Two slots cannot hold three tasks, and the call then reports 0 instead of a partial list.
  EXPECT_EQ(uxTaskGetSystemState(too_small, 2, nullptr), 0u);

  // The worker's last switches: in when notified, out when it blocked again.
  std::vector<port::Switch> worker_switches;
  for (const auto& s : port::Switches()) {
    if (s.task == a.handle) worker_switches.push_back(s);
  }
  ASSERT_GE(worker_switches.size(), 2u);
  EXPECT_EQ(worker_switches[worker_switches.size() - 2], (port::Switch{true, a.handle}));
  EXPECT_EQ(worker_switches.back(), (port::Switch{false, a.handle}));
}

TEST_F(KernelTest, StackGuardDamageCallsTheOverflowHookAtTheNextSwitch) {
  a.Create("smasher", 2, [] {
    for (;;) ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
  });
  scheduler.Start();
  EXPECT_TRUE(port::StackOverflows().empty());
  // A stack that grows down overruns at its low end, so damage there stands for an overflow. The
  // damage is noticed when the notification makes the task switch.
  a.stack[1] = 0;  // inside the 16 guard bytes at the low end
  xTaskNotifyGive(a.handle);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(port::StackOverflows(), std::vector<std::string>{"smasher"});
}

TEST_F(KernelTest, DeletedTaskNeverRunsAgainAndItsBufferCanBeReused) {
  std::atomic<int> runs{0};
  a.Create("victim", 2, [&] {
    for (;;) {
      ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      ++runs;
    }
  });
  scheduler.Start();
  xTaskNotifyGive(a.handle);
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(runs.load(), 1);
  const TaskHandle_t old = a.handle;
  vTaskDelete(old);
  // Checked before the buffer is reused, because the next Create builds a new task in the same
  // control block.
  EXPECT_EQ(eTaskGetState(old), eDeleted);
  EXPECT_EQ(uxTaskGetNumberOfTasks(), 1u);  // the idle task

  std::atomic<bool> second_ran{false};
  a.Create("reborn", 2, [&] { second_ran = true; });
  vek_freertos_host_WaitUntilIdle();
  EXPECT_TRUE(second_ran.load());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_STREQ(pcTaskGetName(a.handle), "reborn");
}

TEST_F(KernelTest, StoppingTheSchedulerReturnsToPowerOn) {
  StaticSemaphore_t storage;
  SemaphoreHandle_t semaphore = xSemaphoreCreateBinaryStatic(&storage);
  std::atomic<int> after_take{0};
  a.Create("blocked", 2, [&] {
    xSemaphoreTake(semaphore, portMAX_DELAY);
    ++after_take;
  });
  scheduler.Start();
  port::TickAndSettle(3);
  scheduler.Stop();
  EXPECT_EQ(xTaskGetSchedulerState(), taskSCHEDULER_NOT_STARTED);
  EXPECT_EQ(xTaskGetTickCount(), 0u);
  EXPECT_EQ(uxTaskGetNumberOfTasks(), 0u);
  // The stopped task no longer waits on the semaphore.
  EXPECT_EQ(xSemaphoreGive(semaphore), pdTRUE);
  // The give stayed in the semaphore. A waiter still queued would have taken it, leaving the count
  // at 0 and after_take at 1.
  EXPECT_EQ(uxSemaphoreGetCount(semaphore), 1u);

  // The kernel starts again from scratch.
  std::atomic<UBaseType_t> number{0};
  b.Create("second_run", 2, [&] {
    TaskStatus_t status;
    // A null handle means the calling task. pdFALSE leaves out the stack high-water scan, and
    // eInvalid asks the kernel to look up the state itself. Task numbers begin again at 1 after
    // the stop.
    vTaskGetInfo(nullptr, &status, pdFALSE, eInvalid);
    number = status.xTaskNumber;
  });
  port::SchedulerThread again;
  again.Start();
  EXPECT_EQ(number.load(), 1u);
  EXPECT_EQ(after_take.load(), 0);
}

TEST(KernelDeathTest, ATaskFunctionThatReturnsEndsInTheExitError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The task is created directly and not through TestTask, whose entry suspends the task when its
  // body returns and so would never reach the exit error.
  EXPECT_DEATH(
      {
        port::ResetPort();
        static StaticTask_t tcb;
        static StackType_t stack[kStackWords];
        xTaskCreateStatic([](void*) {}, "returns", kStackWords, nullptr, 1, stack, &tcb);
        port::SchedulerThread scheduler;
        scheduler.Start();
      },
      "Crash: Reached end of thread stack");
}

}  // namespace
