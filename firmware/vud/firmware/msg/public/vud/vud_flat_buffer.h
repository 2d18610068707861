#pragma once

// The FlatBuffers builder of every framework message: one shared allocator
// that serves builder buffers of up to a kilobyte from a fixed-block pool,
// with its statistics ("flat_buffer_stat").

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "flatbuffers/flatbuffers.h"
#include "vud/vud_err.h"
#include "vud/vud_mem.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_stat.h"

namespace vud {

inline constexpr size_t kVudFbbInitialSize = 1024;

// Row of "flat_buffer_stat".
struct VudFlatBufferStat {
  std::atomic<uint32_t> alloc_count;
  std::atomic<uint32_t> max_alloc_count;
  std::atomic<uint64_t> tot_alloc_count;
  std::atomic<uint64_t> tot_dealloc_count;
  std::atomic<uint64_t> tot_pool_alloc_count;
  std::atomic<uint32_t> alloc_err_count;
  std::atomic<uint32_t> max_alloc_size;
};

// Every allocation carries an 8-byte header whose first byte says whether
// the block came from the pool. A request the heap cannot satisfy is
// counted and then fatal: a builder cannot continue without its buffer.
class VudFlatBufferAllocator : public flatbuffers::Allocator {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kMaxPoolAllocSize = 1024;

  uint8_t* allocate(size_t size) override;
  void deallocate(uint8_t* p, size_t size) override;
};

class VudFlatBufferMgr : public VudBase {
 public:
  static constexpr uint32_t kPoolBlockSize =
      VudFlatBufferAllocator::kMaxPoolAllocSize + VudFlatBufferAllocator::kHeaderSize;

  // Creates the instance, the "flat_buffer_stat" table and row and the
  // "FlatBuffer" pool. Until then builders allocate from the main heap.
  static VudErr Init();
  static void Deinit();
  static VudFlatBufferMgr* Instance();
  static VudFlatBufferAllocator* allocator();
  static VudFlatBufferStat& stat();

  VudMemPool* pool() const { return pool_.get(); }

 private:
  VudFlatBufferMgr() = default;

  refcount::reffed_ptr<VudMemPool> pool_;
  refcount::reffed_ptr<VudStatTable> table_;
};

// A builder on the shared allocator, its buffer aligned to 8 bytes.
class VudFlatBufferBuilder : public flatbuffers::FlatBufferBuilder {
 public:
  explicit VudFlatBufferBuilder(size_t initial_size = kVudFbbInitialSize)
      : flatbuffers::FlatBufferBuilder(initial_size, VudFlatBufferMgr::allocator(), false, 8) {}
};

// A builder for one root table of type T (TB is its generated table
// builder). Nested vectors and tables must be created before the table
// builder is first used.
template <typename TB>
class VudFbb {
 public:
  VudFbb() : fbb_(kVudFbbInitialSize) {}
  VudFbb(const VudFbb&) = delete;
  VudFbb& operator=(const VudFbb&) = delete;

  VudFlatBufferBuilder& builder() { return fbb_; }
  TB& GetTableBuilder() {
    if (!table_.has_value()) table_.emplace(fbb_);
    return *table_;
  }
  // Finishes the root table, without file identifier.
  void Finish() { fbb_.Finish(GetTableBuilder().Finish()); }
  const uint8_t* GetBufferPointer() const { return fbb_.GetBufferPointer(); }
  size_t GetSize() const { return fbb_.GetSize(); }

 private:
  VudFlatBufferBuilder fbb_;
  std::optional<TB> table_;
};

}  // namespace vud
