/*
 * Runs the thread functions with real threads. A second std::thread acts as the rival, because the
 * recursive mutex would let its owner in again. The detached engine thread cannot be joined, so a
 * promise carries its argument back to the test. FakeHost counts allocations, can make one kind
 * fail and shows what was logged.
 */
#include "thread/thread.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "glue/glue.h"
#include "testing/fake_host.h"

namespace {

TEST(Thread, TryLockOfAMutexHeldElsewhereIsBusyWithoutReport) {
  pruli::testing::FakeHost host;
  thread_mutex mutex;
  ASSERT_EQ(create_thread_mutex(&mutex), 0);
  ASSERT_EQ(lock_thread_mutex(&mutex, kThreadLockBlocking), 0);
  int other = -1;
  std::thread([&] { other = lock_thread_mutex(&mutex, kThreadLockTry); }).join();
  EXPECT_EQ(other, 16);
  EXPECT_TRUE(host.log().Entries().empty());
  // An unknown mode gives 22. It comes after the empty-log check because this error is reported.
  EXPECT_EQ(lock_thread_mutex(&mutex, 3), 22);
  EXPECT_EQ(unlock_thread_mutex(&mutex), 0);
  EXPECT_EQ(delete_thread_mutex(&mutex), 0);
}

TEST(Thread, RecursiveMutexNeedsAsManyUnlocksAsLocks) {
  thread_mutex mutex;
  ASSERT_EQ(create_thread_mutex(&mutex), 0);
  EXPECT_EQ(lock_thread_mutex(&mutex, kThreadLockBlocking), 0);
  EXPECT_EQ(lock_thread_mutex(&mutex, kThreadLockTry), 0);
  EXPECT_EQ(unlock_thread_mutex(&mutex), 0);
  // Two locks and one unlock leave the mutex held once, so the rival must still find it busy.
  int other = -1;
  std::thread([&] { other = lock_thread_mutex(&mutex, kThreadLockTry); }).join();
  EXPECT_EQ(other, 16);
  EXPECT_EQ(unlock_thread_mutex(&mutex), 0);
  std::thread([&] {
    other = lock_thread_mutex(&mutex, kThreadLockTry);
    // The thread that took the mutex must also release it before it ends.
    unlock_thread_mutex(&mutex);
  }).join();
  EXPECT_EQ(other, 0);
  delete_thread_mutex(&mutex);
}

TEST(Thread, SemaphoreStartsTakenAndAnyThreadGivesItBack) {
  thread_semaphore semaphore;
  ASSERT_EQ(create_thread_semaphore(&semaphore), 0);
  EXPECT_EQ(lock_thread_semaphore(&semaphore, kThreadLockTry), 16);
  std::thread([&] { unlock_thread_semaphore(&semaphore); }).join();
  unlock_thread_semaphore(&semaphore);  // binary: stays at one
  EXPECT_EQ(lock_thread_semaphore(&semaphore, kThreadLockBlocking), 0);
  EXPECT_EQ(lock_thread_semaphore(&semaphore, kThreadLockTry), 16);
  EXPECT_EQ(delete_thread_semaphore(&semaphore), 0);
}

// Global because the entry is a plain function pointer, so its lambda cannot capture the promise.
std::promise<void*>* g_ran;

TEST(Thread, EngineThreadRunsDetachedAndFreesItsStartRecord) {
  pruli::testing::FakeHost host;
  gluecontext* ctx = glueCreate(nullptr);
  // Taken after glueCreate so that the context's own allocations do not count.
  size_t before = host.Outstanding();
  std::promise<void*> ran;
  g_ran = &ran;
  int user = 7;
  ASSERT_EQ(glueCreateThread(
                ctx,
                [](void* u) {
                  g_ran->set_value(u);
                  return 0;
                },
                &user),
            0);
  // Blocks until the entry has run, which makes the later reading of Outstanding meaningful.
  EXPECT_EQ(ran.get_future().get(), &user);
  EXPECT_EQ(host.AllocationsOfKind(1), 1);
  // The record is freed before the function runs.
  EXPECT_EQ(host.Outstanding(), before);
  EXPECT_EQ(glueDelete(ctx), 0);
  EXPECT_EQ(host.Outstanding(), 0u);
}

TEST(Thread, EngineThreadWithoutMemoryFails) {
  pruli::testing::FakeHost host;
  gluecontext* ctx = glueCreate(nullptr);
  // Set only after the context exists, so the allocation that fails is the start record.
  host.fail_alloc_kind = 1;
  EXPECT_EQ(glueCreateThread(
                ctx, [](void*) { return 0; }, nullptr),
            12);
  host.fail_alloc_kind = -1;
  uint64_t id = 0;
  EXPECT_EQ(get_thread_id(&id), 0);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(get_thread_id(nullptr), 22);
  glueDelete(ctx);
}

}  // namespace
