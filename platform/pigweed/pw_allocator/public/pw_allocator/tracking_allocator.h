#pragma once

// An allocator that forwards to another one and keeps statistics in a named
// metric group: bytes allocated now and at most, and the number of
// allocations, deallocations, reallocations and failed requests. Byte counts
// are the usable sizes the underlying allocator reports.
//
// A tracker may sit over another tracker: its requests then reach the
// parent's allocator through the parent, which counts them too, and its
// metric group becomes a child of the parent's.

#include <cstdint>

#include "pw_allocator/allocator.h"
#include "pw_metric/metric.h"

namespace pw::allocator {

class TrackingAllocator : public Allocator {
 public:
  TrackingAllocator(const char* name, Allocator& allocator) : allocator_(allocator), group_(name) {}
  TrackingAllocator(const char* name, TrackingAllocator& parent)
      : allocator_(parent), group_(name, parent.group_) {}

  const char* name() const { return group_.name(); }
  metric::Group& metric_group() { return group_; }
  const metric::Group& metric_group() const { return group_; }

  uint32_t allocated_bytes() const { return allocated_bytes_.value(); }
  uint32_t peak_allocated_bytes() const { return peak_allocated_bytes_.value(); }
  uint32_t num_allocations() const { return num_allocations_.value(); }
  uint32_t num_deallocations() const { return num_deallocations_.value(); }
  uint32_t num_reallocations() const { return num_reallocations_.value(); }
  uint32_t num_failures() const { return num_failures_.value(); }

 private:
  void* DoAllocate(Layout layout) override;
  void DoDeallocate(void* ptr) override;
  bool DoResize(void* ptr, size_t new_size) override;
  void* DoReallocate(void* ptr, Layout new_layout) override;
  Result<Layout> DoGetAllocatedLayout(const void* ptr) const override {
    return allocator_.GetAllocatedLayout(ptr);
  }
  Status DoQuery(const void* ptr) const override { return allocator_.Query(ptr); }

  uint32_t SizeOf(const void* ptr) const;
  void Add(uint32_t bytes);

  Allocator& allocator_;
  metric::Group group_;
  PW_METRIC(group_, allocated_bytes_, "allocated_bytes", 0u);
  PW_METRIC(group_, peak_allocated_bytes_, "peak_allocated_bytes", 0u);
  PW_METRIC(group_, num_allocations_, "num_allocations", 0u);
  PW_METRIC(group_, num_deallocations_, "num_deallocations", 0u);
  PW_METRIC(group_, num_reallocations_, "num_reallocations", 0u);
  PW_METRIC(group_, num_failures_, "num_failures", 0u);
};

}  // namespace pw::allocator
