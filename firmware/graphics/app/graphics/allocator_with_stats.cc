// Links allocators into a singly linked list through their parents and logs one line of statistics
// for each that has been used.
#define PW_LOG_MODULE_NAME "HeapStats"

#include "vek/graphics/allocator_with_stats.h"

#include "pw_log/log.h"

namespace vek::graphics {

AllocatorWithStats::AllocatorWithStats(const char* name, AllocatorWithStats& parent,
                                       size_t capacity)
    : TrackingAllocator(name, parent), capacity_(capacity), next_(parent.next_) {
  // Inserts directly behind the parent: adding A and then B to a root gives root, B, A.
  parent.next_ = this;
}

size_t AllocatorWithStats::LogHeapStats() const {
  size_t lines = 0;
  // Starts at this object, so only a call on the root covers the whole list.
  for (const AllocatorWithStats* a = this; a != nullptr; a = a->next_) {
    // A zero peak means nothing was ever allocated, so the line is left out and not counted in the
    // result.
    if (a->peak_allocated_bytes() == 0) continue;
    PW_LOG_INFO("\"%s\": { \"count\": %u, \"allocated\": %u, \"peak\": %u, \"failures\": %u }",
                a->name(), static_cast<unsigned>(a->num_allocations() - a->num_deallocations()),
                static_cast<unsigned>(a->TrackingAllocator::allocated_bytes()),
                static_cast<unsigned>(a->peak_allocated_bytes()),
                static_cast<unsigned>(a->num_failures()));
    ++lines;
  }
  return lines;
}

}  // namespace vek::graphics
