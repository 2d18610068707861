#pragma once

// The runtime's allocators: the firmware's main heap for the runtime's own
// objects and containers, and executable memory for nanoapp binaries.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace chre {

// Main heap; null when exhausted. memoryFree accepts null.
void* memoryAlloc(size_t size);
void memoryFree(void* pointer);
// This board has no separate DRAM heap: the same main heap.
void* memoryAllocDram(size_t size);
void memoryFreeDram(void* pointer);

// Executable memory for a loaded nanoapp binary; null when exhausted.
void* nanoappBinaryAlloc(size_t size, size_t alignment);
void nanoappBinaryFree(void* pointer);
void* nanoappBinaryDramAlloc(size_t size, size_t alignment);
void nanoappBinaryDramFree(void* pointer);

// Allocates and constructs a T on the main heap; null when out of memory.
template <typename T, typename... Args>
T* memoryAlloc(Args&&... args) {
  void* storage = memoryAlloc(sizeof(T));
  if (storage == nullptr) return nullptr;
  return new (storage) T(std::forward<Args>(args)...);
}

// Destroys and frees an object made by memoryAlloc<T>.
template <typename T>
void memoryFreeObject(T* object) {
  if (object == nullptr) return;
  object->~T();
  memoryFree(object);
}

// The default allocator of the runtime's containers: the main heap.
struct DefaultAllocatorProvider {
  static void* allocate(size_t size) { return memoryAlloc(size); }
  static void deallocate(void* pointer) { memoryFree(pointer); }
};

}  // namespace chre
