/*
 * Keeps the headers of adjacent blocks in step as a region is set up, cut and joined: when a cut
 * or a join changes a size, the block behind is told as well, since its backward link depends on
 * it.
 */
#include "pw_allocator/block.h"

#include <new>

#include "pw_assert/check.h"

namespace pw::allocator {

Block* Block::Init(std::byte* memory, size_t size) {
  PW_CHECK(size >= kMinOuterSize && size <= kMaxOuterSize && size % kBlockAlignment == 0);
  Block* block = new (memory) Block;
  block->prev_ = 0;
  block->info_ = static_cast<uint32_t>(size) | kLastFlag;
  return block;
}

Block* Block::Split(size_t outer_size) {
  const size_t total = OuterSize();
  PW_CHECK(outer_size >= kMinOuterSize && outer_size % kBlockAlignment == 0 &&
           total - outer_size >= kMinOuterSize && outer_size < total);
  Block* rest = new (reinterpret_cast<std::byte*>(this) + outer_size) Block;
  rest->prev_ = static_cast<uint32_t>(outer_size);
  // The last flag moves to the rest, but the used flag does not: a last block of 256 bytes cut at
  // 64 gives a free last block of 192.
  rest->info_ = static_cast<uint32_t>(total - outer_size) | (info_ & kLastFlag);
  info_ &= ~kLastFlag;
  SetOuterSize(outer_size);
  if (Block* next = rest->Next(); next != nullptr) {
    next->prev_ = static_cast<uint32_t>(rest->OuterSize());
  }
  return rest;
}

void Block::MergeNext() {
  Block* next = Next();
  PW_CHECK(next != nullptr);
  const uint32_t last = next->info_ & kLastFlag;
  SetOuterSize(OuterSize() + next->OuterSize());
  info_ = (info_ & ~kLastFlag) | last;
  if (Block* after = Next(); after != nullptr) after->prev_ = static_cast<uint32_t>(OuterSize());
}

}  // namespace pw::allocator
