#pragma once

// The size and alignment of a memory request.

#include <cstddef>

namespace pw::allocator {

class Layout {
 public:
  constexpr Layout() : Layout(0) {}
  // `alignment` must be a power of two; allocators refuse other values.
  constexpr explicit Layout(size_t size, size_t alignment = alignof(std::max_align_t))
      : size_(size), alignment_(alignment) {}

  template <typename T>
  static constexpr Layout Of() {
    return Layout(sizeof(T), alignof(T));
  }

  constexpr size_t size() const { return size_; }
  constexpr size_t alignment() const { return alignment_; }

  constexpr bool operator==(const Layout& other) const {
    return size_ == other.size_ && alignment_ == other.alignment_;
  }

 private:
  size_t size_;
  size_t alignment_;
};

}  // namespace pw::allocator
