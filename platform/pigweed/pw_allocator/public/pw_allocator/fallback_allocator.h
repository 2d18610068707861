#pragma once

// Serves requests from a primary allocator and, when it cannot, from a
// secondary one. Memory goes back to whichever allocator it came from (the
// primary must answer Query for its own memory).

#include "pw_allocator/allocator.h"

namespace pw::allocator {

class FallbackAllocator : public Allocator {
 public:
  FallbackAllocator(Allocator& primary, Allocator& secondary)
      : primary_(primary), secondary_(secondary) {}

 private:
  void* DoAllocate(Layout layout) override;
  void DoDeallocate(void* ptr) override { OwnerOf(ptr).Deallocate(ptr); }
  bool DoResize(void* ptr, size_t new_size) override { return OwnerOf(ptr).Resize(ptr, new_size); }
  Result<Layout> DoGetAllocatedLayout(const void* ptr) const override {
    return OwnerOf(ptr).GetAllocatedLayout(ptr);
  }
  Status DoQuery(const void* ptr) const override;

  Allocator& OwnerOf(const void* ptr) const {
    return primary_.Query(ptr).ok() ? primary_ : secondary_;
  }

  Allocator& primary_;
  Allocator& secondary_;
};

}  // namespace pw::allocator
