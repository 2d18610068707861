#pragma once

// Where the text libraries take their memory on the MCU: FreeType through a
// memory record whose user pointer is the allocator, HarfBuzz through its
// four allocation hooks (the firmware's build of HarfBuzz calls them; the
// host's shared library keeps its own heap, so on the host they are only
// called directly).

#include <cstddef>

#include "pw_allocator/allocator.h"
#include "vek/graphics/allocator_bundles.h"

struct FT_MemoryRec_;

namespace vek::graphics {

// The memory record FreeType allocates through (its user is the
// allocator); hand it to the renderer before its first font.
FT_MemoryRec_* SetFreeTypeAllocator(FreeTypeAllocators& allocators);
// Published atomically: shaping may start on another task.
void SetHarfBuzzAllocator(HarfBuzzAllocators& allocators);

// FreeType's memory functions over the record's allocator.
void* ft_alloc_hook(FT_MemoryRec_* memory, long size);
void ft_free_hook(FT_MemoryRec_* memory, void* block);
void* ft_realloc_hook(FT_MemoryRec_* memory, long current_size, long new_size, void* block);

}  // namespace vek::graphics

extern "C" {
void* hb_malloc_impl(size_t size);
// A count x size product that does not fit stops the firmware.
void* hb_calloc_impl(size_t count, size_t size);
void* hb_realloc_impl(void* ptr, size_t size);
void hb_free_impl(void* ptr);
}
