#include "vud/vud_mem.h"

#include <cstdlib>

#include "pw_interrupt/context.h"

namespace vud {

VudMemStat g_mem_stat_list[kVudHeapCount];

namespace internal {

__attribute__((weak)) void* SystemHeapAlloc(size_t size) { return std::malloc(size); }
__attribute__((weak)) void SystemHeapFree(void* p) { std::free(p); }

}  // namespace internal

void* VudAlloc(VudHeapEnum heap, uint32_t size) {
  // Every heap tag is served by the system heap, so the "Main" record
  // counts them all.
  (void)heap;
  VudMemStat& stat = g_mem_stat_list[kVudHeapMain];
  void* p = internal::SystemHeapAlloc(size);
  if (p == nullptr) {
    stat.alloc_err_count.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  stat.acc_alloc_byte_count.fetch_add(size, std::memory_order_relaxed);
  stat.alloc_count.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void VudFree(void* p) {
  if (p == nullptr) return;
  g_mem_stat_list[kVudHeapMain].dealloc_count.fetch_add(1, std::memory_order_relaxed);
  internal::SystemHeapFree(p);
}

bool VudMemMayAlloc() { return !pw::interrupt::InInterruptContext(); }

namespace {
// All code of this image counts as outside the low-power code region, and
// the platform has no memory power states to vote for.
bool IsOutsideLowPowerCode() { return true; }
void VoteHighPowerMemory() {}
void UnvoteHighPowerMemory() {}
}  // namespace

VudAutoHighPowerMemoryVote::VudAutoHighPowerMemoryVote() : voted_(IsOutsideLowPowerCode()) {
  if (voted_) VoteHighPowerMemory();
}

VudAutoHighPowerMemoryVote::~VudAutoHighPowerMemoryVote() {
  if (voted_) UnvoteHighPowerMemory();
}

void* VudBase::operator new(size_t size) noexcept {
  return VudAlloc(kVudHeapMain, static_cast<uint32_t>(size));
}

void* VudBase::operator new(size_t size, VudHeapEnum heap) noexcept {
  return VudAlloc(heap, static_cast<uint32_t>(size));
}

void VudBase::operator delete(void* p) noexcept { VudFree(p); }

void VudBase::operator delete(void* p, VudHeapEnum) noexcept { VudFree(p); }

}  // namespace vud
