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
  // The most batch blocks ever taken at once, and how many there are.
  static uint32_t SampleEventBatchPeak();
  static uint32_t SampleEventBatchCapacity();

  // The next sampling id; never 0.
  static uint32_t NextSamplingId();
  static void SetNextSamplingIdForTest(uint32_t id);

  // The "sampling_config" table (one row per sampling request); null
  // before Init.
  static VudStatTable* sampling_config_table();
};

}  // namespace vud
