#pragma once

// The objects that carry wear-comms frames and control messages in memory.
//
// A frame on the phone's socket is a 4-byte header (big-endian u16 length of
// the whole frame, big-endian u16 reserved 0) followed by one encoded
// WearCommsMessage; it is at most 1024 bytes. TxMessage is a frame being
// built in one contiguous frame buffer; RxMessage is a received frame after
// decoding, its payload in a buffer of its own; ControlMessage is one
// encoded OffloadEventMessage for the application processor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "pw_multibuf/multibuf.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace vek::mf_services::wear_comms_offload {

inline constexpr size_t kWireProtocolHeaderSize = 4;
inline constexpr size_t kMinFrameBytes = kWireProtocolHeaderSize + 1;
inline constexpr size_t kMaxFrameBytes = 1024;
inline constexpr size_t kMaxPayloadBytes = 994;
inline constexpr size_t kControlMessageBytes = 512;
inline constexpr size_t kMaxChallengeBytes = 64;

// The frame header over the first four bytes of a frame.
class WireProtocolHeader {
 public:
  explicit WireProtocolHeader(pw::ByteSpan bytes) : bytes_(bytes.data()) {}
  uint16_t data_length() const { return Read(0); }
  void set_data_length(uint16_t length) { Write(0, length); }
  void set_reserved(uint16_t reserved) { Write(2, reserved); }

 private:
  uint16_t Read(size_t offset) const {
    return static_cast<uint16_t>((static_cast<unsigned>(bytes_[offset]) << 8) |
                                 static_cast<unsigned>(bytes_[offset + 1]));
  }
  void Write(size_t offset, uint16_t value) {
    bytes_[offset] = static_cast<std::byte>(value >> 8);
    bytes_[offset + 1] = static_cast<std::byte>(value & 0xFF);
  }
  std::byte* bytes_;
};

class TxMessage {
 public:
  // `encoded_message` must be contiguous and longer than the header.
  explicit TxMessage(pw::multibuf::MultiBuf&& encoded_message);

  // The bytes after the header.
  pw::ByteSpan GetRawDataBuffer();
  // Sets the frame length to n + 4; INVALID_ARGUMENT when that exceeds the
  // buffer.
  pw::Status SetRawDataLength(uint16_t n);
  uint16_t frame_length() const { return frame_length_; }
  // The frame buffer, cut to the frame length, for writing to the socket.
  pw::multibuf::MultiBuf ReleaseMessage();

 private:
  pw::multibuf::MultiBuf encoded_message_;
  WireProtocolHeader header_;
  uint16_t frame_length_ = kWireProtocolHeaderSize;
};

enum class RxMessageKind : uint8_t {
  kNone = 0,
  kMessage = 1,
  kRequest = 2,
  kResponse = 3,
  kHandshake = 4,
};

class RxMessage {
 public:
  // `payload` must be contiguous and not empty.
  explicit RxMessage(pw::multibuf::MultiBuf&& payload);

  uint32_t sequence_number() const { return sequence_number_; }
  uint32_t destination_id() const { return destination_id_; }
  RxMessageKind kind() const { return kind_; }
  // The request id of a request; UNAVAILABLE for the other kinds.
  pw::Result<uint32_t> request_id() const;

  // The received payload bytes.
  pw::ConstByteSpan payload();
  // The whole payload buffer (for decoding into).
  pw::ByteSpan GetWritablePayloadBuffer();
  uint16_t payload_length() const { return payload_length_; }
  pw::Status set_payload_length(uint16_t length);

  void set_sequence_number(uint32_t value) { sequence_number_ = value; }
  void set_destination_id(uint32_t value) { destination_id_ = value; }
  void set_request_id(uint32_t value) { request_id_ = value; }
  void set_kind(RxMessageKind kind) { kind_ = kind; }

 private:
  uint32_t sequence_number_ = 0;
  uint32_t destination_id_ = 0;
  uint32_t request_id_ = 0;
  RxMessageKind kind_ = RxMessageKind::kNone;
  pw::multibuf::MultiBuf payload_;
  uint16_t payload_length_ = 0;
};

class ControlMessage {
 public:
  pw::ByteSpan GetRawDataBuffer() { return buffer_; }
  // INVALID_ARGUMENT above 512.
  pw::Status SetRawDataLength(uint32_t length);
  pw::ConstByteSpan GetMessage() const { return pw::ConstByteSpan(buffer_).first(length_); }

 private:
  std::array<std::byte, kControlMessageBytes> buffer_{};
  uint32_t length_ = 0;
};

}  // namespace vek::mf_services::wear_comms_offload
