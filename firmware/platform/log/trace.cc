#include "vek/log/trace.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "FreeRTOS.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "task.h"

namespace vek::hardware::trace {
namespace {

constinit pw::sync::InterruptSpinLock g_lock;
#if defined(VEK_MCU)
__attribute__((section(".dtcm_bss")))  // in DTCM: shared SRAM keeps its margin
#endif
TraceBlock g_ring[kTraceQueueBlocks];
size_t g_head = 0;   // oldest block
size_t g_count = 0;  // under g_lock
uint64_t g_previous_time = 0;
std::atomic<bool> g_enabled{false};
std::atomic<uint64_t (*)()> g_now{nullptr};

void PushLocked(uint32_t word0, uint32_t word1) {
  const size_t at = (g_head + g_count) % kTraceQueueBlocks;
  g_ring[at] = {word0, word1};
  if (g_count < kTraceQueueBlocks) {
    ++g_count;
  } else {
    g_head = (g_head + 1) % kTraceQueueBlocks;
  }
}

// word 0 of a block that carries the time since the previous one.
uint32_t TimedWord(uint64_t now, uint8_t type) {
  const uint64_t elapsed = now >= g_previous_time ? now - g_previous_time : 0;
  g_previous_time = now;
  return static_cast<uint32_t>(elapsed / kHighResolutionTicksPerMicrosecond) << 8 | type;
}

uint64_t Now() {
  uint64_t (*now)() = g_now.load();
  return now != nullptr ? now() : 0;
}

uint32_t HandleWord(const void* task) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task));
}

}  // namespace

bool IsTraceEnabled() { return g_enabled.load(); }
void SetTimeSource(uint64_t (*now)()) { g_now.store(now); }

void GetTraceEntriesInCrash(pw::span<const TraceBlock>& first, pw::span<const TraceBlock>& second) {
  const size_t first_size =
      g_head + g_count <= kTraceQueueBlocks ? g_count : kTraceQueueBlocks - g_head;
  first = pw::span<const TraceBlock>(g_ring + g_head, first_size);
  second = pw::span<const TraceBlock>(g_ring, g_count - first_size);
}

size_t TraceBlockCount() {
  std::lock_guard lock(g_lock);
  return g_count;
}

}  // namespace vek::hardware::trace

using namespace vek::hardware::trace;

extern "C" void VekTraceEnableInternal(bool enable) {
  std::lock_guard lock(g_lock);
  if (enable && !g_enabled.load()) {
    g_head = 0;
    g_count = 0;
    g_previous_time = Now();
  }
  g_enabled.store(enable);
}

extern "C" void VekTraceEventInternal(uint8_t type, uint32_t argument, uint32_t count, ...) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, count);
  const uint64_t now = Now();
  {
    std::lock_guard lock(g_lock);
    PushLocked(TimedWord(now, type), argument);
    for (uint32_t i = 0; i < count; i += 2) {
      const uint32_t a = va_arg(args, uint32_t);
      const uint32_t b = i + 1 < count ? va_arg(args, uint32_t) : 0;
      PushLocked(a << 8, b);
    }
  }
  va_end(args);
}

extern "C" void VekTraceSchedulerEventInternal(const void* task_out, const void* task_in) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  const uint64_t now = vek_freertos_TaskSwitchedInTime();
  std::lock_guard lock(g_lock);
  if (task_out != nullptr) {
    PushLocked(TimedWord(now, kSchedulerSwitchOut), HandleWord(task_out));
    PushLocked(1, HandleWord(task_in));
  } else {
    PushLocked(TimedWord(now, kSchedulerSwitchIn), HandleWord(task_in));
  }
}
