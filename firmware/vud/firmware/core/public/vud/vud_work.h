#pragma once

// Workers: FIFO queues of work items, each a function and a few bytes of
// inline data, run to completion one at a time. Enqueueing is safe from
// interrupts and never touches the heap there: items come from a fixed
// pool, and thread-mode callers overflow to the heap once most of the pool
// is in use, so the rest of it stays for interrupt handlers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_stat.h"
#include "vud/vud_thread.h"

namespace vud {

// Inline data of a work item: four machine words, 16 bytes on the MCU.
inline constexpr uint32_t kVudWorkDataSize = 4 * sizeof(void*);
// Pool of work items and the use above which thread-mode callers take items
// from the heap instead.
inline constexpr uint32_t kVudWorkPoolSize = 138;
inline constexpr uint32_t kVudWorkPoolThreadModeLimit = 107;

class VudWorker;

// A polymorphic work payload that fits the inline data of a work item.
class VudWorkData {
 public:
  VudWorkData() = default;
  VudWorkData(const VudWorkData&) = default;
  VudWorkData& operator=(const VudWorkData&) = default;
  virtual ~VudWorkData() = default;
  // Copy-constructs this payload into the storage at `dst`, taking
  // references on whatever it holds.
  virtual void Clone(VudWorkData* dst) const = 0;
};

// Implements Clone() for a payload class.
template <typename Derived>
class VudWorkDataImpl : public VudWorkData {
 public:
  void Clone(VudWorkData* dst) const override {
    static_assert(sizeof(Derived) <= kVudWorkDataSize, "work payload too big");
    new (static_cast<void*>(dst)) Derived(static_cast<const Derived&>(*this));
  }
};

enum VudWorkKind : uint8_t {
  kVudWorkCopiedData = 0,
  kVudWorkArgPointer = 1,
  kVudWorkClonedData = 2,
};

struct VudWork {
  alignas(8) uint8_t data[kVudWorkDataSize];
  VudWork* next;
  VudWorker* worker;
  uint64_t enqueue_time;  // steady-clock ticks
  void (*handler)(void*);
  uint8_t kind;
  uint8_t heap_allocated;
};

// A row of "work_stat".
struct VudWorkStat {
  std::atomic<uint32_t> enqueue_count;
  std::atomic<uint32_t> pending_count;
  uint32_t pool_size;
  std::atomic<uint32_t> pool_alloc_count;
  std::atomic<uint32_t> max_pool_alloc_count;
  std::atomic<uint64_t> pool_alloc_fail_count;
  std::atomic<uint32_t> dyn_alloc_count;
  std::atomic<uint32_t> max_dyn_alloc_count;
  std::atomic<uint64_t> dyn_alloc_fail_count;
};

// A row of "worker_stat".
struct VudWorkerStat {
  char name[32];
  std::atomic<uint64_t> total_count;
  std::atomic<uint32_t> pending_count;
  std::atomic<uint32_t> max_pending_count;
  std::atomic<uint64_t> max_time;
  std::atomic<uint64_t> total_time;
  std::atomic<uint64_t> max_wait_time;
  std::atomic<uint64_t> total_wait_time;
  std::atomic<uint64_t> max_thread_time;
  std::atomic<uint64_t> total_thread_time;
};

extern const VudStatRecDesc kVudWorkStatDesc;
extern const VudStatRecDesc kVudWorkerStatDesc;

class VudWorker : public VudRefCounted {
 public:
  using Handler = void (*)(void*);

  ~VudWorker() override = default;

  // Runs fn(arg) on this worker.
  VudErr Enqueue(Handler fn, void* arg);
  // Runs fn with a pointer to a copy of `size` bytes of `data`.
  VudErr Enqueue(Handler fn, const void* data, uint32_t size);
  // Runs fn with a pointer to a clone of `data`, destroyed with the item.
  VudErr Enqueue(Handler fn, const VudWorkData* data, uint32_t size);

  virtual void Stop();
  virtual VudErr Enqueue(VudWork* work) = 0;
  virtual VudWork* Dequeue() = 0;

  bool IsIdle();
  // Frees every queued item without running it.
  void ClearRemainingWork();

  // The worker's idle event type (null for workers without one).
  VudEventType* event_type() const { return event_type_.get(); }
  VudHeapEnum heap() const { return heap_; }

 protected:
  VudWorker() = default;
  VudErr EnqueueItem(Handler fn, VudWork* work);

  friend class VudWorkMgr;
  friend class VudWorkMgrInst;
  friend class VudWorkerGroup;

  refcount::reffed_ptr<VudEventType> event_type_;
  refcount::reffed_ptr<VudEvent> event_;
  bool idle_ = true;
  VudHeapEnum heap_ = kVudHeapMain;
  VudWorker* next_worker_ = nullptr;  // the manager's list
  bool in_list_ = false;
  VudWork* head_ = nullptr;
  VudWork* tail_ = nullptr;
};

class VudWorkerStatLogger : public VudRefCounted {
 public:
  using ThreadTimeFn = uint64_t (*)(void* ctx);

  virtual VudErr Init(const char* name, ThreadTimeFn thread_time, void* ctx) = 0;
  virtual uint64_t GetTimeForWorkEnqueue() = 0;
  virtual void LogEnqueueEvent() = 0;
  virtual void LogDequeueEvent() = 0;
  virtual void WorkPrologue(uint64_t enqueue_ticks) = 0;
  virtual void WorkEpilogue() = 0;
};

class VudDefaultWorkerStatLogger : public VudWorkerStatLogger {
 public:
  // Removes the statistics row.
  void Deinit() override;
  VudErr Init(const char* name, ThreadTimeFn thread_time, void* ctx) override;
  uint64_t GetTimeForWorkEnqueue() override;
  void LogEnqueueEvent() override;
  void LogDequeueEvent() override;
  void WorkPrologue(uint64_t enqueue_ticks) override;
  void WorkEpilogue() override;

  const VudWorkerStat& stat() const { return stat_; }

 private:
  refcount::reffed_ptr<VudStatRow> stat_row_;
  VudWorkerStat stat_{};
  ThreadTimeFn thread_time_ = nullptr;
  void* thread_time_ctx_ = nullptr;
  uint64_t start_ticks_ = 0;
  uint64_t start_thread_time_ = 0;
};

class VudQueueWorker : public VudWorker {
 public:
  using VudWorker::Enqueue;

  explicit VudQueueWorker(refcount::reffed_ptr<VudWorkerStatLogger> logger);
  ~VudQueueWorker() override = default;

  void Deinit() override;
  VudErr Enqueue(VudWork* work) override;
  VudWork* Dequeue() override;
  virtual VudErr Init(const char* name);
  virtual uint64_t GetCurrentThreadRuntimeNs() { return 0; }
  virtual uint64_t GetCurrentThreadRuntimeTicks() { return 0; }

  // Runs the item at the head of the queue; false when there was none.
  bool ProcessHeadWorkItem();

  VudWorkerStatLogger* logger() const { return worker_stat_.get(); }

 protected:
  refcount::reffed_ptr<VudWorkerStatLogger> worker_stat_;
};

class VudThreadWorker : public VudQueueWorker {
 public:
  using VudQueueWorker::Enqueue;

  explicit VudThreadWorker(refcount::reffed_ptr<VudWorkerStatLogger> logger)
      : VudQueueWorker(static_cast<refcount::reffed_ptr<VudWorkerStatLogger>&&>(logger)) {}

  void Deinit() override;
  void Stop() override;
  VudErr Enqueue(VudWork* work) override;
  uint64_t GetCurrentThreadRuntimeNs() override;
  uint64_t GetCurrentThreadRuntimeTicks() override;

  // Sets the heap and makes the idle event.
  VudErr Init(const char* name, VudHeapEnum heap);
  VudErr Start(const char* name, VudThreadAttributes* attrs);

  // Entry function of the worker's thread.
  static void Run(void* worker);

  VudThread* thread() const { return thread_.get(); }

 private:
  void RunLoop();

  // A thread worker is initialised with its heap; the name-only form of the
  // queue worker stays out of its public interface.
  using VudQueueWorker::Init;

  refcount::reffed_ptr<VudThread> thread_;
  VudSemaphore semaphore_;
  std::atomic<bool> stop_{false};
};

class VudWorkerProxy;

// Serialises the items of several clients: at most one item of the group
// runs at a time, in enqueue order across all proxies, each on the worker
// its proxy names.
class VudWorkerGroup : public VudQueueWorker {
 public:
  using VudQueueWorker::Enqueue;

  explicit VudWorkerGroup(refcount::reffed_ptr<VudWorkerStatLogger> logger)
      : VudQueueWorker(static_cast<refcount::reffed_ptr<VudWorkerStatLogger>&&>(logger)) {}

  VudErr Init(const char* name) override;
  // Frees the items still queued on the group.
  void Deinit() override;
  VudErr AddWorker(VudWorker* worker, refcount::reffed_ptr<VudWorkerProxy>* out);
  // Items reach the group through its proxies.
  VudErr Enqueue(VudWork* work) override;

 private:
  void ProcessHeadWorkItemOnWorker();
  static void ProcessWorkItems(void* group);

  std::atomic<bool> scheduled_{false};
  std::atomic<bool> try_lock_{false};
};

class VudWorkerProxy : public VudWorker {
 public:
  using VudWorker::Enqueue;

  VudWorkerProxy(VudWorkerGroup* group, VudWorker* target);
  VudErr Enqueue(VudWork* work) override;
  VudWork* Dequeue() override { return nullptr; }

  VudWorker* target() const { return target_.get(); }

 private:
  refcount::reffed_ptr<VudWorkerGroup> group_;
  refcount::reffed_ptr<VudWorker> target_;
};

class VudWorkMgrInst;

// The work manager: the item pool, the thread workers and the default
// worker "VudDefaultWorker".
class VudWorkMgr {
 public:
  static VudErr Init(VudThreadAttributes* default_attrs);
  static void Deinit();
  static VudWorkMgrInst* Instance();

  static VudErr AllocWork(VudWork** out);
  static void FreeWork(VudWork* work);
  static VudErr CreateWorker(const char* name, refcount::reffed_ptr<VudWorker>* out,
                             VudHeapEnum heap, VudThreadAttributes* attrs);
  static VudErr GetDefaultWorker(refcount::reffed_ptr<VudWorker>* out);
  static void WorkerStopped(VudWorker* worker);
  // Processor-speed vote hook, called at the start of every item.
  static void UpdateMipsVoter(uint64_t wait_ticks, uint64_t start_ticks);
};

class VudWorkMgrInst : public VudBase {
 public:
  VudErr CreateThreadWorker(const char* name, VudHeapEnum heap, VudThreadAttributes* attrs,
                            refcount::reffed_ptr<VudThreadWorker>* out);
  // Releases `obj` on `worker`'s thread.
  VudErr DeferUnref(VudWorker* worker, VudRefCounted* obj);

  VudWorkStat& stat() { return stat_; }
  VudStatTable* worker_table() const { return worker_table_.get(); }
  uint32_t WorkerCount();

 private:
  friend class VudWorkMgr;
  VudWorkMgrInst() = default;
  VudErr InitInstance(VudThreadAttributes* default_attrs);
  void DeinitInstance();

  VudMutex* mutex_ = nullptr;
  VudWorker* workers_ = nullptr;
  VudThreadAttributes default_attrs_;
  refcount::reffed_ptr<VudWorker> default_worker_;
  VudWork* pool_ = nullptr;
  VudWork* free_list_ = nullptr;
  refcount::reffed_ptr<VudStatTable> work_table_;
  refcount::reffed_ptr<VudStatTable> worker_table_;
  refcount::reffed_ptr<VudStatRow> work_row_;
  VudWorkStat stat_{};
};

// Blocks until a worker is idle.
class VudWorkerIdleWaiter {
 public:
  VudWorkerIdleWaiter() = default;
  VudWorkerIdleWaiter(const VudWorkerIdleWaiter&) = delete;
  VudWorkerIdleWaiter& operator=(const VudWorkerIdleWaiter&) = delete;

  VudErr Wait(VudWorker* worker);

 private:
  static void OnIdle(void* ctx, VudEvent* event);

  VudMutex mutex_;
  VudConditionVariable cv_;
  bool signalled_ = false;
  refcount::reffed_ptr<VudWorker> worker_;
};

}  // namespace vud
