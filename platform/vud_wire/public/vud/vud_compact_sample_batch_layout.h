#pragma once

// The layout of compact sample batches: raw messages (message type 9) of a
// small header followed by packed samples. Each sample is a 64-bit time word
// (60-bit timestamp, 4-bit accuracy) and its 32-bit float values.
// Little-endian. The framework's writer and reader are
// vud/vud_compact_sample_batch.h.

#include <cstddef>
#include <cstdint>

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

// The bytes of a batch of `sample_count` samples of `value_count` values
// each after a header of the variant `Header`.
template <typename Header>
constexpr size_t VudCompactSampleBatchSize(uint32_t sample_count, uint32_t value_count) {
  return Header::kSize + size_t{sample_count} * (8 + 4 * size_t{value_count});
}

}  // namespace vud
