#pragma once

// Bucket block allocator: free blocks are grouped by size into buckets (the
// first for blocks of up to kMinChunkSize usable bytes, each next one for up
// to twice as much, the last for every larger block). A request is served
// from the smallest bucket holding a block that fits, the lowest such block
// first, so small requests reuse small holes and large free blocks stay
// whole.

#include <cstddef>

#include "pw_allocator/block_allocator.h"

namespace pw::allocator {

class BucketAllocator : public BlockAllocator {
 public:
  static constexpr size_t kMinChunkSize = 32;
  static constexpr size_t kNumBuckets = 5;

  constexpr BucketAllocator() = default;
  explicit BucketAllocator(ByteSpan region) : BlockAllocator(region) {}

  void Init(ByteSpan region) { BlockAllocator::Init(region); }

  // The bucket of a free block of `inner_size` usable bytes.
  static size_t BucketOf(size_t inner_size);

 private:
  void* AllocateBlock(size_t requested_size, size_t inner_size, size_t alignment) override;
};

}  // namespace pw::allocator
