/*
 * Divides one caller-owned buffer from both ends: Create puts the allocator's record at the top,
 * and AllocatePersistentBuffer moves head_ upwards towards it.
 */
#include "tensorflow/lite/micro/micro_allocator.h"

#include <cstdint>
#include <new>

namespace tflite {

MicroAllocator* MicroAllocator::Create(uint8_t* tensor_arena, size_t arena_size) {
  if (tensor_arena == nullptr) return nullptr;
  // The allocator's own record sits at the arena's aligned end.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(tensor_arena);
  const uintptr_t end = begin + arena_size;
  if (arena_size < sizeof(MicroAllocator) + alignof(MicroAllocator)) return nullptr;
  const uintptr_t record =
      (end - sizeof(MicroAllocator)) & ~(uintptr_t{alignof(MicroAllocator)} - 1);
  if (record < begin) return nullptr;
  // The usable size ends where the record begins, and the tail includes any alignment padding, so
  // arena_size() is smaller than the size passed in.
  return new (reinterpret_cast<void*>(record)) MicroAllocator(
      tensor_arena, static_cast<size_t>(record - begin), static_cast<size_t>(end - record));
}

void* MicroAllocator::AllocatePersistentBuffer(size_t bytes, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(arena_);
  const uintptr_t next = base + head_;
  // Rounds the address, not the offset, since the arena itself may be unaligned: 0x1003 with
  // alignment 16 becomes 0x1010.
  const uintptr_t aligned = (next + alignment - 1) & ~(uintptr_t{alignment} - 1);
  const size_t offset = static_cast<size_t>(aligned - base);
  // Subtracting instead of adding keeps a huge request from wrapping around and appearing to fit.
  if (offset > size_ || bytes > size_ - offset) return nullptr;
  head_ = offset + bytes;
  return reinterpret_cast<void*>(aligned);
}

}  // namespace tflite
