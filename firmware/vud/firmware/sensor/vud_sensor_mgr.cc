/*
 * Keeps the process-wide sensor list, the rate totals, the event types and statistics tables
 * around them, and a fixed pool of sample batch blocks. One state object, built by Init in static
 * storage and reached through g_state, holds all but the pool, whose blocks and counters are plain
 * globals. AddSensor gives a sensor its rows, its server and a listed reference; RemoveSensor
 * undoes this, and both send the list changed event. Batches come from a road's own cache when it
 * keeps a block, else from the shared bit map, and go back the same way. Init must come first and
 * Deinit last.
 */
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_sensor_servers.h"

#include <atomic>
#include <cstdio>
#include <new>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vek/stats/stat_variable.h"
#include "vud/vud_list.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_mutex.h"
#include "vud/vud_registry.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_server.h"
#include "vud/vud_work.h"
#include "vud_ref.h"

namespace vud {
namespace {

// Batches never come from the heap: a fixed set of blocks, taken and given
// back through one atomic bit map (no lock on the sample path). A block a
// road cache keeps (VudSampleBatchCache) stays taken in the map, so the
// peak counts every block no one else can have. The running watch (face,
// health tracking in a workout, Bluetooth, a loaded nanoapp) peaked at 26
// blocks taken, the road caches' included; 32 blocks for the batches in
// hand and one more for each road cache that may keep a block put that peak
// at 65 % of the set.
constexpr uint32_t kBatchBlockCount = 32 + kVudSampleBatchCaches;
// The map's word holds the allocation count above the blocks' bits.
constexpr uint32_t kBatchAllocShift = kBatchBlockCount;
// At the limit of 48 blocks the count has 64 - 48 = 16 bits and wraps every 65536 allocations. The
// limit also keeps every shift by a block index or by the block count below 64, where a shift
// would be undefined.
static_assert(kBatchBlockCount <= 48, "the allocation count keeps at least 16 bits of the word");

// The bytes start at the block's own address, so a batch built there can be turned back into its
// block by a cast, as BlockIndexOf does.
struct BatchBlock {
  alignas(8) uint8_t bytes[kVudSampleBatchBlockSize];
};

// Block i belongs to whoever set bit i of g_batch_used.
BatchBlock g_batch_blocks[kBatchBlockCount];
// The low kBatchBlockCount bits map the blocks taken; the bits above them
// count allocations (the pool's "alloc_count"), so that the take and its
// count are one exchange. Each time the count wraps, the allocation that
// wrapped it adds one to g_batch_alloc_wraps.
std::atomic<uint64_t> g_batch_used{0};
// Init sets this and the map back to zero together, since BatchAllocCount joins the two into one
// number.
std::atomic<uint32_t> g_batch_alloc_wraps{0};
// Adding this to the map's word raises the count by one and leaves the block bits alone; a carry
// out of bit 63 is dropped, which is the wrap.
constexpr uint64_t kBatchAllocOne = uint64_t{1} << kBatchAllocShift;
// The most blocks ever taken at once; the statistics variable follows it
// when the variables are read (the debug shell's PrintStatVars).
std::atomic<uint32_t> g_batch_peak{0};
vek::stats::StatVariable<uint32_t> g_batch_peak_stat("vud_batch_peak", "%u");
void UpdateBatchPeakStat(void*) { g_batch_peak_stat.Set(g_batch_peak.load()); }
vek::stats::RegisteredLazyStat g_batch_peak_lazy(&UpdateBatchPeakStat);
// The pool's row of "mem_pool_stat".
VudMemPoolStat g_batch_pool_stat{};

// The road caches that hold a place, and the batches served by caches that
// gave theirs up; under the manager's cache mutex.
VudSampleBatchCache* g_batch_caches = nullptr;
// The length of the list at g_batch_caches; EnableCache holds it to kVudSampleBatchCaches.
uint32_t g_batch_cache_count = 0;
uint64_t g_batch_cache_retired_allocs = 0;

uint64_t CacheAllocCount();

// Allocations so far, from the map's high half and its wraps, and those the
// road caches served.
// A wrap counted is always seen with the wrapped map (the count is added
// after the map's exchange).
uint64_t BatchAllocCount() {
  // The wraps are read before and after the map, and the read is repeated until both agree, so
  // that an old wrap count is not joined to a map that wrapped in between.
  uint32_t wraps = g_batch_alloc_wraps.load();
  uint64_t used = 0;
  for (;;) {
    used = g_batch_used.load();
    const uint32_t again = g_batch_alloc_wraps.load();
    if (again == wraps) break;
    wraps = again;
  }
  // One wrap stands for as many allocations as the count bits can hold. With a shift of 40 there
  // are 24 count bits, so 2 wraps and a count of 5 give 2 * 16777216 + 5 = 33554437, before the
  // caches' share is added.
  return ((uint64_t{wraps} << (64 - kBatchAllocShift)) | (used >> kBatchAllocShift)) +
         CacheAllocCount();
}

// The most allocations read so far (a read between a wrap and its count
// keeps it) and the count at the last reset of the row; under the
// statistics lock.
uint64_t g_batch_alloc_seen = 0;
uint64_t g_batch_alloc_base = 0;

// Between a wrap of the map and the count of that wrap the sum falls back by a whole turn; keeping
// the highest value seen stops the row from running backwards. The caller holds the statistics
// lock, and the cache mutex is taken inside it, so code that holds the cache mutex must not ask
// for the statistics lock.
uint64_t BatchAllocSeenLocked() {
  const uint64_t n = BatchAllocCount();
  if (n > g_batch_alloc_seen) g_batch_alloc_seen = n;
  return g_batch_alloc_seen;
}

// The row's "alloc_count" is brought up to date when the row is read.
VudErr LoadBatchPoolStat(VudStatRow* row, void* ctx, void* out) {
  // The lock covers the seen and base values only and is released before the general loader copies
  // the row.
  VudStatMgr::Lock();
  g_batch_pool_stat.alloc_count.store(BatchAllocSeenLocked() - g_batch_alloc_base);
  VudStatMgr::Unlock();
  return VudStatRow::LoadAtomicData(row, ctx, out);
}

// Moves the base instead of clearing the map's count, which the sample path may be changing at
// that moment. After a reset at 1000 allocations, a read at 1040 shows 40. It takes no lock itself
// and counts on the caller for it.
void ResetBatchPoolStat(void*) { g_batch_alloc_base = BatchAllocSeenLocked(); }

// The three event totals are declared as counters and the rest as plain values. The quoted names
// are the ones the table carries, so their spelling is part of what readers of the table see.
constexpr VudStatFieldDesc kSensorFields[] = {
    VUD_STAT_FIELD(VudSensorStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudSensorStat, period_ns, "period_ns", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudSensorStat, max_latency_ns, "max_latency_ns", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudSensorStat, hw_period_ns, "hw_period_ns", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudSensorStat, interp_events, "interp_events", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudSensorStat, sample_events, "sample_events", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudSensorStat, dropped_events, "dropped_events", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudSensorStat, activity_rate_hz, "activity_rate_hz", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSensorStat, mm_wu_activty_hz, "mm_wu_activty_hz", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSensorStat, mm_nwu_activty_hz, "mm_nwu_activty_hz", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSensorStat, last_enable, "last_enable", kVudStatTypeU64, kVudStatValue),
};
// AddSensor hands rows of this table a sensor's own VudSensorStat, so the description and the row
// data must stay the same type.
const VudStatRecDesc kSensorStatDesc = VUD_STAT_REC_DESC(VudSensorStat, kSensorFields);

// These fields are filled by UpdateSamplingInfo, and the table has a single row, added in Init.
constexpr VudStatFieldDesc kSensorMgrFields[] = {
    VUD_STAT_FIELD(VudSensorMgrStat, tot_rate, "tot_rate", kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudSensorMgrStat, on_change_count, "on_change_count", kVudStatTypeU32,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSensorMgrStat, one_shot_count, "one_shot_count", kVudStatTypeU32,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSensorMgrStat, tot_activity_rate, "tot_activity_rate", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSensorMgrStat, mm_wakeup_rate, "mm_wakeup_rate", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudSensorMgrStat, mm_non_wakeup_rate, "mm_non_wakeup_rate", kVudStatTypeU64,
                   kVudStatValue),
};
const VudStatRecDesc kSensorMgrStatDesc = VUD_STAT_REC_DESC(VudSensorMgrStat, kSensorMgrFields);

// The times are declared as maxima, so a row tells of the worst case, while the two counts at the
// end are counters.
constexpr VudStatFieldDesc kLatencyFields[] = {
    VUD_STAT_FIELD(VudSampleLatencyStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudSampleLatencyStat, driver_1_ns, "driver_1_ns", kVudStatTypeU64, kVudStatMax),
    VUD_STAT_FIELD(VudSampleLatencyStat, driver_2_ns, "driver_2_ns", kVudStatTypeU64, kVudStatMax),
    VUD_STAT_FIELD(VudSampleLatencyStat, driver_3_ns, "driver_3_ns", kVudStatTypeU64, kVudStatMax),
    VUD_STAT_FIELD(VudSampleLatencyStat, process_start_ns, "process_start_ns", kVudStatTypeU64,
                   kVudStatMax),
    VUD_STAT_FIELD(VudSampleLatencyStat, send_channel_ns, "send_channel_ns", kVudStatTypeU64,
                   kVudStatMax),
    VUD_STAT_FIELD(VudSampleLatencyStat, send_client_ns, "send_client_ns", kVudStatTypeU64,
                   kVudStatMax),
    VUD_STAT_FIELD(VudSampleLatencyStat, sample_time_delay_ns, "sample_time_delay_ns",
                   kVudStatTypeU64, kVudStatMax),
    VUD_STAT_FIELD(VudSampleLatencyStat, large_time_delay_count, "large_time_delay_count",
                   kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudSampleLatencyStat, early_timer_fired_count, "early_timer_fired_count",
                   kVudStatTypeU64, kVudStatCounter),
};
const VudStatRecDesc kLatencyStatDesc = VUD_STAT_REC_DESC(VudSampleLatencyStat, kLatencyFields);

// Parts may be null while the state exists: the tables without a statistics manager, the worker
// when none was asked for, the pool row without a pool table. Code that uses them has to test for
// that.
struct SensorMgrState {
  bool initialized = false;
  refcount::reffed_ptr<VudStatTable> sensor_table;
  refcount::reffed_ptr<VudStatTable> mgr_table;
  refcount::reffed_ptr<VudStatRow> mgr_row;
  refcount::reffed_ptr<VudStatTable> sampling_table;
  refcount::reffed_ptr<VudStatTable> latency_table;
  refcount::reffed_ptr<VudWorker> sampling_worker;
  // Guards the sensor list and the sensors' place in it. Events are sent after it is released.
  VudMutex list_mutex;
  // Guards every sensor's transforms.
  VudMutex transform_mutex;
  // Holds one reference to each listed sensor, taken in AddSensor and dropped in RemoveSensor.
  VudList sensors;
  VudSensorMgrStat stat{};
  refcount::reffed_ptr<VudEventType> list_changed;
  refcount::reffed_ptr<VudEventType> sampling_changed;
  refcount::reffed_ptr<VudEventType> charging_state;
  refcount::reffed_ptr<VudEventType> lid;
  refcount::reffed_ptr<VudStatRow> batch_pool_row;
  // Guards the list of road caches.
  VudMutex batch_cache_mutex;
};

// Null before Init and after Deinit, which is what most calls here test. It is a plain pointer
// with no lock of its own, so Init and Deinit must not overlap other calls.
SensorMgrState* g_state = nullptr;
// The state is built here by placement new, so Deinit has to run its destructor by hand.
alignas(SensorMgrState) uint8_t g_state_storage[sizeof(SensorMgrState)];
// Starts at 1 because NextSamplingId never hands out 0.
std::atomic<uint32_t> g_next_sampling_id{1};

// Sends an event with no content of its own. A null type is ignored, and a failed allocation is
// logged and the event lost, without word to the caller.
void DispatchBareEvent(VudEventType* type, const char* failure) {
  if (type == nullptr) return;
  auto* event = new (kVudHeapMain) VudEvent();
  if (event == nullptr) {
    PW_LOG_ERROR("%s", failure);
    return;
  }
  // Owns the reference the event was created with, so it lasts through Dispatch and is dropped on
  // return.
  refcount::reffed_ptr<VudEvent> ref = refcount::AdoptRef(event);
  type->Dispatch(event);
}

}  // namespace

// A second call changes nothing and returns kErrNone, even if it asks for another worker setting.
// Once g_state is set, each failure goes through Deinit, which copes with a half-built state; a
// failure before that has nothing to undo here.
VudErr VudSensorMgr::Init(VudSensorMgrWorkerConfig worker_config,
                          VudThreadAttributes* sampling_attrs) {
  if (g_state != nullptr) return kErrNone;
  VudErr err = VudSampleEventFifoMgr::Init();
  if (err != kErrNone) return err;
  g_state = new (g_state_storage) SensorMgrState();
  g_state->list_mutex.Init();
  g_state->transform_mutex.Init();
  g_state->batch_cache_mutex.Init();
  // The statistics tables, when the statistics manager runs.
  err = VudStatMgr::AddTable("sensor_mgr_stat", &kSensorMgrStatDesc, &g_state->mgr_table);
  // Each step runs only if the one before succeeded, so mgr_table is not used below unless it was
  // made.
  if (err == kErrNone) {
    err = VudStatMgr::AddTable("sensor_stat", &kSensorStatDesc, &g_state->sensor_table);
  }
  if (err == kErrNone) {
    err = VudStatMgr::AddTable("sample_latency_stat", &kLatencyStatDesc, &g_state->latency_table);
  }
  if (err == kErrNone) {
    err = VudStatMgr::AddTable("sampling_config", &kVudSamplingConfigStatDesc,
                               &g_state->sampling_table);
  }
  if (err == kErrNone) {
    err = g_state->mgr_table->AddRow(&g_state->stat, &VudStatRow::LoadAtomicData, nullptr,
                                     &g_state->mgr_row);
  }
  // kErrInvalidState is let through: the manager then works without statistics, and AddSensor
  // skips the rows whose table is null.
  if (err != kErrNone && err != kErrInvalidState) {
    Deinit();
    return err;
  }
  if (worker_config == kVudSensorMgrWithWorker) {
    // Checked only when a worker is wanted; without one the attributes are ignored and
    // sampling_worker() returns null.
    if (sampling_attrs == nullptr) {
      PW_LOG_ERROR("The VUD sampling worker needs thread attributes of its own.");
      Deinit();
      return kErrInvalidArg;
    }
    err = VudWorkMgr::CreateWorker("VUD Sampling", &g_state->sampling_worker, kVudHeapLowPower,
                                   sampling_attrs);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to create the VUD sampling worker with error %d.",
                   static_cast<int>(err));
      Deinit();
      return err;
    }
  }
  // Only the list changed type comes from the main heap; the others come from the low-power heap.
  struct {
    refcount::reffed_ptr<VudEventType>* type;
    VudHeapEnum heap;
    const char* failure;
  } const types[] = {
      {&g_state->list_changed, kVudHeapMain,
       "Failed to create VUD sensor list changed event type."},
      {&g_state->sampling_changed, kVudHeapLowPower,
       "Failed to create VUD sensor sampling configuration changed event type."},
      {&g_state->charging_state, kVudHeapLowPower,
       "Failed to create VUD charging state event type."},
      {&g_state->lid, kVudHeapLowPower, "Failed to create VUD lid event type."},
  };
  for (const auto& t : types) {
    t.type->reset(VudEventType::Create(t.heap), refcount::kAdoptRef);
    if (!*t.type) {
      PW_LOG_ERROR("%s", t.failure);
      Deinit();
      return kErrNoMem;
    }
  }
  // Marks every block free, so no batch from before a Deinit may still be in use here.
  // g_batch_peak is left alone and spans restarts.
  g_batch_used = 0;
  g_batch_alloc_wraps = 0;
  g_batch_cache_retired_allocs = 0;
  g_batch_alloc_seen = 0;
  g_batch_alloc_base = 0;
  std::snprintf(g_batch_pool_stat.name, sizeof(g_batch_pool_stat.name), "%s", "Sample event batch");
  g_batch_pool_stat.block_size = kVudSampleBatchBlockSize;
  g_batch_pool_stat.block_count = kBatchBlockCount;
  g_batch_pool_stat.alloc_count = 0;
  g_batch_pool_stat.alloc_err_count = 0;
  // The pool works without its row, so a missing pool manager or table is no error, but a failure
  // to add the row is.
  if (VudMemPoolMgr* pools = VudMemPoolMgr::Instance();
      pools != nullptr && pools->table() != nullptr) {
    err = pools->table()->AddRow(&g_batch_pool_stat, &LoadBatchPoolStat, nullptr,
                                 &g_state->batch_pool_row);
    if (err == kErrNone) g_state->batch_pool_row->set_resetter(&ResetBatchPoolStat);
    if (err != kErrNone) {
      Deinit();
      return err;
    }
  }
  // Added last, when all the state above is in place; only then does initialized() turn true.
  err = internal::AddSensorMgrServer();
  if (err != kErrNone) {
    Deinit();
    return err;
  }
  g_state->initialized = true;
  return kErrNone;
}

// Also the way out of a failed Init, so parts are tested before they are taken down. The server
// goes first, and the fifo manager, set up first, goes last.
void VudSensorMgr::Deinit() {
  if (g_state == nullptr) return;
  internal::RemoveSensorMgrServer();
  if (g_state->batch_pool_row && g_state->batch_pool_row->table() != nullptr) {
    g_state->batch_pool_row->table()->RemoveRow(g_state->batch_pool_row.get());
  }
  g_state->batch_pool_row = nullptr;
  {
    // Caches still holding a place lose it with the pool (no road runs now):
    // their blocks come back with the map's reset at the next Init.
    VudLockGuard lock(g_state->batch_cache_mutex);
    while (g_batch_caches != nullptr) {
      VudSampleBatchCache* cache = g_batch_caches;
      g_batch_caches = cache->next_;
      cache->next_ = nullptr;
      cache->block_.store(-1, std::memory_order_relaxed);
      // With the place gone, a later FreeBatchBlock through this cache gives its block to the map,
      // and ReleaseSampleBatchCache finds nothing to unlink.
      cache->enabled_.store(false, std::memory_order_relaxed);
    }
    g_batch_cache_count = 0;
  }
  g_state->lid = nullptr;
  g_state->charging_state = nullptr;
  g_state->sampling_changed = nullptr;
  g_state->list_changed = nullptr;
  // The worker is stopped before its reference is dropped and while the mutexes still exist.
  if (g_state->sampling_worker) {
    g_state->sampling_worker->Stop();
    g_state->sampling_worker = nullptr;
  }
  // The manager's row points into g_state->stat, so it has to leave its table before the state is
  // destroyed.
  if (g_state->mgr_row && g_state->mgr_table) g_state->mgr_table->RemoveRow(g_state->mgr_row.get());
  g_state->mgr_row = nullptr;
  for (auto* t : {&g_state->sampling_table, &g_state->latency_table, &g_state->sensor_table,
                  &g_state->mgr_table}) {
    if (*t) VudStatMgr::RemoveTable(t->get());
    *t = nullptr;
  }
  // Destroys the mutexes too, so no thread may hold or wait for one by now.
  g_state->~SensorMgrState();
  g_state = nullptr;
  VudSampleEventFifoMgr::Deinit();
}

// One mutex serves all sensors. It is null outside Init and Deinit, so callers must test it before
// locking.
VudMutex* VudSensorTransformMutex() {
  return g_state != nullptr ? &g_state->transform_mutex : nullptr;
}

// Stays false while Init is still running, although g_state is already set then.
bool VudSensorMgr::initialized() { return g_state != nullptr && g_state->initialized; }

namespace {

// Accepts a sensor with both rows, one or none. Clearing the references lets AddSensor add fresh
// rows later, since it skips a sensor that still has them.
void RemoveSensorRows(VudSensor* sensor) {
  for (refcount::reffed_ptr<VudStatRow>* row : {&sensor->stat_row(), &sensor->latency_row()}) {
    if (*row && (*row)->table() != nullptr) (*row)->table()->RemoveRow(row->get());
    *row = nullptr;
  }
}

}  // namespace

// The rows and the server come first and the list last, so a sensor that failed half way is never
// found by FindSensor. A failure takes the rows away again.
VudErr VudSensorMgr::AddSensor(VudSensor* sensor) {
  if (g_state == nullptr) return kErrUnavailable;
  VudErr err = kErrNone;
  if (g_state->sensor_table && !sensor->stat_row()) {
    err = g_state->sensor_table->AddRow(&sensor->mutable_stat(), &VudStatRow::LoadAtomicData,
                                        nullptr, &sensor->stat_row());
  }
  if (err == kErrNone && g_state->latency_table && !sensor->latency_row()) {
    err = g_state->latency_table->AddRow(&sensor->latency_stat(), &VudStatRow::LoadAtomicData,
                                         nullptr, &sensor->latency_row());
  }
  if (err == kErrNone) err = VudServerMgr::AddServer(sensor);
  if (err != kErrNone) {
    RemoveSensorRows(sensor);
    return err;
  }
  {
    VudLockGuard lock(g_state->list_mutex);
    // A sensor already in a list is not added again and takes no second reference, so one
    // RemoveSensor is enough to match.
    if (sensor->mgr_entry().list() == nullptr) {
      sensor->AddRef();
      // The list walks below cast the owner back to VudSensor, so it must be set before the entry
      // is added.
      sensor->mgr_entry().set_owner(sensor);
      g_state->sensors.Add(&sensor->mgr_entry());
    }
  }
  // Sent with list_mutex released, so a handler may take it itself, for instance through
  // GetSensorList.
  DispatchBareEvent(g_state->list_changed.get(),
                    "Failed to create a VUD sensor list changed event.");
  return kErrNone;
}

// Can be called for a sensor that is not listed: the rows and server are still removed and the
// event is still sent, but no reference is dropped.
void VudSensorMgr::RemoveSensor(VudSensor* sensor) {
  if (g_state == nullptr) return;
  RemoveSensorRows(sensor);
  VudServerMgr::RemoveServer(sensor);
  bool listed = false;
  {
    VudLockGuard lock(g_state->list_mutex);
    if (sensor->mgr_entry().list() == &g_state->sensors) {
      g_state->sensors.Remove(&sensor->mgr_entry());
      listed = true;
    }
  }
  DispatchBareEvent(g_state->list_changed.get(),
                    "Failed to create a VUD sensor list changed event.");
  // Drops the list's reference, which may be the last one, so nothing may touch the sensor after
  // this.
  if (listed) sensor->Unref();
}

// The reference is taken while list_mutex is held, so RemoveSensor cannot drop the list's own
// reference in between. When no handle matches, out is left as it was.
VudErr VudSensorMgr::FindSensor(uint32_t handle, refcount::reffed_ptr<VudSensor>* out) {
  if (g_state == nullptr) return kErrUnavailable;
  VudLockGuard lock(g_state->list_mutex);
  for (VudListEntry* e = g_state->sensors.head(); e != nullptr; e = e->next()) {
    auto* s = static_cast<VudSensor*>(e->owner());
    if (s->handle() == handle) {
      out->reset(s);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

VudErr VudSensorMgr::FindSensor(VudRegistryNode* node, refcount::reffed_ptr<VudSensor>* out) {
  if (g_state == nullptr) return kErrUnavailable;
  VudLockGuard lock(g_state->list_mutex);
  for (VudListEntry* e = g_state->sensors.head(); e != nullptr; e = e->next()) {
    auto* s = static_cast<VudSensor*>(e->owner());
    // A null node matches nothing, even a sensor that has no node itself.
    if (node != nullptr && s->node() == node) {
      out->reset(s);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

// Adds to the end of out without clearing it. If push_back fails, the sensors added so far stay in
// it. The caller gets references, so the sensors outlive the lock.
VudErr VudSensorMgr::GetSensorList(VudVector<refcount::reffed_ptr<VudSensor>>* out) {
  if (g_state == nullptr) return kErrUnavailable;
  VudLockGuard lock(g_state->list_mutex);
  for (VudListEntry* e = g_state->sensors.head(); e != nullptr; e = e->next()) {
    VudErr err = out->push_back(RefOf(static_cast<VudSensor*>(e->owner())));
    if (err != kErrNone) return err;
  }
  return kErrNone;
}

// Falls back to the default when the registry, the node or the property is absent. The property is
// read as an int, so with 32 bits it reaches about 2.147 seconds at most.
int64_t VudSensorMgr::GetMinMinDelayNs() {
  if (VudRegistryMgr::Instance() == nullptr) return kVudDefaultMinMinDelayNs;
  refcount::reffed_ptr<VudRegistryNode> node;
  if (VudRegistryMgr::FindNodeByPath("/sensor_config", &node) != kErrNone || !node) {
    return kVudDefaultMinMinDelayNs;
  }
  int value = 0;
  if (node->GetPropValue("min_min_delay_ns", &value) != kErrNone) return kVudDefaultMinMinDelayNs;
  return value;
}

// Recounts everything from the list instead of adjusting the old totals, so a call after any
// change of a sensor is enough. Only continuous sensors add to the rates; one-shot and on-change
// sensors are just counted.
void VudSensorMgr::UpdateSamplingInfo() {
  if (g_state == nullptr) return;
  uint64_t tot_rate = 0;
  uint32_t on_change = 0;
  uint32_t one_shot = 0;
  uint64_t activity = 0;
  uint64_t wu = 0;
  uint64_t nwu = 0;
  {
    VudLockGuard lock(g_state->list_mutex);
    for (VudListEntry* e = g_state->sensors.head(); e != nullptr; e = e->next()) {
      auto* s = static_cast<VudSensor*>(e->owner());
      switch (s->reporting_mode()) {
        case kVudReportingModeOneShot:
          ++one_shot;
          break;
        case kVudReportingModeOnChange:
          ++on_change;
          break;
        case kVudReportingModeContinuous: {
          const int64_t p = s->period_ns();
          // Whole events per second, rounded down: 20 ms adds 50, 5 ms adds 200, and a period over
          // one second adds 0. Periods below 2 ns, zero and negative ones included, add 1, which
          // also avoids dividing by zero.
          tot_rate += p < 2 ? 1 : 1000000000ull / static_cast<uint64_t>(p);
          activity += s->stat().activity_rate_hz.load();
          wu += s->stat().mm_wu_activty_hz.load();
          nwu += s->stat().mm_nwu_activty_hz.load();
          break;
        }
        default:
          break;
      }
    }
  }
  VudSensorMgrStat& st = g_state->stat;
  // Compared before the new values are stored. The two mm rates are not compared, so a change in
  // them alone is stored but sends no event.
  const bool changed = st.tot_rate.load() != tot_rate || st.on_change_count.load() != on_change ||
                       st.one_shot_count.load() != one_shot ||
                       st.tot_activity_rate.load() != activity;
  st.tot_rate = tot_rate;
  st.on_change_count = on_change;
  st.one_shot_count = one_shot;
  st.tot_activity_rate = activity;
  st.mm_wakeup_rate = wu;
  st.mm_non_wakeup_rate = nwu;
  if (changed) {
    // Sent after the stores, so a handler that calls stat() finds the new totals.
    DispatchBareEvent(g_state->sampling_changed.get(),
                      "Failed to create a VUD sampling configuration changed event.");
  }
}

// Stops the program when there is no manager, as a reference cannot be null. The reference holds
// until Deinit.
const VudSensorMgrStat& VudSensorMgr::stat() {
  PW_CHECK(g_state != nullptr);
  return g_state->stat;
}

// This and the next accessors lend a pointer without adding a reference, so it is good only until
// Deinit.
VudEventType* VudSensorMgr::sampling_config_changed_type() {
  return g_state != nullptr ? g_state->sampling_changed.get() : nullptr;
}

VudEventType* VudSensorMgr::sensor_list_changed_type() {
  return g_state != nullptr ? g_state->list_changed.get() : nullptr;
}

VudEventType* VudSensorMgr::charging_state_type() {
  return g_state != nullptr ? g_state->charging_state.get() : nullptr;
}

VudEventType* VudSensorMgr::lid_type() { return g_state != nullptr ? g_state->lid.get() : nullptr; }

// Also null when Init was told to run without a worker.
VudWorker* VudSensorMgr::sampling_worker() {
  return g_state != nullptr ? g_state->sampling_worker.get() : nullptr;
}

namespace {

// A set bit for each block: with 3 blocks it would be binary 111. Masking with it cuts off the
// allocation count.
constexpr uint64_t kAllBlocks = (uint64_t{1} << kBatchBlockCount) - 1;

// Takes a block from the shared map; kBatchBlockCount when it is empty.
uint32_t TakeSharedBlock() {
  uint64_t used = g_batch_used.load(std::memory_order_relaxed);
  while ((used & kAllBlocks) != kAllBlocks) {
    // The lowest clear bit is the lowest free block: used ending in binary 1011 gives i = 2. The
    // loop test ensures that a block bit is clear, so the result lies below kBatchBlockCount and
    // the argument is never zero.
    const uint32_t i = static_cast<uint32_t>(__builtin_ctzll(~used));
    const uint64_t next = (used | (uint64_t{1} << i)) + kBatchAllocOne;
    // Acquire pairs with the release in GiveSharedBlock, so the last holder's writes are finished
    // before the block is reused. A failed exchange reloads used, and the loop tests again for a
    // free block.
    if (g_batch_used.compare_exchange_weak(used, next, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
      // Each take adds one, so a count of zero right after a take can only mean a wrap.
      if ((next >> kBatchAllocShift) == 0) g_batch_alloc_wraps.fetch_add(1);
      // Blocks are taken lowest first: while every block taken lies below
      // the peak, fewer than the peak are taken.
      uint32_t peak = g_batch_peak.load(std::memory_order_relaxed);
      // With a peak of 3, the map 0011 shifts to 0 and the bits are not counted. The map 1101
      // passes the test, but has only 3 blocks taken and changes nothing; 1111 raises the peak to
      // 4.
      if (((next & kAllBlocks) >> peak) != 0) {
        const auto taken = static_cast<uint32_t>(__builtin_popcountll(next & kAllBlocks));
        // A failed exchange reloads peak, so the loop ends once another thread has stored a value
        // at least as high.
        while (taken > peak &&
               !g_batch_peak.compare_exchange_weak(peak, taken, std::memory_order_relaxed)) {
        }
      }
      return i;
    }
  }
  return kBatchBlockCount;
}

// Clears the block's bit and keeps the allocation count. Only the holder may call it, and once: by
// a second call the block may belong to someone else.
void GiveSharedBlock(uint32_t index) {
  g_batch_used.fetch_and(~(uint64_t{1} << index), std::memory_order_release);
}

// Asks for a place among the caches; on the cache's road.
void EnableCache(VudSampleBatchCache* cache);

// A pointer from outside the block array stops the program here, before it can clear a bit of the
// map.
uint32_t BlockIndexOf(VudSampleEventBatchNew* batch) {
  auto* block = reinterpret_cast<BatchBlock*>(batch);
  PW_CHECK(block >= &g_batch_blocks[0] && block < &g_batch_blocks[kBatchBlockCount]);
  return static_cast<uint32_t>(block - &g_batch_blocks[0]);
}

}  // namespace

// The list of caches holds bare pointers, so a cache has to leave it before its memory goes.
VudSampleBatchCache::~VudSampleBatchCache() { VudSensorMgr::ReleaseSampleBatchCache(this); }

VudErr VudSensorMgr::SampleEventBatchAlloc(int32_t max_events, uint32_t values,
                                           VudSampleEventBatchNew** out) {
  return AllocBatchBlock(nullptr, max_events, values, out);
}

// Tries the cache's kept block first, then the shared map. The cache's fields are read and written
// in separate relaxed steps, so a cache must be used by one thread at a time. A null cache goes
// straight to the map.
VudErr VudSensorMgr::AllocBatchBlock(VudSampleBatchCache* cache, int32_t max_events,
                                     uint32_t values, VudSampleEventBatchNew** out) {
  uint32_t index = kBatchBlockCount;
  bool from_cache = false;
  if (cache != nullptr) {
    const int32_t kept = cache->block_.load(std::memory_order_relaxed);
    if (kept >= 0) {
      index = static_cast<uint32_t>(kept);
      from_cache = true;
      // The block is in hand now, so a second allocation before the free goes to the shared map.
      // Its bit there stays set throughout.
      cache->block_.store(-1, std::memory_order_relaxed);
      // A load and a store do in place of an atomic add while one thread alone writes the count;
      // CacheAllocCount only reads it from elsewhere.
      cache->allocs_.store(cache->allocs_.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
    } else if (!cache->tried_) {
      // Asked for once, so a road that gets no place does not take the mutex for every batch. The
      // place serves later frees; this allocation still uses the map.
      EnableCache(cache);
    }
  }
  if (!from_cache) index = TakeSharedBlock();
  if (index == kBatchBlockCount) {
    // Counts an empty pool only. A batch that does not fit its block, below, is not counted here,
    // though its take has already been counted as an allocation.
    g_batch_pool_stat.alloc_err_count.fetch_add(1, std::memory_order_relaxed);
    PW_LOG_ERROR("Failed to allocate a sample event batch from memory pool.");
    return kErrNoMem;
  }
  BatchBlock* block = &g_batch_blocks[index];
  *out = VudSampleEventBatchNew::CreateIn(block->bytes, sizeof(block->bytes), values, max_events);
  // The values asked for leave no room for even one event, so the block goes back to where it came
  // from.
  if (*out == nullptr || (*out)->capacity() == 0) {
    if (from_cache) {
      // The kept block no longer holds the batch last served from it.
      cache->last_batch_ = nullptr;
      cache->last_index_ = -1;
      cache->block_.store(static_cast<int32_t>(index), std::memory_order_relaxed);
    } else {
      GiveSharedBlock(index);
    }
    *out = nullptr;
    return kErrNoSpace;
  }
  if (cache != nullptr) {
    cache->last_batch_ = *out;
    cache->last_index_ = static_cast<int32_t>(index);
  }
  return kErrNone;
}

void VudSensorMgr::SampleEventBatchFree(VudSampleEventBatchNew* batch) {
  FreeBatchBlock(nullptr, batch);
}

// Keeps at most one block per cache: when a road frees two batches in a row, the first stays in
// the cache and the second goes to the map. The batch need not have been allocated through the
// same cache. Null is ignored.
void VudSensorMgr::FreeBatchBlock(VudSampleBatchCache* cache, VudSampleEventBatchNew* batch) {
  if (batch == nullptr) return;
  const uint32_t index = BlockIndexOf(batch);
  if (cache != nullptr && cache->enabled_.load(std::memory_order_relaxed) &&
      cache->block_.load(std::memory_order_relaxed) < 0) {
    cache->last_batch_ = batch;
    cache->last_index_ = static_cast<int32_t>(index);
    // The bit in the map stays set, so no one else can take the kept block.
    cache->block_.store(static_cast<int32_t>(index), std::memory_order_relaxed);
    return;
  }
  GiveSharedBlock(index);
}

namespace {

void EnableCache(VudSampleBatchCache* cache) {
  // Set whatever the outcome, also when there is no manager yet; ReleaseSampleBatchCache clears
  // it, and the cache may ask again.
  cache->tried_ = true;
  if (g_state == nullptr) return;
  VudLockGuard lock(g_state->batch_cache_mutex);
  // The limit equals the extra blocks in kBatchBlockCount, so blocks resting in caches can never
  // eat into the other 32.
  if (cache->enabled_.load(std::memory_order_relaxed) ||
      g_batch_cache_count >= kVudSampleBatchCaches) {
    return;
  }
  ++g_batch_cache_count;
  cache->next_ = g_batch_caches;
  g_batch_caches = cache;
  cache->enabled_.store(true, std::memory_order_relaxed);
}

// Batches served by the caches, those that gave their place up included.
uint64_t CacheAllocCount() {
  if (g_state == nullptr) return g_batch_cache_retired_allocs;
  VudLockGuard lock(g_state->batch_cache_mutex);
  uint64_t n = g_batch_cache_retired_allocs;
  for (VudSampleBatchCache* c = g_batch_caches; c != nullptr; c = c->next_) {
    n += c->allocs_.load(std::memory_order_relaxed);
  }
  return n;
}

}  // namespace

// Gives back the kept block, then the place. It must run on the cache's road or after that has
// ended, as it changes the fields the road uses without a lock. A call for a cache without a place
// only clears tried_.
void VudSensorMgr::ReleaseSampleBatchCache(VudSampleBatchCache* cache) {
  if (cache == nullptr) return;
  cache->tried_ = false;
  if (!cache->enabled_.load(std::memory_order_relaxed)) return;
  const int32_t kept = cache->block_.load(std::memory_order_relaxed);
  cache->block_.store(-1, std::memory_order_relaxed);
  if (kept >= 0) GiveSharedBlock(static_cast<uint32_t>(kept));
  if (g_state == nullptr) return;
  VudLockGuard lock(g_state->batch_cache_mutex);
  if (!cache->enabled_.load(std::memory_order_relaxed)) return;  // the pool went meanwhile
  // Walks the links themselves, so the first cache is unlinked in the same way as the others.
  for (VudSampleBatchCache** p = &g_batch_caches; *p != nullptr; p = &(*p)->next_) {
    if (*p == cache) {
      *p = cache->next_;
      break;
    }
  }
  cache->next_ = nullptr;
  --g_batch_cache_count;
  // The count moves to the retired sum and is zeroed in one go, so the total neither drops when a
  // cache leaves nor counts its batches twice if it comes back.
  g_batch_cache_retired_allocs += cache->allocs_.load(std::memory_order_relaxed);
  cache->allocs_.store(0, std::memory_order_relaxed);
  cache->enabled_.store(false, std::memory_order_relaxed);
}

uint32_t VudSensorMgr::SampleEventBatchPeak() { return g_batch_peak.load(); }

// Includes the blocks meant for the caches, as the peak does, so the two can be compared.
uint32_t VudSensorMgr::SampleEventBatchCapacity() { return kBatchBlockCount; }

// Null also when Init went on without a statistics manager.
VudStatTable* VudSensorMgr::sampling_config_table() {
  return g_state != nullptr ? g_state->sampling_table.get() : nullptr;
}

// Needs no Init. Ids repeat only after the 32-bit counter has gone round: 4294967295 is followed
// by 0, which is skipped, and then by 1.
uint32_t VudSensorMgr::NextSamplingId() {
  uint32_t id = g_next_sampling_id.fetch_add(1);
  while (id == 0) id = g_next_sampling_id.fetch_add(1);
  return id;
}

// Lets a test start just before the wrap: set to 4294967295, the next two ids are 4294967295 and
// 1.
void VudSensorMgr::SetNextSamplingIdForTest(uint32_t id) { g_next_sampling_id.store(id); }

}  // namespace vud
