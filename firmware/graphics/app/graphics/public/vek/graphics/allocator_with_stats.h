#pragma once

// The renderer's allocators with heap statistics: each forwards to a parent
// and counts what passes (bytes now and at most, allocations,
// deallocations, failures). Allocators made over another one form a chain,
// which LogHeapStats walks.

#include <cstddef>
#include <cstdint>

#include "pw_allocator/tracking_allocator.h"
#include "vek/graphics/tivro/vek_ostel_context.h"

namespace vek::graphics {

class AllocatorWithStats final : public pw::allocator::TrackingAllocator,
                                 public AllocatorStatsInterface {
 public:
  // `capacity`: the bytes the parent can hand out (the engine's pool size).
  AllocatorWithStats(const char* name, pw::Allocator& parent, size_t capacity)
      : TrackingAllocator(name, parent), capacity_(capacity) {}
  // Joins the parent's chain (right after the parent).
  AllocatorWithStats(const char* name, AllocatorWithStats& parent, size_t capacity);
  ~AllocatorWithStats() override = default;

  size_t capacity() const override { return capacity_; }
  size_t allocated_bytes() const override { return TrackingAllocator::allocated_bytes(); }
  AllocatorWithStats* next() const { return next_; }

  // One line for this allocator and each one after it in the chain that
  // has ever held memory: "name": { "count": .., "allocated": .., "peak":
  // .., "failures": .. }. Returns the number of lines.
  size_t LogHeapStats() const;

 private:
  size_t capacity_;
  AllocatorWithStats* next_ = nullptr;
};

}  // namespace vek::graphics
