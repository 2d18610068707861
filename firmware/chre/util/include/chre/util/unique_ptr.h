#pragma once

// Sole ownership of an object on the main heap.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/platform/memory.h"

namespace chre {

template <typename ObjectType>
class UniquePtr {
 public:
  using ElementType = std::remove_extent_t<ObjectType>;

  UniquePtr() = default;
  UniquePtr(std::nullptr_t) {}
  // Takes an object allocated on the main heap.
  explicit UniquePtr(ElementType* object) : mObject(object) {}
  UniquePtr(UniquePtr&& other) : mObject(other.release()) {}
  template <typename Other,
            typename = std::enable_if_t<std::is_convertible_v<Other*, ObjectType*> &&
                                        !std::is_array_v<ObjectType>>>
  UniquePtr(UniquePtr<Other>&& other) : mObject(other.release()) {}
  UniquePtr(const UniquePtr&) = delete;
  UniquePtr& operator=(const UniquePtr&) = delete;
  ~UniquePtr() { reset(); }

  UniquePtr& operator=(UniquePtr&& other) {
    reset(other.release());
    return *this;
  }
  template <typename Other,
            typename = std::enable_if_t<std::is_convertible_v<Other*, ObjectType*> &&
                                        !std::is_array_v<ObjectType>>>
  UniquePtr& operator=(UniquePtr<Other>&& other) {
    reset(other.release());
    return *this;
  }

  bool isNull() const { return mObject == nullptr; }
  ElementType* get() const { return mObject; }
  ElementType* operator->() const { return mObject; }
  ElementType& operator*() const { return *mObject; }
  ElementType& operator[](size_t index) const { return mObject[index]; }
  bool operator==(std::nullptr_t) const { return mObject == nullptr; }

  // Gives up ownership without destroying the object.
  ElementType* release() { return std::exchange(mObject, nullptr); }

  // Destroys and frees the object.
  void reset() {
    if (mObject != nullptr) {
      ElementType* object = std::exchange(mObject, nullptr);
      if constexpr (!std::is_array_v<ObjectType>) object->~ElementType();
      memoryFree(object);
    }
  }

  // Destroys the current object and takes `object`.
  void reset(ElementType* object) {
    CHRE_ASSERT(object == nullptr || mObject != object);
    reset();
    mObject = object;
  }

  // Replaces the object with a new one built from `args`; empty when that
  // cannot be allocated.
  template <typename... Args>
  void emplace(Args&&... args) {
    static_assert(!std::is_array_v<ObjectType>);
    reset();
    mObject = memoryAlloc<ElementType>(std::forward<Args>(args)...);
  }

 private:
  ElementType* mObject = nullptr;
};

// Allocates and constructs; empty when out of memory.
template <typename ObjectType, typename... Args>
UniquePtr<ObjectType> MakeUnique(Args&&... args) {
  static_assert(!std::is_array_v<ObjectType>);
  return UniquePtr<ObjectType>(memoryAlloc<ObjectType>(std::forward<Args>(args)...));
}

// Allocates and fills with zero bytes, without running a constructor.
template <typename ObjectType>
UniquePtr<ObjectType> MakeUniqueZeroFill() {
  static_assert(std::is_trivial_v<ObjectType>);
  void* storage = memoryAlloc(sizeof(ObjectType));
  if (storage != nullptr) std::memset(storage, 0, sizeof(ObjectType));
  return UniquePtr<ObjectType>(static_cast<ObjectType*>(storage));
}

// An array of `count` elements of a plain type (ObjectType is `T[]`).
template <typename ObjectType>
UniquePtr<ObjectType> MakeUniqueArray(size_t count) {
  using Element = std::remove_extent_t<ObjectType>;
  static_assert(std::is_array_v<ObjectType> && std::is_trivial_v<Element>);
  if (count > SIZE_MAX / sizeof(Element)) return UniquePtr<ObjectType>();
  return UniquePtr<ObjectType>(static_cast<Element*>(memoryAlloc(count * sizeof(Element))));
}

}  // namespace chre
