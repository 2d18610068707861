#include "pw_allocator/tracking_allocator.h"

namespace pw::allocator {

uint32_t TrackingAllocator::SizeOf(const void* ptr) const {
  const Result<Layout> layout = allocator_.GetAllocatedLayout(ptr);
  return layout.ok() ? static_cast<uint32_t>(layout.value().size()) : 0;
}

void TrackingAllocator::Add(uint32_t bytes) {
  allocated_bytes_.Increment(bytes);
  const uint32_t now = allocated_bytes_.value();
  if (now > peak_allocated_bytes_.value()) peak_allocated_bytes_.Set(now);
}

void* TrackingAllocator::DoAllocate(Layout layout) {
  void* ptr = allocator_.Allocate(layout);
  if (ptr == nullptr) {
    num_failures_.Increment();
    return nullptr;
  }
  Add(SizeOf(ptr));
  num_allocations_.Increment();
  return ptr;
}

void TrackingAllocator::DoDeallocate(void* ptr) {
  const uint32_t size = SizeOf(ptr);
  allocator_.Deallocate(ptr);
  allocated_bytes_.Decrement(size);
  num_deallocations_.Increment();
}

bool TrackingAllocator::DoResize(void* ptr, size_t new_size) {
  const uint32_t old_size = SizeOf(ptr);
  if (!allocator_.Resize(ptr, new_size)) return false;
  allocated_bytes_.Decrement(old_size);
  Add(SizeOf(ptr));
  return true;
}

void* TrackingAllocator::DoReallocate(void* ptr, Layout new_layout) {
  const uint32_t old_size = SizeOf(ptr);
  void* new_ptr = allocator_.Reallocate(ptr, new_layout);
  if (new_ptr == nullptr) {
    num_failures_.Increment();
    return nullptr;
  }
  allocated_bytes_.Decrement(old_size);
  Add(SizeOf(new_ptr));
  num_reallocations_.Increment();
  return new_ptr;
}

}  // namespace pw::allocator
