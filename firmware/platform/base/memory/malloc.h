#pragma once

// The C library's allocation functions on the general heap (heap_mh).
//
// On the device the linker redirects the C library's own functions to these
// (`--wrap`): an image links `vek_memory_libc_wrappers`, which carries the
// wrappers and the link options. On the host they are plain functions of
// this namespace; the host's C library keeps its own allocator.
//
// - malloc, _malloc_r: pvPortMalloc (a failure ends in the malloc-failed
//   hook, which is fatal in the firmware).
// - free, _free_r: vPortFree.
// - calloc(n, size): n x size zeroed bytes; null when the product is 0 or
//   does not fit in 32 bits.
// - realloc(ptr, size), _realloc_r: size 0 frees `ptr` and returns null;
//   otherwise a new block of `size` bytes receives the lesser of the old
//   block's usable bytes and `size`, and the old block is freed. When no new
//   block can be had, null is returned and `ptr` is kept.
// - memalign(alignment, size): a plain allocation for alignments up to 8;
//   larger ones are not supported (logged, null).

#include <cstddef>

struct _reent;

namespace vek::memory {

void* malloc(size_t size);
void free(void* ptr);
void* calloc(size_t count, size_t size);
void* realloc(void* ptr, size_t size);
void* memalign(size_t alignment, size_t size);

void* _malloc_r(struct _reent* reent, size_t size);
void _free_r(struct _reent* reent, void* ptr);
void* _realloc_r(struct _reent* reent, void* ptr, size_t size);

}  // namespace vek::memory
