// Deferred work with small copied payloads on one worker thread.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "chre/target_platform/work_enqueuer.h"
#include "freertos_host.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_thread/thread.h"
#include "pw_thread_freertos/context.h"
#include "pw_thread_freertos/options.h"

namespace {

using Enqueuer = chre::PwWorkEnqueuer<50>;

// Filled by the work items on the worker and read by the tests only after the wait for idle, so it
// has no lock; SetUp() empties it between tests.
std::vector<uint32_t> gRan;

// Copies the first four bytes out with memcpy, so the payload pointer needs no uint32_t alignment
// and any payload bytes after those are ignored.
void RecordCopy(void* data) {
  uint32_t value;
  std::memcpy(&value, data, sizeof(value));
  gRan.push_back(value);
}

// Reads through the caller's own pointer when the item runs, so the pointee must still be alive
// then.
void RecordPointer(void* data) { gRan.push_back(*static_cast<uint32_t*>(data)); }

class WorkEnqueuerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRan.clear();
    vek::freertos::test::ResetPort();
  }
  void TearDown() override {
    // The scheduler stops before the handle is let go; a test that never called StartWorker() has
    // no joinable thread to detach.
    scheduler_.Stop();
    if (worker_.joinable()) worker_.detach();
  }

  // Runs the queue on a worker task ("BtWorker" on the device).
  void StartWorker() {
    worker_ = pw::thread::Thread(pw::thread::freertos::Options()
                                     .set_name("BtWorker")
                                     .set_priority(2)
                                     .set_static_context(*context_),
                                 [this] { enqueuer_.run(); });
    scheduler_.Start();
  }

  // Members are destroyed in reverse order, so context_, which holds the worker's stack, outlives
  // both worker_ and scheduler_.
  Enqueuer enqueuer_;
  std::unique_ptr<pw::thread::freertos::StaticContextWithStack<2048>> context_ =
      std::make_unique<pw::thread::freertos::StaticContextWithStack<2048>>();
  pw::thread::Thread worker_;
  vek::freertos::test::SchedulerThread scheduler_;
};

TEST_F(WorkEnqueuerTest, ItemsRunInOrderWithCopiedOrReferencedData) {
  StartWorker();
  uint32_t referenced = 7;
  uint32_t copied = 5;
  EXPECT_TRUE(enqueuer_.enqueueWork(RecordCopy, &copied, sizeof(copied)).ok());
  copied = 6;  // the item kept its own copy
  // With no size given, the item carries the pointer itself, so `referenced` has to stay in scope
  // until the wait below returns.
  hostsim::RunAsInterrupt(
      [&] { EXPECT_TRUE(enqueuer_.enqueueWork(RecordPointer, &referenced).ok()); });
  const uint64_t big = 0x0102030405060708;
  uint64_t seen = 0;
  // A closure of exactly 16 bytes fits (the addresses held as 64-bit words,
  // so it is 16 bytes with 32-bit pointers too).
  struct {
    uint64_t source;
    uint64_t sink;
  } pointers{reinterpret_cast<uintptr_t>(&big), reinterpret_cast<uintptr_t>(&seen)};
  static_assert(sizeof(pointers) == 16);
  enqueuer_.checkAndEnqueueWork([pointers] {
    *reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(pointers.sink)) =
        *reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(pointers.source));
  });
  vek_freertos_host_WaitUntilIdle();
  // 5 rather than 6 proves the copy was taken at enqueue time; the closure records nothing here
  // and shows its effect through `seen`.
  EXPECT_EQ(gRan, (std::vector<uint32_t>{5, 7}));
  EXPECT_EQ(seen, big);
}

TEST_F(WorkEnqueuerTest, PayloadsOutsideOneToSixteenBytesAreRefused) {
  uint8_t bytes[17] = {};
  EXPECT_EQ(enqueuer_.getMaxWorkDataSize(), 16u);
  EXPECT_EQ(enqueuer_.enqueueWork(RecordCopy, bytes, 17), pw::Status::InvalidArgument());
  EXPECT_EQ(enqueuer_.enqueueWork(RecordCopy, bytes, 0), pw::Status::InvalidArgument());
  // Accepted before a worker exists: the item waits in the queue and is the only one of the three
  // to run.
  EXPECT_TRUE(enqueuer_.enqueueWork(RecordCopy, bytes, 16).ok());
  StartWorker();
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(gRan.size(), 1u);
}

TEST_F(WorkEnqueuerTest, AFullQueueRefusesAndClearDropsEverything) {
  uint32_t value = 1;
  // No worker is running yet, so nothing drains the queue and the 51st item finds all 50 places
  // taken.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(enqueuer_.enqueueWork(RecordPointer, &value).ok());
  EXPECT_EQ(enqueuer_.enqueueWork(RecordPointer, &value), pw::Status::ResourceExhausted());
  enqueuer_.clear();
  StartWorker();
  vek_freertos_host_WaitUntilIdle();
  EXPECT_TRUE(gRan.empty());
}

TEST_F(WorkEnqueuerTest, CheckedPushesAreFatalWhenTheyCannotQueue) {
  // The threadsafe style runs each death statement in a freshly executed copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  uint8_t bytes[17] = {};
  EXPECT_DEATH(enqueuer_.checkAndEnqueueWork(RecordCopy, bytes, 17),
               "Check failed: dataSize <= item.payload.size\\(\\)");
  uint32_t value = 1;
  for (int i = 0; i < 50; ++i) enqueuer_.checkAndEnqueueWork(RecordPointer, &value);
  EXPECT_DEATH(enqueuer_.checkAndEnqueueWork(RecordPointer, &value), "Check failed: ");
}

}  // namespace
