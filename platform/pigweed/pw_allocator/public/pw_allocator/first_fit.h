#pragma once

// First-fit block allocator with a threshold: a request smaller than the
// threshold takes the highest-placed room of the last free block that fits
// (small allocations gather at the end of the region), any other request the
// lowest room of the first free block that fits. A threshold of 0 places
// every request from the start.

#include <cstddef>

#include "pw_allocator/block_allocator.h"

namespace pw::allocator {

class FirstFitAllocator : public BlockAllocator {
 public:
  constexpr FirstFitAllocator() = default;
  explicit FirstFitAllocator(ByteSpan region, size_t threshold = 0)
      : BlockAllocator(region), threshold_(threshold) {}

  void Init(ByteSpan region, size_t threshold = 0) {
    threshold_ = threshold;
    BlockAllocator::Init(region);
  }

  size_t threshold() const { return threshold_; }

 private:
  void* AllocateBlock(size_t requested_size, size_t inner_size, size_t alignment) override;

  size_t threshold_ = 0;
};

}  // namespace pw::allocator
