/*
 * Hands out executable memory by moving a pointer up through one window and noting each block, and
 * each alignment gap, in a record on the general heap. Freeing marks and zeroes a block, then pops
 * free records from the top until a used one stops it. Allocation and freeing share the list and
 * the counters under one mutex. The global heap takes its window from the memory map on the MCU
 * and from low host memory elsewhere.
 */
#include "base/memory/exec_heap.h"

#include <cstring>
#include <mutex>

#include "boot/init_priority.h"
#include "portable.h"
#include "pw_assert/check.h"

#if defined(VEK_MCU)
#include "hardware/ambiq/apollo5/memory_map.h"
#else
#include <sys/mman.h>
#endif

namespace vek::memory {
namespace {

#if defined(VEK_MCU)
static_assert(VEK_PSRAM_LOADABLE_TEXT_END - VEK_PSRAM_LOADABLE_TEXT_START == kExecHeapSize);
std::byte* ExecWindow() { return reinterpret_cast<std::byte*>(VEK_PSRAM_LOADABLE_TEXT_START); }
#else
// Loaded nanoapp code holds 32-bit addresses, so the host's window lies
// below 4 GiB.
std::byte* ExecWindow() {
  std::byte* window = MapLowMemory(kExecHeapSize);
  PW_CHECK_NOTNULL(window);
  return window;
}
#endif

// Built ahead of globals without a priority, so that their constructors can already allocate from
// it.
__attribute__((init_priority(VEK_INIT_PRIORITY_ALLOCATORS)))
ExecHeap exec_heap(ExecWindow(), kExecHeapSize, "exec_heap", true);

}  // namespace

#if !defined(VEK_MCU)
std::byte* MapLowMemory(size_t size) {
  constexpr uintptr_t kFirst = 0x60000000;
  constexpr uintptr_t kEnd = 0xA0000000;
  constexpr uintptr_t kStep = 0x01000000;
  static std::mutex mutex;
  static uintptr_t next = kFirst;
  std::lock_guard lock(mutex);
  const size_t length = (size + 4095) & ~size_t{4095};
  for (uintptr_t at = next; at + length <= kEnd; at += kStep) {
    void* hint = reinterpret_cast<void*>(at);
    // MAP_FIXED_NOREPLACE fails on an occupied range instead of replacing it. A kernel that does
    // not know the flag takes the address as a hint and may map elsewhere, hence the comparison
    // and the unmapping below.
    void* mapping = mmap(hint, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapping == hint) {
      // The next search starts on a fresh 16 MiB step: 0xD000 bytes at 0x60000000 move it to
      // 0x61000000.
      next = at + ((length + kStep - 1) & ~(kStep - 1));
      return static_cast<std::byte*>(mapping);
    }
    if (mapping != MAP_FAILED) munmap(mapping, length);
  }
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_32BIT)
  flags |= MAP_32BIT;
#endif
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
  // The whole mapping has to lie below 4 GiB, not just its start; ending exactly at 4 GiB is
  // allowed.
  if (mapping == MAP_FAILED ||
      uint64_t{reinterpret_cast<uintptr_t>(mapping)} + length > (uint64_t{1} << 32)) {
    if (mapping != MAP_FAILED) munmap(mapping, length);
    return nullptr;
  }
  return static_cast<std::byte*>(mapping);
}
#endif

ExecHeap::ExecHeap(std::byte* window, size_t size, const char* metric_group_name,
                   bool global_metrics)
    : window_(window),
      size_(size),
      bump_(window),
      left_(size),
      group_(metric_group_name, global_metrics) {
  free_.Set(static_cast<uint32_t>(size));
}

ExecHeap::~ExecHeap() {
  // Only the records are released, as the window belongs to the caller.
  while (newest_ != nullptr) {
    Record* next = newest_->next;
    vPortFree(newest_);
    newest_ = next;
  }
}

bool ExecHeap::Push(std::byte* start, size_t length, bool free) {
  auto* record = static_cast<Record*>(pvPortMalloc(sizeof(Record)));
  if (record == nullptr) return false;
  *record = Record{start, length, newest_, free};
  newest_ = record;
  return true;
}

void* ExecHeap::Allocate(size_t size, int alignment) {
  if (alignment == 0) alignment = 8;
  PW_CHECK_INT_GT(alignment, 0);
  std::lock_guard lock(mutex_);
  // A block of no bytes would share its start with the next block.
  if (size == 0) return nullptr;
  const uintptr_t align = static_cast<uintptr_t>(alignment);
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(bump_) % align;
  // With the next free byte at 3 past a 16-byte boundary, the gap is 13.
  const size_t gap = misalignment == 0 ? 0 : static_cast<size_t>(align - misalignment);
  // Written as subtractions because `gap + size` could wrap around for a huge size and seem to
  // fit.
  if (size > left_ || gap > left_ - size) return nullptr;
  // The gap gets a record of its own, already free, so it is given back as soon as the block above
  // it goes.
  if (gap != 0 && !Push(bump_, gap, true)) return nullptr;
  std::byte* start = bump_ + gap;
  if (!Push(start, size, false)) {
    // The window pointer has not moved yet, so the gap record must go too; popping it later would
    // give back bytes that were never taken.
    if (gap != 0) {
      Record* gap_record = newest_;
      newest_ = gap_record->next;
      vPortFree(gap_record);
    }
    return nullptr;
  }
  bump_ = start + size;
  left_ -= gap + size;
  num_blocks_.Increment();
  free_.Set(static_cast<uint32_t>(left_));
  return start;
}

void ExecHeap::Free(void* ptr) {
  auto* p = static_cast<std::byte*>(ptr);
  if (p < window_ || p >= window_ + size_) return;
  std::lock_guard lock(mutex_);
  Record* record = newest_;
  while (record != nullptr && (record->start != p || record->free)) record = record->next;
  // A second free of the same block ends here, since its record no longer counts as in use, and
  // the block count is not lowered twice.
  if (record == nullptr) return;
  record->free = true;
  std::memset(record->start, 0, record->length);
  num_blocks_.Decrement();
  // Give back every free block at the top of the window.
  while (newest_ != nullptr && newest_->free) {
    Record* top = newest_;
    bump_ -= top->length;
    left_ += top->length;
    newest_ = top->next;
    vPortFree(top);
  }
  free_.Set(static_cast<uint32_t>(left_));
}

void* exec_malloc(size_t size, int alignment) { return exec_heap.Allocate(size, alignment); }

void exec_free(void* ptr) { exec_heap.Free(ptr); }

}  // namespace vek::memory
