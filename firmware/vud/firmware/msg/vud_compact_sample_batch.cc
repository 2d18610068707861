// Packs sensor samples into a flat byte message and reads them back, in two header layouts chosen
// by the template argument. Write stores the type, client id and sampling id at offsets 0, 4 and
// 8, then the counts, then equally sized records of time, accuracy and floats. The constructor
// parses the counts of a received buffer and checks its length; the getters then read straight
// from that buffer, which must outlive the object.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_compact_sample_batch.h"

#include <cstring>
#include <type_traits>

#include "pw_log/log.h"
#include "vud/vud_time.h"

namespace vud {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Each byte is widened before the shift: a plain uint8_t would become a signed int, and p[3] << 24
// could reach its sign bit.
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

template <typename Header>
constexpr bool kLarge = std::is_same_v<Header, VudCompactLargeSampleBatchHeader>;

}  // namespace

uint32_t VudRawMsgType(const uint8_t* buffer, size_t size) {
  if (buffer == nullptr || size < 4) return 0;
  return Get32(buffer);
}

template <typename Header>
VudErr VudCompactSampleBatchMsgTemplate<Header>::Write(const VudCompactSample* samples, uint32_t n,
                                                       uint32_t sensor_type, uint32_t client_id,
                                                       uint32_t sampling_id, bool android_time,
                                                       uint8_t* buffer, size_t size) {
  if (n == 0 || n > kVudCompactMaxSamples || buffer == nullptr) return kErrInvalidArg;
  // The first sample sets the width of every record. In the compact layout 70 values are clamped
  // to 63, the most its six-bit count can hold.
  uint32_t d = ClampValueCount(samples[0].value_count);
  if (size < BufferSizeFrom(n, d)) return kErrBufferTooSmall;
  Put32(buffer, Header::kRawType);
  Put32(buffer + 4, client_id);
  Put32(buffer + 8, sampling_id);
  if constexpr (kLarge<Header>) {
    buffer[12] = static_cast<uint8_t>(sensor_type);
    buffer[13] = static_cast<uint8_t>(sensor_type >> 8);
    // Bits 20-23 of the 24-bit field are left as they were.
    uint32_t field = n | (d << 10) | ((uint32_t{buffer[16]} & 0xf0) << 16);
    // With n = 10, d = 3 and a clear top nibble the field is 10 | 3 << 10 = 0x0c0a, stored as
    // bytes 0a 0c 00.
    buffer[14] = static_cast<uint8_t>(field);
    buffer[15] = static_cast<uint8_t>(field >> 8);
    buffer[16] = static_cast<uint8_t>(field >> 16);
  } else {
    // Sensor type 0x1234 with 10 samples of 3 values gives 0x0c0a1234.
    Put32(buffer + 12, (sensor_type & 0xffff) | (n << 16) | (d << 26));
  }
  const size_t stride = 8 + 4 * size_t{d};
  // Held across the whole loop for the InLock conversions; a return added inside the loop would
  // leave it locked.
  if (android_time) VudTimeMgr::Lock();
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t t = samples[i].timestamp_ns;
    if (android_time) {
      uint64_t converted;
      // Left unchanged while the clocks are not synchronised.
      if (VudTimeMgr::GetAndroidTimeNsInLock(t, &converted) == kErrNone) t = converted;
    }
    uint8_t* p = buffer + Header::kSize + i * stride;
    t &= kVudSampleTimeMask;
    Put32(p, static_cast<uint32_t>(t));
    // The accuracy shares this word with the time, whose top four bits were just masked off; only
    // its low four bits fit.
    Put32(p + 4, static_cast<uint32_t>(t >> 32) | uint32_t{samples[i].accuracy} << 28);
    // Samples of another width are cut or zero-filled: with d = 3, a sample of 2 values copies 8
    // bytes and clears the 4 at p + 16.
    uint32_t copy = samples[i].value_count < d ? samples[i].value_count : d;
    if (copy) memcpy(p + 8, samples[i].values, 4 * size_t{copy});
    if (copy < d) memset(p + 8 + 4 * copy, 0, 4 * size_t{d - copy});
  }
  if (android_time) VudTimeMgr::Unlock();
  return kErrNone;
}

template <typename Header>
VudCompactSampleBatchMsgTemplate<Header>::VudCompactSampleBatchMsgTemplate(const uint8_t* buffer,
                                                                           size_t size)
    : buffer_(buffer), size_(size) {
  if (buffer == nullptr || size < Header::kSize || Get32(buffer) != Header::kRawType) return;
  if constexpr (kLarge<Header>) {
    uint32_t field = uint32_t{buffer[14]} | uint32_t{buffer[15]} << 8 | uint32_t{buffer[16]} << 16;
    sample_count_ = field & 0x3ff;
    value_count_ = (field >> 10) & 0x3ff;
  } else {
    uint32_t word = Get32(buffer + 12);
    sample_count_ = (word >> 16) & 0x3ff;
    value_count_ = word >> 26;
  }
  // Longer buffers pass too; only missing bytes make the message invalid.
  valid_ = size >= BufferSizeFrom(sample_count_, value_count_);
}

// Does not look at valid_, so call it only on a message that passed the constructor's checks.
template <typename Header>
uint32_t VudCompactSampleBatchMsgTemplate<Header>::GetClientId() const {
  return Get32(buffer_ + 4);
}

template <typename Header>
uint32_t VudCompactSampleBatchMsgTemplate<Header>::GetSamplingId() const {
  return Get32(buffer_ + 8);
}

template <typename Header>
VudErr VudCompactSampleBatchMsgTemplate<Header>::GetSampleTime(int i, uint64_t* out) const {
  uint8_t accuracy;
  return GetSample(i, out, &accuracy, nullptr);
}

template <typename Header>
VudErr VudCompactSampleBatchMsgTemplate<Header>::GetSample(int i, uint64_t* timestamp_ns,
                                                           uint8_t* accuracy, float* values) const {
  if (!valid_ || i < 0 || static_cast<uint32_t>(i) >= sample_count_) {
    PW_LOG_ERROR("No sample at index %d.", i);
    return kErrOutOfRange;
  }
  const uint8_t* p = buffer_ + Header::kSize + size_t(i) * (8 + 4 * size_t{value_count_});
  uint32_t hi = Get32(p + 4);
  *timestamp_ns = uint64_t{Get32(p)} | uint64_t{hi & 0x0fffffff} << 32;
  *accuracy = static_cast<uint8_t>(hi >> 28);
  // `values` may be null, else it needs room for value_count_ floats. Copied as bytes because the
  // large layout's 17-byte header leaves the floats unaligned.
  if (values && value_count_) memcpy(values, p + 8, 4 * size_t{value_count_});
  return kErrNone;
}

template class VudCompactSampleBatchMsgTemplate<VudCompactSampleBatchHeader>;
template class VudCompactSampleBatchMsgTemplate<VudCompactLargeSampleBatchHeader>;

}  // namespace vud
