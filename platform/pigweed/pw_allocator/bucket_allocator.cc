/*
 * Places a request in the free block of the lowest size class that can hold it, which spares
 * larger holes. Ties go to the lowest address, and the search ends early once bucket 0 is found.
 */
#include "pw_allocator/bucket_allocator.h"

namespace pw::allocator {

size_t BucketAllocator::BucketOf(size_t inner_size) {
  size_t limit = kMinChunkSize;
  // Limits are inclusive and double each time; the last bucket has none.
  for (size_t bucket = 0; bucket + 1 < kNumBuckets; ++bucket, limit *= 2) {
    if (inner_size <= limit) return bucket;
  }
  return kNumBuckets - 1;
}

void* BucketAllocator::AllocateBlock(size_t /*requested_size*/, size_t inner_size,
                                     size_t alignment) {
  Block* best = nullptr;
  size_t best_bucket = kNumBuckets;
  for (Block* block = first_block(); block != nullptr && best_bucket != 0; block = block->Next()) {
    if (!FitsLow(block, inner_size, alignment)) continue;
    const size_t bucket = BucketOf(block->InnerSize());
    if (bucket < best_bucket) {
      best = block;
      best_bucket = bucket;
    }
  }
  return best == nullptr ? nullptr : AllocateLow(best, inner_size, alignment);
}

}  // namespace pw::allocator
