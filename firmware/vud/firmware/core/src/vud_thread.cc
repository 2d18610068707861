// Keeps a mutex-guarded list of the framework's threads, publishes a statistics row for each, and
// adds a scoped watchdog and a sleep. AddThread puts a thread on the live list with a reference of
// its own; RemoveThread takes it off and either drops that reference at once or parks the thread
// on a finished list. The next add, remove or Deinit releases parked threads through Cleanup. Init
// must come first, because the mutex pointer doubles as the sign that the manager is up.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_thread.h"

#include <cstdio>
#include <cstring>

#include "pw_log/log.h"
#include "pw_thread/sleep.h"
#include "vud/vud_mutex.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kThreadFields[] = {
    VUD_STAT_FIELD(VudThreadStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudThreadStat, stack_base, "stack_base", kVudStatTypeHex64, kVudStatValue),
    VUD_STAT_FIELD(VudThreadStat, stack_size, "stack_size", kVudStatTypeHex32, kVudStatValue),
    VUD_STAT_FIELD(VudThreadStat, priority, "priority", kVudStatTypeI64, kVudStatValue),
    VUD_STAT_FIELD(VudThreadStat, max_stack_usage, "max_stack_usage", kVudStatTypeU32,
                   kVudStatValue),
    VUD_STAT_FIELD(VudThreadStat, status, "status", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudThreadStat, cycles, "cycles", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudThreadStat, cycles_percent, "cycles_%", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudThreadStat, cycles_since_last_percent, "cycles_since_last_%",
                   kVudStatTypeString, kVudStatValue),
};

VudMutex* g_thread_mutex = nullptr;
VudThread* g_threads = nullptr;   // live threads, newest first
VudThread* g_finished = nullptr;  // finished threads awaiting release
refcount::reffed_ptr<VudStatTable> g_thread_table;

}  // namespace

const VudStatRecDesc kVudThreadStatDesc = VUD_STAT_REC_DESC(VudThreadStat, kThreadFields);

void VudThread::SetName(const char* name) {
  std::snprintf(stat_.name, sizeof(stat_.name), "%s", name != nullptr ? name : "");
}

// --- Manager ---

VudErr VudThreadMgr::Init() {
  if (g_thread_mutex != nullptr) return kErrAlreadyExists;
  VudErr err = VudMutex::Create(kVudHeapLowPower, &g_thread_mutex);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create VUD thread manager state mutex with error %d.", err);
    return err;
  }
  err = VudStatMgr::AddTable("thread_stat", &kVudThreadStatDesc, &g_thread_table);
  // Deinit copes with a missing table, so it can undo this half-finished Init.
  if (err != kErrNone) Deinit();
  return err;
}

void VudThreadMgr::Deinit() {
  if (g_thread_mutex == nullptr) return;
  Cleanup();
  if (g_thread_table) VudStatMgr::RemoveTable(g_thread_table.get());
  g_thread_table.reset();
  VudMutex::Destroy(&g_thread_mutex);
}

VudErr VudThreadMgr::AddTaskStatRow(VudThread* thread) {
  if (!g_thread_table) return kErrInvalidState;
  return g_thread_table->AddRow(&thread->stat_, &thread->stat_row_);
}

VudErr VudThreadMgr::AddThread(VudThread* thread) {
  if (g_thread_mutex == nullptr) return kErrInvalidState;
  Cleanup();
  // The name is carried across the reset, so a SetName made earlier survives while the other
  // statistics start from zero.
  char name[sizeof(thread->stat_.name)];
  std::memcpy(name, thread->stat_.name, sizeof(name));
  thread->stat_ = VudThreadStat{};
  std::memcpy(thread->stat_.name, name, sizeof(name));
  const VudErr err = AddTaskStatRow(thread);
  if (err != kErrNone) return err;
  // This reference belongs to the list. It is taken only after the row was added, so the error
  // return above has nothing to undo.
  thread->AddRef();
  VudLockGuard guard(g_thread_mutex);
  thread->prev_ = nullptr;
  thread->next_ = g_threads;
  if (g_threads != nullptr) g_threads->prev_ = thread;
  g_threads = thread;
  thread->in_list_ = true;
  return kErrNone;
}

// With deferred set, the list's reference moves to g_finished and a later Cleanup releases it, not
// this caller. A second call for the same thread finds in_list_ false and does not release it
// twice.
void VudThreadMgr::RemoveThread(VudThread* thread, bool deferred) {
  if (g_thread_mutex == nullptr) return;
  // Runs before this thread is parked, so a deferred call does not release its own thread.
  Cleanup();
  bool listed;
  {
    VudLockGuard guard(g_thread_mutex);
    listed = thread->in_list_;
    if (listed) {
      if (thread->prev_ != nullptr) {
        thread->prev_->next_ = thread->next_;
      } else {
        g_threads = thread->next_;
      }
      if (thread->next_ != nullptr) thread->next_->prev_ = thread->prev_;
      thread->prev_ = thread->next_ = nullptr;
      thread->in_list_ = false;
    }
    if (thread->stat_row_) {
      if (VudStatTable* table = thread->stat_row_->table())
        table->RemoveRow(thread->stat_row_.get());
      thread->stat_row_.reset();
    }
    if (listed && deferred) {
      // next_ was cleared by the unlinking above and now links the finished list; a thread is on
      // one list at a time.
      thread->next_ = g_finished;
      g_finished = thread;
    }
  }
  if (listed && !deferred) thread->Unref();
}

// Pops one thread per turn under the lock and calls Unref outside it, because the last Unref can
// run a destructor, which should not find the mutex held.
void VudThreadMgr::Cleanup() {
  if (g_thread_mutex == nullptr) return;
  for (;;) {
    VudThread* thread;
    {
      VudLockGuard guard(g_thread_mutex);
      thread = g_finished;
      if (thread == nullptr) return;
      g_finished = thread->next_;
      thread->next_ = nullptr;
    }
    thread->Unref();
  }
}

uint32_t VudThreadMgr::ThreadCount() {
  if (g_thread_mutex == nullptr) return 0;
  VudLockGuard guard(g_thread_mutex);
  uint32_t n = 0;
  for (VudThread* t = g_threads; t != nullptr; t = t->next_) ++n;
  return n;
}

bool VudThreadMgr::IsFrameworkTask(uint32_t task_number) {
  if (g_thread_mutex == nullptr) return false;
  VudLockGuard guard(g_thread_mutex);
  for (VudThread* t = g_threads; t != nullptr; t = t->next_) {
    if (t->task_number() == task_number) return true;
  }
  return false;
}

uint32_t VudThreadMgr::FinishedCount() {
  if (g_thread_mutex == nullptr) return 0;
  VudLockGuard guard(g_thread_mutex);
  uint32_t n = 0;
  for (VudThread* t = g_finished; t != nullptr; t = t->next_) ++n;
  return n;
}

// --- Watchdog scope ---

VudThreadWatchdog::VudThreadWatchdog(VudThread* thread) : thread_(thread, refcount::kAddRef) {
  // active_ records whether StartWatchdog succeeded. Without a thread, or after a refusal, Tickle
  // and the destructor do nothing, so StopWatchdog is paired with a successful start.
  active_ = thread_ ? thread_->StartWatchdog() : false;
}

VudThreadWatchdog::~VudThreadWatchdog() {
  if (active_) thread_->StopWatchdog();
}

void VudThreadWatchdog::Tickle() {
  if (active_) thread_->TickleWatchdog();
}

void VudSleepNs(uint64_t ns) {
  uint64_t ms = VudNsToMsRoundUp(ns);
  // The cap keeps the cast below from turning a huge count into a negative duration.
  if (ms > static_cast<uint64_t>(INT64_MAX)) ms = static_cast<uint64_t>(INT64_MAX);
  pw::this_thread::sleep_for(pw::chrono::SystemClock::duration(static_cast<int64_t>(ms)));
}

}  // namespace vud
