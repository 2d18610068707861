#pragma once

// Compact sample batches (their layout: vud/vud_compact_sample_batch_layout.h):
// the writer and the reader of received messages.

#include <cstddef>
#include <cstdint>

#include "vud/vud_compact_sample_batch_layout.h"
#include "vud/vud_err.h"

namespace vud {

// One sample handed to the writer or read back.
struct VudCompactSample {
  uint64_t timestamp_ns;
  uint8_t accuracy;
  uint32_t value_count;
  const float* values;
};

template <typename Header>
class VudCompactSampleBatchMsgTemplate {
 public:
  static constexpr size_t BufferSizeFrom(uint32_t sample_count, uint32_t value_count) {
    return VudCompactSampleBatchSize<Header>(sample_count, value_count);
  }
  static constexpr uint32_t ClampValueCount(uint32_t d) {
    return d < Header::kMaxValues ? d : Header::kMaxValues;
  }

  // Writes a batch of `n` samples (1..1023), each cut to the header's value
  // limit. With `android_time` the timestamps are converted to the
  // application processor's clock. `size` must be at least BufferSizeFrom.
  static VudErr Write(const VudCompactSample* samples, uint32_t n, uint32_t sensor_type,
                      uint32_t client_id, uint32_t sampling_id, bool android_time, uint8_t* buffer,
                      size_t size);

  // A view of a received message; valid() is false when the bytes do not
  // hold a whole message of this variant.
  VudCompactSampleBatchMsgTemplate(const uint8_t* buffer, size_t size);

  bool valid() const { return valid_; }
  uint32_t GetClientId() const;
  uint32_t GetSamplingId() const;
  uint32_t GetSensorType() const { return buffer_[12]; }
  uint32_t GetSampleCount() const { return sample_count_; }
  uint32_t GetDataCount() const { return value_count_; }
  VudErr GetSampleTime(int i, uint64_t* out) const;
  // `values` receives GetDataCount() floats.
  VudErr GetSample(int i, uint64_t* timestamp_ns, uint8_t* accuracy, float* values) const;

 private:
  const uint8_t* buffer_;
  size_t size_;
  uint32_t sample_count_ = 0;
  uint32_t value_count_ = 0;
  bool valid_ = false;
};

using VudCompactSampleBatchMsg = VudCompactSampleBatchMsgTemplate<VudCompactSampleBatchHeader>;
using VudCompactLargeSampleBatchMsg =
    VudCompactSampleBatchMsgTemplate<VudCompactLargeSampleBatchHeader>;

// The raw message type of a received raw message, 0 when too short.
uint32_t VudRawMsgType(const uint8_t* buffer, size_t size);

}  // namespace vud
