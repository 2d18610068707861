// Gives FlatBuffer builders their memory: small blocks from a pool, the others from the main heap,
// with counters published as a stat table. The manager owns the pool and the table, while the
// allocator and its counters are statics that work without it, falling back to the heap. A header
// before each returned pointer records where the block came from, which deallocate needs to give
// it back to the right place.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_flat_buffer.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vud {
namespace {

// Outlives the manager, so the totals run on across Deinit and Init, and blocks freed in between
// are still counted.
VudFlatBufferStat g_stat{};
VudFlatBufferAllocator g_allocator;
std::atomic<VudFlatBufferMgr*> g_mgr{nullptr};

constexpr VudStatFieldDesc kFields[] = {
    VUD_STAT_FIELD(VudFlatBufferStat, alloc_count, "alloc_count", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudFlatBufferStat, max_alloc_count, "max_alloc_count", kVudStatTypeU32,
                   kVudStatMax),
    VUD_STAT_FIELD(VudFlatBufferStat, tot_alloc_count, "tot_alloc_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudFlatBufferStat, tot_dealloc_count, "tot_dealloc_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudFlatBufferStat, tot_pool_alloc_count, "tot_pool_alloc_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudFlatBufferStat, alloc_err_count, "alloc_err_count", kVudStatTypeU32,
                   kVudStatMax),
    VUD_STAT_FIELD(VudFlatBufferStat, max_alloc_size, "max_alloc_size", kVudStatTypeU32,
                   kVudStatMax),
};
constexpr VudStatRecDesc kDesc = VUD_STAT_REC_DESC(VudFlatBufferStat, kFields);

// A failed exchange reloads `seen`, so the loop ends once another thread has stored enough:
// raising 5 to 7 stops if the maximum has become 9 meanwhile.
void RaiseMax(std::atomic<uint32_t>& max, uint32_t value) {
  uint32_t seen = max.load(std::memory_order_relaxed);
  while (seen < value && !max.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

uint8_t* VudFlatBufferAllocator::allocate(size_t size) {
  RaiseMax(g_stat.max_alloc_size, size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size));
  uint8_t* block = nullptr;
  bool from_pool = false;
  VudFlatBufferMgr* mgr = g_mgr.load(std::memory_order_acquire);
  if (size <= kMaxPoolAllocSize && mgr != nullptr && mgr->pool() != nullptr) {
    // An empty result is not an error yet; the heap is tried next and from_pool stays false.
    block = static_cast<uint8_t*>(mgr->pool()->Alloc());
    from_pool = block != nullptr;
  }
  // The heap takes a 32-bit size, so a request that would overflow once the header is added is
  // left to fail below.
  if (block == nullptr && size <= UINT32_MAX - kHeaderSize) {
    block =
        static_cast<uint8_t*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(size + kHeaderSize)));
  }
  if (block == nullptr) {
    g_stat.alloc_err_count.fetch_add(1, std::memory_order_relaxed);
    PW_LOG_ERROR("Failed to allocate FlatBuffer of size %zu.", size);
    PW_CRASH("FlatBuffer allocation failed");
  }
  // The size cannot tell the origin later, since a small block also comes from the heap when there
  // is no pool or the pool gives none.
  block[0] = from_pool ? 1 : 0;
  if (from_pool) g_stat.tot_pool_alloc_count.fetch_add(1, std::memory_order_relaxed);
  g_stat.tot_alloc_count.fetch_add(1, std::memory_order_relaxed);
  // fetch_add returns the count before this block, hence the + 1.
  RaiseMax(g_stat.max_alloc_count, g_stat.alloc_count.fetch_add(1, std::memory_order_relaxed) + 1);
  return block + kHeaderSize;
}

void VudFlatBufferAllocator::deallocate(uint8_t* p, size_t) {
  if (p == nullptr) return;
  uint8_t* block = p - kHeaderSize;
  g_stat.tot_dealloc_count.fetch_add(1, std::memory_order_relaxed);
  g_stat.alloc_count.fetch_sub(1, std::memory_order_relaxed);
  VudFlatBufferMgr* mgr = g_mgr.load(std::memory_order_acquire);
  // A pool block outlives its pool only after Deinit; pool blocks are heap
  // blocks, so the heap takes it back then.
  if (block[0] != 0 && mgr != nullptr && mgr->pool() != nullptr) {
    mgr->pool()->Free(block);
  } else {
    VudFree(block);
  }
}

VudErr VudFlatBufferMgr::Init() {
  if (g_mgr.load() != nullptr) return kErrAlreadyExists;
  auto* mgr = new (kVudHeapMain) VudFlatBufferMgr();
  if (mgr == nullptr) {
    PW_LOG_ERROR("Failed to create VUD FlatBuffer manager instance.");
    return kErrNoMem;
  }
  // Each step runs only if the one before succeeded, and `err` keeps the first failure.
  VudErr err = VudStatMgr::AddTable("flat_buffer_stat", &kDesc, &mgr->table_);
  if (err == kErrNone) {
    refcount::reffed_ptr<VudStatRow> row;
    err = mgr->table_->AddRow(&g_stat, &row);
  }
  if (err == kErrNone)
    err = VudMemPoolMgr::CreatePool("FlatBuffer", kPoolBlockSize, kVudHeapMain, &mgr->pool_);
  if (err != kErrNone) {
    // table_ may be empty because AddTable itself can be what failed. g_mgr is still null here, so
    // Init can be called again.
    if (mgr->table_) VudStatMgr::RemoveTable(mgr->table_.get());
    delete mgr;
    return err;
  }
  // Published last, with release order, so a thread in allocate that sees the manager also sees
  // its pool.
  g_mgr.store(mgr, std::memory_order_release);
  return kErrNone;
}

void VudFlatBufferMgr::Deinit() {
  // Unpublished before anything is torn down, so later allocations go to the heap; a second call
  // finds null and returns.
  VudFlatBufferMgr* mgr = g_mgr.exchange(nullptr);
  if (mgr == nullptr) return;
  if (mgr->table_) VudStatMgr::RemoveTable(mgr->table_.get());
  delete mgr;
}

// Null before Init and after Deinit, unlike the allocator and counters below.
VudFlatBufferMgr* VudFlatBufferMgr::Instance() { return g_mgr.load(); }
VudFlatBufferAllocator* VudFlatBufferMgr::allocator() { return &g_allocator; }
VudFlatBufferStat& VudFlatBufferMgr::stat() { return g_stat; }

}  // namespace vud
