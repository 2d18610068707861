#pragma once

// The frame of the Korrima link between the MCU and the application
// processor: both ends send one 1032-byte frame per transaction. Multi-byte
// fields are little-endian.
//
//   0     header: bits 0-2 type, bit 5 set by the MCU (in an INIT: sequence
//         numbering offered), bit 6 (INIT) the sender has received the
//         peer's INIT, bit 7 the sender's previous received frame was good
//   1     channel (DATA), else 0
//   2-3   payload length - 1 (DATA 0-1023, STATUS 63, INIT and EMPTY 0)
//   4     payload, 1024 bytes, zero beyond the length
//   1028  sequence: bits 0-1 transmit sequence, bits 2-3 the transmit
//         sequence the sender expects next from its peer
//   1029  zero
//   1030  integrity check over bytes 0-1029
//
// Shared by both ends of the link.

#include <cstddef>
#include <cstdint>
#include <cstring>

// --- Sizes and field values -------------------------------------------------------

inline constexpr size_t krm_llc_kFrameSize = 1032;
inline constexpr size_t krm_llc_kHeaderSize = 4;
inline constexpr size_t krm_llc_kFooterSize = 4;
inline constexpr size_t krm_llc_kMaxPayload = krm_llc_kFrameSize - 8;
inline constexpr size_t krm_llc_kCheckedBytes = 1030;  // bytes 0-1029
inline constexpr size_t krm_llc_kStatusSize = 64;
inline constexpr uint8_t krm_llc_kProtocolVersion = 1;
inline constexpr size_t krm_llc_kChannels = 256;

enum krm_llc_FrameType : uint8_t {
  krm_llc_FrameType_Empty = 1,
  krm_llc_FrameType_Data = 2,
  krm_llc_FrameType_Init = 3,
  krm_llc_FrameType_Status = 4,
};

inline constexpr uint8_t krm_llc_kHeaderTypeMask = 0x07;
inline constexpr uint8_t krm_llc_kHeaderFromMcu = 0x20;       // in an INIT: sequence numbering
inline constexpr uint8_t krm_llc_kHeaderPeerInitSeen = 0x40;  // INIT only
inline constexpr uint8_t krm_llc_kHeaderAck = 0x80;

struct krm_llc_FrameHeader {
  uint8_t header;
  uint8_t channel;
  uint8_t length_minus_one[2];
};

struct krm_llc_FrameFooter {
  uint8_t sequence;
  uint8_t zero;
  uint8_t check[2];
};

struct krm_llc_Frame {
  krm_llc_FrameHeader header;
  uint8_t payload[krm_llc_kMaxPayload];
  krm_llc_FrameFooter footer;
};
static_assert(sizeof(krm_llc_FrameHeader) == krm_llc_kHeaderSize);
static_assert(sizeof(krm_llc_FrameFooter) == krm_llc_kFooterSize);
static_assert(sizeof(krm_llc_Frame) == krm_llc_kFrameSize);

// The integrity function: a 16-bit check of `size` bytes.
typedef uint16_t (*krm_llc_IntegrityFunction)(const void* data, uint32_t size);

// The 16-bit check from a CRC-32 of IEEE 802.3 (the CRC of zlib).
constexpr uint16_t krm_llc_FoldCrc32(uint32_t crc) {
  return static_cast<uint16_t>((crc ^ (crc >> 16)) & 0xFFFF);
}

// --- Reading ------------------------------------------------------------------------

inline uint8_t krm_llc_Frame_Type(const krm_llc_Frame& f) {
  return f.header.header & krm_llc_kHeaderTypeMask;
}
// Payload bytes announced by the length field (1-1024 for a valid DATA frame).
inline uint32_t krm_llc_Frame_Length(const krm_llc_Frame& f) {
  return (static_cast<uint32_t>(f.header.length_minus_one[0]) |
          (static_cast<uint32_t>(f.header.length_minus_one[1]) << 8)) +
         1;
}
inline uint8_t krm_llc_Frame_TxSequence(const krm_llc_Frame& f) { return f.footer.sequence & 3; }
inline uint8_t krm_llc_Frame_AckSequence(const krm_llc_Frame& f) {
  return (f.footer.sequence >> 2) & 3;
}
inline uint16_t krm_llc_Frame_StoredCheck(const krm_llc_Frame& f) {
  return static_cast<uint16_t>(f.footer.check[0] | (f.footer.check[1] << 8));
}
inline bool krm_llc_Frame_CheckOk(const krm_llc_Frame& f, krm_llc_IntegrityFunction integrity) {
  return integrity(&f, krm_llc_kCheckedBytes) == krm_llc_Frame_StoredCheck(f);
}

// Whether the length field suits the type (DATA up to 1024 payload bytes,
// STATUS the 64-byte record, INIT and EMPTY 0); false for an unknown type.
inline bool krm_llc_Frame_LengthValid(const krm_llc_Frame& f) {
  const uint32_t length = krm_llc_Frame_Length(f);
  switch (krm_llc_Frame_Type(f)) {
    case krm_llc_FrameType_Data:
      return length <= krm_llc_kMaxPayload;
    case krm_llc_FrameType_Status:
      return length == krm_llc_kStatusSize;
    case krm_llc_FrameType_Init:
    case krm_llc_FrameType_Empty:
      return length == 1;
    default:
      return false;
  }
}

// --- Writing ------------------------------------------------------------------------

// Clears the frame and sets its header, channel and payload length (1-1024).
inline void krm_llc_Frame_Start(krm_llc_Frame& f, uint8_t header, uint8_t channel,
                                uint32_t length) {
  std::memset(&f, 0, sizeof(f));
  f.header.header = header;
  f.header.channel = channel;
  f.header.length_minus_one[0] = static_cast<uint8_t>((length - 1) & 0xFF);
  f.header.length_minus_one[1] = static_cast<uint8_t>((length - 1) >> 8);
}

// Sets the sequence byte and byte 1029, then the check.
inline void krm_llc_Frame_Seal(krm_llc_Frame& f, uint8_t tx_sequence, uint8_t ack_sequence,
                               krm_llc_IntegrityFunction integrity) {
  f.footer.sequence = static_cast<uint8_t>((tx_sequence & 3) | ((ack_sequence & 3) << 2));
  f.footer.zero = 0;
  const uint16_t check = integrity(&f, krm_llc_kCheckedBytes);
  f.footer.check[0] = static_cast<uint8_t>(check & 0xFF);
  f.footer.check[1] = static_cast<uint8_t>(check >> 8);
}

// --- Status record ------------------------------------------------------------------
//
// Two bits per channel 0-255: channel c in byte c / 4, the pair starting at
// bit 6 - 2 x (c mod 4); the lower bit is "receive full", the upper "open".

struct krm_llc_Status {
  uint8_t bits[krm_llc_kStatusSize];
};

inline uint8_t krm_llc_Status_Shift(uint32_t channel) { return 6 - 2 * (channel % 4); }
inline bool krm_llc_Status_RxFull(const krm_llc_Status& s, uint32_t channel) {
  return (s.bits[channel / 4] >> krm_llc_Status_Shift(channel)) & 1;
}
inline bool krm_llc_Status_Open(const krm_llc_Status& s, uint32_t channel) {
  return (s.bits[channel / 4] >> (krm_llc_Status_Shift(channel) + 1)) & 1;
}
inline void krm_llc_Status_SetRxFull(krm_llc_Status& s, uint32_t channel, bool full) {
  const uint8_t bit = static_cast<uint8_t>(1u << krm_llc_Status_Shift(channel));
  s.bits[channel / 4] = full ? (s.bits[channel / 4] | bit) : (s.bits[channel / 4] & ~bit);
}
inline void krm_llc_Status_SetOpen(krm_llc_Status& s, uint32_t channel, bool open) {
  const uint8_t bit = static_cast<uint8_t>(2u << krm_llc_Status_Shift(channel));
  s.bits[channel / 4] = open ? (s.bits[channel / 4] | bit) : (s.bits[channel / 4] & ~bit);
}

// --- Channel masks ------------------------------------------------------------------

// 256 bits, channel c at byte c / 8, bit 7 - (c mod 8).
struct krm_llc_ChannelMask {
  uint8_t bits[32];
};
inline bool krm_llc_ChannelMask_Get(const krm_llc_ChannelMask& m, uint32_t c) {
  return (m.bits[c / 8] >> (7 - c % 8)) & 1;
}
inline void krm_llc_ChannelMask_Set(krm_llc_ChannelMask& m, uint32_t c, bool value) {
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (c % 8));
  m.bits[c / 8] = value ? (m.bits[c / 8] | bit) : (m.bits[c / 8] & ~bit);
}

// 256 bits, channel c at byte c / 8, bit c mod 8 (the status-update mask).
struct krm_llc_UpdateMask {
  uint8_t bits[32];
};
inline bool krm_llc_UpdateMask_Get(const krm_llc_UpdateMask& m, uint32_t c) {
  return (m.bits[c / 8] >> (c % 8)) & 1;
}
inline void krm_llc_UpdateMask_Set(krm_llc_UpdateMask& m, uint32_t c, bool value) {
  const uint8_t bit = static_cast<uint8_t>(1u << (c % 8));
  m.bits[c / 8] = value ? (m.bits[c / 8] | bit) : (m.bits[c / 8] & ~bit);
}
