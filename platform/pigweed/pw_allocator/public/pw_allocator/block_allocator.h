#pragma once

// Allocators that carve one fixed region into blocks (see block.h). Freed
// blocks merge with free neighbours. Subclasses choose where a request is
// placed. Not synchronised: wrap one in a SynchronizedAllocator to share it.

#include <cstddef>

#include "pw_allocator/allocator.h"
#include "pw_allocator/block.h"
#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace pw::allocator {

// One block as seen by a walk over the region.
struct BlockInfo {
  const std::byte* address;  // the block's header
  size_t outer_size;         // header included
  size_t inner_size;         // usable bytes
  bool used;
};

class BlockAllocator : public Allocator {
 public:
  // The region's bounds after alignment (empty before Init).
  ByteSpan region() const { return {begin_, static_cast<size_t>(end_ - begin_)}; }

  // Calls `visit(const BlockInfo&)` for every block in address order. Stops
  // with DATA_LOSS at the first block whose header is inconsistent with its
  // neighbours or the region (memory overwritten); FAILED_PRECONDITION before
  // Init.
  template <typename Visitor>
  Status WalkBlocks(Visitor&& visit) const {
    if (first_ == nullptr) return Status::FailedPrecondition();
    const Block* prev = nullptr;
    for (const Block* block = first_; block != nullptr; block = block->Next()) {
      if (!IsConsistent(block, prev)) return Status::DataLoss();
      visit(BlockInfo{reinterpret_cast<const std::byte*>(block), block->OuterSize(),
                      block->InnerSize(), block->Used()});
      prev = block;
    }
    return OkStatus();
  }

 protected:
  constexpr BlockAllocator() = default;
  explicit BlockAllocator(ByteSpan region) { Init(region); }

  // Takes the region (fatal if it cannot hold one block or is 4 GiB or more).
  void Init(ByteSpan region);

  // Places a block of `inner_size` usable bytes (a multiple of
  // kBlockAlignment) whose usable space is aligned to `alignment`; null when
  // nothing fits.
  virtual void* AllocateBlock(size_t requested_size, size_t inner_size, size_t alignment) = 0;

  // Placement helpers for AllocateBlock: carve the request from free block
  // `block` at its low or its high end (null when it does not fit there).
  void* AllocateLow(Block* block, size_t inner_size, size_t alignment);
  void* AllocateHigh(Block* block, size_t inner_size, size_t alignment);
  // Whether AllocateLow would succeed.
  static bool FitsLow(const Block* block, size_t inner_size, size_t alignment);

  Block* first_block() { return first_; }
  Block* last_block();

 private:
  void* DoAllocate(Layout layout) final;
  void DoDeallocate(void* ptr) final;
  bool DoResize(void* ptr, size_t new_size) final;
  Result<Layout> DoGetAllocatedLayout(const void* ptr) const final;
  Status DoQuery(const void* ptr) const final;

  // The used block behind `ptr`, or null when `ptr` is not the start of a
  // used block of this region with consistent neighbours.
  Block* UsedBlockOf(const void* ptr) const;
  bool IsConsistent(const Block* block, const Block* prev) const;
  // Marks `block` used with `inner_size` bytes, returning its tail to the
  // free space when it is large enough to be a block of its own.
  void* Claim(Block* block, size_t inner_size);
  void ShrinkTo(Block* block, size_t inner_size);

  std::byte* begin_ = nullptr;
  std::byte* end_ = nullptr;
  Block* first_ = nullptr;
};

}  // namespace pw::allocator
