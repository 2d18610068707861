#pragma once

// The sets of allocators the graphics stack (the GPU kit, the text
// libraries, the UI engine's renderer and the render service) takes from
// the board, which fills them (device/palvine/allocators/allocators.h).

#include <cstddef>

#include "pw_allocator/allocator.h"

namespace vek::graphics {

// The GPU kit's heaps.
struct NemaAllocators {
  pw::Allocator* general;       // the kit's general heap
  pw::Allocator* command_list;  // GPU command lists
  size_t heap_size;
  size_t alignment;
};

struct FreeTypeAllocators {
  pw::Allocator* allocator;
};

struct HarfBuzzAllocators {
  pw::Allocator* allocator;
};

// The UI engine's renderer: one allocator per memory kind, and the board's
// statistics and pool dump for its diagnostics.
struct TivroRendererAllocators {
  pw::Allocator& (*get_allocator)(int kind);
  int kind_allocators;  // 1: every memory kind has its own allocator
  void (*log_heap_stats)();
  void (*dump_pool_blocks)();
  int pool_dumps;  // 1: the pool dump is available
};

// A render session's allocators.
struct RenderSessionAllocators {
  pw::Allocator* allocators[3];
  void (*log_heap_stats)();
  void (*dump_pool_blocks)();
};

// The embedded renderer's memory.
struct LumetAllocators {
  pw::Allocator* background_bitmap;
  pw::Allocator* layout;
  void (*log_heap_stats)();
};

}  // namespace vek::graphics
