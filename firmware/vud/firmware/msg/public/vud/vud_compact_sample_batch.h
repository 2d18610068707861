#pragma once

// Compact sample batches: raw messages (message type 9) of a small header
// followed by packed samples. Each sample is a 64-bit time word (60-bit
// timestamp, 4-bit accuracy) and its 32-bit float values. Little-endian.

#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"

namespace vud {

enum VudRawMsgType : uint32_t {
  kVudRawMsgCompactSampleBatch = 1,
  kVudRawMsgCompactLargeSampleBatch = 2,
};

inline constexpr uint32_t kVudCompactMaxSamples = 1023;
inline constexpr uint64_t kVudSampleTimeMask = (uint64_t{1} << 60) - 1;

// 16 bytes: type, client id, sampling id, then sensor type (bits 0-15),
// sample count (16-25) and value count (26-31).
struct VudCompactSampleBatchHeader {
  static constexpr size_t kSize = 16;
  static constexpr uint32_t kRawType = kVudRawMsgCompactSampleBatch;
  static constexpr uint32_t kMaxValues = 63;
};

// 17 bytes: type, client id, sampling id, a 16-bit sensor type, then a
// 24-bit field of sample count (bits 0-9) and value count (10-19).
struct VudCompactLargeSampleBatchHeader {
  static constexpr size_t kSize = 17;
  static constexpr uint32_t kRawType = kVudRawMsgCompactLargeSampleBatch;
  static constexpr uint32_t kMaxValues = 1023;
};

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
    return Header::kSize + size_t{sample_count} * (8 + 4 * size_t{value_count});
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
