// The libraries' side of the parameter protocol, shared by every library
// behind the adapter: the answers of a get request (0 written, 1 no buffer,
// 3 a buffer too small for the answer), the sample rates a library takes,
// the table of tuning blocks an adapter may set and the unaligned fields of
// the records and payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vx {

inline bool IsLibraryRate(uint32_t hz) {
  return hz == 8000 || hz == 16000 || hz == 32000 || hz == 48000;
}

// `n` bytes of `value` into the caller's buffer; `actual` (when given) takes n.
inline int32_t Reply(const void* value, uint32_t n, void* buffer, uint32_t buffer_size,
                     uint32_t* actual) {
  if (buffer_size < n) return 3;
  if (buffer == nullptr) return 1;
  std::memcpy(buffer, value, n);
  if (actual != nullptr) *actual = n;
  return 0;
}

inline int32_t ReplyWord(uint32_t value, void* buffer, uint32_t buffer_size, uint32_t* actual) {
  return Reply(&value, 4, buffer, buffer_size, actual);
}

// Replies of 8 bytes whose second word is `value`; the first is left alone.
inline int32_t ReplySecondWord(uint32_t value, void* buffer, uint32_t buffer_size,
                               uint32_t* actual) {
  if (buffer_size < 8) return 3;
  if (buffer == nullptr) return 1;
  std::memcpy(static_cast<uint8_t*>(buffer) + 4, &value, 4);
  if (actual != nullptr) *actual = 8;
  return 0;
}

// Index of a library rate in the rate tables: 8, 16, 32, 48 kHz give 0..3.
inline uint32_t LibraryRateIndex(uint32_t hz) {
  return hz == 16000 ? 1u : hz == 32000 ? 2u : hz == 48000 ? 3u : 0u;
}

// The rate factor of a library rate: 2, 4 and 6 for 16, 32 and 48 kHz, else 1.
inline uint32_t LibraryRateFactor(uint32_t hz) {
  return hz == 16000 ? 2u : hz == 32000 ? 4u : hz == 48000 ? 6u : 1u;
}

// The scratch a library asks for at a rate factor (2, 4 and 6 for 16, 32 and
// 48 kHz); `narrow` at 8 kHz, which differs between the libraries.
inline uint32_t LibraryScratchSize(uint32_t rate_factor, uint32_t narrow) {
  return rate_factor == 2 ? 1432u : rate_factor == 4 ? 4128u : rate_factor == 6 ? 6392u : narrow;
}

// A tuning block an adapter may set: its id, the bit that marks it received
// and the id that reads its defaults.
struct SettableBlock {
  uint16_t id;
  uint32_t bit;
  uint16_t default_id;
};

template <size_t N>
const SettableBlock* FindSettable(const SettableBlock (&table)[N], uint32_t id) {
  for (const SettableBlock& s : table) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

template <size_t N>
const SettableBlock* FindSettableByDefault(const SettableBlock (&table)[N], uint32_t id) {
  for (const SettableBlock& s : table) {
    if (s.default_id == id) return &s;
  }
  return nullptr;
}

// Fields of a record or payload at a byte offset (any alignment).
inline int16_t RecordI16(const uint8_t* record, uint32_t at) {
  int16_t v;
  std::memcpy(&v, record + at, 2);
  return v;
}
inline int32_t RecordI32(const uint8_t* record, uint32_t at) {
  int32_t v;
  std::memcpy(&v, record + at, 4);
  return v;
}
// Stores the low 16 bits of `v`.
inline void SetRecordI16(uint8_t* record, uint32_t at, int32_t v) {
  const int16_t h = static_cast<int16_t>(v);
  std::memcpy(record + at, &h, 2);
}
inline void SetRecordI32(uint8_t* record, uint32_t at, int32_t v) {
  std::memcpy(record + at, &v, 4);
}

}  // namespace vx
