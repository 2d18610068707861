#include "vud/vud_sample_fifo.h"

#include <cstring>
#include <new>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vek/stats/stat_variable.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_sensor.h"
#include "vud_ref.h"

namespace vud {

namespace {

constexpr size_t PoolBytes(int i) {
  return size_t{kVudFifoPoolDescriptions[i].entry_count} *
         VudSampleEventFifoEntry::SizeFor(kVudFifoPoolDescriptions[i].max_data_count);
}

constexpr size_t kAllPoolsBytes = PoolBytes(0) + PoolBytes(1) + PoolBytes(2);
// On the firmware (32-bit pointers) entries take 24, 64 and 376 bytes.
static_assert(sizeof(void*) != 4 || kAllPoolsBytes == 97200, "sample FIFO pool memory");
alignas(8) uint8_t fifo_all_pools_mem_[kAllPoolsBytes];

// The pools' high-water marks (entries), for the debug shell's PrintStatVars.
vek::stats::StatVariable<uint32_t> g_fifo0_peak("vud_fifo0_peak", "%u");
vek::stats::StatVariable<uint32_t> g_fifo1_peak("vud_fifo1_peak", "%u");
vek::stats::StatVariable<uint32_t> g_fifo2_peak("vud_fifo2_peak", "%u");
vek::stats::StatVariable<uint32_t>* const kFifoPeakStats[kVudFifoPoolCount] = {
    &g_fifo0_peak, &g_fifo1_peak, &g_fifo2_peak};

constexpr uint64_t kMinBatchTimerNs = 10000000;  // 10 ms

constexpr VudStatFieldDesc kFifoStatFields[] = {
    VUD_STAT_FIELD(VudSampleEventFifoStat, sensor_name, "sensor_name", kVudStatTypeString,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSampleEventFifoStat, head_index, "head_index", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSampleEventFifoStat, tail_index, "tail_index", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSampleEventFifoStat, reserve_free, "reserve_free", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudSampleEventFifoStat, batch_timer_count, "batch_timer_count", kVudStatTypeU64,
                   kVudStatCounter),
};
const VudStatRecDesc kFifoStatDesc = VUD_STAT_REC_DESC(VudSampleEventFifoStat, kFifoStatFields);

constexpr VudStatFieldDesc kPoolStatFields[] = {
    VUD_STAT_FIELD(VudSamplePoolStat, data_count, "data_count", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplePoolStat, entry_size, "entry_size", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplePoolStat, capacity, "capacity", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplePoolStat, free, "free", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudSamplePoolStat, mem_size, "mem_size", kVudStatTypeU32, kVudStatValue),
};
const VudStatRecDesc kPoolStatDesc = VUD_STAT_REC_DESC(VudSamplePoolStat, kPoolStatFields);

struct FifoMgrState {
  refcount::reffed_ptr<VudSampleEventFifoEntryPool> pools[kVudFifoPoolCount];
  refcount::reffed_ptr<VudStatTable> fifo_table;
  refcount::reffed_ptr<VudStatTable> pool_table;
  bool initialized = false;
};
FifoMgrState* g_fifo_mgr = nullptr;
alignas(FifoMgrState) uint8_t g_fifo_mgr_storage[sizeof(FifoMgrState)];

bool ApSuspended() {
  VudPowerMgrInst* pm = VudPowerMgr::Instance();
  return pm != nullptr && pm->state() == kVudApPowerSuspend;
}

}  // namespace

// --- pools -------------------------------------------------------------------

VudErr VudSampleEventFifoEntryPool::Init(void* memory, size_t size,
                                         const VudFifoPoolDescription& desc) {
  desc_ = desc;
  entry_size_ = VudSampleEventFifoEntry::SizeFor(desc.max_data_count);
  memory_ = static_cast<uint8_t*>(memory);
  memory_size_ = size;
  capacity_ = static_cast<uint32_t>(size / entry_size_);
  mutex_.Init();
  free_list_ = nullptr;
  for (uint32_t i = capacity_; i > 0; --i) {
    auto* e = reinterpret_cast<VudSampleEventFifoEntry*>(memory_ + (i - 1) * entry_size_);
    e->flags = 0;
    e->next = free_list_;
    free_list_ = e;
  }
  free_count_ = capacity_;
  peak_used_ = 0;
  return kErrNone;
}

VudSampleEventFifoEntry* VudSampleEventFifoEntryPool::Alloc() {
  VudLockGuard lock(mutex_);
  VudSampleEventFifoEntry* e = free_list_;
  if (e == nullptr) return nullptr;
  free_list_ = e->next;
  e->next = nullptr;
  // Only under the mutex does the count change: no read-modify-write.
  const uint32_t free_now = free_count_.load(std::memory_order_relaxed) - 1;
  free_count_.store(free_now, std::memory_order_relaxed);
  const uint32_t used = capacity_ - free_now;
  if (used > peak_used_.load(std::memory_order_relaxed)) {
    peak_used_.store(used, std::memory_order_relaxed);
    if (peak_stat_ != nullptr) peak_stat_->Set(used);
  }
  return e;
}

void VudSampleEventFifoEntryPool::FreeLocked(VudSampleEventFifoEntry* entry) {
  entry->next = free_list_;
  free_list_ = entry;
  free_count_.store(free_count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

VudErr VudSampleEventFifoEntryPool::LoadStat(VudStatRow* row, void* ctx, void* out) {
  (void)row;
  auto* pool = static_cast<VudSampleEventFifoEntryPool*>(ctx);
  auto* rec = static_cast<VudSamplePoolStat*>(out);
  rec->data_count = pool->desc_.max_data_count;
  rec->entry_size = static_cast<uint32_t>(pool->entry_size_);
  rec->capacity = pool->capacity_;
  rec->free = pool->free_count_.load();
  rec->mem_size = static_cast<uint32_t>(pool->memory_size_);
  return kErrNone;
}

VudErr VudSampleEventFifoEntryPool::AddStatRow(VudStatTable* table) {
  if (table == nullptr || stat_row_) return kErrNone;
  return table->AddRow(nullptr, &VudSampleEventFifoEntryPool::LoadStat, this, &stat_row_);
}

void VudSampleEventFifoEntryPool::RemoveStatRow() {
  if (stat_row_ && stat_row_->table() != nullptr) stat_row_->table()->RemoveRow(stat_row_.get());
  stat_row_ = nullptr;
}

bool VudSampleEventFifoEntryPool::Owns(const void* p) const {
  auto* b = static_cast<const uint8_t*>(p);
  return b >= memory_ && b < memory_ + memory_size_;
}

// --- manager -----------------------------------------------------------------

VudErr VudSampleEventFifoMgr::Init() {
  if (g_fifo_mgr != nullptr) return kErrNone;
  g_fifo_mgr = new (g_fifo_mgr_storage) FifoMgrState();
  // The statistics tables, when the statistics manager runs.
  VudErr err = VudStatMgr::AddTable("sample_fifo_stat", &kFifoStatDesc, &g_fifo_mgr->fifo_table);
  if (err == kErrNone) {
    err = VudStatMgr::AddTable("sample_pool_stat", &kPoolStatDesc, &g_fifo_mgr->pool_table);
  }
  if (err != kErrNone && err != kErrInvalidState) {
    Deinit();
    return err;
  }
  size_t offset = 0;
  for (int i = 0; i < kVudFifoPoolCount; ++i) {
    auto* pool = new (kVudHeapLowPower) VudSampleEventFifoEntryPool();
    if (pool == nullptr) {
      PW_LOG_ERROR("Failed to create a VUD sample event FIFO entry pool.");
      Deinit();
      return kErrNoMem;
    }
    g_fifo_mgr->pools[i].reset(pool, refcount::kAdoptRef);
    pool->Init(fifo_all_pools_mem_ + offset, PoolBytes(i), kVudFifoPoolDescriptions[i]);
    pool->set_peak_stat(kFifoPeakStats[i]);
    offset += PoolBytes(i);
    err = pool->AddStatRow(g_fifo_mgr->pool_table.get());
    if (err != kErrNone) {
      Deinit();
      return err;
    }
  }
  g_fifo_mgr->initialized = true;
  return kErrNone;
}

void VudSampleEventFifoMgr::Deinit() {
  if (g_fifo_mgr == nullptr) return;
  for (auto& pool : g_fifo_mgr->pools) {
    if (pool) pool->RemoveStatRow();
  }
  for (auto* t : {&g_fifo_mgr->fifo_table, &g_fifo_mgr->pool_table}) {
    if (*t) VudStatMgr::RemoveTable(t->get());
    *t = nullptr;
  }
  g_fifo_mgr->~FifoMgrState();
  g_fifo_mgr = nullptr;
}

VudStatTable* VudSampleEventFifoMgr::fifo_stat_table() {
  return g_fifo_mgr != nullptr ? g_fifo_mgr->fifo_table.get() : nullptr;
}

bool VudSampleEventFifoMgr::initialized() {
  return g_fifo_mgr != nullptr && g_fifo_mgr->initialized;
}

VudErr VudSampleEventFifoMgr::GetFifoEntryPool(uint32_t data_count,
                                               VudSampleEventFifoEntryPool** out) {
  if (!initialized()) return kErrUnavailable;
  for (int i = 0; i < kVudFifoPoolCount; ++i) {
    if (kVudFifoPoolDescriptions[i].max_data_count >= data_count) {
      *out = g_fifo_mgr->pools[i].get();
      return kErrNone;
    }
  }
  PW_LOG_ERROR("Sample data count %u too large for a sample event FIFO.",
               static_cast<unsigned>(data_count));
  return kErrNoSpace;
}

uint32_t VudSampleEventFifoMgr::GetSensorCapacity(VudSensor* sensor) {
  const uint32_t d = sensor->GetDataVectorSize();
  for (int i = 0; i < kVudFifoPoolCount; ++i) {
    if (kVudFifoPoolDescriptions[i].max_data_count >= d)
      return kVudFifoPoolDescriptions[i].entry_count;
  }
  return 0;
}

// --- consumer ----------------------------------------------------------------

VudSampleEventFifoConsumer::~VudSampleEventFifoConsumer() { SetFifo(nullptr); }

void VudSampleEventFifoConsumer::SetFifo(VudSampleEventFifo* fifo) {
  if (fifo_.get() == fifo) return;
  if (fifo_) {
    refcount::reffed_ptr<VudSampleEventFifo> old = fifo_;
    old->RemoveConsumer(this);
    fifo_ = nullptr;
    current_ = nullptr;
    ready_ = false;
    flush_target_ = false;
    old->SyncWithConsumers();
  }
  if (fifo != nullptr) {
    fifo_.reset(fifo);
    position_ = fifo->tail_index();
    current_ = nullptr;
    ready_ = false;
    fifo->AddConsumer(this);
  }
}

void VudSampleEventFifoConsumer::RemoveFromConsumerList() {
  if (fifo_) fifo_->RemoveConsumer(this);
}

void VudSampleEventFifoConsumer::SyncWithFifo() {
  if (!fifo_) return;
  VudSampleEventFifo* f = fifo_.get();
  if (position_ < f->head_index()) {
    current_ = f->head();
    position_ = f->head_index();
  } else if (current_ == nullptr && position_ < f->tail_index()) {
    // Continue at the entry at `position_`: walk from the head.
    VudSampleEventFifoEntry* e = f->head();
    for (uint64_t i = f->head_index(); e != nullptr && i < position_; ++i) e = e->next;
    current_ = e;
  }
  if (current_ == nullptr) {
    ready_ = false;
  } else {
    UpdateBatchStartTime();
  }
}

bool VudSampleEventFifoConsumer::Pop(VudSampleEventNew* out) {
  if (current_ == nullptr) return false;
  fifo_->GetEvent(current_, out);
  current_ = current_->next;
  ++position_;
  if (current_ == nullptr) ready_ = false;
  UpdateBatchStartTime();
  return true;
}

void VudSampleEventFifoConsumer::PopAll() {
  if (!fifo_) return;
  position_ = fifo_->tail_index();
  current_ = nullptr;
  ready_ = false;
  UpdateBatchStartTime();
}

void VudSampleEventFifoConsumer::ConsumeAll() {
  SyncWithFifo();
  PopAll();
  if (fifo_) fifo_->SyncWithConsumers();
}

// --- FIFO --------------------------------------------------------------------

VudSampleEventFifo::VudSampleEventFifo(VudSensor* sensor)
    : sensor_(sensor), data_count_(sensor->GetDataVectorSize()) {}

VudSampleEventFifo::~VudSampleEventFifo() { Deinit(); }

VudErr VudSampleEventFifo::Init() {
  if (!VudSampleEventFifoMgr::initialized()) return kErrUnavailable;
  VudSampleEventFifoEntryPool* pool = nullptr;
  VudErr err = VudSampleEventFifoMgr::GetFifoEntryPool(data_count_, &pool);
  if (err != kErrNone) return err;
  pool_.reset(pool);
  // The reserve entry keeps the producer going when the pool runs dry.
  const uint32_t size = static_cast<uint32_t>(VudSampleEventFifoEntry::SizeFor(data_count_));
  reserve_ = static_cast<VudSampleEventFifoEntry*>(VudAlloc(kVudHeapMain, size));
  if (reserve_ == nullptr) return kErrNoMem;
  std::memset(reserve_, 0, size);
  spare_ = reserve_;
  if (VudStatTable* table = VudSampleEventFifoMgr::fifo_stat_table();
      table != nullptr && !stat_row_) {
    std::strncpy(stat_.sensor_name, sensor_->name(), sizeof(stat_.sensor_name) - 1);
    err = table->AddRow(&stat_, &VudStatRow::LoadAtomicData, nullptr, &stat_row_);
    if (err != kErrNone) return err;
  }
  return kErrNone;
}

VudErr VudSampleEventFifo::Start() {
  VudPowerMgrInst* pm = VudPowerMgr::Instance();
  if (ap_power_listener_ == nullptr && pm != nullptr && pm->ap_power_event_type() != nullptr) {
    VudErr err = pm->ap_power_event_type()->AddListenerRcCtx(
        sensor_->worker(), &VudSampleEventFifo::ApPowerEventHandler, this, &ap_power_listener_);
    if (err != kErrNone) return err;
  }
  UpdateBatchTimer();
  return kErrNone;
}

void VudSampleEventFifo::Stop() {
  if (timer_) {
    timer_->Cancel();
    timer_ = nullptr;
  }
  timer_target_ns_ = 0;
  if (ap_power_listener_ != nullptr) {
    VudPowerMgrInst* pm = VudPowerMgr::Instance();
    if (pm != nullptr && pm->ap_power_event_type() != nullptr) {
      pm->ap_power_event_type()->RemoveListener(ap_power_listener_);
    }
    ap_power_listener_ = nullptr;
  }
}

void VudSampleEventFifo::Deinit() {
  Stop();
  if (pool_) {
    Clear();
    pool_ = nullptr;
  }
  VudFree(reserve_);
  reserve_ = nullptr;
  spare_ = nullptr;
  if (stat_row_ && stat_row_->table() != nullptr) stat_row_->table()->RemoveRow(stat_row_.get());
  stat_row_ = nullptr;
}

void VudSampleEventFifo::AddConsumer(VudSampleEventFifoConsumer* consumer) {
  consumers_.Add(&consumer->entry_);
  UpdateOnlyConsumer();
  consumer_changes_.fetch_add(1, std::memory_order_release);
}

void VudSampleEventFifo::RemoveConsumer(VudSampleEventFifoConsumer* consumer) {
  consumers_.Remove(&consumer->entry_);
  UpdateOnlyConsumer();
  consumer_changes_.fetch_add(1, std::memory_order_release);
}

void VudSampleEventFifo::UpdateOnlyConsumer() {
  VudListEntry* head = consumers_.head();
  only_consumer_.store(head != nullptr && head->next() == nullptr
                           ? static_cast<VudSampleEventFifoConsumer*>(head->owner())
                           : nullptr,
                       std::memory_order_relaxed);
}

bool VudSampleEventFifo::NeedsFlushing() const {
  return (pool_ && pool_->free_count() == 0) || (reserve_ != nullptr && spare_ == nullptr);
}

void VudSampleEventFifo::FreeEntryLocked(VudSampleEventFifoEntry* entry) {
  if (entry == reserve_) {
    spare_ = reserve_;
    stat_.reserve_free.fetch_add(1);
  } else {
    pool_->FreeLocked(entry);
  }
}

VudSampleEventFifoEntry* VudSampleEventFifo::DequeueHeadLocked() {
  VudSampleEventFifoEntry* e = head_;
  if (e == nullptr) return nullptr;
  head_ = e->next;
  if (head_ == nullptr) tail_ = nullptr;
  ++head_index_;
  stat_.head_index.store(head_index_, std::memory_order_relaxed);
  e->next = nullptr;
  return e;
}

void VudSampleEventFifo::MaybeDropSomeNonWakeUpSamples() {
  uint64_t nwu = tail_index_;
  uint64_t wu = tail_index_;
  for (VudListEntry* e = consumers_.head(); e != nullptr; e = e->next()) {
    auto* c = static_cast<VudSampleEventFifoConsumer*>(e->owner());
    uint64_t& m = c->GetNonWakeUp() ? nwu : wu;
    if (c->position() < m) m = c->position();
  }
  const uint64_t b = head_index_ > nwu ? head_index_ : nwu;
  const uint32_t div = pool_->desc().drop_divisor;
  if (wu > b && wu - b >= div) {
    uint64_t n = (wu - b) / div;
    VudLockGuard lock(pool_->mutex());
    while (n-- > 0 && head_ != nullptr) FreeEntryLocked(DequeueHeadLocked());
  }
}

VudSampleEventFifoEntry* VudSampleEventFifo::AllocFifoEntry() {
  if (ApSuspended() && pool_->desc().drop_divisor > 0 &&
      pool_->free_count() < pool_->desc().low_free_threshold) {
    MaybeDropSomeNonWakeUpSamples();
  }
  VudSampleEventFifoEntry* e = pool_->Alloc();
  if (e != nullptr) return e;
  if (spare_ != nullptr) {
    e = spare_;
    spare_ = nullptr;
    return e;
  }
  // Reuse this FIFO's oldest entry: its sample is lost.
  VudLockGuard lock(pool_->mutex());
  e = DequeueHeadLocked();
  if (e != nullptr) stat_.overwritten.fetch_add(1);
  return e;
}

VudErr VudSampleEventFifo::AddEvent(const VudSampleEventNew& event) {
  if (!pool_) return kErrUnavailable;
  const uint16_t epoch = static_cast<uint16_t>(event.timestamp_ns >> 48);
  if (epoch != epoch_) {
    Flush(true);
    Clear();
    epoch_ = epoch;
  }
  // An empty FIFO whose only consumer takes the sample at once: handed over
  // without an entry, positions advanced (CountHandedOver) as if stored and
  // consumed. Reading the count of consumer changes orders the look at the
  // consumers after every addition or removal made so far on other threads.
  // Nothing here touches the FIFO after the hand-over, so it takes no
  // reference: the delivery may remove the reporter and so release the
  // FIFO. The batch timer stays as it is: the consumer, without latency, has
  // no batch expiry, and a consumer added or reconfigured meanwhile updated
  // the timer when the FIFO was started again.
  if (head_ == nullptr && !flush_in_progress_ && sensor_->batch_depth() == 0) {
    (void)consumer_changes_.load(std::memory_order_acquire);
    VudSampleEventFifoConsumer* c = only_consumer_.load(std::memory_order_relaxed);
    if (c != nullptr && c->position() == tail_index_ && c->TakeAtOnce(event)) return kErrNone;
  }
  VudSampleEventFifoEntry* e;
  {
    // One hold of the pool's mutex for the entry's allocation and its link
    // (the allocation's own takes nest).
    VudLockGuard lock(pool_->mutex());
    e = AllocFifoEntry();
    if (e != nullptr) {
      e->ts_lo = static_cast<uint32_t>(event.timestamp_ns);
      e->ts_hi = static_cast<uint16_t>(event.timestamp_ns >> 32);
      e->flags = static_cast<uint8_t>((e->flags & ~0x7u) | (event.accuracy & 0x7u));
      e->next = nullptr;
      const uint32_t n = event.count < data_count_ ? event.count : data_count_;
      std::memcpy(e->values, event.values, n * sizeof(float));
      if (n < data_count_) std::memset(e->values + n, 0, (data_count_ - n) * sizeof(float));
      if (tail_ != nullptr) {
        tail_->next = e;
      } else {
        head_ = e;
      }
      tail_ = e;
      ++tail_index_;
    }
  }
  if (e == nullptr) {
    PW_LOG_ERROR("Failed to allocate a VUD sample event FIFO entry.");
    return kErrExhausted;
  }
  stat_.tail_index.store(tail_index_, std::memory_order_relaxed);
  last_added_ns_ = event.timestamp_ns;
  have_last_added_ = true;

  if (!NeedsFlushing() && sensor_->has_latency() && sensor_->batch_depth() >= 1) {
    for (VudListEntry* c = consumers_.head(); c != nullptr; c = c->next()) {
      static_cast<VudSampleEventFifoConsumer*>(c->owner())->SyncWithFifo();
    }
    return kErrNone;
  }
  FlushIfNeeded();
  return kErrNone;
}

void VudSampleEventFifo::GetEvent(const VudSampleEventFifoEntry* entry,
                                  VudSampleEventNew* out) const {
  out->timestamp_ns = GetTimestamp(entry);
  out->accuracy = entry->flags & 0x7u;
  const uint32_t n = data_count_ < out->capacity ? data_count_ : out->capacity;
  std::memcpy(out->values, entry->values, n * sizeof(float));
  out->count = n;
}

void VudSampleEventFifo::Clear() {
  if (!pool_) return;
  {
    VudLockGuard lock(pool_->mutex());
    while (head_ != nullptr) FreeEntryLocked(DequeueHeadLocked());
  }
  for (VudListEntry* c = consumers_.head(); c != nullptr; c = c->next()) {
    static_cast<VudSampleEventFifoConsumer*>(c->owner())->SyncWithFifo();
  }
  have_last_added_ = false;
}

void VudSampleEventFifo::FlushIfNeeded() {
  auto keep = RefOf<VudSampleEventFifo>(this);
  if (head_ != nullptr) {
    const uint64_t now = VudGetCurrentTimeNs();
    bool group2_ready = false;
    for (VudListEntry* e = consumers_.head(); e != nullptr; e = e->next()) {
      auto* c = static_cast<VudSampleEventFifoConsumer*>(e->owner());
      c->UpdateFlushingState(now);
      if (c->group() == 2 && c->ready()) group2_ready = true;
    }
    if (group2_ready) {
      for (VudListEntry* e = consumers_.head(); e != nullptr; e = e->next()) {
        auto* c = static_cast<VudSampleEventFifoConsumer*>(e->owner());
        if (c->group() == 2 && !c->drained()) c->set_ready(true);
      }
    }
    for (VudListEntry* e = consumers_.head(); e != nullptr;) {
      VudListEntry* next = e->next();
      static_cast<VudSampleEventFifoConsumer*>(e->owner())->Consume();
      e = next;
    }
  }
  UpdateBatchTimer();
}

void VudSampleEventFifo::Flush(bool all) {
  auto keep = RefOf<VudSampleEventFifo>(this);
  if (flush_in_progress_ && consumers_.empty()) {
    flush_in_progress_ = false;
    sensor_->OnFifoFlushComplete();
  }
  for (VudListEntry* e = consumers_.head(); e != nullptr;) {
    VudListEntry* next = e->next();
    auto* c = static_cast<VudSampleEventFifoConsumer*>(e->owner());
    c->SyncWithFifo();
    c->set_ready(!c->drained());
    if (all) {
      c->ConsumeAll();
    } else {
      c->Consume();
    }
    e = next;
  }
  if (flush_in_progress_ && consumers_.empty()) {
    flush_in_progress_ = false;
    sensor_->OnFifoFlushComplete();
  }
  CheckFlushTarget();
  UpdateBatchTimer();
}

void VudSampleEventFifo::SyncWithConsumers() {
  if (pool_) {
    uint64_t wu = tail_index_;
    uint64_t nwu = tail_index_;
    for (VudListEntry* e = consumers_.head(); e != nullptr; e = e->next()) {
      auto* c = static_cast<VudSampleEventFifoConsumer*>(e->owner());
      uint64_t& m = c->GetNonWakeUp() ? nwu : wu;
      if (c->position() < m) m = c->position();
    }
    const uint64_t limit = wu < nwu ? wu : nwu;
    VudLockGuard lock(pool_->mutex());
    while (head_ != nullptr && head_index_ < limit) FreeEntryLocked(DequeueHeadLocked());
  }
  CheckFlushTarget();
}

void VudSampleEventFifo::CheckFlushTarget() {
  if (!flush_in_progress_) return;
  bool remaining = false;
  for (VudListEntry* e = consumers_.head(); e != nullptr; e = e->next()) {
    auto* c = static_cast<VudSampleEventFifoConsumer*>(e->owner());
    if (!c->flush_target()) continue;
    if (c->ready() && !c->drained()) {
      remaining = true;
    } else {
      c->set_flush_target(false);
    }
  }
  if (!remaining) {
    flush_in_progress_ = false;
    sensor_->OnFifoFlushComplete();
  }
}

uint64_t VudSampleEventFifo::GetEstimatedNextSampleTimestampNs() {
  return GetEstimatedNextSampleTimestampNs(hw_fifo_read_time_ns_ != 0 ? 0 : VudGetCurrentTimeNs());
}

uint64_t VudSampleEventFifo::GetEstimatedNextSampleTimestampNs(uint64_t now_ns) {
  uint64_t e = 0;
  if (head_ != nullptr && have_last_added_) {
    e = last_added_ns_ + static_cast<uint64_t>(sensor_->effective_period_ns());
  }
  const uint64_t floor = hw_fifo_read_time_ns_ != 0 ? hw_fifo_read_time_ns_ : now_ns;
  return e > floor ? e : floor;
}

void VudSampleEventFifo::UpdateBatchTimer() {
  uint64_t m = 0;
  for (VudListEntry* e = consumers_.head(); e != nullptr; e = e->next()) {
    const uint64_t x = static_cast<VudSampleEventFifoConsumer*>(e->owner())->GetBatchExpirationNs();
    if (x != 0 && (m == 0 || x < m)) m = x;
  }
  if (m == 0) return;
  const uint64_t now = VudGetCurrentTimeNs();
  uint64_t target;
  uint64_t delay;
  if (m > now + kMinBatchTimerNs) {
    target = m;
    delay = m - now;
  } else {
    target = now + kMinBatchTimerNs;
    delay = kMinBatchTimerNs;
    if (timer_target_ns_ != 0 && timer_target_ns_ < target) return;
  }
  if (target == timer_target_ns_) return;
  if (timer_) {
    if (timer_->Restart(delay) != kErrNone) return;
  } else {
    refcount::reffed_ptr<VudTimer> t;
    if (VudTimer::AddTimerRcCtx(delay, VudTimer::kOneShot, sensor_->worker(),
                                &VudSampleEventFifo::BatchTimerCallback, this, &t,
                                kVudHeapMain) != kErrNone) {
      return;
    }
    timer_ = t;
  }
  timer_target_ns_ = target;
}

void VudSampleEventFifo::BatchTimerCallback(void* ctx) {
  auto* fifo = static_cast<VudSampleEventFifo*>(ctx);
  auto keep = RefOf<VudSampleEventFifo>(fifo);
  fifo->timer_target_ns_ = 0;
  fifo->stat_.batch_timer_count.fetch_add(1);
  VudSensor* s = fifo->sensor_;
  const uint64_t p = static_cast<uint64_t>(s->effective_period_ns());
  if (fifo->hw_fifo_read_time_ns_ != 0 && fifo->hw_fifo_read_time_ns_ + p < VudGetCurrentTimeNs()) {
    s->StartBatch();
    (void)s->FlushHwFifo();
    s->EndBatch();
  } else {
    fifo->FlushIfNeeded();
  }
}

void VudSampleEventFifo::ApPowerEventHandler(void* ctx, VudEvent* event) {
  (void)event;
  auto* fifo = static_cast<VudSampleEventFifo*>(ctx);
  if (!ApSuspended()) fifo->Flush(false);
}

}  // namespace vud
