#pragma once

// Heap-tagged allocation of the sensor framework. Every allocation, free and
// failure is counted; the heap tag says where an object is meant to live.
// On this platform every heap is served by the system heap.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vud {

enum VudHeapEnum : uint8_t {
  kVudHeapMain = 1,
  kVudHeapLowPower = 2,
};

inline constexpr int kVudHeapCount = 3;  // slot 0 has counters and no name

// Counters of one heap, published as a row of "mem_stat".
struct VudMemStat {
  char heap_name[32];
  std::atomic<uint64_t> acc_alloc_byte_count;
  std::atomic<uint64_t> alloc_count;
  std::atomic<uint64_t> dealloc_count;
  std::atomic<uint64_t> alloc_err_count;
  std::atomic<uint64_t> base;
  std::atomic<uint64_t> size;
};

// Indexed by heap value. Every allocation is counted in the "Main" record
// (index 1) because the heap tag does not select a separate region here.
extern VudMemStat g_mem_stat_list[kVudHeapCount];

// Allocates `size` bytes; null on failure (counted).
void* VudAlloc(VudHeapEnum heap, uint32_t size);
// Frees what VudAlloc returned; null is ignored.
void VudFree(void* p);

// True when the caller may allocate from the heap: thread mode, no exception
// or interrupt active.
bool VudMemMayAlloc();

// Keeps high-power memory available while code outside the low-power code
// region runs. Nothing needs a vote on this platform.
class VudAutoHighPowerMemoryVote {
 public:
  VudAutoHighPowerMemoryVote();
  ~VudAutoHighPowerMemoryVote();
  VudAutoHighPowerMemoryVote(const VudAutoHighPowerMemoryVote&) = delete;
  VudAutoHighPowerMemoryVote& operator=(const VudAutoHighPowerMemoryVote&) = delete;

 private:
  bool voted_;
};

// Mixin routing a class's new and delete through VudAlloc and VudFree. Without
// exceptions, a failed `new` yields null and constructs nothing.
class VudBase {
 public:
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t size, VudHeapEnum heap) noexcept;
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, VudHeapEnum) noexcept;
  static void operator delete(void*, void*) noexcept {}
};

namespace internal {
// The system heap behind VudAlloc and VudFree. Defined weakly so that a test
// program can put a heap of its own behind the framework.
void* SystemHeapAlloc(size_t size);
void SystemHeapFree(void* p);
}  // namespace internal

}  // namespace vud
