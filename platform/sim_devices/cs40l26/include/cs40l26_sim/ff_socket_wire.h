#pragma once

// The force-feedback device's socket node: where a machine has no kernel
// input device (the simulated watch), the chip's simulator serves
// "/dev/input/eventN" as a Unix socket of type SOCK_SEQPACKET, and the
// vibrator HAL's InputFFHandle (sys_utils/inputff.h) speaks this protocol on
// it in place of the kernel's ioctl and write calls. One request per
// datagram, answered by one reply datagram; numbers are little-endian.
//
// Request: u8 operation, then its payload:
//   kGetName  nothing (EVIOCGNAME)
//   kUpload   the effect record (kEffectBytes, fields in the order of
//             EncodeUpload) and u32 custom_len, then custom_len i16 words
//             (EVIOCSFF)
//   kErase    i32 effect id (EVIOCRMFF)
//   kWrite    one input_event exactly as written to the kernel node
// Reply: i32 result (0, or a negated errno value), then for kGetName the
// name's bytes with their terminating zero (at most kNameBytes), for kUpload
// the i16 effect id the device assigned.

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace cs40l26_sim::ff_socket {

enum class Op : uint8_t { kGetName = 1, kUpload = 2, kErase = 3, kWrite = 4 };

inline constexpr size_t kNameBytes = 256;
inline constexpr size_t kMaxCustomWords = 4096;
// type, id, direction, trigger (2), replay (2), waveform, period, magnitude,
// offset, phase, envelope (4): 16 fields of 16 bits.
inline constexpr size_t kEffectBytes = 16 * 2;
inline constexpr size_t kMaxDatagram = 1 + kEffectBytes + 4 + 2 * kMaxCustomWords;

class Writer {
 public:
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  std::vector<uint8_t> bytes;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool U8(uint8_t* v) {
    if (at_ + 1 > size_) return false;
    *v = data_[at_++];
    return true;
  }
  bool U16(uint16_t* v) {
    if (at_ + 2 > size_) return false;
    *v = static_cast<uint16_t>(data_[at_] | (data_[at_ + 1] << 8));
    at_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    uint16_t low = 0, high = 0;
    if (!U16(&low) || !U16(&high)) return false;
    *v = low | (static_cast<uint32_t>(high) << 16);
    return true;
  }
  bool Bytes(void* out, size_t size) {
    if (at_ + size > size_) return false;
    std::memcpy(out, data_ + at_, size);
    at_ += size;
    return true;
  }
  size_t left() const { return size_ - at_; }
  const uint8_t* here() const { return data_ + at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The effect's fields (its custom-data pointer aside) and its custom words.
inline void EncodeUpload(Writer& out, const ff_effect& effect, const int16_t* words,
                         uint32_t count) {
  out.U8(static_cast<uint8_t>(Op::kUpload));
  const ff_periodic_effect& periodic = effect.u.periodic;
  for (uint16_t field :
       {effect.type, static_cast<uint16_t>(effect.id), effect.direction, effect.trigger.button,
        effect.trigger.interval, effect.replay.length, effect.replay.delay, periodic.waveform,
        periodic.period, static_cast<uint16_t>(periodic.magnitude),
        static_cast<uint16_t>(periodic.offset), periodic.phase, periodic.envelope.attack_length,
        periodic.envelope.attack_level, periodic.envelope.fade_length,
        periodic.envelope.fade_level}) {
    out.U16(field);
  }
  out.U32(count);
  for (uint32_t i = 0; i < count; ++i) out.U16(static_cast<uint16_t>(words[i]));
}

struct Upload {
  ff_effect effect{};  // u.periodic.custom_data left null
  std::vector<int16_t> words;
};

// The upload after its operation byte; none when malformed or longer than
// kMaxCustomWords.
inline std::optional<Upload> DecodeUpload(Reader& in) {
  Upload upload;
  ff_effect& e = upload.effect;
  ff_periodic_effect& p = e.u.periodic;
  uint16_t f[16];
  for (uint16_t& field : f) {
    if (!in.U16(&field)) return std::nullopt;
  }
  e.type = f[0];
  e.id = static_cast<int16_t>(f[1]);
  e.direction = f[2];
  e.trigger = {f[3], f[4]};
  e.replay = {f[5], f[6]};
  p.waveform = f[7];
  p.period = f[8];
  p.magnitude = static_cast<int16_t>(f[9]);
  p.offset = static_cast<int16_t>(f[10]);
  p.phase = f[11];
  p.envelope = {f[12], f[13], f[14], f[15]};
  uint32_t count = 0;
  if (!in.U32(&count) || count > kMaxCustomWords || in.left() != 2 * static_cast<size_t>(count)) {
    return std::nullopt;
  }
  upload.words.resize(count);
  for (int16_t& word : upload.words) {
    uint16_t value = 0;
    if (!in.U16(&value)) return std::nullopt;
    word = static_cast<int16_t>(value);
  }
  p.custom_len = count;
  return upload;
}

}  // namespace cs40l26_sim::ff_socket
