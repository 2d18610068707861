// Sends and receives messages for a transport, and keeps the handlers, counters and buffer pool
// that transports share. An outgoing message is copied into a bounded queue, then flushed to the
// link by whichever thread holds the flushing flag; a refusal leaves it at the head and arms a
// timer with growing delays. Incoming messages are dispatched by type to a server, a pending
// request, an event listener or a registered handler. Queued bytes are counted per queue and
// across all queues. VudTransportMgr::Init sets up the pool and the load condition that this path
// uses. The loopback pair delivers straight into its peer.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_transport.h"

#include <cstring>
#include <new>
#include <utility>

#include "pw_log/log.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_msg_frag.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_req.h"
#include "vud/vud_server.h"
#include "vud/vud_stat.h"
#include "vud/vud_work.h"

namespace vud {

// ---------------------------------------------------------------- queue

namespace {
// Sum of the payload bytes held by all queues. Each queue has its own mutex, so this total is
// atomic and is claimed through ReserveTotal rather than guarded by a lock.
std::atomic<uint32_t> g_queued_bytes{0};
}  // namespace

// Hands the bytes of undelivered entries back to the shared total; without that, every destroyed
// transport would permanently shrink the room left for the others.
VudTransportQueue::~VudTransportQueue() {
  while (head_ != nullptr) {
    Entry* e = head_;
    head_ = e->next;
    ReleaseTotal(e->size);
    FreeEntry(e);
  }
}

uint32_t VudTransportQueue::total_bytes() { return g_queued_bytes.load(); }

// Claims bytes from the shared budget, or changes nothing and returns false. The limit is tested
// by subtraction so that a huge size cannot wrap the sum, and now is compared first because
// PushEntryToFront may have taken the total past the limit. A failed exchange reloads now, so the
// test is repeated on the fresh value.
bool VudTransportQueue::ReserveTotal(uint32_t size) {
  uint32_t now = g_queued_bytes.load();
  do {
    if (now > kMaxTotalBytes || size > kMaxTotalBytes - now) return false;
  } while (!g_queued_bytes.compare_exchange_weak(now, now + size));
  return true;
}

void VudTransportQueue::ReleaseTotal(uint32_t size) { g_queued_bytes.fetch_sub(size); }

VudErr VudTransportQueue::Init() {
  mutex_.Init();
  // A second Init keeps the existing condition object, so anyone already holding it goes on seeing
  // updates.
  if (!ready_) {
    VudErr err = VudConditionQueue::Create(kVudHeapLowPower, &ready_);
    if (err != kErrNone) return err;
    ready_->SetConditionMet(true);
  }
  return kErrNone;
}

// Number of link messages the entry still needs. With a limit of 100 and an overhead of 40, each
// fragment carries 60 bytes, so 150 bytes left give (150 + 59) / 60 = 3. A fully sent fragmented
// entry counts 0, and an unfragmented one counts 1 whatever its size. The result depends on
// frag_offset, so depth_ has to be adjusted whenever that moves.
uint32_t VudTransportQueue::LinkMsgCount(const Entry* entry) {
  if (entry->frag_limit == 0) return 1;
  const uint32_t left = entry->size - entry->frag_offset;
  const size_t overhead = VudMsgFragOverhead();
  const uint32_t per_frag =
      entry->frag_limit > overhead ? entry->frag_limit - static_cast<uint32_t>(overhead) : 1;
  return (left + per_frag - 1) / per_frag;
}

// The gap between the two marks stops the condition from flickering. In the tests it clears when
// depth reaches 8, stays cleared at 5 and is met again at 4. The caller holds mutex_ and has
// already updated depth_.
void VudTransportQueue::UpdateConditionLocked() {
  if (!ready_) return;
  if (depth_ >= kHighMark && ready_->condition_met()) {
    ready_->SetConditionMet(false);
  } else if (depth_ <= kLowMark && !ready_->condition_met()) {
    ready_->SetConditionMet(true);
  }
}

// Counts the drop twice, for this queue and for all transports together. The caller holds mutex_,
// because count_ and bytes_ are read for the log line.
void VudTransportQueue::CountDropLocked(uint32_t size) {
  const uint64_t dropped = drop_count_.fetch_add(1, std::memory_order_relaxed) + 1;
  VudTransportMgr::msg_stat().tx_drop_count.fetch_add(1, std::memory_order_relaxed);
  PW_LOG_ERROR(
      "VUD transport message queue full (%u messages, %u bytes, %u on all transports); message "
      "of %u bytes dropped (%llu dropped).",
      static_cast<unsigned>(count_), static_cast<unsigned>(bytes_),
      static_cast<unsigned>(total_bytes()), static_cast<unsigned>(size),
      static_cast<unsigned long long>(dropped));
}

// Copies the message, so the caller's buffer is free for reuse on return. A frag_limit of 0 means
// the message leaves whole; otherwise it is the largest link message its fragments may form.
// Running out of room returns kErrNoSpace and counts as a drop, while a failed allocation returns
// kErrNoMem and does not.
VudErr VudTransportQueue::PushBack(const MsgDesc* desc, uint32_t frag_limit) {
  const auto fits = [&] {
    const uint32_t total = total_bytes();
    return count_ < kMaxEntries && bytes_ <= kMaxBytes && desc->size <= kMaxBytes - bytes_ &&
           total <= kMaxTotalBytes && desc->size <= kMaxTotalBytes - total;
  };
  {
    // A first check, so that a full queue costs no allocation or copy. The lock is released before
    // allocating, which is why the answer has to be checked again below.
    VudLockGuard lock(mutex_);
    if (!fits()) {
      CountDropLocked(desc->size);
      return kErrNoSpace;
    }
  }
  const uint32_t alloc_size = static_cast<uint32_t>(sizeof(Entry)) + desc->size;
  Entry* e = nullptr;
  bool from_pool = false;
  // The limit covers the Entry header plus the payload, because both share one block. An exhausted
  // pool fails the push; the heap takes over for small entries when there is no pool at all.
  if (alloc_size <= kSmallEntrySize) {
    if (VudMemPool* pool = VudTransportMgr::msg_buffer_pool()) {
      e = static_cast<Entry*>(pool->Alloc());
      if (e == nullptr) {
        PW_LOG_ERROR("Failed to allocate a VUD transport message queue entry from the pool.");
        return kErrNoMem;
      }
      from_pool = true;
    }
  }
  if (e == nullptr) {
    // Large entries, and every entry while the manager has no pool.
    e = static_cast<Entry*>(
        VudAlloc(alloc_size <= kSmallEntrySize ? kVudHeapLowPower : kVudHeapMain, alloc_size));
  }
  if (e == nullptr) {
    PW_LOG_ERROR("Failed to allocate a VUD transport message queue entry of size %zu.",
                 static_cast<size_t>(desc->size));
    return kErrNoMem;
  }
  e->next = nullptr;
  e->size = desc->size;
  // The payload sits directly behind the header in the same block, so freeing the entry frees
  // both.
  e->bytes = reinterpret_cast<uint8_t*>(e + 1);
  e->non_wake_up = desc->non_wake_up ? 1 : 0;
  // Remembered for FreeEntry, which must return the block to the place it came from.
  e->from_pool = from_pool ? 1 : 0;
  e->frag_limit = frag_limit;
  e->frag_offset = 0;
  if (desc->size != 0) std::memcpy(e->bytes, desc->bytes, desc->size);
  VudLockGuard lock(mutex_);
  // Another thread may have filled the queue meanwhile.
  if (!fits() || !ReserveTotal(desc->size)) {
    CountDropLocked(desc->size);
    FreeEntry(e);
    return kErrNoSpace;
  }
  // Linking, the counters and the condition change under one lock, so a reader of count(), bytes()
  // or depth() does not see a half-added entry.
  if (tail_ != nullptr) {
    tail_->next = e;
  } else {
    head_ = e;
  }
  tail_ = e;
  ++count_;
  bytes_ += e->size;
  depth_ += LinkMsgCount(e);
  UpdateConditionLocked();
  return kErrNone;
}

// Puts a popped entry back at the head, keeping its place in the order. No bound is checked, so
// bytes_ and the shared total can end up above their limits if others filled the room meanwhile;
// the checks in PushBack and ReserveTotal allow for that before they subtract.
void VudTransportQueue::PushEntryToFront(Entry* entry) {
  VudLockGuard lock(mutex_);
  entry->next = head_;
  head_ = entry;
  if (tail_ == nullptr) tail_ = entry;
  ++count_;
  bytes_ += entry->size;
  // A popped entry going back: its bytes were in the budget a moment ago.
  g_queued_bytes.fetch_add(entry->size);
  depth_ += LinkMsgCount(entry);
  UpdateConditionLocked();
}

// Ownership passes to the caller, who must hand the entry to FreeEntry or PushEntryToFront. Its
// bytes leave both budgets here, not when it is freed.
VudTransportQueue::Entry* VudTransportQueue::PopFront() {
  VudLockGuard lock(mutex_);
  Entry* e = head_;
  if (e == nullptr) return nullptr;
  head_ = e->next;
  if (head_ == nullptr) tail_ = nullptr;
  e->next = nullptr;
  --count_;
  bytes_ -= e->size;
  ReleaseTotal(e->size);
  // Subtracts just what the entry still contributes: AdvanceFront has already taken off the
  // fragments that were sent, so a finished fragmented entry subtracts 0.
  depth_ -= LinkMsgCount(e);
  UpdateConditionLocked();
  return e;
}

// The entry stays owned by the queue, so the pointer is good only while nobody else pops it. The
// flushing flag of the pushed transport provides that.
VudTransportQueue::Entry* VudTransportQueue::Front() {
  VudLockGuard lock(mutex_);
  return head_;
}

// Records that sent more payload bytes of the head have left, and returns true once the whole
// message is out. The step is clamped to what is left, so frag_offset cannot pass size. The entry
// is not removed; the caller pops it on true. An empty queue returns false.
bool VudTransportQueue::AdvanceFront(uint32_t sent) {
  VudLockGuard lock(mutex_);
  Entry* e = head_;
  if (e == nullptr) return false;
  const uint32_t before = LinkMsgCount(e);
  const uint32_t left = e->size - e->frag_offset;
  e->frag_offset += sent < left ? sent : left;
  // Lowers depth by the fragments that are no longer needed. If an entry goes from 3 fragments
  // left to 2, depth drops by 1, so a large message reopens the queue gradually.
  depth_ -= before - LinkMsgCount(e);
  UpdateConditionLocked();
  return e->frag_offset == e->size;
}

void VudTransportQueue::FreeEntry(Entry* entry) {
  if (entry == nullptr) return;
  // Pool blocks are heap blocks: once the pool is gone the heap takes them.
  VudMemPool* pool = entry->from_pool != 0 ? VudTransportMgr::msg_buffer_pool() : nullptr;
  if (pool != nullptr) {
    pool->Free(entry);
  } else {
    VudFree(entry);
  }
}

bool VudTransportQueue::empty() {
  VudLockGuard lock(mutex_);
  return head_ == nullptr;
}

uint32_t VudTransportQueue::count() {
  VudLockGuard lock(mutex_);
  return count_;
}

uint32_t VudTransportQueue::depth() {
  VudLockGuard lock(mutex_);
  return depth_;
}

uint32_t VudTransportQueue::bytes() {
  VudLockGuard lock(mutex_);
  return bytes_;
}

// ---------------------------------------------------------------- manager

namespace {

// One registered handler and its argument. They are separate atomics, so the order in which they
// are written and read matters; see SetMsgHandler.
struct HandlerSlot {
  std::atomic<VudMsgHandler> handler{nullptr};
  std::atomic<void*> context{nullptr};
};

struct MgrState {
  HandlerSlot handlers[VudTransportMgr::kNumMsgTypes];
  VudMutex data_mutex;
  // Message buffers currently out, guarded by data_mutex. The counter in stat is a copy for
  // readers of the statistics.
  uint32_t data_allocs = 0;
  refcount::reffed_ptr<VudConditionQueue> nominal_load;
  VudTransportMsgStat stat{};
  refcount::reffed_ptr<VudStatTable> msg_table;
  refcount::reffed_ptr<VudStatTable> frag_table;
  refcount::reffed_ptr<VudStatTable> batch_table;
  refcount::reffed_ptr<VudMemPool> msg_buffer_pool;
  size_t frag_overhead = 0;
  size_t batch_entry_overhead = 0;
  size_t batch_msg_overhead = 0;
};

MgrState g_tm;

// Shared by the reassemblies of all application processor transports. Refusals are counted in
// rx_req_drop_count, through the pointer given here.
VudMsgReassemblyBudget g_link_reassembly_budget{VudTransportMgr::kMaxLinkReassemblyBytes,
                                                &g_tm.stat.rx_req_drop_count};

constexpr VudStatFieldDesc kMsgStatFields[] = {
    VUD_STAT_FIELD(VudTransportMsgStat, rx_wu_count, "rx_wu_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, rx_nwu_count, "rx_nwu_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, tx_wu_count, "tx_wu_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, tx_nwu_count, "tx_nwu_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, rx_wu_errs, "rx_wu_errs", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, rx_nwu_errs, "rx_nwu_errs", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, tx_wu_errs, "tx_wu_errs", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, tx_nwu_errs, "tx_nwu_errs", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, max_tx_retries, "max_tx_retries", kVudStatTypeU32,
                   kVudStatMax),
    VUD_STAT_FIELD(VudTransportMsgStat, max_tx_retry, "max_tx_retry", kVudStatTypeTimestamp,
                   kVudStatMax),
    VUD_STAT_FIELD(VudTransportMsgStat, msg_allocs, "msg_allocs", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudTransportMsgStat, max_msg_allocs, "max_msg_allocs", kVudStatTypeU32,
                   kVudStatMax),
    VUD_STAT_FIELD(VudTransportMsgStat, msg_high_water_count, "msg_high_water_count",
                   kVudStatTypeU32, kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, tx_ap_suspend_count, "tx_ap_suspend_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, tx_drop_count, "tx_drop_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTransportMsgStat, rx_req_drop_count, "rx_req_drop_count", kVudStatTypeU64,
                   kVudStatCounter),
};
constexpr VudStatRecDesc kMsgStatDesc = VUD_STAT_REC_DESC(VudTransportMsgStat, kMsgStatFields);

// Publishes rec as the single row of a new table. The callers pass records that outlive the table.
// If adding the row fails, the table stays in *table, so the caller's cleanup can still remove it.
VudErr AddTableWithRow(const char* name, const VudStatRecDesc* desc, void* rec,
                       refcount::reffed_ptr<VudStatTable>* table) {
  VudErr err = VudStatMgr::AddTable(name, desc, table);
  if (err != kErrNone) return err;
  refcount::reffed_ptr<VudStatRow> row;
  return (*table)->AddRow(rec, &row);
}

void RemoveTable(refcount::reffed_ptr<VudStatTable>* table) {
  if (*table) VudStatMgr::RemoveTable(table->get());
  *table = nullptr;
}

}  // namespace

// Each step runs only if the earlier ones succeeded, and a failure undoes whatever was set up. The
// pool stays in a local variable until everything has succeeded, so queues do not see it before
// then.
VudErr VudTransportMgr::Init() {
  g_tm.data_mutex.Init();
  VudErr err = AddTableWithRow("msg_stat", &kMsgStatDesc, &g_tm.stat, &g_tm.msg_table);
  if (err == kErrNone) {
    err = AddTableWithRow("msg_frag_stat", &VudMsgFragStatDesc(), &VudMsgGetFragStat(),
                          &g_tm.frag_table);
  }
  if (err == kErrNone) {
    err = AddTableWithRow("msg_batch_stat", &VudMsgBatchStatDesc(), &VudMsgGetBatchStat(),
                          &g_tm.batch_table);
  }
  refcount::reffed_ptr<VudMemPool> pool;
  if (err == kErrNone) {
    err = VudMemPoolMgr::CreatePool("Transport message buffer", VudTransportQueue::kSmallEntrySize,
                                    kVudHeapLowPower, &pool);
  }
  if (err == kErrNone) err = VudConditionQueue::Create(kVudHeapLowPower, &g_tm.nominal_load);
  if (err != kErrNone) {
    // Deinit looks only at g_tm.msg_buffer_pool, which is not set yet, so the new pool has to be
    // shut down here.
    if (pool) pool->Deinit();
    Deinit();
    return err;
  }
  g_tm.nominal_load->SetConditionMet(true);
  g_tm.msg_buffer_pool = std::move(pool);
  g_tm.frag_overhead = VudMsgFragOverhead();
  g_tm.batch_entry_overhead = VudMsgBatchEntryOverhead();
  g_tm.batch_msg_overhead = VudMsgBatchMsgOverhead();
  VudMsgGetFragStat().msg_overhead = static_cast<uint32_t>(g_tm.frag_overhead);
  VudMsgGetBatchStat().msg_overhead = static_cast<uint32_t>(g_tm.batch_msg_overhead);
  VudMsgGetBatchStat().entry_overhead = static_cast<uint32_t>(g_tm.batch_entry_overhead);
  return kErrNone;
}

// Also serves as the cleanup for a partial Init, so every step tolerates a member that was never
// set.
void VudTransportMgr::Deinit() {
  RemoveTable(&g_tm.msg_table);
  RemoveTable(&g_tm.frag_table);
  RemoveTable(&g_tm.batch_table);
  g_tm.nominal_load = nullptr;
  if (g_tm.msg_buffer_pool) {
    g_tm.msg_buffer_pool->Deinit();
    g_tm.msg_buffer_pool = nullptr;
  }
  for (HandlerSlot& slot : g_tm.handlers) {
    // The handler is cleared before its context, so a caller that still reads a handler is less
    // likely to find its context already gone.
    slot.handler.store(nullptr);
    slot.context.store(nullptr);
  }
}

VudErr VudTransportMgr::SetMsgHandler(uint32_t type, VudMsgHandler handler, void* context) {
  if (type >= kNumMsgTypes) {
    PW_LOG_ERROR("Message type value %u out of range.", static_cast<unsigned>(type));
    return kErrInvalidValue;
  }
  // The context is stored before the handler. InvokeMsgHandler loads them the other way round, so
  // once it sees a newly registered handler, that handler's context is already in place.
  g_tm.handlers[type].context.store(context);
  g_tm.handlers[type].handler.store(handler);
  return kErrNone;
}

bool VudTransportMgr::HaveMsgHandler(uint32_t type) {
  return type < kNumMsgTypes && g_tm.handlers[type].handler.load() != nullptr;
}

VudErr VudTransportMgr::InvokeMsgHandler(VudTransport* transport, uint32_t type,
                                         const VudMsg* msg) {
  if (type >= kNumMsgTypes) return kErrInvalidValue;
  VudMsgHandler handler = g_tm.handlers[type].handler.load();
  if (handler == nullptr) return kErrNotSupported;
  return handler(transport, msg, g_tm.handlers[type].context.load());
}

// Allocates a counted message buffer, to be released with FreeMsgData so that the count stays
// right. Going over kMaxMsgAllocs does not refuse the allocation; it clears the nominal load
// condition as a signal to slow down.
void* VudTransportMgr::AllocMsgData(uint32_t size, VudHeapEnum heap) {
  void* p = VudAlloc(heap, size);
  if (p == nullptr) return nullptr;
  VudLockGuard lock(g_tm.data_mutex);
  ++g_tm.data_allocs;
  g_tm.stat.msg_allocs.store(g_tm.data_allocs);
  VudStatStoreMax(&g_tm.stat.max_msg_allocs, g_tm.data_allocs);
  // Testing condition_met() makes each crossing count once. With a limit of N, buffer N + 1 clears
  // the condition and bumps the high water count, while buffer N + 2 changes neither.
  if (g_tm.data_allocs > kMaxMsgAllocs && g_tm.nominal_load && g_tm.nominal_load->condition_met()) {
    g_tm.nominal_load->SetConditionMet(false);
    g_tm.stat.msg_high_water_count.fetch_add(1);
  }
  return p;
}

void VudTransportMgr::FreeMsgData(void* ptr) {
  // An event whose buffer was never allocated gets here from its destructor with null; returning
  // early keeps that from lowering the count.
  if (ptr == nullptr) return;
  VudFree(ptr);
  VudLockGuard lock(g_tm.data_mutex);
  if (g_tm.data_allocs > 0) --g_tm.data_allocs;
  g_tm.stat.msg_allocs.store(g_tm.data_allocs);
  // The condition is met again as soon as the count is back at the limit; unlike the queue marks,
  // there is no gap between the two thresholds.
  if (g_tm.data_allocs <= kMaxMsgAllocs && g_tm.nominal_load &&
      !g_tm.nominal_load->condition_met()) {
    g_tm.nominal_load->SetConditionMet(true);
  }
}

VudConditionQueue* VudTransportMgr::nominal_load() { return g_tm.nominal_load.get(); }
VudMemPool* VudTransportMgr::msg_buffer_pool() { return g_tm.msg_buffer_pool.get(); }
VudTransportMsgStat& VudTransportMgr::msg_stat() { return g_tm.stat; }
VudMsgReassemblyBudget& VudTransportMgr::link_reassembly_budget() {
  return g_link_reassembly_budget;
}
size_t VudTransportMgr::frag_msg_overhead() { return g_tm.frag_overhead; }
size_t VudTransportMgr::batch_entry_overhead() { return g_tm.batch_entry_overhead; }
size_t VudTransportMgr::batch_msg_overhead() { return g_tm.batch_msg_overhead; }

// ---------------------------------------------------------------- transport

VudTransportMsgEvent::~VudTransportMsgEvent() { VudTransportMgr::FreeMsgData(data_); }

// Only application processor transports draw on the shared reassembly budget; other kinds pass
// null and are not limited by it.
VudTransport::VudTransport(VudTransportKind kind)
    : VudMsgReceiver(kind == kVudTransportKindAp ? &g_link_reassembly_budget : nullptr),
      kind_(kind) {}

VudTransport::~VudTransport() = default;

VudErr VudTransport::Init() {
  VudErr err = queue_.Init();
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create transmit message queue mutex with error %d.",
                 static_cast<int>(err));
    return err;
  }
  connection_type_ = refcount::AdoptRef(VudEventType::Create(kVudHeapLowPower));
  if (!connection_type_) {
    PW_LOG_ERROR("Failed to create VUD transport connection event type.");
    return kErrNoMem;
  }
  msg_received_type_ = refcount::AdoptRef(VudEventType::Create(kVudHeapLowPower));
  if (!msg_received_type_) {
    PW_LOG_ERROR("Failed to create a VUD event message received event type.");
    return kErrNoMem;
  }
  return kErrNone;
}

void VudTransport::Deinit() {
  ResetReassembly();
  connection_type_ = nullptr;
  msg_received_type_ = nullptr;
}

// The exchange makes one caller the owner of each change, so repeating the current state
// dispatches nothing. The new state holds even when the event cannot be allocated.
void VudTransport::SetIsConnected(bool connected) {
  if (connected_.exchange(connected) == connected) return;
  if (!connection_type_) {
    PW_LOG_ERROR("connection_event_type_ is null.");
    return;
  }
  auto event = refcount::AdoptRef(new (kVudHeapLowPower) VudTransportConnectionEvent(connected));
  if (!event) {
    PW_LOG_ERROR("Failed to allocate a VUD transport connection event.");
    return;
  }
  connection_type_->Dispatch(event.get());
}

VudErr VudTransport::SendMsg(VudTxMsg* msg) {
  MsgDesc desc{static_cast<uint32_t>(msg->GetSize()), msg->GetBufferPointer(), msg->non_wake_up()};
  return SendMsg(&desc);
}

// kErrNone means the message was queued, not that the link took it: a refusing link still yields
// kErrNone, and the retry timer carries on. A maximum size of 0 means no limit, and a message of
// exactly the maximum leaves whole.
VudErr VudTransport::SendMsg(const MsgDesc* desc) {
  VudPowerMgrInst* power = VudPowerMgr::Instance();
  // Sampled before the message goes out, so the wake is judged by the state the processor was in
  // when the send began.
  const bool ap_suspended = power != nullptr && power->state() == kVudApPowerSuspend;
  if (!is_connected()) return kErrPermission;
  const uint32_t max = max_msg_size();
  VudErr err = (max != 0 && desc->size > max) ? SendFragmentedMsg(desc) : queue_.PushBack(desc);
  // Runs even when the push failed, which gives a full queue a chance to drain.
  FlushTxMsgQueue();
  // The message will wake the application processor: later ones until its
  // next suspension do not count as waking it.
  if (err == kErrNone && ap_suspended && kind() == kVudTransportKindAp) {
    power->RecordWokenByFramework();
  }
  return err;
}

VudErr VudTransport::SendFragmentedMsg(const MsgDesc* desc) {
  VudMsgGetFragStat().tx_fragmented_msg_count.fetch_add(1, std::memory_order_relaxed);
  const size_t max = max_msg_size();
  // Settled before queueing, because an entry that cannot be cut would otherwise reach the head
  // with no way to leave it.
  if (VudMsgFragOverhead() >= max || !VudMsgFragFits(desc->size, max)) {
    PW_LOG_ERROR(
        "VUD fragment message overhead of %zu is too large for VUD transport maximum message "
        "size of %zu.",
        VudMsgFragOverhead(), max);
    return kErrNoSpace;
  }
  // One entry for the whole message: its fragments are cut as the link
  // takes them, so they never interleave with another message's and a
  // large message does not fill the queue before the first one leaves.
  return queue_.PushBack(desc, static_cast<uint32_t>(max));
}

// The four built-in types go to virtual methods that each end of the link can override. For other
// types a handler registered with the manager takes precedence over this transport's own fallback.
VudErr VudTransport::DispatchMsg(const VudMsg* msg, bool wake_up) {
  const VudMsgType type = msg->msg_type();
  switch (type) {
    case VudMsgType::Req:
      return ProcessReqMsg(msg);
    case VudMsgType::Resp:
      return ProcessRespMsg(msg);
    case VudMsgType::Event:
      return ProcessEventMsg(msg, wake_up);
    case VudMsgType::CompactSampleBatch:
      return ProcessRawMsg(msg, wake_up);
    default:
      break;
  }
  const uint32_t t = static_cast<uint32_t>(type);
  VudErr err;
  if (VudTransportMgr::HaveMsgHandler(t)) {
    err = VudTransportMgr::InvokeMsgHandler(this, t, msg);
  } else if (fallback_handler_ != nullptr) {
    err = fallback_handler_(this, msg, fallback_context_);
  } else {
    PW_LOG_ERROR("No handler for VUD message with type %d.", static_cast<int>(type));
    return kErrNotSupported;
  }
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to handle VUD message with error %d.", static_cast<int>(err));
  }
  return err;
}

VudErr VudTransport::ProcessReqMsg(const VudMsg*) {
  PW_LOG_ERROR("VUD request messages not supported.");
  return kErrNotSupported;
}

VudErr VudTransport::ProcessRespMsg(const VudMsg*) {
  PW_LOG_ERROR("VUD response messages not supported.");
  return kErrNotSupported;
}

VudErr VudTransport::ProcessEventMsg(const VudMsg* msg, bool wake_up) {
  return RaiseMsgEvent(msg, wake_up, true);
}

VudErr VudTransport::ProcessRawMsg(const VudMsg* msg, bool wake_up) {
  return RaiseMsgEvent(msg, wake_up, false);
}

// Listeners get a reference-counted event that can outlive the receive buffer, so it carries its
// own copy of the payload. Every early return drops the event, whose destructor then frees the
// copy.
VudErr VudTransport::RaiseMsgEvent(const VudMsg* msg, bool wake_up, bool is_event) {
  auto event = refcount::AdoptRef(new (kVudHeapMain) VudTransportMsgEvent());
  if (!event) {
    PW_LOG_ERROR("Failed to allocate a VUD transport message event.");
    return kErrNoMem;
  }
  const auto* data = msg->data();
  if (data == nullptr || data->size() == 0) {
    PW_LOG_ERROR("No VUD message data.");
    return kErrInvalidMsg;
  }
  event->data_ = static_cast<uint8_t*>(VudTransportMgr::AllocMsgData(data->size(), kVudHeapMain));
  if (event->data_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate %zu bytes for message buffer.",
                 static_cast<size_t>(data->size()));
    return kErrNoMem;
  }
  std::memcpy(event->data_, data->data(), data->size());
  event->size_ = data->size();
  event->msg_type_ = msg->msg_type();
  if (is_event) {
    // Parses the copy rather than the incoming bytes, so msg_event_ refers to memory the event
    // owns. A payload that is not a valid VudMsgEvent is refused and no listener is called; raw
    // messages skip this step.
    VudErr err = VudMsgGet(event->data_, event->size_, &event->msg_event_);
    if (err != kErrNone) return err;
  }
  event->wake_up_ = wake_up;
  if (msg_received_type_) msg_received_type_->Dispatch(event.get());
  return kErrNone;
}

// ---------------------------------------------------------------- ends

VudErr VudTransportServer::Init() {
  VudErr err = VudTransport::Init();
  if (err != kErrNone) return err;
  SetIsConnected(true);
  return kErrNone;
}

VudErr VudTransportServer::ProcessReqMsg(const VudMsg* msg) {
  return VudServerMgr::ProcessReq(this, msg);
}

VudErr VudTransportClient::Init() {
  VudErr err = VudTransport::Init();
  if (err != kErrNone) return err;
  pending_mutex_.Init();
  return VudPrecondition::Create("Transport ready", &ready_);
}

void VudTransportClient::Deinit() {
  ready_ = nullptr;
  VudTransport::Deinit();
}

// The base class runs first, so the transport already reports itself connected when waiters are
// released.
void VudTransportClient::SetIsConnected(bool connected) {
  VudTransport::SetIsConnected(connected);
  if (connected && ready_) ready_->SetIsMet();
}

// Needs a successful Init: before that, or after Deinit, there is nothing to wait on and it
// returns kErrInvalidState.
VudErr VudTransportClient::WaitUntilReady(uint64_t timeout_ns) {
  if (!ready_) return kErrInvalidState;
  return ready_->Wait(timeout_ns);
}

// The pending list links the request itself through next_ without taking a reference, so the
// caller must keep it alive until its callback has run or it is cancelled. When this returns an
// error, the request has been taken off the list if it was still there.
VudErr VudTransportClient::SendRequest(VudReq* req, VudReqCallback callback, void* context) {
  req->callback_ = callback;
  req->context_ = context;
  req->client_ = refcount::reffed_ptr<VudTransportClient>(this, refcount::kAddRef);
  // The identifier is assigned before the request becomes visible to the
  // response path.
  if (!req->finished()) req->Finish();
  {
    // The request is listed before it is sent, since a loopback peer may answer from within
    // SendMsg. The lock ends before that call because ProcessRespMsg takes the same mutex.
    VudLockGuard lock(pending_mutex_);
    req->next_ = pending_;
    pending_ = req;
  }
  VudErr err = SendMsg(req->msg());
  if (err != kErrNone) CancelRequest(req);
  return err;
}

VudErr VudTransportClient::SendRequest(VudReq* req, VudReqCallback callback,
                                       VudReqSyncCallback* sync) {
  sync->SetReq(req);
  return SendRequest(req, callback, static_cast<void*>(sync));
}

// Blocks until the response arrives or the timeout ends. The high power memory vote lasts for the
// whole exchange. A null resp means the caller wants only the outcome.
VudErr VudTransportClient::SendSyncRequest(VudReq* req, VudResp* resp, uint64_t timeout_ns) {
  VudAutoHighPowerMemoryVote vote;
  VudReqSyncCallback sync;
  VudErr err = SendRequest(req, &VudReqSyncCallback::CallbackFn, &sync);
  if (err != kErrNone) return err;
  err = sync.Wait(timeout_ns);
  if (err != kErrNone) return err;
  return resp != nullptr ? resp->Copy(sync) : kErrNone;
}

// Returns true if the request was still pending, in which case its callback will not be called
// from the list. False means it was not listed, for instance because a response has already
// claimed it.
bool VudTransportClient::CancelRequest(VudReq* req) {
  VudLockGuard lock(pending_mutex_);
  // p points at the link that leads to the current request, so removing the first one needs no
  // special case.
  for (VudReq** p = &pending_; *p != nullptr; p = &(*p)->next_) {
    if (*p == req) {
      *p = req->next_;
      req->next_ = nullptr;
      return true;
    }
  }
  return false;
}

// Detaches the whole list under the lock and runs the callbacks without it, so a callback may send
// or cancel on this client without deadlocking.
void VudTransportClient::CancelPendingRequests(VudErr err) {
  VudReq* list = nullptr;
  {
    VudLockGuard lock(pending_mutex_);
    list = pending_;
    pending_ = nullptr;
  }
  while (list != nullptr) {
    // Held while the callback runs, as for a response.
    refcount::reffed_ptr<VudReq> req(list, refcount::kAddRef);
    // The next request is read before the callback runs, because the callback may reuse this one
    // and overwrite its link.
    list = req->next_;
    req->next_ = nullptr;
    VudResp empty;
    empty.set_err(err);
    req->InvokeCallback(&empty);
  }
}

VudErr VudTransportClient::ProcessRespMsg(const VudMsg* msg) {
  VudResp resp;
  resp.set_err(kErrInvalidState);
  const auto* data = msg->data();
  if (data == nullptr) return kErrInvalidMsg;
  if (resp.SetData(data->data(), data->size()) != kErrNone) return resp.err();
  refcount::reffed_ptr<VudReq> found;
  {
    VudLockGuard lock(pending_mutex_);
    for (VudReq** p = &pending_; *p != nullptr; p = &(*p)->next_) {
      if ((*p)->req_id_ == resp.GetReqId()) {
        // Held while the callback runs: a timed-out waiter may drop its
        // request as soon as its own callback has run.
        found = refcount::reffed_ptr<VudReq>(*p, refcount::kAddRef);
        *p = found->next_;
        found->next_ = nullptr;
        break;
      }
    }
  }
  // Called after the lock is released, so the callback can send again. A response that matches
  // nothing, such as one for a request cancelled earlier, is dropped and still returns kErrNone.
  if (found) found->InvokeCallback(&resp);
  return kErrNone;
}

// ---------------------------------------------------------------- pushed

template <typename Base>
VudErr VudPushedTransport<Base>::FlushTxMsgQueue() {
  // While a retry is scheduled and not yet due, new messages just join the queue. Otherwise every
  // send would hit the refusing link again and defeat the growing delay.
  const uint64_t fire = retry_fire_ns_.load();
  if (fire != kNoTime && VudGetCurrentTimeNs() < fire) return kErrNone;
  // The outer loop closes a gap. Suppose this thread finds the queue empty, and another pushes a
  // message but returns because the flag is still set. Checking the queue again after clearing the
  // flag picks that message up instead of leaving it until the next send.
  while (!this->queue_.empty() && this->is_connected()) {
    if (flushing_.exchange(1) != 0) return kErrNone;
    bool failed = false;
    while (!this->queue_.empty() && this->is_connected()) {
      if (SendMessageFromTxQueueOrRetry()) {
        failed = true;
        break;
      }
    }
    flushing_.store(0);
    // A refusing link ends the flush with the queue not empty; looping again would retry at once
    // instead of waiting for the timer.
    if (failed) break;
  }
  return kErrNone;
}

// Sends one link message from the head: a whole entry or its next fragment. Returns true when the
// link refused and the flush must stop. The entry moves forward only after success, so a retry
// resumes at the refused fragment rather than at the start.
template <typename Base>
bool VudPushedTransport<Base>::SendMessageFromTxQueueOrRetry() {
  // The flushing flag makes this the only thread taking entries off the
  // queue: the head stays in place while it is sent.
  VudTransportQueue::Entry* e = this->queue_.Front();
  if (e == nullptr) return false;
  uint32_t sent = 0;
  VudErr err = SendMessage(e, &sent);
  if (err != kErrNone) {
    RetryTxMsg(err);
    return true;
  }
  if (e->frag_limit == 0 || this->queue_.AdvanceFront(sent)) {
    VudTransportQueue::FreeEntry(this->queue_.PopFront());
  }
  return false;
}

// Hands one link message to the link and reports in *sent how many payload bytes of the entry it
// covered, not counting fragment overhead. Any success also ends the current run of failures.
template <typename Base>
VudErr VudPushedTransport<Base>::SendMessage(VudTransportQueue::Entry* entry, uint32_t* sent) {
  VudErr err;
  if (entry->frag_limit == 0) {
    MsgDesc desc{entry->size, entry->bytes, entry->non_wake_up != 0};
    err = SendLimitedMsg(&desc);
    *sent = entry->size;
  } else {
    VudFlatBufferBuilder fbb(kVudFbbInitialSize);
    const size_t chunk =
        VudMsgBuildNextFrag(fbb, entry->bytes, entry->size, entry->frag_offset, entry->frag_limit);
    if (chunk == 0) {
      // Checked when the message was queued; a message that cannot be cut
      // would block the queue for good.
      PW_LOG_ERROR("VUD message of %u bytes cannot be fragmented for %u-byte messages; dropped.",
                   static_cast<unsigned>(entry->size), static_cast<unsigned>(entry->frag_limit));
      VudTransportMgr::msg_stat().tx_drop_count.fetch_add(1, std::memory_order_relaxed);
      *sent = entry->size - entry->frag_offset;
      return kErrNone;
    }
    // desc points into fbb, which lives until the end of this block, so the link has to be done
    // with the bytes when SendLimitedMsg returns.
    MsgDesc desc{static_cast<uint32_t>(fbb.GetSize()), fbb.GetBufferPointer(),
                 entry->non_wake_up != 0};
    err = SendLimitedMsg(&desc);
    if (err == kErrNone) {
      VudMsgGetFragStat().tx_frag_count.fetch_add(1, std::memory_order_relaxed);
    }
    *sent = static_cast<uint32_t>(chunk);
  }
  if (err != kErrNone) return err;
  VudLockGuard lock(retry_mutex_);
  // Set only during a run of failures, so an ordinary send leaves the retry maxima alone.
  if (first_fail_ns_ != kNoTime) {
    VudTransportMsgStat& stat = VudTransportMgr::msg_stat();
    VudStatStoreMax<uint64_t>(&stat.max_tx_retry, VudGetCurrentTimeNs() - first_fail_ns_);
    VudStatStoreMax<uint32_t>(&stat.max_tx_retries, retry_count_);
  }
  retry_delay_ns_ = VudTransportMgr::kInitTxMsgRetryDelay;
  first_fail_ns_ = kNoTime;
  retry_count_ = 0;
  return kErrNone;
}

// Gives up only when the run has lasted longer than kMaxTxMsgRetryFail and also had at least
// kMinTxMsgRetries tries, so a few widely spaced failures do not disconnect the link.
template <typename Base>
void VudPushedTransport<Base>::RetryTxMsg(VudErr err) {
  bool give_up = false;
  {
    VudLockGuard lock(retry_mutex_);
    if (first_fail_ns_ != kNoTime &&
        VudGetCurrentTimeNs() > first_fail_ns_ + VudTransportMgr::kMaxTxMsgRetryFail &&
        retry_count_ >= VudTransportMgr::kMinTxMsgRetries) {
      PW_LOG_ERROR(
          "Retransmission failed (%llu ticks, %u retries, err: %d). Marking transport as "
          "disconnected.",
          static_cast<unsigned long long>(VudNsToTicks(VudGetCurrentTimeNs() - first_fail_ns_)),
          static_cast<unsigned>(retry_count_), static_cast<int>(err));
      first_fail_ns_ = kNoTime;
      retry_delay_ns_ = VudTransportMgr::kInitTxMsgRetryDelay;
      retry_count_ = 0;
      give_up = true;
    }
  }
  // Done outside retry_mutex_, since SetIsConnected dispatches an event to listeners. Being
  // disconnected also stops the flush loops, and what is queued stays there.
  if (give_up) {
    this->SetIsConnected(false);
    return;
  }
  // A time already set means a timer is pending, and one is enough.
  if (retry_fire_ns_.load() == kNoTime) ScheduleTxRetry();
}

// Arms the timer with the current delay, then doubles it up to the maximum. With the 1 ms start
// and 10 ms cap seen in the tests, the delays run 1, 2, 4, 8, 10, 10 ms, as 8 * 2 = 16 is over the
// cap.
template <typename Base>
void VudPushedTransport<Base>::ScheduleTxRetry() {
  refcount::reffed_ptr<VudWorker> worker;
  VudWorkMgr::GetDefaultWorker(&worker);
  // Held until retry_timer_ is filled in. The callback takes the same mutex, so even a timer that
  // fires at once cannot clear these fields before they are set.
  VudLockGuard lock(retry_mutex_);
  const uint64_t now = VudGetCurrentTimeNs();
  retry_fire_ns_.store(now + retry_delay_ns_);
  VudErr err = VudTimer::AddTimerRcCtx(retry_delay_ns_, VudTimer::kOneShot, worker.get(),
                                       &TxRetryTimerCallback, this, &retry_timer_);
  // Without a timer the fire time must not stay set, or RetryTxMsg would believe a retry was
  // pending. The delay and the count stay as they were.
  if (err != kErrNone) {
    retry_fire_ns_.store(kNoTime);
    return;
  }
  retry_delay_ns_ = retry_delay_ns_ * 2 > VudTransportMgr::kMaxTxMsgRetryDelay
                        ? VudTransportMgr::kMaxTxMsgRetryDelay
                        : retry_delay_ns_ * 2;
  // Set by the first failure only, so the give-up time is measured over the whole run.
  if (first_fail_ns_ == kNoTime) first_fail_ns_ = now;
  ++retry_count_;
}

template <typename Base>
void VudPushedTransport<Base>::TxRetryTimerCallback(void* ctx) {
  // The context was handed over as a reference-counted object, so it is cast back to that base
  // first; going straight from void* to the derived type would be wrong if the base sits at
  // another address.
  auto* self = static_cast<VudPushedTransport<Base>*>(static_cast<VudRefCounted*>(ctx));
  {
    VudLockGuard lock(self->retry_mutex_);
    self->retry_timer_ = nullptr;
    // Cleared before flushing. If the link refuses again, RetryTxMsg schedules a new timer only
    // when it finds no fire time.
    self->retry_fire_ns_.store(kNoTime);
  }
  self->FlushTxMsgQueue();
}

template <typename Base>
void VudPushedTransport<Base>::StopRetryTimer() {
  refcount::reffed_ptr<VudTimer> timer;
  {
    VudLockGuard lock(retry_mutex_);
    timer = retry_timer_;
    retry_timer_ = nullptr;
    retry_fire_ns_.store(kNoTime);
  }
  // Cancelled after the lock is released, because the timer callback takes retry_mutex_ too.
  if (timer) timer->Cancel();
}

// The template's methods are defined in this source file, so each base it is used with needs an
// instantiation here.
template class VudPushedTransport<VudTransportServer>;
template class VudPushedTransport<VudTransportClient>;

// ---------------------------------------------------------------- loopback

VudErr VudLoopbackDeliver(VudTransport* peer, const MsgDesc* desc) {
  // The pushed transport treats this like any refusal, so the message stays queued and is retried.
  if (peer == nullptr) return kErrUnavailable;
  const uint32_t max = peer->max_msg_size();
  if (max != 0 && desc->size > max) {
    PW_LOG_ERROR("Message size of %zu greater than maximum message size of %zu.",
                 static_cast<size_t>(desc->size), static_cast<size_t>(max));
    return kErrInvalidMsg;
  }
  VudTransportMsgStat& stat = VudTransportMgr::msg_stat();
  stat.tx_nwu_count.fetch_add(1, std::memory_order_relaxed);
  stat.rx_nwu_count.fetch_add(1, std::memory_order_relaxed);
  // The peer's result is ignored: the message did arrive, and reporting an error would make the
  // sender deliver it again.
  peer->ProcessMsg(desc->bytes, desc->size, false);
  return kErrNone;
}

VudErr VudLoopbackTransportClient::Create(refcount::reffed_ptr<VudLoopbackTransportClient>* out,
                                          VudHeapEnum heap) {
  auto client = refcount::AdoptRef(new (heap) VudLoopbackTransportClient());
  if (!client) {
    PW_LOG_ERROR("Failed to create VUD loopback transport client.");
    return kErrNoMem;
  }
  VudErr err = client->Init();
  if (err != kErrNone) return err;
  *out = client;
  return kErrNone;
}

VudErr VudLoopbackTransportClient::Init() {
  VudErr err = VudPushedTransport::Init();
  if (err != kErrNone) return err;
  // Connected even before Connect has created the server end. Messages sent in between are refused
  // by VudLoopbackDeliver and wait for a retry.
  SetIsConnected(true);
  return kErrNone;
}

void VudLoopbackTransportClient::Deinit() {
  Disconnect();
  VudPushedTransport::Deinit();
}

VudErr VudLoopbackTransportClient::Connect() {
  auto server = refcount::AdoptRef(new (kVudHeapLowPower) VudLoopbackTransportServer(this));
  if (!server) {
    PW_LOG_ERROR("Failed to create VUD loopback transport server.");
    return kErrNoMem;
  }
  VudErr err = server->Init();
  if (err != kErrNone) return err;
  // Stored only once the server has initialized, so a failed Connect leaves the client as it was.
  server_ = server;
  return kErrNone;
}

void VudLoopbackTransportClient::Disconnect() {
  // The server refers back to the client by plain pointer and may live on through other
  // references, so the pointer is cleared before this reference is dropped.
  if (server_) server_->client_ = nullptr;
  server_ = nullptr;
  // The server's answers have no way back now: requests still waiting for
  // one (a stop sent just before) end here.
  CancelPendingRequests(kErrUnavailable);
}

VudErr VudLoopbackTransportClient::SendLimitedMsg(const MsgDesc* desc) {
  return VudLoopbackDeliver(server_.get(), desc);
}

void VudLoopbackTransportServer::Deinit() {
  client_ = nullptr;
  VudPushedTransport::Deinit();
}

// Answers enter the client through its receive path and reach the waiting request in
// ProcessRespMsg. After Disconnect, client_ is null and they are refused.
VudErr VudLoopbackTransportServer::SendLimitedMsg(const MsgDesc* desc) {
  return VudLoopbackDeliver(client_, desc);
}

}  // namespace vud
