#pragma once

// The GPU kit's memory hooks: command lists from their own allocator (the
// general one when it is full), everything else from the general one. Each
// block carries a 32-byte prefix whose first word records the pool the block
// was charged to.

#include <cstddef>
#include <cstdint>

#include "nema_gfx.h"
#include "pw_allocator/allocator.h"
#include "vek/graphics/allocator_bundles.h"

namespace vek::graphics::apollo5 {

inline constexpr size_t kNemaBlockPrefix = 32;
// The bytes a request of `size` takes: size + 32, rounded up to 32.
constexpr size_t NemaBlockSize(size_t size) {
  return (size + kNemaBlockPrefix + kNemaBlockPrefix - 1) / kNemaBlockPrefix * kNemaBlockPrefix;
}

// Stores the allocators (process-wide) and installs the hooks in the kit.
void nema_heap_init(const NemaAllocators& allocators);

}  // namespace vek::graphics::apollo5

extern "C" {
void* nema_heap_malloc(int pool, uint32_t size);
void nema_heap_free(void* ptr);
void nema_heap_flush(nema_buffer_t* buffer);
}
