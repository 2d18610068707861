#pragma once

// Uninitialised room for a fixed number of elements, inside the object.

#include <cstddef>

namespace chre {

template <typename ElementType, size_t kCapacity>
class RawStorage {
 public:
  static_assert(kCapacity > 0, "a container needs room for one element");

  ElementType* data() { return reinterpret_cast<ElementType*>(mStorage); }
  const ElementType* data() const { return reinterpret_cast<const ElementType*>(mStorage); }
  static constexpr size_t capacity() { return kCapacity; }

 private:
  alignas(ElementType) unsigned char mStorage[sizeof(ElementType) * kCapacity];
};

}  // namespace chre
