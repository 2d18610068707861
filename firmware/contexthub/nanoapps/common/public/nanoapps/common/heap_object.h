#pragma once

// One object built in the nanoapp heap, aligned as its type needs (the
// runtime's heap only promises 8 bytes, and a type with 16-byte members is
// written with aligned stores). Event thread only.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "chre.h"

namespace chre::common {

template <typename T>
class HeapObject {
 public:
  HeapObject() = default;
  HeapObject(const HeapObject&) = delete;
  HeapObject& operator=(const HeapObject&) = delete;

  // Builds the object (after destroying a previous one); false when the
  // heap has no room.
  template <typename... Args>
  bool Create(Args&&... args) {
    Destroy();
    size_t space = sizeof(T) + alignof(T);
    raw_ = chreHeapAlloc(static_cast<uint32_t>(space));
    if (raw_ == nullptr) return false;
    void* at = raw_;
    at = std::align(alignof(T), sizeof(T), at, space);
    object_ = new (at) T(std::forward<Args>(args)...);
    return true;
  }

  // Destroys the object and frees its block (on the event loop).
  void Destroy() {
    if (object_ != nullptr) object_->~T();
    if (raw_ != nullptr) chreHeapFree(raw_);
    object_ = nullptr;
    raw_ = nullptr;
  }

  // Destroys the object and leaves the block to the process's end (off the
  // event loop, where no runtime call may be made).
  void DestroyAtExit() {
    if (object_ != nullptr) object_->~T();
    object_ = nullptr;
    raw_ = nullptr;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  void* raw_ = nullptr;
  T* object_ = nullptr;
};

}  // namespace chre::common
