#pragma once

// A block of a block allocator's region: a small header followed by the
// usable space. Blocks tile the region without gaps; each header records its
// own outer size (header included), the outer size of the block before it,
// and whether it is in use or the last block.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pw::allocator {

// Every block starts, and every usable space begins, at this alignment.
inline constexpr size_t kBlockAlignment = alignof(std::max_align_t);

class alignas(kBlockAlignment) Block {
 public:
  static constexpr size_t kHeaderSize = kBlockAlignment;
  // The smallest block: a header and one aligned unit of usable space.
  static constexpr size_t kMinOuterSize = kHeaderSize + kBlockAlignment;
  static constexpr size_t kMaxOuterSize = 0xFFFFFFF8u;

  static Block* FromUsableSpace(void* ptr) {
    return reinterpret_cast<Block*>(static_cast<std::byte*>(ptr) - kHeaderSize);
  }
  static const Block* FromUsableSpace(const void* ptr) {
    return reinterpret_cast<const Block*>(static_cast<const std::byte*>(ptr) - kHeaderSize);
  }

  std::byte* UsableSpace() { return reinterpret_cast<std::byte*>(this) + kHeaderSize; }
  const std::byte* UsableSpace() const {
    return reinterpret_cast<const std::byte*>(this) + kHeaderSize;
  }

  size_t OuterSize() const { return info_ & ~uint32_t{kFlagMask}; }
  size_t InnerSize() const { return OuterSize() - kHeaderSize; }
  size_t PrevOuterSize() const { return prev_; }
  bool Used() const { return (info_ & kUsedFlag) != 0; }
  bool Last() const { return (info_ & kLastFlag) != 0; }

  // The neighbours in address order (null at the ends of the region).
  Block* Next() { return Last() ? nullptr : Offset(this, static_cast<ptrdiff_t>(OuterSize())); }
  const Block* Next() const {
    return Last() ? nullptr : Offset(this, static_cast<ptrdiff_t>(OuterSize()));
  }
  Block* Prev() { return prev_ == 0 ? nullptr : Offset(this, -static_cast<ptrdiff_t>(prev_)); }
  const Block* Prev() const {
    return prev_ == 0 ? nullptr : Offset(this, -static_cast<ptrdiff_t>(prev_));
  }

  // Makes `memory` (aligned, kMinOuterSize <= size <= kMaxOuterSize, a
  // multiple of kBlockAlignment) one free, last block.
  static Block* Init(std::byte* memory, size_t size);

  void MarkUsed() { info_ |= kUsedFlag; }
  void MarkFree() { info_ &= ~uint32_t{kUsedFlag}; }

  // Cuts this block after `outer_size` bytes; the rest becomes a free block,
  // which is returned. Both parts must be at least kMinOuterSize.
  Block* Split(size_t outer_size);

  // Joins the next block into this one. There must be a next block.
  void MergeNext();

 private:
  static constexpr uint32_t kUsedFlag = 1;
  static constexpr uint32_t kLastFlag = 2;
  static constexpr uint32_t kFlagMask = kBlockAlignment - 1;

  template <typename T>
  static T* Offset(T* block, ptrdiff_t bytes) {
    using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(block) + bytes);
  }

  void SetOuterSize(size_t size) { info_ = static_cast<uint32_t>(size) | (info_ & kFlagMask); }

  uint32_t prev_;  // outer size of the block before; 0 for the first block
  uint32_t info_;  // outer size | flags
};

static_assert(sizeof(Block) == Block::kHeaderSize);

}  // namespace pw::allocator
