#include "chre/platform/memory.h"

#include <cstdint>

#include "base/memory/exec_heap.h"

// The firmware's main heap (the locked multi-region heap).
extern "C" void* __wrap_malloc(size_t size);
extern "C" void __wrap_free(void* pointer);

namespace chre {

void* memoryAlloc(size_t size) { return __wrap_malloc(size); }
void memoryFree(void* pointer) { __wrap_free(pointer); }
void* memoryAllocDram(size_t size) { return memoryAlloc(size); }
void memoryFreeDram(void* pointer) { memoryFree(pointer); }

void* nanoappBinaryAlloc(size_t size, size_t alignment) {
  if (alignment > INT32_MAX) return nullptr;
  return vek::memory::exec_malloc(size, static_cast<int>(alignment));
}
void nanoappBinaryFree(void* pointer) { vek::memory::exec_free(pointer); }
void* nanoappBinaryDramAlloc(size_t size, size_t alignment) {
  return nanoappBinaryAlloc(size, alignment);
}
void nanoappBinaryDramFree(void* pointer) { nanoappBinaryFree(pointer); }

}  // namespace chre
