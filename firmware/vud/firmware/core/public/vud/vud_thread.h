#pragma once

// Framework threads. Threads exist only for thread workers: each runs one
// entry function, is registered with the thread manager (and so listed in
// "thread_stat") before it runs, and is released after it finished.

#include <atomic>
#include <cstdint>

#include "pw_thread/options.h"
#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_stat.h"

namespace vud {

// Stack, priority and name of a framework thread come from the board's
// thread options; an explicit priority is not supported on this platform.
class VudThreadAttributes {
 public:
  VudThreadAttributes() = default;
  explicit VudThreadAttributes(const pw::thread::Options* options) : options_(options) {}

  const pw::thread::Options* GetOptions() const { return options_; }
  void SetOptions(const pw::thread::Options* options) { options_ = options; }
  bool IsPrioritySet() const { return priority_set_; }
  void SetPriority() { priority_set_ = true; }

 private:
  bool priority_set_ = false;
  const pw::thread::Options* options_ = nullptr;
};

// A row of "thread_stat".
struct VudThreadStat {
  char name[32];
  uint64_t stack_base;
  uint32_t stack_size;
  int64_t priority;
  uint32_t max_stack_usage;
  char status[32];
  uint64_t cycles;
  char cycles_percent[7];
  char cycles_since_last_percent[7];
};

extern const VudStatRecDesc kVudThreadStatDesc;

class VudThread : public VudRefCounted {
 public:
  // Creates and starts a thread running fn(arg) once; it does not run before
  // it is registered. The caller names the thread afterwards.
  static VudErr Create(void (*fn)(void*), void* arg, VudHeapEnum heap, const char* name,
                       VudThreadAttributes* attrs, refcount::reffed_ptr<VudThread>* out);

  void SetName(const char* name);
  const char* name() const { return stat_.name; }

  virtual void Join() = 0;
  // Per-thread watchdog supervision; answers whether the thread is watched.
  virtual bool StartWatchdog() { return false; }
  virtual void StopWatchdog() {}
  virtual void TickleWatchdog() {}
  virtual uint64_t GetCurrentThreadRuntimeNs() { return 0; }
  virtual uint64_t GetCurrentThreadRuntimeTicks() { return 0; }

  // Key of the thread's statistics row (the kernel's task number).
  virtual uint32_t task_number() const = 0;

  VudThreadStat& stat() { return stat_; }

 protected:
  VudThread() = default;

 private:
  friend class VudThreadMgr;
  refcount::reffed_ptr<VudStatRow> stat_row_;
  VudThreadStat stat_{};
  VudThread* prev_ = nullptr;
  VudThread* next_ = nullptr;
  bool in_list_ = false;
};

class VudThreadMgr {
 public:
  static VudErr Init();
  static void Deinit();

  static VudErr AddThread(VudThread* thread);
  // `deferred`: the thread removes itself at the end of its own entry
  // function, so its release waits for the next Cleanup().
  static void RemoveThread(VudThread* thread, bool deferred);
  // Releases the threads that finished.
  static void Cleanup();
  static VudErr AddTaskStatRow(VudThread* thread);

  // Live framework threads (for tests and statistics).
  static uint32_t ThreadCount();
  static uint32_t FinishedCount();
  // Whether the kernel task numbered `task_number` runs a framework thread.
  static bool IsFrameworkTask(uint32_t task_number);
};

class VudThreadWatchdog {
 public:
  explicit VudThreadWatchdog(VudThread* thread);
  ~VudThreadWatchdog();
  VudThreadWatchdog(const VudThreadWatchdog&) = delete;
  VudThreadWatchdog& operator=(const VudThreadWatchdog&) = delete;

  void Tickle();

 private:
  refcount::reffed_ptr<VudThread> thread_;
  bool active_ = false;
};

// Sleeps for `ns` rounded up to whole milliseconds.
void VudSleepNs(uint64_t ns);

}  // namespace vud
