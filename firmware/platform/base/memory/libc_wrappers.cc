// The C library's allocation entry points, redirected by the linker
// (--wrap=<symbol> turns every reference to <symbol> into __wrap_<symbol>).

#include <cstddef>

#include "base/memory/malloc.h"

extern "C" {

void* __wrap_malloc(size_t size) { return vek::memory::malloc(size); }
void* __wrap__malloc_r(struct _reent* reent, size_t size) {
  return vek::memory::_malloc_r(reent, size);
}
void __wrap_free(void* ptr) { vek::memory::free(ptr); }
void __wrap__free_r(struct _reent* reent, void* ptr) { vek::memory::_free_r(reent, ptr); }
void* __wrap_calloc(size_t count, size_t size) { return vek::memory::calloc(count, size); }
void* __wrap_realloc(void* ptr, size_t size) { return vek::memory::realloc(ptr, size); }
void* __wrap__realloc_r(struct _reent* reent, void* ptr, size_t size) {
  return vek::memory::_realloc_r(reent, ptr, size);
}
void* __wrap_memalign(size_t alignment, size_t size) {
  return vek::memory::memalign(alignment, size);
}

}  // extern "C"
