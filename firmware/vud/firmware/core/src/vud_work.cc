// Queues work items and runs them on worker threads, with statistics for the item pool and for the
// workers. The Enqueue overloads take an item from the manager, store the argument in it and pass
// it to the worker's own queue; the worker's thread runs the handler and gives the item back
// through FreeWork. A worker group has a queue but no thread: it hands its items one at a time to
// the workers that its proxies name, so they run in order. VudWorkMgr::Init must run before a
// worker is created, as its instance owns the pool, the worker list and the default worker.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_work.h"

#include <cstdio>
#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_critical_section.h"
#include "vud/vud_mem.h"
#include "vud/vud_time.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kWorkFields[] = {
    VUD_STAT_FIELD(VudWorkStat, enqueue_count, "enqueue_count", kVudStatTypeU32, kVudStatCounter),
    VUD_STAT_FIELD(VudWorkStat, pending_count, "pending_count", kVudStatTypeU32, kVudStatCounter),
    VUD_STAT_FIELD(VudWorkStat, pool_size, "pool_size", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudWorkStat, pool_alloc_count, "pool_alloc_count", kVudStatTypeU32,
                   kVudStatValue),
    VUD_STAT_FIELD(VudWorkStat, max_pool_alloc_count, "max_pool_alloc_count", kVudStatTypeU32,
                   kVudStatMax),
    VUD_STAT_FIELD(VudWorkStat, pool_alloc_fail_count, "pool_alloc_fail_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudWorkStat, dyn_alloc_count, "dyn_alloc_count", kVudStatTypeU32,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudWorkStat, max_dyn_alloc_count, "max_dyn_alloc_count", kVudStatTypeU32,
                   kVudStatMax),
    VUD_STAT_FIELD(VudWorkStat, dyn_alloc_fail_count, "dyn_alloc_fail_count", kVudStatTypeU64,
                   kVudStatValue),
};

constexpr VudStatFieldDesc kWorkerFields[] = {
    VUD_STAT_FIELD(VudWorkerStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudWorkerStat, total_count, "total_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudWorkerStat, pending_count, "pending_count", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudWorkerStat, max_pending_count, "max_pending_count", kVudStatTypeU32,
                   kVudStatMax),
    VUD_STAT_FIELD(VudWorkerStat, max_time, "max_time", kVudStatTypeTicks, kVudStatMax),
    VUD_STAT_FIELD(VudWorkerStat, total_time, "total_time", kVudStatTypeTicks, kVudStatCounter),
    VUD_STAT_FIELD(VudWorkerStat, max_wait_time, "max_wait_time", kVudStatTypeTicks, kVudStatMax),
    VUD_STAT_FIELD(VudWorkerStat, total_wait_time, "total_wait_time", kVudStatTypeTicks,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudWorkerStat, max_thread_time, "max_thread_time", kVudStatTypeTicks,
                   kVudStatMax),
    VUD_STAT_FIELD(VudWorkerStat, total_thread_time, "total_thread_time", kVudStatTypeTicks,
                   kVudStatCounter),
};

VudWorkMgrInst* g_work_mgr = nullptr;

uint64_t ThreadWorkerThreadTime(void* worker) {
  return static_cast<VudQueueWorker*>(worker)->GetCurrentThreadRuntimeTicks();
}

// A pointer argument is stored by value in the item and copied out again. Other kinds get the
// address of the bytes inside the item, which is valid only until the handler returns, because
// ProcessHeadWorkItem then frees the item.
void* HandlerArgument(VudWork* work) {
  if (work->kind == kVudWorkArgPointer) {
    void* arg;
    std::memcpy(&arg, work->data, sizeof(arg));
    return arg;
  }
  return work->data;
}

}  // namespace

const VudStatRecDesc kVudWorkStatDesc = VUD_STAT_REC_DESC(VudWorkStat, kWorkFields);
const VudStatRecDesc kVudWorkerStatDesc = VUD_STAT_REC_DESC(VudWorkerStat, kWorkerFields);

// --- Worker ---

VudErr VudWorker::EnqueueItem(Handler fn, VudWork* work) {
  // From here the item belongs to the worker's queue, or is freed on failure, so callers must not
  // touch it after EnqueueItem. A proxy replaces work->worker with its target in its own Enqueue.
  work->handler = fn;
  work->worker = this;
  const VudErr err = Enqueue(work);
  if (err != kErrNone) VudWorkMgr::FreeWork(work);
  return err;
}

namespace {

// Checks that `size` bytes fit an item and takes one.
VudErr AllocItem(uint32_t size, VudWork** work) {
  if (size > kVudWorkDataSize) {
    PW_LOG_ERROR("Work data size %d too big.", static_cast<int>(size));
    return kErrNoSpace;
  }
  return VudWorkMgr::AllocWork(work);
}

}  // namespace

VudErr VudWorker::Enqueue(Handler fn, void* arg) {
  VudWork* work;
  const VudErr err = AllocItem(sizeof(arg), &work);
  if (err != kErrNone) return err;
  work->kind = kVudWorkArgPointer;
  std::memcpy(work->data, &arg, sizeof(arg));
  return EnqueueItem(fn, work);
}

VudErr VudWorker::Enqueue(Handler fn, const void* data, uint32_t size) {
  VudWork* work;
  const VudErr err = AllocItem(size, &work);
  if (err != kErrNone) return err;
  work->kind = kVudWorkCopiedData;
  // data may be null when size is 0; the handler still gets a non-null pointer, to the item's
  // storage.
  if (size > 0) std::memcpy(work->data, data, size);
  return EnqueueItem(fn, work);
}

VudErr VudWorker::Enqueue(Handler fn, const VudWorkData* data, uint32_t size) {
  VudWork* work;
  const VudErr err = AllocItem(size, &work);
  if (err != kErrNone) return err;
  // This kind tells FreeWork to run the destructor of the object that Clone builds in the item.
  // Raw byte copies must not get that call.
  work->kind = kVudWorkClonedData;
  data->Clone(reinterpret_cast<VudWorkData*>(work->data));
  return EnqueueItem(fn, work);
}

void VudWorker::Stop() { VudWorkMgr::WorkerStopped(this); }

bool VudWorker::IsIdle() {
  VudCriticalSection cs;
  return idle_;
}

// Frees the queued items without running their handlers.
void VudWorker::ClearRemainingWork() {
  while (VudWork* work = Dequeue()) VudWorkMgr::FreeWork(work);
}

// --- Statistics logger ---

VudErr VudDefaultWorkerStatLogger::Init(const char* name, ThreadTimeFn thread_time, void* ctx) {
  thread_time_ = thread_time;
  thread_time_ctx_ = ctx;
  stat_.total_count = 0;
  stat_.pending_count = 0;
  stat_.max_pending_count = 0;
  stat_.max_time = 0;
  stat_.total_time = 0;
  stat_.max_wait_time = 0;
  stat_.total_wait_time = 0;
  stat_.max_thread_time = 0;
  stat_.total_thread_time = 0;
  std::snprintf(stat_.name, sizeof(stat_.name), "%s", name != nullptr ? name : "");
  VudWorkMgrInst* mgr = VudWorkMgr::Instance();
  // The row lives in the manager's table, so a worker with this logger cannot be initialized
  // before VudWorkMgr::Init has built that table.
  if (mgr == nullptr || mgr->worker_table() == nullptr) return kErrInvalidState;
  return mgr->worker_table()->AddRow(&stat_, &stat_row_);
}

void VudDefaultWorkerStatLogger::Deinit() {
  if (stat_row_) {
    if (VudStatTable* table = stat_row_->table()) table->RemoveRow(stat_row_.get());
    stat_row_.reset();
  }
}

uint64_t VudDefaultWorkerStatLogger::GetTimeForWorkEnqueue() { return VudGetCurrentTimeTicks(); }

void VudDefaultWorkerStatLogger::LogEnqueueEvent() {
  if (VudWorkMgrInst* mgr = VudWorkMgr::Instance()) {
    mgr->stat().enqueue_count.fetch_add(1, std::memory_order_relaxed);
    mgr->stat().pending_count.fetch_add(1, std::memory_order_relaxed);
  }
  const uint32_t pending = stat_.pending_count.fetch_add(1, std::memory_order_relaxed) + 1;
  VudStatStoreMax(&stat_.max_pending_count, pending);
}

void VudDefaultWorkerStatLogger::LogDequeueEvent() {
  if (VudWorkMgrInst* mgr = VudWorkMgr::Instance()) {
    mgr->stat().pending_count.fetch_sub(1, std::memory_order_relaxed);
  }
  stat_.pending_count.fetch_sub(1, std::memory_order_relaxed);
}

// The start times are kept in members, so a logger measures one item at a time. An item queued at
// tick 100 and started at 130 adds a wait of 30; a start before the enqueue time counts as 0
// instead of wrapping to a huge value.
void VudDefaultWorkerStatLogger::WorkPrologue(uint64_t enqueue_ticks) {
  start_ticks_ = VudGetCurrentTimeTicks();
  start_thread_time_ = thread_time_ != nullptr ? thread_time_(thread_time_ctx_) : 0;
  const uint64_t wait = start_ticks_ >= enqueue_ticks ? start_ticks_ - enqueue_ticks : 0;
  VudStatStoreMax(&stat_.max_wait_time, wait);
  stat_.total_wait_time.fetch_add(wait, std::memory_order_relaxed);
  VudWorkMgr::UpdateMipsVoter(wait, start_ticks_);
}

void VudDefaultWorkerStatLogger::WorkEpilogue() {
  const uint64_t now = VudGetCurrentTimeTicks();
  const uint64_t run = now >= start_ticks_ ? now - start_ticks_ : 0;
  VudStatStoreMax(&stat_.max_time, run);
  stat_.total_time.fetch_add(run, std::memory_order_relaxed);
  stat_.total_count.fetch_add(1, std::memory_order_relaxed);
  // A start value of 0 means that there was no thread clock to read, so the thread time of this
  // item is left out.
  if (start_thread_time_ != 0 && thread_time_ != nullptr) {
    const uint64_t thread_now = thread_time_(thread_time_ctx_);
    const uint64_t used = thread_now >= start_thread_time_ ? thread_now - start_thread_time_ : 0;
    VudStatStoreMax(&stat_.max_thread_time, used);
    stat_.total_thread_time.fetch_add(used, std::memory_order_relaxed);
  }
}

// --- Queue worker ---

VudQueueWorker::VudQueueWorker(refcount::reffed_ptr<VudWorkerStatLogger> logger)
    : worker_stat_(static_cast<refcount::reffed_ptr<VudWorkerStatLogger>&&>(logger)) {
  PW_CHECK(worker_stat_);
}

void VudQueueWorker::Deinit() { worker_stat_->Deinit(); }

VudErr VudQueueWorker::Init(const char* name) {
  return worker_stat_->Init(name, &ThreadWorkerThreadTime, this);
}

// The item's fields are written before it is linked. Once the critical section ends, another
// thread may run and free the item, so only the logger is touched after that.
VudErr VudQueueWorker::Enqueue(VudWork* work) {
  work->enqueue_time = worker_stat_->GetTimeForWorkEnqueue();
  work->next = nullptr;
  {
    VudCriticalSection cs;
    if (tail_ != nullptr) {
      tail_->next = work;
    } else {
      head_ = work;
    }
    tail_ = work;
    idle_ = false;
  }
  worker_stat_->LogEnqueueEvent();
  return kErrNone;
}

VudWork* VudQueueWorker::Dequeue() {
  VudWork* work;
  {
    VudCriticalSection cs;
    work = head_;
    if (work != nullptr) {
      head_ = work->next;
      // tail_ must be cleared with the last item, or the next Enqueue would append to an item that
      // has left the queue.
      if (head_ == nullptr) tail_ = nullptr;
      work->next = nullptr;
    }
  }
  if (work != nullptr) worker_stat_->LogDequeueEvent();
  return work;
}

// Returns false only for an empty queue. The item is freed after the handler has returned, because
// the handler's argument can lie inside it.
bool VudQueueWorker::ProcessHeadWorkItem() {
  VudWork* work = Dequeue();
  if (work == nullptr) return false;
  worker_stat_->WorkPrologue(work->enqueue_time);
  work->handler(HandlerArgument(work));
  worker_stat_->WorkEpilogue();
  VudWorkMgr::FreeWork(work);
  return true;
}

// --- Thread worker ---

VudErr VudThreadWorker::Init(const char* name, VudHeapEnum heap) {
  VudErr err = VudQueueWorker::Init(name);
  if (err != kErrNone) return err;
  heap_ = heap;
  event_.reset(new (heap) VudEvent(), refcount::kAdoptRef);
  if (!event_) {
    PW_LOG_ERROR("Failed to create VUD worker idle event.");
    return kErrNoMem;
  }
  return kErrNone;
}

VudErr VudThreadWorker::Start(const char* name, VudThreadAttributes* attrs) {
  // The semaphore is set up before the thread exists, as RunLoop starts by waiting on it.
  semaphore_.Init(0);
  const VudErr err = VudThread::Create(&VudThreadWorker::Run, this, heap_, name, attrs, &thread_);
  if (err != kErrNone) return err;
  thread_->SetName(name != nullptr && name[0] != '\0' ? name : "VudWorker");
  return kErrNone;
}

// The post follows the linking, so a woken thread finds the item in the queue.
VudErr VudThreadWorker::Enqueue(VudWork* work) {
  const VudErr err = VudQueueWorker::Enqueue(work);
  if (err == kErrNone) semaphore_.Post();
  return err;
}

uint64_t VudThreadWorker::GetCurrentThreadRuntimeNs() {
  return thread_ ? thread_->GetCurrentThreadRuntimeNs() : 0;
}

uint64_t VudThreadWorker::GetCurrentThreadRuntimeTicks() {
  return thread_ ? thread_->GetCurrentThreadRuntimeTicks() : 0;
}

// The thread takes its worker off the manager's list when the loop ends, which drops the list's
// reference.
void VudThreadWorker::Run(void* arg) {
  auto* worker = static_cast<VudThreadWorker*>(arg);
  worker->RunLoop();
  VudWorkMgr::WorkerStopped(worker);
}

// A wake drains the whole queue, while each Enqueue posts once. Three items queued before the
// thread wakes are run in one go, and the two posts left over wake it for an empty queue, where
// ProcessHeadWorkItem returns false straight away. stop_ is read before each item, so items behind
// a stop stay queued.
void VudThreadWorker::RunLoop() {
  for (;;) {
    semaphore_.Wait();
    // The watchdog covers the time after a wake, not the wait for work. It is tickled before each
    // item, so its limit applies to a single handler and not to a whole batch.
    VudThreadWatchdog watchdog(thread_.get());
    for (;;) {
      watchdog.Tickle();
      if (stop_.load()) {
        bool queued;
        {
          VudCriticalSection cs;
          queued = head_ != nullptr;
        }
        if (queued) PW_LOG_WARN("Worker stopped with queued work items.");
        return;
      }
      if (!ProcessHeadWorkItem()) break;
    }
    bool empty;
    {
      // Testing head_ and setting idle_ in one critical section keeps an Enqueue from slipping in
      // between, which would leave a worker with queued work marked idle.
      VudCriticalSection cs;
      empty = head_ == nullptr;
      idle_ = empty;
    }
    if (empty && event_type_) event_type_->Dispatch(event_.get());
  }
}

// The exchange makes a second call return at once. Post wakes a thread that sleeps in Wait, so
// that it sees stop_. A worker whose thread was never created has no Run to take it off the list,
// so that is done here.
void VudThreadWorker::Stop() {
  if (stop_.exchange(true)) return;
  if (thread_) {
    semaphore_.Post();
    thread_->Join();
  } else {
    VudWorkMgr::WorkerStopped(this);
  }
}

void VudThreadWorker::Deinit() {
  // Stop comes first because RunLoop uses the queue, the event and the logger that are released
  // below.
  Stop();
  ClearRemainingWork();
  event_.reset();
  event_type_.reset();
  VudQueueWorker::Deinit();
}

// --- Worker group and proxies ---

VudErr VudWorkerGroup::Init(const char* name) { return VudQueueWorker::Init(name); }

void VudWorkerGroup::Deinit() {
  ClearRemainingWork();
  VudQueueWorker::Deinit();
}

VudErr VudWorkerGroup::AddWorker(VudWorker* worker, refcount::reffed_ptr<VudWorkerProxy>* out) {
  VudWorkerProxy* proxy = new (kVudHeapMain) VudWorkerProxy(this, worker);
  if (proxy == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD worker proxy.");
    return kErrNoMem;
  }
  out->reset(proxy, refcount::kAdoptRef);
  return kErrNone;
}

VudErr VudWorkerGroup::Enqueue(VudWork* work) {
  // An item must name the worker it runs on; the group itself runs nothing.
  if (work->worker == nullptr || work->worker == this) return kErrNotSupported;
  const VudErr err = VudQueueWorker::Enqueue(work);
  if (err != kErrNone) return err;
  ProcessHeadWorkItemOnWorker();
  return kErrNone;
}

// Hands the head item to its worker, with at most one hand-over open at a time; this keeps the
// group's items in order across workers. If A targets one worker and B another, B's Enqueue sees
// scheduled_ set and returns, and B is handed on once A has run. A hand-over takes a second work
// item, which carries ProcessWorkItems to the target.
void VudWorkerGroup::ProcessHeadWorkItemOnWorker() {
  for (;;) {
    {
      VudCriticalSection cs;
      if (head_ == nullptr || scheduled_.load()) return;
    }
    bool expected = false;
    // A caller that loses this race can leave: the winner either schedules the head or, finding no
    // target, goes round and looks at the queue again.
    if (!try_lock_.compare_exchange_strong(expected, true)) return;
    VudWorker* target = nullptr;
    {
      VudCriticalSection cs;
      if (head_ != nullptr && !scheduled_.load()) {
        // The head is read here but not dequeued. While scheduled_ is set, new items go to the
        // tail, so ProcessWorkItems meets this same item on the worker chosen for it.
        scheduled_.store(true);
        target = head_->worker;
      }
    }
    try_lock_.store(false);
    if (target == nullptr) continue;
    // The scheduled item keeps the group alive until it ran.
    AddRef();
    if (target->Enqueue(&VudWorkerGroup::ProcessWorkItems, static_cast<void*>(this)) != kErrNone) {
      scheduled_.store(false);
      Unref();
    }
    return;
  }
}

void VudWorkerGroup::ProcessWorkItems(void* arg) {
  auto* group = static_cast<VudWorkerGroup*>(arg);
  group->ProcessHeadWorkItem();
  // scheduled_ is cleared before the next hand-over, which would otherwise return at once. Unref
  // comes last, as it may destroy the group.
  group->scheduled_.store(false);
  group->ProcessHeadWorkItemOnWorker();
  group->Unref();
}

// The references keep both the group and the target worker alive for as long as the proxy exists.
VudWorkerProxy::VudWorkerProxy(VudWorkerGroup* group, VudWorker* target)
    : group_(group, refcount::kAddRef), target_(target, refcount::kAddRef) {}

VudErr VudWorkerProxy::Enqueue(VudWork* work) {
  work->worker = target_.get();
  return group_->Enqueue(work);
}

// --- Manager ---

VudErr VudWorkMgr::Init(VudThreadAttributes* default_attrs) {
  if (g_work_mgr != nullptr) return kErrAlreadyExists;
  g_work_mgr = new (kVudHeapLowPower) VudWorkMgrInst();
  if (g_work_mgr == nullptr) {
    PW_LOG_ERROR("Failed to create VUD work manager instance.");
    return kErrNoMem;
  }
  const VudErr err = g_work_mgr->InitInstance(default_attrs);
  if (err != kErrNone) Deinit();
  return err;
}

void VudWorkMgr::Deinit() {
  if (g_work_mgr == nullptr) return;
  // g_work_mgr stays set during this call, because WorkerStopped and FreeWork reach the manager
  // through it. Cleared earlier, workers would not leave the list and freed items would not be
  // counted.
  g_work_mgr->DeinitInstance();
  delete g_work_mgr;
  g_work_mgr = nullptr;
}

VudWorkMgrInst* VudWorkMgr::Instance() { return g_work_mgr; }

VudErr VudWorkMgrInst::InitInstance(VudThreadAttributes* default_attrs) {
  if (default_attrs != nullptr) default_attrs_ = *default_attrs;
  VudErr err = VudMutex::Create(kVudHeapMain, &mutex_);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create worker list mutex with error %d.", err);
    return err;
  }
  pool_ = static_cast<VudWork*>(VudAlloc(kVudHeapLowPower, sizeof(VudWork) * kVudWorkPoolSize));
  if (pool_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate memory for the VUD work item pool.");
    return kErrNoMem;
  }
  std::memset(static_cast<void*>(pool_), 0, sizeof(VudWork) * kVudWorkPoolSize);
  for (uint32_t i = 0; i < kVudWorkPoolSize; ++i) {
    // Item 0 points to item 1 and so on; the last one ends the free list with null.
    pool_[i].next = i + 1 < kVudWorkPoolSize ? &pool_[i + 1] : nullptr;
  }
  free_list_ = &pool_[0];
  stat_.enqueue_count = 0;
  stat_.pending_count = 0;
  stat_.pool_alloc_count = 0;
  stat_.max_pool_alloc_count = 0;
  stat_.pool_alloc_fail_count = 0;
  stat_.dyn_alloc_count = 0;
  stat_.max_dyn_alloc_count = 0;
  stat_.dyn_alloc_fail_count = 0;
  err = VudStatMgr::AddTable("work_stat", &kVudWorkStatDesc, &work_table_);
  if (err == kErrNone) err = work_table_->AddRow(&stat_, &work_row_);
  if (err == kErrNone)
    err = VudStatMgr::AddTable("worker_stat", &kVudWorkerStatDesc, &worker_table_);
  if (err != kErrNone) return err;
  stat_.pool_size = kVudWorkPoolSize;
  return kErrNone;
}

void VudWorkMgrInst::DeinitInstance() {
  if (default_worker_) {
    refcount::reffed_ptr<VudWorker> worker = std::move(default_worker_);
    worker->Stop();
    worker->ClearRemainingWork();
  }
  // Stops the workers one by one from the head of the list. The mutex is released before Stop,
  // since Stop joins a thread that takes the same mutex in WorkerStopped on its way out. The
  // reference in worker keeps the object alive once the list has dropped its own.
  for (;;) {
    refcount::reffed_ptr<VudWorker> worker;
    if (mutex_ != nullptr) {
      VudLockGuard guard(mutex_);
      worker.reset(workers_, refcount::kAddRef);
    }
    if (!worker) break;
    worker->Stop();
    // Whatever is still queued can never run once the pool is gone.
    worker->ClearRemainingWork();
    // Stop returns early for a worker that was stopped before. If that worker is still listed it
    // must leave here, or the loop would find the same head forever.
    if (worker->in_list_) VudWorkMgr::WorkerStopped(worker.get());
  }
  if (work_row_ && work_table_) work_table_->RemoveRow(work_row_.get());
  work_row_.reset();
  if (work_table_) VudStatMgr::RemoveTable(work_table_.get());
  work_table_.reset();
  if (worker_table_) VudStatMgr::RemoveTable(worker_table_.get());
  worker_table_.reset();
  const uint32_t outstanding = stat_.pool_alloc_count.load() + stat_.dyn_alloc_count.load();
  if (outstanding >= 1) {
    PW_LOG_WARN("Work services deinitialized with %d work items outstanding.",
                static_cast<int>(outstanding));
  }
  {
    VudCriticalSection cs;
    // AllocWork must find the list empty before the pool memory is freed.
    free_list_ = nullptr;
  }
  VudFree(pool_);
  pool_ = nullptr;
  VudMutex::Destroy(&mutex_);
}

uint32_t VudWorkMgrInst::WorkerCount() {
  VudLockGuard guard(mutex_);
  uint32_t n = 0;
  for (VudWorker* w = workers_; w != nullptr; w = w->next_worker_) ++n;
  return n;
}

// Callers that may allocate use the pool only until kVudWorkPoolThreadModeLimit items are out and
// take the heap from there, which leaves the rest of the pool to callers that may not. If the
// limit were 4, a thread would get its fifth item from the heap, while a caller that cannot
// allocate would still get it from the pool. A failed heap allocation does not fall back to the
// pool.
VudErr VudWorkMgr::AllocWork(VudWork** out) {
  *out = nullptr;
  VudWorkMgrInst* mgr = g_work_mgr;
  if (mgr == nullptr) return kErrInvalidState;
  VudWorkStat& stat = mgr->stat_;
  if (VudMemMayAlloc() &&
      stat.pool_alloc_count.load(std::memory_order_relaxed) >= kVudWorkPoolThreadModeLimit) {
    auto* work = static_cast<VudWork*>(VudAlloc(kVudHeapLowPower, sizeof(VudWork)));
    if (work == nullptr) {
      stat.dyn_alloc_fail_count.fetch_add(1, std::memory_order_relaxed);
      return kErrNoMem;
    }
    std::memset(static_cast<void*>(work), 0, sizeof(VudWork));
    work->heap_allocated = 1;
    const uint32_t in_use = stat.dyn_alloc_count.fetch_add(1, std::memory_order_relaxed) + 1;
    VudStatStoreMax(&stat.max_dyn_alloc_count, in_use);
    *out = work;
    return kErrNone;
  }
  VudWork* work;
  {
    VudCriticalSection cs;
    work = mgr->free_list_;
    if (work != nullptr) mgr->free_list_ = work->next;
  }
  if (work == nullptr) {
    stat.pool_alloc_fail_count.fetch_add(1, std::memory_order_relaxed);
    return kErrNoMem;
  }
  const uint32_t in_use = stat.pool_alloc_count.fetch_add(1, std::memory_order_relaxed) + 1;
  VudStatStoreMax(&stat.max_pool_alloc_count, in_use);
  work->next = nullptr;
  work->heap_allocated = 0;
  *out = work;
  return kErrNone;
}

void VudWorkMgr::FreeWork(VudWork* work) {
  if (work == nullptr) return;
  // Clones are real objects and may hold references, as a timer's item does, so the destructor
  // runs before the storage is reused. The kind is reset afterwards, so a stale value cannot
  // destroy the same bytes again.
  if (work->kind == kVudWorkClonedData) {
    reinterpret_cast<VudWorkData*>(work->data)->~VudWorkData();
  }
  work->kind = kVudWorkCopiedData;
  VudWorkMgrInst* mgr = g_work_mgr;
  if (work->heap_allocated) {
    if (mgr != nullptr) mgr->stat_.dyn_alloc_count.fetch_sub(1, std::memory_order_relaxed);
    VudFree(work);
    return;
  }
  // A pool item outliving its manager has no pool to go back to.
  if (mgr == nullptr) return;
  {
    VudCriticalSection cs;
    work->next = mgr->free_list_;
    mgr->free_list_ = work;
  }
  mgr->stat_.pool_alloc_count.fetch_sub(1, std::memory_order_relaxed);
}

VudErr VudWorkMgrInst::CreateThreadWorker(const char* name, VudHeapEnum heap,
                                          VudThreadAttributes* attrs,
                                          refcount::reffed_ptr<VudThreadWorker>* out) {
  auto* logger_object = new (kVudHeapLowPower) VudDefaultWorkerStatLogger();
  if (logger_object == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD thread worker stat.");
    return kErrNoMem;
  }
  refcount::reffed_ptr<VudWorkerStatLogger> logger(logger_object, refcount::kAdoptRef);
  VudThreadWorker* worker_object = new (kVudHeapLowPower) VudThreadWorker(std::move(logger));
  if (worker_object == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD thread worker.");
    return kErrNoMem;
  }
  refcount::reffed_ptr<VudThreadWorker> worker(worker_object, refcount::kAdoptRef);

  VudErr err = worker->Init(name, heap);
  if (err == kErrNone) {
    // The event type is in place before Start, as RunLoop reads it without a lock.
    worker->event_type_.reset(VudEventType::Create(heap), refcount::kAdoptRef);
    if (!worker->event_type_) {
      PW_LOG_ERROR("Failed to create VUD worker event type.");
      err = kErrNoMem;
    }
  }
  if (err == kErrNone) {
    // The worker is listed before its thread starts, because Run unlists it at the end and must
    // find it even if the loop ends at once.
    VudLockGuard guard(mutex_);
    worker->AddRef();  // the list's reference
    worker->next_worker_ = workers_;
    workers_ = worker.get();
    worker->in_list_ = true;
  }
  if (err == kErrNone) err = worker->Start(name, attrs != nullptr ? attrs : &default_attrs_);
  if (err != kErrNone) {
    // With no thread created, Stop goes straight to WorkerStopped, which releases the list's
    // reference if the worker got that far and otherwise finds nothing to do.
    worker->Stop();
    return err;
  }
  *out = std::move(worker);
  return kErrNone;
}

VudErr VudWorkMgr::CreateWorker(const char* name, refcount::reffed_ptr<VudWorker>* out,
                                VudHeapEnum heap, VudThreadAttributes* attrs) {
  if (g_work_mgr == nullptr) return kErrInvalidState;
  refcount::reffed_ptr<VudThreadWorker> worker;
  const VudErr err = g_work_mgr->CreateThreadWorker(name, heap, attrs, &worker);
  if (err == kErrNone) *out = std::move(worker);
  return err;
}

// The default worker is created on the first call and kept, so later callers share it. The
// caller's pointer is written only on success.
VudErr VudWorkMgr::GetDefaultWorker(refcount::reffed_ptr<VudWorker>* out) {
  VudWorkMgrInst* mgr = g_work_mgr;
  if (mgr == nullptr) return kErrInvalidState;
  VudLockGuard guard(mgr->mutex_);
  if (!mgr->default_worker_) {
    refcount::reffed_ptr<VudThreadWorker> worker;
    const VudErr err =
        mgr->CreateThreadWorker("VudDefaultWorker", kVudHeapLowPower, nullptr, &worker);
    if (err != kErrNone) return err;
    mgr->default_worker_ = std::move(worker);
  }
  *out = mgr->default_worker_;
  return kErrNone;
}

// Can be called more than once for a worker: only the call that finds it in the list drops the
// list's reference. link points at the pointer that leads to the worker, so removing the head
// needs no special case. Unref waits until the mutex is free, as it may destroy the worker.
void VudWorkMgr::WorkerStopped(VudWorker* worker) {
  VudWorkMgrInst* mgr = g_work_mgr;
  if (mgr == nullptr || mgr->mutex_ == nullptr) return;
  bool listed = false;
  {
    VudLockGuard guard(mgr->mutex_);
    for (VudWorker** link = &mgr->workers_; *link != nullptr; link = &(*link)->next_worker_) {
      if (*link == worker) {
        *link = worker->next_worker_;
        worker->next_worker_ = nullptr;
        worker->in_list_ = false;
        listed = true;
        break;
      }
    }
  }
  if (listed) worker->Unref();
}

void VudWorkMgr::UpdateMipsVoter(uint64_t wait_ticks, uint64_t start_ticks) {
  (void)wait_ticks;
  (void)start_ticks;
}

// Passes the caller's reference to the worker, which releases it from its own queue. The reference
// is used up either way, so a caller that gets an error must not release it again.
VudErr VudWorkMgrInst::DeferUnref(VudWorker* worker, VudRefCounted* obj) {
  const VudErr err = worker->Enqueue([](void* o) { static_cast<VudRefCounted*>(o)->Unref(); },
                                     static_cast<void*>(obj));
  // Never leak the reference: without a work item it goes here.
  if (err != kErrNone) obj->Unref();
  return err;
}

// --- Idle waiting ---

VudErr VudWorkerIdleWaiter::Wait(VudWorker* worker) {
  if (worker->IsIdle() || worker->event_type() == nullptr) return kErrNone;
  mutex_.Init();
  worker_.reset(worker, refcount::kAddRef);
  signalled_ = false;
  VudEventListener* listener = nullptr;
  VudErr err = worker->event_type()->AddListener(&VudWorkerIdleWaiter::OnIdle, this, &listener);
  if (err != kErrNone) {
    worker_.reset();
    return err;
  }
  {
    // Holding mutex_ from the idle test to the wait keeps OnIdle from setting signalled_ unnoticed
    // in between; the wait gives the mutex up while it sleeps. The loop covers wakes that come
    // without a signal.
    VudLockGuard guard(mutex_);
    // The worker may have gone idle before the listener was in place.
    if (worker->IsIdle()) signalled_ = true;
    while (!signalled_) cv_.wait(mutex_);
  }
  worker->event_type()->RemoveListener(listener);
  worker_.reset();
  return kErrNone;
}

void VudWorkerIdleWaiter::OnIdle(void* ctx, VudEvent* event) {
  (void)event;
  auto* waiter = static_cast<VudWorkerIdleWaiter*>(ctx);
  // The event is dispatched after idle_ was set, so new work may have arrived by now. Such an
  // event is ignored and the waiter goes on waiting for a later one.
  if (!waiter->worker_ || !waiter->worker_->IsIdle()) return;
  VudLockGuard guard(waiter->mutex_);
  waiter->signalled_ = true;
  waiter->cv_.Signal();
}

}  // namespace vud
