#pragma once

// Multibuf allocators. SimpleAllocator lends contiguous buffers out of one
// data region, placed first-fit; each buffer in use is tracked by a small
// record taken from a metadata allocator, so the region's owner bounds the
// number of buffers by the metadata allocator's size. Buffers come back when
// their MultiBuf is released or destroyed, from any thread.

#include <cstddef>
#include <mutex>
#include <new>
#include <optional>

#include "pw_allocator/allocator.h"
#include "pw_allocator/layout.h"
#include "pw_assert/assert.h"
#include "pw_multibuf/multibuf.h"
#include "pw_sync/mutex.h"

namespace pw::multibuf {

class MultiBufAllocator {
 public:
  virtual ~MultiBufAllocator() = default;
  // One buffer of exactly `size` bytes in one chunk; none when it does not
  // fit.
  std::optional<MultiBuf> AllocateContiguous(size_t size) { return DoAllocateContiguous(size); }
  // Bytes the allocator lends in all, when it knows.
  std::optional<size_t> GetBackingCapacity() { return DoGetBackingCapacity(); }

 private:
  virtual std::optional<MultiBuf> DoAllocateContiguous(size_t size) = 0;
  virtual std::optional<size_t> DoGetBackingCapacity() = 0;
};

class SimpleAllocator final : public MultiBufAllocator, private ChunkRegionTracker {
 public:
  SimpleAllocator(ByteSpan data_area, allocator::Allocator& metadata_alloc)
      : data_(data_area), metadata_(metadata_alloc) {}
  SimpleAllocator(const SimpleAllocator&) = delete;
  SimpleAllocator& operator=(const SimpleAllocator&) = delete;
  // Every buffer must be back first.
  ~SimpleAllocator() override { PW_ASSERT(head_ == nullptr); }

  size_t buffers_in_use() {
    std::lock_guard lock(lock_);
    size_t count = 0;
    for (const Record* r = head_; r != nullptr; r = r->next) ++count;
    return count;
  }

 private:
  // Buffers in use, sorted by offset.
  struct Record {
    size_t offset;
    size_t size;
    Record* next;
  };

  std::optional<MultiBuf> DoAllocateContiguous(size_t size) override {
    if (size == 0 || size > data_.size()) return std::nullopt;
    std::lock_guard lock(lock_);
    size_t offset = 0;
    Record** link = &head_;
    while (*link != nullptr && (*link)->offset - offset < size) {
      offset = (*link)->offset + (*link)->size;
      link = &(*link)->next;
    }
    if (*link == nullptr && data_.size() - offset < size) return std::nullopt;
    void* memory = metadata_.Allocate(allocator::Layout::Of<Record>());
    if (memory == nullptr) return std::nullopt;
    *link = new (memory) Record{offset, size, *link};
    return MultiBuf::FromChunk(OwnedChunk(this, MakeChunk(data_.subspan(offset, size))));
  }

  std::optional<size_t> DoGetBackingCapacity() override { return data_.size(); }

  void Release(Chunk& chunk) override {
    const size_t offset = static_cast<size_t>(RegionOf(chunk).data() - data_.data());
    Record* found = nullptr;
    {
      std::lock_guard lock(lock_);
      for (Record** link = &head_; *link != nullptr; link = &(*link)->next) {
        if ((*link)->offset == offset) {
          found = *link;
          *link = found->next;
          break;
        }
      }
    }
    PW_ASSERT(found != nullptr);
    metadata_.Deallocate(found);
  }

  ByteSpan data_;
  allocator::Allocator& metadata_;
  sync::Mutex lock_;
  Record* head_ = nullptr;
};

}  // namespace pw::multibuf
