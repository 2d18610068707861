/*
 * Resizes an allocation by the cheapest way that works: the public call settles null, zero-size
 * and invalid requests, then the default implementation tries to resize in place before it
 * allocates, copies and frees.
 */
#include "pw_allocator/allocator.h"

#include <cstdint>
#include <cstring>

namespace pw {

void* Allocator::Reallocate(void* ptr, Layout new_layout) {
  if (ptr == nullptr) return Allocate(new_layout);
  if (new_layout.size() == 0) {
    DoDeallocate(ptr);
    return nullptr;
  }
  if (!IsValid(new_layout)) return nullptr;
  return DoReallocate(ptr, new_layout);
}

void* Allocator::DoReallocate(void* ptr, Layout new_layout) {
  const Result<Layout> old_layout = DoGetAllocatedLayout(ptr);
  // Without the old size the contents cannot be copied safely.
  if (!old_layout.ok()) return nullptr;
  if (reinterpret_cast<uintptr_t>(ptr) % new_layout.alignment() == 0 &&
      DoResize(ptr, new_layout.size())) {
    return ptr;
  }
  void* new_ptr = DoAllocate(new_layout);
  if (new_ptr == nullptr) return nullptr;
  const size_t old_size = old_layout.value().size();
  std::memcpy(new_ptr, ptr, old_size < new_layout.size() ? old_size : new_layout.size());
  // Freed only after the copy, so a failed allocation above leaves the old contents intact.
  DoDeallocate(ptr);
  return new_ptr;
}

}  // namespace pw
