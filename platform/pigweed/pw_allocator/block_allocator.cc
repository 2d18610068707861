/*
 * Carves one aligned region into a chain of blocks and serves requests from it. A request is
 * rounded up and passed to the subclass's AllocateBlock, which picks a free block; AllocateLow or
 * AllocateHigh then positions it, and Claim cuts off the surplus and marks it used. Freeing,
 * resizing and size lookups first go through UsedBlockOf, which checks the pointer against the
 * neighbouring headers. Free neighbours are merged at once, so two free blocks do not stay side by
 * side.
 */
#include "pw_allocator/block_allocator.h"

#include <cstdint>

#include "pw_assert/check.h"

namespace pw::allocator {
namespace {

constexpr uintptr_t AlignUp(uintptr_t value, size_t alignment) {
  // The mask works only for powers of two, which Allocate and Reallocate check beforehand.
  return (value + alignment - 1) & ~uintptr_t{alignment - 1};
}
constexpr uintptr_t AlignDown(uintptr_t value, size_t alignment) {
  return value & ~uintptr_t{alignment - 1};
}
uintptr_t Addr(const void* ptr) { return reinterpret_cast<uintptr_t>(ptr); }

// Bytes to keep in front of the block that AllocateLow makes from `block`:
// 0 when its usable space is aligned already, else room for a free block.
size_t LowLead(const Block* block, size_t alignment) {
  const uintptr_t usable = Addr(block->UsableSpace());
  if (usable % alignment == 0) return 0;
  // The gap must hold a whole free block, so the search starts kMinOuterSize further on. With
  // 16-byte blocks, usable space at address 16 and alignment 64, AlignUp(16 + 32, 64) = 64 gives a
  // lead of 48.
  return AlignUp(usable + Block::kMinOuterSize, alignment) - usable;
}

}  // namespace

void BlockAllocator::Init(ByteSpan region) {
  // Both bounds move inwards: with 16-byte alignment, 100 bytes from address 8 become the range 16
  // to 96.
  const uintptr_t begin = AlignUp(Addr(region.data()), kBlockAlignment);
  const uintptr_t end = AlignDown(Addr(region.data()) + region.size(), kBlockAlignment);
  PW_CHECK(end > begin && end - begin >= Block::kMinOuterSize &&
           end - begin <= Block::kMaxOuterSize);
  begin_ = reinterpret_cast<std::byte*>(begin);
  end_ = reinterpret_cast<std::byte*>(end);
  first_ = Block::Init(begin_, end - begin);
}

Block* BlockAllocator::last_block() {
  Block* block = first_;
  while (block != nullptr && !block->Last()) block = block->Next();
  return block;
}

bool BlockAllocator::FitsLow(const Block* block, size_t inner_size, size_t alignment) {
  if (block->Used()) return false;
  const size_t lead = LowLead(block, alignment);
  return lead + Block::kHeaderSize + inner_size <= block->OuterSize();
}

void* BlockAllocator::AllocateLow(Block* block, size_t inner_size, size_t alignment) {
  if (!FitsLow(block, inner_size, alignment)) return nullptr;
  const size_t lead = LowLead(block, alignment);
  if (lead != 0) block = block->Split(lead);
  return Claim(block, inner_size);
}

void* BlockAllocator::AllocateHigh(Block* block, size_t inner_size, size_t alignment) {
  if (block->Used() || Block::kHeaderSize + inner_size > block->OuterSize()) return nullptr;
  const uintptr_t end = Addr(block) + block->OuterSize();
  // This is the highest aligned start that leaves inner_size bytes before the end. Aligning down
  // may leave a surplus behind, which Claim gives back.
  const uintptr_t usable = AlignDown(end - inner_size, alignment);
  if (usable < Addr(block->UsableSpace())) return nullptr;
  const size_t lead = usable - Block::kHeaderSize - Addr(block);
  if (lead == 0) return Claim(block, inner_size);
  // Too little room in front for a free block of its own: place it low.
  if (lead < Block::kMinOuterSize) return AllocateLow(block, inner_size, alignment);
  return Claim(block->Split(lead), inner_size);
}

void* BlockAllocator::Claim(Block* block, size_t inner_size) {
  ShrinkTo(block, inner_size);
  block->MarkUsed();
  return block->UsableSpace();
}

void BlockAllocator::ShrinkTo(Block* block, size_t inner_size) {
  const size_t outer = Block::kHeaderSize + inner_size;
  // A surplus too small for a block stays with this one: 32 bytes from a block of 64 need 48, and
  // the other 16 remain usable. Callers make sure that the block is large enough, or the
  // subtraction would wrap.
  if (block->OuterSize() - outer < Block::kMinOuterSize) return;
  Block* tail = block->Split(outer);
  // When a used block shrinks in place, the block behind it may be free already and has to take in
  // the tail.
  if (Block* next = tail->Next(); next != nullptr && !next->Used()) tail->MergeNext();
}

void* BlockAllocator::DoAllocate(Layout layout) {
  if (first_ == nullptr || layout.size() > Block::kMaxOuterSize) return nullptr;
  const size_t inner = AlignUp(layout.size(), kBlockAlignment);
  const size_t alignment =
      layout.alignment() > kBlockAlignment ? layout.alignment() : kBlockAlignment;
  return AllocateBlock(layout.size(), inner, alignment);
}

void BlockAllocator::DoDeallocate(void* ptr) {
  Block* block = UsedBlockOf(ptr);
  PW_CHECK(block != nullptr, "Freeing %p, which is not an allocated block", ptr);
  block->MarkFree();
  // The next block is joined first, so the previous one then takes in both at once: 80 + 80 + 80
  // becomes 80 + 160, then 240.
  if (Block* next = block->Next(); next != nullptr && !next->Used()) block->MergeNext();
  if (Block* prev = block->Prev(); prev != nullptr && !prev->Used()) prev->MergeNext();
}

bool BlockAllocator::DoResize(void* ptr, size_t new_size) {
  Block* block = UsedBlockOf(ptr);
  PW_CHECK(block != nullptr, "Resizing %p, which is not an allocated block", ptr);
  if (new_size > Block::kMaxOuterSize) return false;
  const size_t inner = AlignUp(new_size, kBlockAlignment);
  if (inner > block->InnerSize()) {
    Block* next = block->Next();
    // The gain is the neighbour's outer size, as its header becomes usable too: 64 bytes before a
    // free block of 80 can grow to 144.
    if (next == nullptr || next->Used() || block->InnerSize() + next->OuterSize() < inner) {
      return false;
    }
    block->MergeNext();
  }
  ShrinkTo(block, inner);
  return true;
}

Result<Layout> BlockAllocator::DoGetAllocatedLayout(const void* ptr) const {
  const Block* block = UsedBlockOf(ptr);
  if (block == nullptr) return Status::NotFound();
  // The size is the usable one, which can exceed the request, and the alignment is the one all
  // blocks share, not the one asked for.
  return Layout(block->InnerSize(), kBlockAlignment);
}

Status BlockAllocator::DoQuery(const void* ptr) const {
  const uintptr_t p = Addr(ptr);
  // Only the bounds count here, so a pointer into a free block or a header is OK too.
  return p >= Addr(begin_) && p < Addr(end_) ? OkStatus() : Status::OutOfRange();
}

Block* BlockAllocator::UsedBlockOf(const void* ptr) const {
  const uintptr_t p = Addr(ptr);
  // The first usable space lies one header past the start, so stepping back to the header stays
  // inside the region.
  if (first_ == nullptr || p < Addr(begin_) + Block::kHeaderSize || p >= Addr(end_) ||
      p % kBlockAlignment != 0) {
    return nullptr;
  }
  Block* block = const_cast<Block*>(Block::FromUsableSpace(ptr));
  if (!block->Used()) return nullptr;
  // Checked before Prev() is followed.
  const uintptr_t b = Addr(block);
  // A larger value would lead Prev() to an address before the region.
  if (block->PrevOuterSize() > b - Addr(begin_)) return nullptr;
  return IsConsistent(block, block->Prev()) ? block : nullptr;
}

bool BlockAllocator::IsConsistent(const Block* block, const Block* prev) const {
  const uintptr_t b = Addr(block);
  const size_t outer = block->OuterSize();
  // The size is bounded before Next() relies on it below.
  if (outer < Block::kMinOuterSize || outer > Addr(end_) - b) return false;
  // The last flag must be set exactly when the block ends at the region's end.
  if (block->Last() != (b + outer == Addr(end_))) return false;
  if (prev == nullptr) {
    if (block != first_ || block->PrevOuterSize() != 0) return false;
  } else {
    if (Addr(prev) < Addr(begin_) || Addr(prev) >= b || block->PrevOuterSize() != b - Addr(prev) ||
        prev->OuterSize() != block->PrevOuterSize() || prev->Last()) {
      return false;
    }
  }
  if (!block->Last() && block->Next()->PrevOuterSize() != outer) return false;
  return true;
}

}  // namespace pw::allocator
