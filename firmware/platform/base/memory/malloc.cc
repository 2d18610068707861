// Puts the C allocation functions on the kernel heap: malloc and free pass straight through,
// calloc and realloc are built from the same calls, and the _r forms ignore their reent argument.
// The macro names the log module and has to precede the include of pw_log/log.h.
#define PW_LOG_MODULE_NAME "MEMORY"

#include "base/memory/malloc.h"

#include <cstdint>
#include <cstring>

#include "base/memory/heap_mh.h"
#include "portable.h"
#include "pw_log/log.h"

namespace vek::memory {

void* malloc(size_t size) { return pvPortMalloc(size); }

void free(void* ptr) { vPortFree(ptr); }

void* calloc(size_t count, size_t size) {
  // The division below catches a wrapped product on the host: (2^63 + 1) x 2 comes out as 2, and 2
  // / 2 is not the count.
  const uint64_t total = static_cast<uint64_t>(count) * size;
  // The product must not wrap either (count and size are both 64-bit on
  // the host).
  if (total == 0 || total > UINT32_MAX || (size != 0 && total / size != count)) return nullptr;
  void* ptr = pvPortMalloc(static_cast<size_t>(total));
  if (ptr != nullptr) std::memset(ptr, 0, static_cast<size_t>(total));
  return ptr;
}

void* realloc(void* ptr, size_t size) {
  if (size == 0) {
    vPortFree(ptr);
    return nullptr;
  }
  // The block moves even when it shrinks, so old and new must fit in the heap together.
  void* new_ptr = pvPortMalloc(size);
  if (new_ptr == nullptr) return nullptr;
  if (ptr != nullptr) {
    const size_t old_size = HeapAllocatedSize(ptr);
    std::memcpy(new_ptr, ptr, old_size < size ? old_size : size);
    vPortFree(ptr);
  }
  return new_ptr;
}

void* memalign(size_t alignment, size_t size) {
  if (alignment <= portBYTE_ALIGNMENT) return pvPortMalloc(size);
  PW_LOG_ERROR("Memalign not supported. Failing allocation of size %d aligned at %d",
               static_cast<int>(size), static_cast<int>(alignment));
  return nullptr;
}

void* _malloc_r(struct _reent*, size_t size) { return malloc(size); }
void _free_r(struct _reent*, void* ptr) { free(ptr); }
void* _realloc_r(struct _reent*, void* ptr, size_t size) { return realloc(ptr, size); }

}  // namespace vek::memory
