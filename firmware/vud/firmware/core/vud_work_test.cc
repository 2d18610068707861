// Workers, work items, the item pool, worker groups and idle waiting.

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "pw_sync/binary_semaphore.h"
#include "task.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

using testing::StatString;
using testing::StatU64;

class VudWorkTest : public testing::VudTestEnv {
 protected:
  VudWorkStat& work_stat() { return VudWorkMgr::Instance()->stat(); }
};

// Records what handlers saw, in order.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> calls;
  void Add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

Recorder* g_recorder = nullptr;

void RecordArg(void* arg) { g_recorder->Add(static_cast<const char*>(arg)); }
void RecordBytes(void* data) {
  g_recorder->Add(std::string(static_cast<const char*>(data), kVudWorkDataSize));
}

// A payload that counts its live copies.
class CountingData : public VudWorkDataImpl<CountingData> {
 public:
  static std::atomic<int> live;
  explicit CountingData(int v) : value(v) { ++live; }
  CountingData(const CountingData& other) : VudWorkDataImpl(other), value(other.value) { ++live; }
  ~CountingData() override { --live; }
  int value;
};
std::atomic<int> CountingData::live{0};

// Blocks a worker in its current item until released.
void WaitAtGate(void* gate) { static_cast<pw::sync::BinarySemaphore*>(gate)->acquire(); }

TEST_F(VudWorkTest, ItemsRunInOrderWithTheirArgumentCopyOrClone) {
  Recorder recorder;
  g_recorder = &recorder;
  auto worker = NewWorker("w");
  static char text[] = "arg";
  char full[kVudWorkDataSize];
  std::memset(full, 'x', sizeof(full));
  CountingData data(7);
  pw::sync::BinarySemaphore gate;
  ASSERT_EQ(worker->Enqueue(&WaitAtGate, static_cast<void*>(&gate)), kErrNone);
  Settle();

  ASSERT_EQ(worker->Enqueue(&RecordArg, static_cast<void*>(text)), kErrNone);
  ASSERT_EQ(worker->Enqueue(&RecordBytes, static_cast<const void*>(full), sizeof(full)), kErrNone);
  ASSERT_EQ(worker->Enqueue(
                [](void* clone) {
                  g_recorder->Add("clone " +
                                  std::to_string(static_cast<CountingData*>(clone)->value) +
                                  " live " + std::to_string(CountingData::live.load()));
                },
                &data, sizeof(data)),
            kErrNone);
  EXPECT_EQ(StatU64("worker_stat", 0, "pending_count"), 3u);
  gate.release();
  Settle();
  EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"arg", std::string(kVudWorkDataSize, 'x'),
                                                        "clone 7 live 2"}));
  EXPECT_EQ(CountingData::live, 1);  // the clone went with its item

  EXPECT_EQ(StatU64("worker_stat", 0, "total_count"), 4u);
  EXPECT_EQ(StatU64("worker_stat", 0, "max_pending_count"), 3u);
  EXPECT_EQ(StatU64("worker_stat", 0, "pending_count"), 0u);
  EXPECT_EQ(StatU64("worker_stat", 0, "max_thread_time"), 0u);
  EXPECT_EQ(work_stat().enqueue_count, 4u);
  EXPECT_EQ(work_stat().pool_alloc_count, 0u);
  g_recorder = nullptr;
}

TEST_F(VudWorkTest, DataLargerThanTheInlineSpaceIsRefused) {
  pw::log_host::ScopedCapture logs;
  auto worker = NewWorker("w");
  uint8_t bytes[kVudWorkDataSize + 1] = {};
  EXPECT_EQ(worker->Enqueue([](void*) {}, static_cast<const void*>(bytes), sizeof(bytes)),
            kErrNoSpace);
  const std::string expected =
      "Work data size " + std::to_string(kVudWorkDataSize + 1) + " too big.";
  EXPECT_TRUE(logs.Contains(expected)) << logs.Text();
  CountingData data(1);
  EXPECT_EQ(worker->Enqueue([](void*) {}, &data, kVudWorkDataSize + 1), kErrNoSpace);
  EXPECT_EQ(logs.Count(expected), 2u);
  EXPECT_EQ(work_stat().pool_alloc_count, 0u);
  // On the MCU (and the 32-bit build) the inline space is 16 bytes: 17 are
  // refused there.
  static_assert(kVudWorkDataSize == 4 * sizeof(void*));
  if (sizeof(void*) == 4) {
    EXPECT_EQ(expected, "Work data size 17 too big.");
  }
}

TEST_F(VudWorkTest, ThreadModeOverflowsToTheHeapAndLeavesTheRestOfThePoolToInterrupts) {
  std::vector<VudWork*> items;
  for (uint32_t i = 0; i < kVudWorkPoolThreadModeLimit; ++i) {
    VudWork* work;
    ASSERT_EQ(VudWorkMgr::AllocWork(&work), kErrNone);
    EXPECT_EQ(work->heap_allocated, 0);
    items.push_back(work);
  }
  VudWork* heap_item;
  ASSERT_EQ(VudWorkMgr::AllocWork(&heap_item), kErrNone);
  EXPECT_EQ(heap_item->heap_allocated, 1);
  EXPECT_EQ(work_stat().dyn_alloc_count, 1u);

  // Interrupts take the remaining 31 pool items, then find the pool empty.
  VudErr last = kErrNone;
  hostsim::RunAsInterrupt([&] {
    for (uint32_t i = kVudWorkPoolThreadModeLimit; i < kVudWorkPoolSize; ++i) {
      VudWork* work;
      EXPECT_EQ(VudWorkMgr::AllocWork(&work), kErrNone);
      EXPECT_EQ(work->heap_allocated, 0);
      items.push_back(work);
    }
    VudWork* none;
    last = VudWorkMgr::AllocWork(&none);
  });
  EXPECT_EQ(last, kErrNoMem);
  EXPECT_EQ(work_stat().pool_alloc_count, kVudWorkPoolSize);
  EXPECT_EQ(work_stat().max_pool_alloc_count, kVudWorkPoolSize);
  EXPECT_EQ(work_stat().pool_alloc_fail_count, 1u);

  // A heap failure in thread mode does not fall back to the pool.
  testing::FailAllocationsAfter(0);
  VudWork* failed;
  EXPECT_EQ(VudWorkMgr::AllocWork(&failed), kErrNoMem);
  EXPECT_EQ(work_stat().dyn_alloc_fail_count, 1u);
  testing::StopFailingAllocations();

  for (VudWork* work : items) VudWorkMgr::FreeWork(work);
  VudWorkMgr::FreeWork(heap_item);
  EXPECT_EQ(work_stat().pool_alloc_count, 0u);
  EXPECT_EQ(work_stat().dyn_alloc_count, 0u);
  EXPECT_EQ(StatU64("work_stat", 0, "pool_size"), kVudWorkPoolSize);
}

TEST_F(VudWorkTest, InterruptEnqueueWithThePoolExhaustedFailsAndIsCounted) {
  auto worker = NewWorker("isr");
  std::atomic<int> runs{0};
  std::vector<VudWork*> taken;
  VudErr first = kErrUnknown, exhausted = kErrUnknown;
  hostsim::RunAsInterrupt([&] {
    first = worker->Enqueue([](void* n) { ++*static_cast<std::atomic<int>*>(n); },
                            static_cast<void*>(&runs));
    VudWork* work;
    while (VudWorkMgr::AllocWork(&work) == kErrNone) taken.push_back(work);
    const uint64_t value = 42;
    exhausted = worker->Enqueue([](void*) {}, static_cast<const void*>(&value), sizeof(value));
  });
  EXPECT_EQ(first, kErrNone);
  EXPECT_EQ(exhausted, kErrNoMem);
  EXPECT_EQ(taken.size(), kVudWorkPoolSize - 1);
  EXPECT_EQ(work_stat().pool_alloc_fail_count, 2u);  // the loop's end and the refused enqueue
  EXPECT_EQ(StatU64("work_stat", 0, "pool_alloc_fail_count"), 2u);
  Settle();
  EXPECT_EQ(runs, 1);
  for (VudWork* work : taken) VudWorkMgr::FreeWork(work);
}

struct GroupItem {
  int index;
  const char* worker_name;
};
std::atomic<int> g_running{0};
std::atomic<int> g_overlaps{0};
std::atomic<int> g_wrong_worker{0};

void RunGroupItem(void* data) {
  GroupItem item;
  std::memcpy(&item, data, sizeof(item));
  if (g_running.fetch_add(1) != 0) ++g_overlaps;
  if (std::string(pcTaskGetName(nullptr)) != item.worker_name) ++g_wrong_worker;
  for (int i = 0; i < 100; ++i) std::this_thread::yield();  // room for an overlap
  g_recorder->Add(std::to_string(item.index));
  g_running.fetch_sub(1);
}

TEST_F(VudWorkTest, GroupRunsOneItemAtATimeInEnqueueOrderOnEachProxysWorker) {
  Recorder recorder;
  g_recorder = &recorder;
  auto w1 = NewWorker("w1");
  auto w2 = NewWorker("w2");
  refcount::reffed_ptr<VudWorkerStatLogger> logger =
      refcount::AdoptRef<VudWorkerStatLogger>(new VudDefaultWorkerStatLogger());
  refcount::reffed_ptr<VudWorkerGroup> group = refcount::AdoptRef(new VudWorkerGroup(logger));
  ASSERT_EQ(group->Init("group"), kErrNone);
  refcount::reffed_ptr<VudWorkerProxy> p1, p2;
  ASSERT_EQ(group->AddWorker(w1.get(), &p1), kErrNone);
  ASSERT_EQ(group->AddWorker(w2.get(), &p2), kErrNone);
  EXPECT_TRUE(p1->IsIdle());

  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const GroupItem item{i, i % 2 == 0 ? "w1" : "w2"};
    VudWorkerProxy* proxy = i % 2 == 0 ? p1.get() : p2.get();
    ASSERT_EQ(proxy->Enqueue(&RunGroupItem, static_cast<const void*>(&item), sizeof(item)),
              kErrNone);
    expected.push_back(std::to_string(i));
  }
  Settle();
  EXPECT_EQ(recorder.Calls(), expected);
  EXPECT_EQ(g_overlaps, 0);
  EXPECT_EQ(g_wrong_worker, 0);
  EXPECT_EQ(StatString("worker_stat", 2, "name"), "group");
  EXPECT_EQ(StatU64("worker_stat", 2, "total_count"), 12u);
  g_recorder = nullptr;
}

TEST_F(VudWorkTest, IdleWaiterReturnsOnceTheWorkerHasDrainedItsQueue) {
  auto worker = NewWorker("busy");
  VudWorkerIdleWaiter waiter;
  EXPECT_EQ(waiter.Wait(worker.get()), kErrNone);  // idle already

  pw::sync::BinarySemaphore gate;
  std::atomic<int> runs{0};
  struct Ctx {
    pw::sync::BinarySemaphore* gate;
    std::atomic<int>* runs;
  } ctx{&gate, &runs};
  ASSERT_EQ(worker->Enqueue(
                [](void* c) {
                  auto* x = static_cast<Ctx*>(c);
                  x->gate->acquire();
                  ++*x->runs;
                },
                static_cast<void*>(&ctx)),
            kErrNone);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(
        worker->Enqueue([](void* c) { ++*static_cast<Ctx*>(c)->runs; }, static_cast<void*>(&ctx)),
        kErrNone);
  }
  EXPECT_FALSE(worker->IsIdle());
  std::atomic<bool> returned{false};
  std::thread waiting([&] {
    VudWorkerIdleWaiter w;
    EXPECT_EQ(w.Wait(worker.get()), kErrNone);
    EXPECT_EQ(runs, 4);
    returned = true;
  });
  Settle();
  EXPECT_FALSE(returned);
  gate.release();
  waiting.join();
  EXPECT_TRUE(returned);
}

TEST_F(VudWorkTest, StoppedWorkerKeepsItsQueuedItemsUnrunUntilReleased) {
  pw::log_host::ScopedCapture logs;
  auto worker = NewWorker("stopping");
  auto stopper = NewWorker("stopper");
  pw::sync::BinarySemaphore gate;
  CountingData data(3);
  ASSERT_EQ(worker->Enqueue(&WaitAtGate, static_cast<void*>(&gate)), kErrNone);
  ASSERT_EQ(worker->Enqueue([](void*) { ADD_FAILURE() << "ran after stop"; }, &data, sizeof(data)),
            kErrNone);
  // Stop it from another worker while it is in its first item.
  ASSERT_EQ(stopper->Enqueue([](void* w) { static_cast<VudThreadWorker*>(w)->Stop(); },
                             static_cast<void*>(worker.get())),
            kErrNone);
  Settle();
  gate.release();
  Settle();
  EXPECT_TRUE(logs.Contains("Worker stopped with queued work items."));
  EXPECT_EQ(VudWorkMgr::Instance()->WorkerCount(), 1u);  // only the stopper
  EXPECT_EQ(CountingData::live, 2);                      // ours and the queued clone
  worker.reset();                                        // the last release clears the queue
  EXPECT_EQ(CountingData::live, 1);
  EXPECT_EQ(work_stat().pool_alloc_count, 0u);
  EXPECT_EQ(testing::StatRowCount("worker_stat"), 1u);
}

TEST_F(VudWorkTest, DefaultWorkerIsMadeOnceOnFirstUse) {
  EXPECT_EQ(VudWorkMgr::Instance()->WorkerCount(), 0u);
  refcount::reffed_ptr<VudWorker> a, b;
  ASSERT_EQ(VudWorkMgr::GetDefaultWorker(&a), kErrNone);
  ASSERT_EQ(VudWorkMgr::GetDefaultWorker(&b), kErrNone);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(VudWorkMgr::Instance()->WorkerCount(), 1u);
  EXPECT_EQ(StatString("worker_stat", 0, "name"), "VudDefaultWorker");
  std::atomic<bool> ran{false};
  ASSERT_EQ(a->Enqueue([](void* r) { *static_cast<std::atomic<bool>*>(r) = true; },
                       static_cast<void*>(&ran)),
            kErrNone);
  Settle();
  EXPECT_TRUE(ran);
}

TEST_F(VudWorkTest, DeferredReleaseHappensOnTheWorker) {
  auto worker = NewWorker("releaser");
  static std::atomic<bool> on_worker{false};
  struct Obj : VudRefCounted {
    ~Obj() override { on_worker = std::string(pcTaskGetName(nullptr)) == "releaser"; }
  };
  on_worker = false;
  ASSERT_EQ(VudWorkMgr::Instance()->DeferUnref(worker.get(), new Obj()), kErrNone);
  Settle();
  EXPECT_TRUE(on_worker);
}

TEST_F(VudWorkTest, WorkerCreationFailuresAreReportedAndUndone) {
  pw::log_host::ScopedCapture logs;
  refcount::reffed_ptr<VudThreadWorker> worker;
  struct Case {
    int allocations_before_failure;
    const char* message;
  };
  const Case cases[] = {
      {0, "Failed to create a VUD thread worker stat."},
      {1, "Failed to create a VUD thread worker."},
      {3, "Failed to create VUD worker idle event."},
      {4, "Failed to create VUD worker event type."},
  };
  for (const Case& c : cases) {
    testing::FailAllocationsAfter(c.allocations_before_failure);
    EXPECT_EQ(
        VudWorkMgr::Instance()->CreateThreadWorker("f", kVudHeapMain, NewThreadAttrs("f"), &worker),
        kErrNoMem)
        << c.message;
    testing::StopFailingAllocations();
    EXPECT_TRUE(logs.Contains(c.message)) << c.message;
    EXPECT_FALSE(worker);
    EXPECT_EQ(VudWorkMgr::Instance()->WorkerCount(), 0u);
    EXPECT_EQ(testing::StatRowCount("worker_stat"), 0u);
  }
}

TEST_F(VudWorkTest, ManagerDeinitClearsWorkAndReportsOutstandingItems) {
  pw::log_host::ScopedCapture logs;
  auto worker = NewWorker("left");
  VudWork* held;
  ASSERT_EQ(VudWorkMgr::AllocWork(&held), kErrNone);
  VudWorkMgr::Deinit();
  EXPECT_TRUE(logs.Contains("Work services deinitialized with 1 work items outstanding."));
  worker.reset();
  // Managers come back for the rest of the test environment.
  ASSERT_EQ(VudWorkMgr::Init(NewThreadAttrs("VudDefaultWorker")), kErrNone);
}

}  // namespace
}  // namespace vud
