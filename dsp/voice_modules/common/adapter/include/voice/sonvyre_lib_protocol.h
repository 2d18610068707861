// The libraries' side of the parameter protocol, shared by every library
// behind the adapter: the answers of a get request (0 written, 1 no buffer,
// 3 a buffer too small for the answer), the sample rates a library takes,
// the table of tuning blocks an adapter may set, the unaligned fields of
// the records and payloads, the memory-requirement answer, the I/O limits,
// the pointer records, the tagged calibration records and the load and
// delay report's shared terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "voice/sonvyre_lib_api.h"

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

// The calibration record's largest size (id 0x100D); a get without a buffer
// is answered with 0 and nothing written.
inline int32_t ReplyCalibRecordMax(uint32_t max, void* buffer, uint32_t buffer_size,
                                   uint32_t* actual) {
  if (buffer == nullptr) return 0;
  return ReplyWord(max, buffer, buffer_size, actual);
}

// The debug word (id 0xEEED, 4 bytes) into `word`, which is null while no
// data memory is laid out (1).
inline int32_t SetDebugWord(const void* payload, uint32_t size, void* word) {
  if (size != 4) return 3;
  if (word == nullptr) return 1;
  std::memcpy(word, payload, 4);
  return 0;
}

// The memory-requirement answer (id 0x2009): 3 for a record under 16 bytes, 1
// for another query, else 0 with the instance size in the record's first
// word and its alignment (when the record is given).
inline int32_t ReplyMemReq(uint32_t query_id, void* mem_req, uint32_t rec_size, uint32_t* alignment,
                           uint32_t size, uint32_t align) {
  if (rec_size < 16) return 3;
  if (query_id != SONVYRE_PID_MEM_REQ) return 1;
  if (mem_req == nullptr) return 0;
  std::memcpy(mem_req, &size, 4);
  if (alignment != nullptr) *alignment = align;
  return 0;
}

// The I/O record a multi-microphone library takes: 16-bit samples, at most
// four near and two far channels and three outputs, a library rate.
inline bool IoAcceptable(uint32_t bits, uint32_t near, uint32_t far, uint32_t outputs,
                         uint32_t rate) {
  return bits == 16 && near <= 4 && far <= 2 && outputs <= 3 && IsLibraryRate(rate);
}

// A pointer carried in a 32-bit word of a record.
template <typename T>
T* RecordPointer(uint32_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// The two words of an 8-byte record (the data memory, the load and delay
// tables).
inline void RecordWords(const void* payload, uint32_t w[2]) { std::memcpy(w, payload, 8); }

// Walks a tagged record list (the calibration record, id 0x100E): a 16-bit
// count, then records of a 16-bit tag, a 16-bit length and that many bytes.
// Every header and body must lie inside the `size` bytes (else 3); each body
// of `tag` goes to `restore(body, len)`, and a non-zero answer stops the walk
// with 2. Records of another tag are passed over by their length.
template <typename Restore>
int32_t RestoreTaggedRecords(const uint8_t* p, uint32_t size, uint16_t tag, Restore restore) {
  if (size < 2) return 3;
  int16_t count;
  std::memcpy(&count, p, 2);
  uint32_t at = 2;
  for (int32_t i = 0; i < count; ++i) {
    if (size - at < 4) return 3;
    uint16_t t;
    uint16_t len;
    std::memcpy(&t, p + at, 2);
    std::memcpy(&len, p + at + 2, 2);
    at += 4;
    if (size - at < len) return 3;
    if (t == tag && restore(p + at, len) != 0) return 2;
    at += len;
  }
  return 0;
}

// The 6-byte head of a one-record list whose body of `len` bytes follows.
inline void PutTaggedRecordHead(uint8_t* out, uint16_t tag, uint16_t len) {
  const int16_t count = 1;
  std::memcpy(out, &count, 2);
  std::memcpy(out + 2, &tag, 2);
  std::memcpy(out + 4, &len, 2);
}

// The near-channel count of a tuning record clamped to 0..4.
inline uint32_t ClampNear(int32_t near) {
  return near < 0 ? 0u : (near > 4 ? 4u : static_cast<uint32_t>(near));
}

// The time-domain canceller's load from the load table `l`: per near channel
// (and above 8 kHz one more record, the fifth) its taps in hundreds times
// l[0] and l[1], both `k` times. `taps(record)` reads a record's taps.
template <typename Taps>
uint32_t CancellerLoad(const uint32_t* l, uint32_t k, uint32_t near, bool wide, Taps taps) {
  uint32_t load = 0;
  for (uint32_t c = 0; c < near; ++c) load += l[0] * k * taps(c) / 100 + l[1] * k;
  if (wide) load += l[0] * k * taps(4) / 100 + l[1] * k;
  return load;
}

// The delay report's frame term (d[0] twice with short frames, else four
// times) and a negative reference delay of `ref` samples at `rate`, in us.
inline uint32_t FrameAndReferenceDelay(const uint32_t* d, bool short_frames, int32_t ref,
                                       uint32_t rate) {
  uint32_t us = d[0] * (short_frames ? 2u : 4u);
  if (ref < 0 && rate != 0) us += static_cast<uint32_t>(-ref) * 1000000u / rate;
  return us;
}

}  // namespace vx
