#pragma once

// Object calls between client trusted applications and xtee_host over the
// host's Tessl socket: one SOCK_SEQPACKET record per request and per answer,
// integers little-endian.
//
// Requests (first byte the kind):
//   1 open:    class id (4)                       -> status (4), handle (4)
//   2 invoke:  handle (4), op (4), counts (4), per input buffer its size (4)
//              and bytes, per output buffer its capacity (4)
//                                                 -> status (4), per output
//                                                    buffer its size (4) and bytes
//   3 release: handle (4)                         -> status (4)
//   4 command: request size (4) and bytes, response capacity (4)
//                                                 -> status (4), response bytes
// A client's identity is the host's to establish (its registered program),
// never a field of these records.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace xtee::tessl_wire {

inline constexpr uint8_t kOpen = 1;
inline constexpr uint8_t kInvoke = 2;
inline constexpr uint8_t kRelease = 3;
inline constexpr uint8_t kCommand = 4;
inline constexpr size_t kMaxBuffer = 4096;
inline constexpr size_t kMaxBuffers = 4;  // inputs, and outputs
inline constexpr size_t kMaxRecord = 16 + (kMaxBuffers * 2) * 4 + kMaxBuffers * kMaxBuffer + 64;
inline constexpr char kDefaultSocket[] = "/dev/xtee_tessl";

struct Request {
  uint8_t kind = 0;
  uint32_t class_id = 0;
  uint32_t handle = 0;
  uint32_t op = 0;
  uint32_t counts = 0;
  size_t inputs = 0;
  size_t outputs = 0;
  const uint8_t* input[kMaxBuffers] = {};
  size_t input_size[kMaxBuffers] = {};
  size_t output_capacity[kMaxBuffers] = {};
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t length) : data_(data), left_(length) {}
  bool Word(uint32_t* out) {
    if (left_ < 4) return false;
    *out = static_cast<uint32_t>(data_[0]) | static_cast<uint32_t>(data_[1]) << 8 |
           static_cast<uint32_t>(data_[2]) << 16 | static_cast<uint32_t>(data_[3]) << 24;
    data_ += 4;
    left_ -= 4;
    return true;
  }
  bool Bytes(size_t n, const uint8_t** out) {
    if (left_ < n) return false;
    *out = data_;
    data_ += n;
    left_ -= n;
    return true;
  }
  size_t left() const { return left_; }

 private:
  const uint8_t* data_;
  size_t left_;
};

// False for a record that is not a whole, well-formed request within the limits.
inline bool DecodeRequest(const uint8_t* data, size_t length, Request* out) {
  if (length < 1 || length > kMaxRecord) return false;
  *out = Request{};
  out->kind = data[0];
  Reader in(data + 1, length - 1);
  uint32_t size = 0;
  switch (out->kind) {
    case kOpen:
      if (!in.Word(&out->class_id)) return false;
      break;
    case kRelease:
      if (!in.Word(&out->handle)) return false;
      break;
    case kCommand:
      if (!in.Word(&size) || size > kMaxBuffer || !in.Bytes(size, &out->input[0])) return false;
      out->input_size[0] = size;
      out->inputs = 1;
      if (!in.Word(&size) || size > kMaxBuffer) return false;
      out->output_capacity[0] = size;
      out->outputs = 1;
      break;
    case kInvoke: {
      if (!in.Word(&out->handle) || !in.Word(&out->op) || !in.Word(&out->counts)) return false;
      out->inputs = out->counts & 0xF;
      out->outputs = (out->counts >> 4) & 0xF;
      if ((out->counts & ~0xFFu) != 0 || out->inputs > kMaxBuffers || out->outputs > kMaxBuffers) {
        return false;
      }
      for (size_t i = 0; i < out->inputs; ++i) {
        if (!in.Word(&size) || size > kMaxBuffer || !in.Bytes(size, &out->input[i])) return false;
        out->input_size[i] = size;
      }
      for (size_t i = 0; i < out->outputs; ++i) {
        if (!in.Word(&size) || size > kMaxBuffer) return false;
        out->output_capacity[i] = size;
      }
      break;
    }
    default:
      return false;
  }
  return in.left() == 0;
}

inline void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace xtee::tessl_wire
