#pragma once

// The allocator interface: memory is requested with a Layout and given back
// by pointer. Implementations override the Do* operations.

#include <cstddef>
#include <new>

#include "pw_allocator/layout.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace pw {

template <typename T>
class UniquePtr;

class Allocator {
 public:
  using Layout = allocator::Layout;

  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  // Null when the request cannot be met; a size of 0 or an alignment that is
  // not a power of two is never met.
  void* Allocate(Layout layout) {
    if (!IsValid(layout)) return nullptr;
    return DoAllocate(layout);
  }

  // Gives back memory from Allocate or Reallocate; null does nothing.
  void Deallocate(void* ptr) {
    if (ptr != nullptr) DoDeallocate(ptr);
  }

  // Grows or shrinks an allocation in place; false (and nothing changed)
  // when that is not possible.
  bool Resize(void* ptr, size_t new_size) {
    if (ptr == nullptr || new_size == 0) return false;
    return DoResize(ptr, new_size);
  }

  // Moves an allocation to a block of `new_layout`, in place when possible,
  // keeping the lesser of the old and new sizes of its contents. Null `ptr`
  // allocates; a new size of 0 frees `ptr` and returns null. On failure the
  // old allocation is kept and null is returned.
  void* Reallocate(void* ptr, Layout new_layout);

  // The usable size (and alignment) of an allocation from this allocator.
  Result<Layout> GetAllocatedLayout(const void* ptr) const { return DoGetAllocatedLayout(ptr); }

  // OK when `ptr` lies in memory this allocator hands out; OUT_OF_RANGE when
  // it does not; UNIMPLEMENTED when the allocator cannot tell.
  Status Query(const void* ptr) const { return DoQuery(ptr); }

  // Makes a T from this allocator's memory, owned by the returned pointer
  // (empty when there is no memory). Defined in pw_allocator/unique_ptr.h.
  template <typename T, typename... Args>
  UniquePtr<T> MakeUnique(Args&&... args);

 protected:
  constexpr Allocator() = default;
  ~Allocator() = default;

  static bool IsValid(Layout layout) {
    const size_t a = layout.alignment();
    return layout.size() != 0 && a != 0 && (a & (a - 1)) == 0;
  }

  virtual void* DoAllocate(Layout layout) = 0;
  virtual void DoDeallocate(void* ptr) = 0;
  virtual bool DoResize(void* /*ptr*/, size_t /*new_size*/) { return false; }
  // Default: resize in place when the alignment allows it, else allocate,
  // copy and free.
  virtual void* DoReallocate(void* ptr, Layout new_layout);
  virtual Result<Layout> DoGetAllocatedLayout(const void* /*ptr*/) const {
    return Status::Unimplemented();
  }
  virtual Status DoQuery(const void* /*ptr*/) const { return Status::Unimplemented(); }
};

}  // namespace pw

namespace pw::allocator {
using Allocator = ::pw::Allocator;
}  // namespace pw::allocator

#include "pw_allocator/unique_ptr.h"
