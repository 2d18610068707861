#pragma once

// Samples as the sample road passes them around: one sample over a value
// buffer it does not own, one that owns a heap buffer, a batch laid out in
// one caller-supplied block, and the read-only report view clients get.

#include <cstddef>
#include <cstdint>

#include "pw_assert/check.h"
#include "vud/vud_err.h"
#include "vud/vud_mem.h"

namespace vud {

enum VudSampleAccuracy : uint8_t {
  kVudSampleAccuracyUnknown = 0,
  kVudSampleAccuracyUnreliable = 1,
  kVudSampleAccuracyLow = 2,
  kVudSampleAccuracyMedium = 3,
  kVudSampleAccuracyHigh = 4,
};

using VudSensorType = uint8_t;
inline constexpr VudSensorType kVudSensorTypeAccelerometer = 1;
inline constexpr VudSensorType kVudSensorTypeStepDetector = 29;
inline constexpr VudSensorType kVudSensorTypeTiltDetector = 31;
inline constexpr VudSensorType kVudSensorTypeTiltToWake = 43;

// Largest number of values per sample that the FIFOs carry.
inline constexpr uint32_t kVudMaxFifoDataCount = 90;

// Copies `n` sample values: the few of a motion sample in place, longer
// vectors with memcpy.
inline void VudCopySampleValues(float* to, const float* from, uint32_t n) {
  if (n <= 4) {
    // Straight-line: no loop for the few values.
    switch (n) {
      case 4:
        to[3] = from[3];
        [[fallthrough]];
      case 3:
        to[2] = from[2];
        [[fallthrough]];
      case 2:
        to[1] = from[1];
        [[fallthrough]];
      case 1:
        to[0] = from[0];
        break;
      default:
        break;
    }
  } else {
    __builtin_memcpy(to, from, n * sizeof(float));
  }
}

// One sample; the values live elsewhere.
struct VudSampleEventNew {
  float* values = nullptr;
  uint32_t count = 0;
  uint64_t timestamp_ns = 0;
  uint32_t capacity = 0;
  uint8_t accuracy = kVudSampleAccuracyUnknown;

  // Requires n <= capacity. (Inline: every sample passes here a few times.)
  void CopyDataFrom(const float* data, uint32_t n) {
    PW_CHECK_UINT_LE(n, capacity);
    VudCopySampleValues(values, data, n);
    count = n;
  }
  // Copies timestamp, accuracy and values; requires other.count <= capacity.
  void Assign(const VudSampleEventNew& other) {
    if (&other == this) return;
    CopyDataFrom(other.values, other.count);
    timestamp_ns = other.timestamp_ns;
    accuracy = other.accuracy;
  }
};

// A sample that owns its value buffer.
class VudSampleEventNewHeap : public VudSampleEventNew {
 public:
  VudSampleEventNewHeap() = default;
  VudSampleEventNewHeap(const VudSampleEventNewHeap&) = delete;
  VudSampleEventNewHeap& operator=(const VudSampleEventNewHeap&) = delete;
  ~VudSampleEventNewHeap() { Deinit(); }

  // Frees the old buffer and allocates room for `cap` values.
  VudErr Init(VudHeapEnum heap, uint32_t cap);
  void Deinit();
  bool allocated() const { return values != nullptr; }
};

// A batch of samples in one block: this header, then `capacity` slots of a
// sample header followed by its inline values.
class VudSampleEventBatchNew {
 public:
  // Builds an empty batch in `buffer`; capacity = (size - header) / stride,
  // limited to `max_events` unless it is -1. Null when not even the header
  // fits.
  static VudSampleEventBatchNew* CreateIn(void* buffer, size_t size, uint32_t values,
                                          int32_t max_events);
  // Slots are word-aligned with 32-bit pointers (the MCU: a 20-byte header
  // and 24 + 4 * values bytes a slot), 8-byte aligned on 64-bit hosts.
  static constexpr size_t kSlotAlignment = sizeof(void*) == 4 ? 4 : 8;
  static constexpr size_t StrideFor(uint32_t values) {
    return (sizeof(VudSampleEventNew) + 4 * size_t{values} + kSlotAlignment - 1) &
           ~(kSlotAlignment - 1);
  }
  static constexpr size_t HeaderSize() {
    return (sizeof(VudSampleEventBatchNew) + kSlotAlignment - 1) & ~(kSlotAlignment - 1);
  }
  static constexpr size_t BufferSizeFor(uint32_t events, uint32_t values) {
    return HeaderSize() + events * StrideFor(values);
  }

  VudSampleEventNew* Get(uint32_t i) const {
    PW_CHECK_UINT_LT(i, capacity_);
    return reinterpret_cast<VudSampleEventNew*>(first_ + size_t{i} * stride_);
  }
  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t values_per_event() const { return values_per_event_; }
  void SetSampleEventCount(uint32_t n) {
    PW_CHECK_UINT_LE(n, capacity_);
    count_ = n;
  }
  // Empties the batch and its slots as CreateIn leaves them (same shape).
  void Empty() {
    count_ = 0;
    for (uint32_t i = 0; i < capacity_; ++i) {
      uint8_t* slot = first_ + size_t{i} * stride_;
      auto* ev = reinterpret_cast<VudSampleEventNew*>(slot);
      *ev = VudSampleEventNew();
      ev->values = reinterpret_cast<float*>(slot + sizeof(VudSampleEventNew));
      ev->capacity = values_per_event_;
    }
  }
  void CopyEvent(uint32_t i, const VudSampleEventNew& event);
  void CopyEvent(uint32_t i, const float* values, uint32_t n, uint64_t timestamp_ns,
                 uint8_t accuracy);

 private:
  VudSampleEventBatchNew() = default;

  uint32_t values_per_event_ = 0;
  uint8_t* first_ = nullptr;
  uint32_t count_ = 0;
  uint32_t stride_ = 0;
  uint32_t capacity_ = 0;
};

// What a client reads: samples of one sampling request.
class VudSensorSampleReport {
 public:
  virtual ~VudSensorSampleReport() = default;
  virtual uint32_t GetClientId() const = 0;
  virtual uint32_t GetSamplingId() const = 0;
  virtual uint32_t GetSensorType() const = 0;
  virtual uint32_t GetSampleCount() const = 0;
  virtual uint32_t GetDataCount() const = 0;
  virtual VudErr GetSampleTime(uint32_t i, uint64_t* out) const = 0;
  // Fills `event` (its capacity must hold GetDataCount() values).
  virtual VudErr GetSample(uint32_t i, VudSampleEventNew* event) const = 0;
};

// A report over a batch held in memory.
class VudSampleEventBatchReport : public VudSensorSampleReport {
 public:
  VudSampleEventBatchReport(const VudSampleEventBatchNew* batch, uint32_t client_id,
                            uint32_t sampling_id, uint32_t sensor_type)
      : batch_(batch),
        client_id_(client_id),
        sampling_id_(sampling_id),
        sensor_type_(sensor_type) {}
  uint32_t GetClientId() const override { return client_id_; }
  uint32_t GetSamplingId() const override { return sampling_id_; }
  uint32_t GetSensorType() const override { return sensor_type_; }
  uint32_t GetSampleCount() const override { return batch_->count(); }
  uint32_t GetDataCount() const override;
  VudErr GetSampleTime(uint32_t i, uint64_t* out) const override;
  VudErr GetSample(uint32_t i, VudSampleEventNew* event) const override;

 private:
  const VudSampleEventBatchNew* batch_;
  uint32_t client_id_;
  uint32_t sampling_id_;
  uint32_t sensor_type_;
};

}  // namespace vud
