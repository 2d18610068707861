#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_mem_pool.h"

#include <cstdio>
#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_critical_section.h"
#include "vud/vud_mem.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kMemPoolFields[] = {
    VUD_STAT_FIELD(VudMemPoolStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudMemPoolStat, block_size, "block_size", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudMemPoolStat, block_count, "block_count", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudMemPoolStat, alloc_count, "alloc_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudMemPoolStat, alloc_err_count, "alloc_err_count", kVudStatTypeU64,
                   kVudStatCounter),
};

constexpr VudStatFieldDesc kMemFields[] = {
    VUD_STAT_FIELD(VudMemStat, heap_name, "heap_name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudMemStat, acc_alloc_byte_count, "acc_alloc_byte_count", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudMemStat, alloc_count, "alloc_count", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudMemStat, dealloc_count, "dealloc_count", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudMemStat, alloc_err_count, "alloc_err_count", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudMemStat, base, "base", kVudStatTypeHex64, kVudStatValue),
    VUD_STAT_FIELD(VudMemStat, size, "size", kVudStatTypeHex64, kVudStatValue),
};

VudMemPoolMgr* g_pool_mgr = nullptr;

}  // namespace

const VudStatRecDesc kVudMemPoolStatDesc = VUD_STAT_REC_DESC(VudMemPoolStat, kMemPoolFields);
const VudStatRecDesc kVudMemStatDesc = VUD_STAT_REC_DESC(VudMemStat, kMemFields);

// --- Pool ---

VudErr VudMemPool::Init(const char* name, uint32_t block_size, VudHeapEnum heap) {
  heap_ = heap;
  block_size_ =
      block_size < sizeof(FreeBlock) ? static_cast<uint32_t>(sizeof(FreeBlock)) : block_size;
  if (block_size_ < 4) block_size_ = 4;
  stat_.block_count.store(0);
  stat_.alloc_count.store(0);
  stat_.alloc_err_count.store(0);
  std::snprintf(stat_.name, sizeof(stat_.name), "%s", name);
  stat_.block_size = block_size_;
  VudMemPoolMgr* mgr = VudMemPoolMgr::Instance();
  if (mgr == nullptr || mgr->table() == nullptr) return kErrInvalidState;
  return mgr->table()->AddRow(&stat_, &stat_row_);
}

void VudMemPool::Deinit() {
  FreeBlock* blocks;
  {
    VudCriticalSection cs;
    blocks = free_list_;
    free_list_ = nullptr;
  }
  while (blocks != nullptr) {
    FreeBlock* next = blocks->next;
    VudFree(blocks);
    blocks = next;
  }
  if (stat_row_) {
    if (VudStatTable* table = stat_row_->table()) table->RemoveRow(stat_row_.get());
    stat_row_.reset();
  }
}

void* VudMemPool::Alloc() {
  FreeBlock* block;
  {
    VudCriticalSection cs;
    block = free_list_;
    if (block != nullptr) free_list_ = block->next;
  }
  // An empty pool grows from the heap, which only thread mode may touch.
  if (block == nullptr && VudMemMayAlloc()) {
    block = static_cast<FreeBlock*>(VudAlloc(heap_, block_size_));
    if (block != nullptr) stat_.block_count.fetch_add(1, std::memory_order_relaxed);
  }
  if (block == nullptr) {
    stat_.alloc_err_count.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  stat_.alloc_count.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void VudMemPool::Free(void* p) {
  if (p == nullptr) return;
  auto* block = static_cast<FreeBlock*>(p);
  VudCriticalSection cs;
  block->next = free_list_;
  free_list_ = block;
}

// --- Manager ---

VudErr VudMemPoolMgr::Init() {
  if (g_pool_mgr != nullptr) return kErrAlreadyExists;
  g_pool_mgr = new (kVudHeapMain) VudMemPoolMgr();
  if (g_pool_mgr == nullptr) {
    PW_LOG_ERROR("Failed to create VUD memory pool manager instance.");
    return kErrNoMem;
  }
  const VudErr err = g_pool_mgr->InitInstance();
  if (err != kErrNone) Deinit();
  return err;
}

void VudMemPoolMgr::Deinit() {
  if (g_pool_mgr == nullptr) return;
  g_pool_mgr->DeinitInstance();
  delete g_pool_mgr;
  g_pool_mgr = nullptr;
}

VudMemPoolMgr* VudMemPoolMgr::Instance() { return g_pool_mgr; }

VudErr VudMemPoolMgr::InitInstance() {
  return VudStatMgr::AddTable("mem_pool_stat", &kVudMemPoolStatDesc, &table_);
}

void VudMemPoolMgr::DeinitInstance() {
  if (table_) VudStatMgr::RemoveTable(table_.get());
  table_.reset();
}

VudErr VudMemPoolMgr::CreatePool(const char* name, uint32_t block_size, VudHeapEnum heap,
                                 refcount::reffed_ptr<VudMemPool>* out) {
  refcount::reffed_ptr<VudMemPool> pool = refcount::AdoptRef(new (heap) VudMemPool());
  if (!pool) {
    PW_LOG_ERROR("Failed to create a VUD memory pool.");
    return kErrNoMem;
  }
  const VudErr err = pool->Init(name, block_size, heap);
  if (err != kErrNone) return err;
  *out = std::move(pool);
  return kErrNone;
}

}  // namespace vud
