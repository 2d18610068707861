/*
 * Keeps the latest trace events in a ring that overwrites its oldest entry when full. Both C entry
 * points go through Record, which fills g_ring under g_lock; Read and Clear take the same lock, so
 * they see whole events.
 */
#include "vek/log/trace.h"

#include <atomic>
#include <mutex>

#include "pw_sync/interrupt_spin_lock.h"

namespace vek::log::trace {
namespace {

pw::sync::InterruptSpinLock g_lock;
Event g_ring[kCapacity];
size_t g_next = 0;
size_t g_count = 0;
std::atomic<bool> g_enabled{false};
std::atomic<uint64_t (*)()> g_now{nullptr};

void Record(uint32_t event_id, uint32_t data, const char* label, const char* name) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  uint64_t (*now)() = g_now.load();
  // Stamped before the lock is taken, which keeps the clock call out of the locked section. Label
  // and name are stored as pointers, so the strings must outlive the event.
  const Event event{now != nullptr ? now() : 0, event_id, data, label, name};
  std::lock_guard lock(g_lock);
  g_ring[g_next] = event;
  g_next = (g_next + 1) % kCapacity;
  if (g_count < kCapacity) ++g_count;
}

uint32_t HandleWord(const void* task) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task));
}

}  // namespace

void SetEnabled(bool enabled) { g_enabled.store(enabled); }
bool IsEnabled() { return g_enabled.load(); }
void SetTimestampSource(uint64_t (*now)()) { g_now.store(now); }

size_t Read(Event* out, size_t max) {
  std::lock_guard lock(g_lock);
  const size_t n = g_count < max ? g_count : max;
  // After 5 events this gives slot 0; with a full ring and g_next at 5 it gives 5, the slot
  // overwritten next. A small max therefore returns the oldest events, not the latest.
  const size_t oldest = (g_next + kCapacity - g_count) % kCapacity;
  for (size_t i = 0; i < n; ++i) out[i] = g_ring[(oldest + i) % kCapacity];
  return n;
}

void Clear() {
  std::lock_guard lock(g_lock);
  g_next = 0;
  g_count = 0;
}

}  // namespace vek::log::trace

extern "C" void VekTraceEventInternal(uint32_t event_id, uint32_t data, const char* label,
                                      const char* name) {
  vek::log::trace::Record(event_id, data, label, name);
}

extern "C" void VekTraceSchedulerEventInternal(const void* task_out, const void* task_in) {
  using namespace vek::log::trace;
  if (task_out != nullptr) Record(kSchedulerSwitchOut, HandleWord(task_out), nullptr, nullptr);
  Record(kSchedulerSwitchIn, HandleWord(task_in), nullptr, nullptr);
}
