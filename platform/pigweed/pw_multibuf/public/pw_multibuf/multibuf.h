#pragma once

// Buffers lent out of a fixed memory region. A Chunk is a window on its
// region that can shrink at either end and grow back at the front (the bytes
// it once covered); a MultiBuf carries chunks from owner to owner. This
// stand-in keeps one chunk per MultiBuf, which is all its users hand over.

#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include "pw_assert/assert.h"
#include "pw_bytes/span.h"

namespace pw::multibuf {

class ChunkRegionTracker;

class Chunk {
 public:
  std::byte* data() { return region_.data() + begin_; }
  const std::byte* data() const { return region_.data() + begin_; }
  size_t size() const { return end_ - begin_; }
  bool empty() const { return size() == 0; }
  ByteSpan span() { return ByteSpan(data(), size()); }
  ConstByteSpan span() const { return ConstByteSpan(data(), size()); }
  std::byte& operator[](size_t i) { return data()[i]; }

  // Grows the chunk back over `n` bytes in front of it; false when the region
  // has no such bytes.
  [[nodiscard]] bool ClaimPrefix(size_t n) {
    if (n > begin_) return false;
    begin_ -= n;
    return true;
  }
  // Hides the first `n` bytes (they can be claimed again).
  void DiscardPrefix(size_t n) {
    PW_ASSERT(n <= size());
    begin_ += n;
  }
  // Keeps the first `n` bytes.
  void Truncate(size_t n) {
    PW_ASSERT(n <= size());
    end_ = begin_ + n;
  }

 private:
  friend class ChunkRegionTracker;
  Chunk(ChunkRegionTracker* tracker, ByteSpan region)
      : tracker_(tracker), region_(region), begin_(0), end_(region.size()) {}

  ChunkRegionTracker* tracker_;
  ByteSpan region_;
  size_t begin_;
  size_t end_;
};

// Hands out the chunks of one region and takes them back.
class ChunkRegionTracker {
 public:
  virtual ~ChunkRegionTracker() = default;

 protected:
  friend class OwnedChunk;
  Chunk MakeChunk(ByteSpan region) { return Chunk(this, region); }
  virtual void Release(Chunk& chunk) = 0;
  static ChunkRegionTracker* TrackerOf(const Chunk& chunk) { return chunk.tracker_; }
  // The bytes the chunk was made over (before any shrinking).
  static ByteSpan RegionOf(const Chunk& chunk) { return chunk.region_; }
};

// Owns one chunk; gives it back to its tracker when destroyed.
class OwnedChunk {
 public:
  OwnedChunk() = default;
  OwnedChunk(ChunkRegionTracker* tracker, Chunk chunk) : tracker_(tracker), chunk_(chunk) {}
  OwnedChunk(const OwnedChunk&) = delete;
  OwnedChunk& operator=(const OwnedChunk&) = delete;
  OwnedChunk(OwnedChunk&& other) noexcept
      : tracker_(std::exchange(other.tracker_, nullptr)), chunk_(other.chunk_) {}
  OwnedChunk& operator=(OwnedChunk&& other) noexcept {
    if (this != &other) {
      Release();
      tracker_ = std::exchange(other.tracker_, nullptr);
      chunk_ = other.chunk_;
    }
    return *this;
  }
  ~OwnedChunk() { Release(); }

  bool has_chunk() const { return tracker_ != nullptr; }
  Chunk& operator*() { return *chunk_; }
  Chunk* operator->() { return &*chunk_; }
  const Chunk* operator->() const { return &*chunk_; }
  size_t size() const { return tracker_ == nullptr ? 0 : chunk_->size(); }

  // Gives the chunk back now.
  void Release() {
    if (tracker_ != nullptr) {
      std::exchange(tracker_, nullptr)->Release(*chunk_);
      chunk_.reset();
    }
  }

 private:
  ChunkRegionTracker* tracker_ = nullptr;
  std::optional<Chunk> chunk_;
};

// A region lent as at most one chunk at a time.
class SingleChunkRegionTracker final : public ChunkRegionTracker {
 public:
  explicit SingleChunkRegionTracker(ByteSpan region) : region_(region) {}
  ~SingleChunkRegionTracker() override { PW_ASSERT(!chunk_in_use_); }

  // A chunk of the first `size` bytes of the region; empty while the
  // region's chunk is lent out.
  std::optional<OwnedChunk> GetChunk(size_t size) {
    PW_ASSERT(size <= region_.size());
    if (chunk_in_use_) return std::nullopt;
    chunk_in_use_ = true;
    return OwnedChunk(this, MakeChunk(region_.first(size)));
  }
  bool chunk_in_use() const { return chunk_in_use_; }
  ByteSpan region() const { return region_; }

 private:
  void Release(Chunk&) override { chunk_in_use_ = false; }

  ByteSpan region_;
  bool chunk_in_use_ = false;
};

class MultiBuf {
 public:
  MultiBuf() = default;
  MultiBuf(MultiBuf&&) = default;
  MultiBuf& operator=(MultiBuf&&) = default;

  static MultiBuf FromChunk(OwnedChunk&& chunk) {
    MultiBuf buf;
    buf.PushFrontChunk(std::move(chunk));
    return buf;
  }

  size_t size() const { return chunk_.size(); }
  bool empty() const { return size() == 0; }
  size_t ChunkCount() const { return chunk_.has_chunk() ? 1 : 0; }

  // The bytes as one span when they lie in one chunk.
  std::optional<ByteSpan> ContiguousSpan() {
    if (!chunk_.has_chunk()) return ByteSpan();
    return chunk_->span();
  }

  void PushFrontChunk(OwnedChunk&& chunk) {
    PW_ASSERT(!chunk_.has_chunk());
    chunk_ = std::move(chunk);
  }
  // Takes the first chunk out (an empty OwnedChunk when there is none).
  OwnedChunk TakeFrontChunk() { return std::move(chunk_); }

  // Gives every chunk back to its region.
  void Release() { chunk_.Release(); }

 private:
  OwnedChunk chunk_;
};

}  // namespace pw::multibuf
