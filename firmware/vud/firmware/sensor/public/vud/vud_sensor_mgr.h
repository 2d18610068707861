#pragma once

// The sensor manager: the registered sensors, the manager-wide sampling
// summary and the pool of sample batches the reporters fill.

#include <atomic>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_stat.h"
#include "vud/vud_vector.h"

namespace vud {

class VudSensor;
class VudRegistryNode;

inline constexpr int64_t kVudDefaultMinMinDelayNs = 2500000;
inline constexpr uint32_t kVudSampleBatchBlockSize = 1024;

struct VudSensorMgrStat {
  std::atomic<uint64_t> tot_rate;
  std::atomic<uint32_t> on_change_count;
  std::atomic<uint32_t> one_shot_count;
  std::atomic<uint64_t> tot_activity_rate;
  std::atomic<uint64_t> mm_wakeup_rate;
  std::atomic<uint64_t> mm_non_wakeup_rate;
};

class VudThreadAttributes;
class VudWorker;

// One sample road's cache in front of the batch pool: the block the road
// freed last, kept for its next batch, so that a road that takes and gives
// back a batch for every sample touches the pool's shared map only when it
// starts. A cache belongs to one sensor and is used only where its road
// runs: the sensor's worker and the sensor's ingest, which never run at
// once; its fields are written by that one road with plain stores.
// At most kVudSampleBatchCaches caches hold a block at once (the pool has
// that many blocks more than its shared use needs); a road that finds no
// room takes its batches from the shared map as before. The batches a cache
// serves are counted in the pool's "alloc_count" when its row is read.
inline constexpr uint32_t kVudSampleBatchCaches = 8;

class VudSampleBatchCache {
 public:
  VudSampleBatchCache() = default;
  VudSampleBatchCache(const VudSampleBatchCache&) = delete;
  VudSampleBatchCache& operator=(const VudSampleBatchCache&) = delete;
  ~VudSampleBatchCache();

  // Whether the cache holds a place among the pool's caches.
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // The rest is the batch pool's (vud_sensor_mgr.cc): nothing else touches it.
  // The block kept (taken in the shared map), -1 for none.
  std::atomic<int32_t> block_{-1};
  std::atomic<bool> enabled_{false};
  // Whether the road asked for a place since it last gave its place up.
  bool tried_ = false;
  // Batches served from the kept block.
  std::atomic<uint64_t> allocs_{0};
  // The batch last taken or kept through this cache and its block's index:
  // while that block is the one kept, a batch asked in the same shape is
  // that batch emptied, not rebuilt.
  VudSampleEventBatchNew* last_batch_ = nullptr;
  int32_t last_index_ = -1;
  // The manager's list of enabled caches (under its cache mutex).
  VudSampleBatchCache* next_ = nullptr;
};

// Whether the sensor manager runs a sampling worker of its own.
enum VudSensorMgrWorkerConfig : uint32_t {
  kVudSensorMgrWithoutWorker = 0,
  kVudSensorMgrWithWorker = 1,
};

class VudSensorMgr {
 public:
  // Starts the FIFO manager, the statistics tables, the optional "VUD
  // Sampling" worker, the event types and the batch pool. The worker's
  // thread runs with `sampling_attrs` (the board's options for it: every
  // thread has its own stack); asking for the worker without them fails
  // with kErrInvalidArg.
  static VudErr Init(VudSensorMgrWorkerConfig worker_config = kVudSensorMgrWithoutWorker,
                     VudThreadAttributes* sampling_attrs = nullptr);
  static void Deinit();
  static bool initialized();

  // Registers `sensor` with the server manager and the sensor list.
  static VudErr AddSensor(VudSensor* sensor);
  static void RemoveSensor(VudSensor* sensor);
  static VudErr FindSensor(uint32_t handle, refcount::reffed_ptr<VudSensor>* out);
  // The sensor initialised on `node`; kErrNotFound when there is none.
  static VudErr FindSensor(VudRegistryNode* node, refcount::reffed_ptr<VudSensor>* out);
  // References to every registered sensor, newest first.
  static VudErr GetSensorList(VudVector<refcount::reffed_ptr<VudSensor>>* out);

  // "min_min_delay_ns" of "/sensor_config", 2.5 ms when not configured.
  static int64_t GetMinMinDelayNs();
  static void UpdateSamplingInfo();
  static const VudSensorMgrStat& stat();
  static VudEventType* sampling_config_changed_type();
  static VudEventType* sensor_list_changed_type();
  static VudEventType* charging_state_type();
  static VudEventType* lid_type();
  // The "VUD Sampling" worker; null unless Init was asked for it.
  static VudWorker* sampling_worker();

  // A batch in one block of the batch pool; kErrNoMem when the pool is
  // empty.
  static VudErr SampleEventBatchAlloc(int32_t max_events, uint32_t values,
                                      VudSampleEventBatchNew** out);
  static void SampleEventBatchFree(VudSampleEventBatchNew* batch);
  // The same through a road's cache (null: the shared map), on that road
  // only. A batch taken through a cache may be freed through it or not; a
  // batch freed by another thread (a client's worker) goes to the shared
  // map.
  // (Inline: a road takes and frees a batch for every sample; the kept
  // block's own batch is handed out and taken back here.)
  static VudErr SampleEventBatchAlloc(VudSampleBatchCache* cache, int32_t max_events,
                                      uint32_t values, VudSampleEventBatchNew** out) {
    if (cache != nullptr) {
      VudSampleEventBatchNew* b = cache->last_batch_;
      const int32_t kept = cache->block_.load(std::memory_order_relaxed);
      if (kept >= 0 && kept == cache->last_index_ && max_events >= 0 &&
          b->capacity() == static_cast<uint32_t>(max_events) && b->values_per_event() == values) {
        cache->block_.store(-1, std::memory_order_relaxed);
        cache->allocs_.store(cache->allocs_.load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
        b->Empty();
        *out = b;
        return kErrNone;
      }
    }
    return AllocBatchBlock(cache, max_events, values, out);
  }
  static void SampleEventBatchFree(VudSampleBatchCache* cache, VudSampleEventBatchNew* batch) {
    if (cache != nullptr && batch != nullptr && batch == cache->last_batch_ &&
        cache->enabled_.load(std::memory_order_relaxed) &&
        cache->block_.load(std::memory_order_relaxed) < 0) {
      cache->block_.store(cache->last_index_, std::memory_order_relaxed);
      return;
    }
    FreeBatchBlock(cache, batch);
  }
  // Gives the cache's block back to the shared map and its place up (on its
  // road, when the road stops); it asks for a place again on its next use.
  static void ReleaseSampleBatchCache(VudSampleBatchCache* cache);
  // The most batch blocks ever taken at once, and how many there are.
  static uint32_t SampleEventBatchPeak();
  static uint32_t SampleEventBatchCapacity();

  // The next sampling id; never 0.
  static uint32_t NextSamplingId();
  static void SetNextSamplingIdForTest(uint32_t id);

  // The "sampling_config" table (one row per sampling request); null
  // before Init.
  static VudStatTable* sampling_config_table();

 private:
  // What the inline Alloc and Free do not serve themselves.
  static VudErr AllocBatchBlock(VudSampleBatchCache* cache, int32_t max_events, uint32_t values,
                                VudSampleEventBatchNew** out);
  static void FreeBatchBlock(VudSampleBatchCache* cache, VudSampleEventBatchNew* batch);
};

}  // namespace vud
