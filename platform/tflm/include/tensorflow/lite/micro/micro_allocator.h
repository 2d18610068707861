#pragma once

// The arena allocator: every byte an interpreter needs (tensor records,
// shapes, tensor data, resource variables, the allocator itself) comes from
// the caller's arena; nothing is freed. Several interpreters may share one
// allocator and so one arena.

#include <cstddef>
#include <cstdint>

namespace tflite {

class MicroAllocator {
 public:
  // Builds the allocator inside `tensor_arena` (its own record taken from
  // the arena's end); null when the arena cannot hold it.
  static MicroAllocator* Create(uint8_t* tensor_arena, size_t arena_size);

  // Bytes of the arena in use.
  size_t used_bytes() const { return head_ + tail_; }
  size_t arena_size() const { return size_; }

  // `bytes` aligned to `alignment` (a power of two) from the arena; null
  // when it does not fit.
  void* AllocatePersistentBuffer(size_t bytes, size_t alignment = 16);

 private:
  MicroAllocator(uint8_t* arena, size_t size, size_t tail)
      : arena_(arena), size_(size), tail_(tail) {}

  uint8_t* arena_;
  size_t size_;
  size_t head_ = 0;
  size_t tail_;
};

}  // namespace tflite
