#pragma once

// What a sensor does to sample values and times besides taking them in:
// affine corrections by level (factory calibration at level 0, runtime
// calibration at level 2), axis tables, temperature compensation, and the
// state of data injection, where recorded samples replace the real ones.

#include <atomic>
#include <cstdint>

#include "FreeRTOS.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mem.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_string.h"
#include "vud/vud_time.h"

namespace vud {

class VudSensor;
class VudSampleReporter;

using VudSensorTransformLevel = int8_t;
inline constexpr VudSensorTransformLevel kVudTransformLevelNone = -1;
inline constexpr VudSensorTransformLevel kVudTransformLevelFactory = 0;
inline constexpr VudSensorTransformLevel kVudTransformLevelRuntime = 2;
// The default cap: every level applies.
inline constexpr VudSensorTransformLevel kVudTransformLevelAll = 3;
inline constexpr uint32_t kVudTransformLevels = 4;
inline constexpr uint32_t kVudMaxTransformDim = 3;

// Request types of data injection (803, status, is the sensor base's).
inline constexpr int32_t kVudReqStartDataInjection = 800;
inline constexpr int32_t kVudReqStopDataInjection = 801;
inline constexpr int32_t kVudReqDataInjection = 802;
inline constexpr int32_t kVudReqDataInjectionRepeated = 804;

// y = M (x - b) for a d-dimensional sample (d = 1 .. 3). One allocation
// holds M (d x d, row-major), b (d) and a scratch vector (d).
class VudSensorTransform : public VudRefCounted {
 public:
  ~VudSensorTransform() override;

  // kErrInvalidArg when dim is 0 or above 3 (nothing changes); kErrNoMem
  // when the new storage cannot be had.
  VudErr Set(uint16_t dim, const float* matrix, const float* offset, uint8_t accuracy);
  // Transforms `values` (dim() of them) in place.
  void Apply(float* values);

  uint16_t dim() const { return dim_; }
  uint8_t accuracy() const { return accuracy_; }
  const float* matrix() const { return data_; }
  const float* offset() const { return data_ != nullptr ? data_ + dim_ * dim_ : nullptr; }

 private:
  uint16_t dim_ = 0;
  uint8_t accuracy_ = 0;
  float* data_ = nullptr;
};

// Told to listeners of a sensor's transform configuration event type when a
// level is set (dim >= 1) or cleared (dim 0, no arrays).
class VudSensorTransformConfigEvent : public VudEvent {
 public:
  ~VudSensorTransformConfigEvent() override;
  static void Dispatch(VudSensor* sensor, int8_t level, uint32_t dim, const float* matrix,
                       const float* offset, uint8_t accuracy);

  VudSensor* sensor() const { return sensor_.get(); }
  int8_t level() const { return level_; }
  uint32_t dim() const { return dim_; }
  const float* matrix() const { return matrix_; }
  const float* offset() const { return offset_; }
  uint8_t accuracy() const { return accuracy_; }
  uint64_t time_ns() const { return time_ns_; }

 private:
  refcount::reffed_ptr<VudSensor> sensor_;
  int8_t level_ = 0;
  uint32_t dim_ = 0;
  float* matrix_ = nullptr;
  float* offset_ = nullptr;
  uint8_t accuracy_ = 0;
  uint64_t time_ns_ = 0;
};

// A ring of samples of fixed capacity and value count in one block from a
// named heap; the batch's event count is the fill level.
// The largest injection queue: the firmware's heap.
inline constexpr uint64_t kVudSampleEventQueueMaxBytes = configTOTAL_HEAP_SIZE;

class VudSampleEventQueue {
 public:
  VudSampleEventQueue() = default;
  VudSampleEventQueue(const VudSampleEventQueue&) = delete;
  VudSampleEventQueue& operator=(const VudSampleEventQueue&) = delete;
  ~VudSampleEventQueue() { Deinit(); }

  VudErr Init(VudHeapEnum heap, uint32_t capacity, uint32_t values);
  void Deinit();
  // kErrTooMany when full, kErrNoSpace when the event has too many values.
  VudErr Push(const VudSampleEventNew& event);
  void Pop();
  VudErr Front(const VudSampleEventNew** out) const { return ElementAt(0, out); }
  // kErrNotFound when i >= size().
  VudErr ElementAt(uint32_t i, const VudSampleEventNew** out) const;

  bool initialized() const { return batch_ != nullptr; }
  uint32_t size() const { return batch_ != nullptr ? batch_->count() : 0; }
  uint32_t capacity() const { return batch_ != nullptr ? batch_->capacity() : 0; }
  bool empty() const { return size() == 0; }

 private:
  void* buffer_ = nullptr;
  VudSampleEventBatchNew* batch_ = nullptr;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
};

// Per-sensor transform and calibration state.
struct VudSensorTransformState {
  VudSensorTransformState();
  ~VudSensorTransformState();

  refcount::reffed_ptr<VudSensorTransform> transforms[kVudTransformLevels];
  // For level i: the smallest non-zero accuracy of transforms 0 .. i.
  uint8_t accuracy[kVudTransformLevels] = {};
  VudSensorTransformLevel highest_level = kVudTransformLevelNone;
  // Whether any transform is set; written with highest_level under the
  // sensor's mutex, read without it on each sample's road.
  std::atomic<bool> any = false;
  VudSensorTransformLevel level_cap = kVudTransformLevelAll;
  // Axis tables (entry k: value k-1, -k: its negation), owned.
  int32_t* ingest_axes = nullptr;
  int32_t* additional_axes = nullptr;
  uint32_t additional_dim = 0;
  // Temperature compensation: v[j] += (fac_cal_temp - T) * s[j].
  float fac_cal_temp = 0;
  float* temp_sensitivity = nullptr;
  uint32_t temp_sensitivity_count = 0;
  refcount::reffed_ptr<VudSensor> temp_sensor;
  refcount::reffed_ptr<VudSampleReporter> temp_comp_reporter;
  VudEventListener* sensor_list_listener = nullptr;
  // "/fac_cal" + the sensor's node path, and the listener on it.
  VudString fac_cal_path;
  refcount::reffed_ptr<VudRegistryMgr::VudRegistryEventListener> fac_cal_listener;
  refcount::reffed_ptr<VudEventType> config_event_type;
};

// Per-sensor data injection state.
struct VudSensorInjectionState {
  // Forgets the mode, its times and counts (not the queue).
  void ResetTimeline() {
    first_sample = true;
    mode = 0;
    time_offset_ns = 0;
    ref_time_ns = 0;
    first_time_ns = 0;
    loop_gap_ns = 0;
    cursor = 0;
    loop_started = false;
    last_accepted_valid = false;
    dropped = 0;
    delivered = 0;
  }

  bool first_sample = true;
  int32_t mode = 0;
  int64_t time_offset_ns = 0;
  uint64_t ref_time_ns = 0;
  uint64_t first_time_ns = 0;
  uint64_t loop_gap_ns = 0;
  uint64_t last_emitted_ns = 0;
  uint32_t cursor = 0;
  bool loop_started = false;
  uint64_t last_accepted_ns = 0;
  bool last_accepted_valid = false;
  size_t dropped = 0;
  size_t delivered = 0;
  VudSampleEventQueue queue;
  refcount::reffed_ptr<VudTimer> timer;
};

// The transform mutex, owned by the sensor manager.
VudMutex* VudSensorTransformMutex();

}  // namespace vud
