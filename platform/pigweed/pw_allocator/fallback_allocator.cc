/*
 * Serves requests from a primary allocator and turns to a secondary when that returns null;
 * queries follow the same order.
 */
#include "pw_allocator/fallback_allocator.h"

namespace pw::allocator {

void* FallbackAllocator::DoAllocate(Layout layout) {
  if (void* ptr = primary_.Allocate(layout); ptr != nullptr) return ptr;
  return secondary_.Allocate(layout);
}

Status FallbackAllocator::DoQuery(const void* ptr) const {
  if (primary_.Query(ptr).ok()) return OkStatus();
  return secondary_.Query(ptr);
}

}  // namespace pw::allocator
