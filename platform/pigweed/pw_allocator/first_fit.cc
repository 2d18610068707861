/*
 * Takes the first free block that can hold the request, searching downwards from the end for small
 * requests and upwards from the start for others.
 */
#include "pw_allocator/first_fit.h"

namespace pw::allocator {

void* FirstFitAllocator::AllocateBlock(size_t requested_size, size_t inner_size, size_t alignment) {
  // Compares the size before rounding, so 255 counts as small under a threshold of 256.
  if (threshold_ != 0 && requested_size < threshold_) {
    for (Block* block = last_block(); block != nullptr; block = block->Prev()) {
      if (block->Used()) continue;
      if (void* ptr = AllocateHigh(block, inner_size, alignment); ptr != nullptr) return ptr;
    }
    return nullptr;
  }
  for (Block* block = first_block(); block != nullptr; block = block->Next()) {
    if (block->Used()) continue;
    if (void* ptr = AllocateLow(block, inner_size, alignment); ptr != nullptr) return ptr;
  }
  return nullptr;
}

}  // namespace pw::allocator
