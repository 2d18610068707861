#pragma once

// A counted run of elements that either refers to the caller's data or owns
// a copy on the main heap.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "chre/util/non_copyable.h"

namespace chre {

class BufferBase : public NonCopyable {
 public:
  ~BufferBase() { reset(); }

  // Releases the current data and frees it when owned.
  void reset();

 protected:
  static constexpr uint32_t kOwnedFlag = 0x80000000u;
  static constexpr uint32_t kCountMask = 0x7FFFFFFFu;

  void* data() const { return mBuffer; }
  size_t count() const { return mSizeAndFlag & kCountMask; }

  // Refers to the caller's data without owning it.
  void wrap(void* buffer, size_t count);
  // Owns a copy of `count` elements of `elementSize` bytes; false (and
  // empty) when the copy cannot be allocated.
  bool copy_array(const void* buffer, size_t count, size_t elementSize);

 private:
  void* mBuffer = nullptr;
  uint32_t mSizeAndFlag = 0;
};

template <typename ElementType>
class Buffer : public BufferBase {
 public:
  static_assert(std::is_trivially_copyable_v<ElementType>);

  ElementType* data() const { return static_cast<ElementType*>(BufferBase::data()); }
  size_t size() const { return count(); }

  void wrap(ElementType* buffer, size_t count) { BufferBase::wrap(buffer, count); }
  bool copy_array(const ElementType* buffer, size_t count) {
    return BufferBase::copy_array(buffer, count, sizeof(ElementType));
  }
};

}  // namespace chre
