#pragma once

// Fixed-block memory pools. Freed blocks go to the pool's free list and are
// handed out again; they return to the heap only when the pool goes. Taking
// a free block and freeing are safe from interrupts; growing the pool uses
// the heap and therefore happens only in thread mode.

#include <atomic>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_stat.h"

namespace vud {

// A row of "mem_pool_stat".
struct VudMemPoolStat {
  char name[32];
  uint32_t block_size;
  std::atomic<uint32_t> block_count;  // blocks ever taken from the heap
  std::atomic<uint64_t> alloc_count;
  std::atomic<uint64_t> alloc_err_count;
};

class VudMemPool : public VudRefCounted {
 public:
  VudMemPool() = default;
  ~VudMemPool() override = default;

  VudErr Init(const char* name, uint32_t block_size, VudHeapEnum heap);
  // Frees every free block and removes the statistics row. Blocks in use
  // are not reclaimed.
  void Deinit() override;

  void* Alloc();
  void Free(void* block);

  uint32_t block_size() const { return block_size_; }
  const VudMemPoolStat& stat() const { return stat_; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  uint32_t block_size_ = 0;
  VudHeapEnum heap_ = kVudHeapMain;
  FreeBlock* free_list_ = nullptr;
  refcount::reffed_ptr<VudStatRow> stat_row_;
  VudMemPoolStat stat_{};
};

class VudMemPoolMgr : public VudBase {
 public:
  static VudErr Init();
  static void Deinit();
  static VudMemPoolMgr* Instance();

  static VudErr CreatePool(const char* name, uint32_t block_size, VudHeapEnum heap,
                           refcount::reffed_ptr<VudMemPool>* out);

  VudStatTable* table() const { return table_.get(); }

 private:
  VudMemPoolMgr() = default;
  VudErr InitInstance();
  void DeinitInstance();

  refcount::reffed_ptr<VudStatTable> table_;
};

extern const VudStatRecDesc kVudMemPoolStatDesc;
extern const VudStatRecDesc kVudMemStatDesc;

}  // namespace vud
