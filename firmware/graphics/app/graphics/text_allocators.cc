/*
 * Routes the memory requests of FreeType and HarfBuzz to pw::Allocator objects chosen at run time.
 * FreeType gets a memory record whose user field carries the allocator, and its callbacks pass
 * through thin adapters to the ft_ hooks, which read the allocator back from that record.
 * HarfBuzz's functions receive no context, so they load their allocator from a global atomic.
 * Until a setter has run, allocations on either side return null and frees do nothing. The setters
 * keep only a pointer, so an allocator must outlive the memory taken from it.
 */
#include "vek/graphics/text_allocators.h"

#include <atomic>
#include <cstring>

#include <ft2build.h>
#include FT_SYSTEM_H

#include "pw_assert/check.h"

namespace vek::graphics {
namespace {

FT_MemoryRec_ g_freetype_memory{};
std::atomic<pw::Allocator*> g_harfbuzz{nullptr};

// The user field is untyped, so the cast holds only for a record filled by SetFreeTypeAllocator or
// one whose user field likewise points to a pw::Allocator.
pw::Allocator* FreeTypeAllocator(FT_Memory memory) {
  return memory != nullptr ? static_cast<pw::Allocator*>(memory->user) : nullptr;
}

void* FtAlloc(FT_Memory memory, long size) { return ft_alloc_hook(memory, size); }
void FtFree(FT_Memory memory, void* block) { ft_free_hook(memory, block); }
void* FtRealloc(FT_Memory memory, long current, long size, void* block) {
  return ft_realloc_hook(memory, current, size, block);
}

// The product, or false when it does not fit 32 bits.
bool CheckedMul32(size_t a, size_t b, size_t& out) {
  // Multiplied in 64 bits so that the overflow is visible: 65536 x 65536 gives 4294967296, one
  // more than UINT32_MAX, and is refused with out untouched.
  const uint64_t product = static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
  if (product > UINT32_MAX) return false;
  out = static_cast<size_t>(product);
  return true;
}

}  // namespace

// Returns the same static record on every call, so a second call also redirects holders of the
// earlier pointer.
FT_MemoryRec_* SetFreeTypeAllocator(FreeTypeAllocators& allocators) {
  g_freetype_memory.user = allocators.allocator;
  g_freetype_memory.alloc = FtAlloc;
  g_freetype_memory.free = FtFree;
  g_freetype_memory.realloc = FtRealloc;
  return &g_freetype_memory;
}

void SetHarfBuzzAllocator(HarfBuzzAllocators& allocators) {
  g_harfbuzz.store(allocators.allocator);
}

void* ft_alloc_hook(FT_MemoryRec_* memory, long size) {
  pw::Allocator* allocator = FreeTypeAllocator(memory);
  if (size < 1 || allocator == nullptr) return nullptr;
  return allocator->Allocate(pw::allocator::Layout(static_cast<size_t>(size), 4));
}

void ft_free_hook(FT_MemoryRec_* memory, void* block) {
  pw::Allocator* allocator = FreeTypeAllocator(memory);
  if (block != nullptr && allocator != nullptr) allocator->Deallocate(block);
}

// The old size is ignored, as Reallocate is given only the block and the new layout. A negative
// size returns null and leaves the block alone.
void* ft_realloc_hook(FT_MemoryRec_* memory, long, long new_size, void* block) {
  pw::Allocator* allocator = FreeTypeAllocator(memory);
  if (allocator == nullptr || new_size < 0) return nullptr;
  return allocator->Reallocate(block, pw::allocator::Layout(static_cast<size_t>(new_size), 4));
}

}  // namespace vek::graphics

extern "C" {

void* hb_malloc_impl(size_t size) {
  pw::Allocator* allocator = vek::graphics::g_harfbuzz.load();
  if (size == 0 || allocator == nullptr) return nullptr;
  return allocator->Allocate(pw::allocator::Layout(size, 8));
}

// An overflowing product stops at the check instead of returning null. A zero count or size gives
// a total of 0, for which hb_malloc_impl returns null.
void* hb_calloc_impl(size_t count, size_t size) {
  size_t total = 0;
  PW_CHECK(vek::graphics::CheckedMul32(size, count, total),
           "pw::CheckedMul<size_t>(size, nmemb, size). ");
  void* block = hb_malloc_impl(total);
  if (block != nullptr) std::memset(block, 0, total);
  return block;
}

void* hb_realloc_impl(void* ptr, size_t size) {
  pw::Allocator* allocator = vek::graphics::g_harfbuzz.load();
  if (allocator == nullptr) return nullptr;
  return allocator->Reallocate(ptr, pw::allocator::Layout(size, 8));
}

void hb_free_impl(void* ptr) {
  pw::Allocator* allocator = vek::graphics::g_harfbuzz.load();
  if (ptr != nullptr && allocator != nullptr) allocator->Deallocate(ptr);
}

}  // extern "C"
