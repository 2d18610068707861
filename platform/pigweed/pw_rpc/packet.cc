/*
 * Turns RPC packets into protobuf wire bytes and back, and patches or sends packets in encoded
 * form. Writer and Reader are bounds-checked cursors over a caller's buffer; Packet::Encode and
 * Packet::FromBuffer drive them field by field. EncodedSize repeats Encode's rules without
 * writing, so the two must change together. Decoding starts from a default packet, whose zero
 * values stand for the fields that encoding leaves out. No memory is allocated here: encoded
 * packets and decoded payloads are views into the buffer passed in.
 */
#include "pw_rpc/internal/packet.h"

#include <cstring>

#include "pw_rpc/channel.h"

namespace pw::rpc::internal {
namespace {

// Unscoped, so that the numbers compare directly with the raw integers read from a packet. All are
// below 16, which keeps each key to one byte; EncodedSize relies on that.
enum Field : uint32_t {
  kType = 1,
  kChannelId = 2,
  kServiceId = 3,
  kMethodId = 4,
  kPayload = 5,
  kStatus = 6,
  kCallId = 7,
};

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kDelimited = 2, kFixed32 = 5 };

class Writer {
 public:
  explicit Writer(ByteSpan buffer) : buffer_(buffer) {}

  // Writes seven bits at a time, lowest first, with the top bit set on all but the last byte: 300
  // becomes 0xAC 0x02. The loop tests at the end so that zero still takes one byte.
  void Varint(uint64_t value) {
    do {
      uint8_t byte = value & 0x7F;
      value >>= 7;
      if (value != 0) byte |= 0x80;
      Put(std::byte{byte});
    } while (value != 0);
  }
  void Key(uint32_t field, WireType type) { Varint((field << 3) | type); }
  void VarintField(uint32_t field, uint64_t value) {
    if (value == 0) return;
    Key(field, kVarint);
    Varint(value);
  }
  void Fixed32Field(uint32_t field, uint32_t value) {
    if (value == 0) return;
    Key(field, kFixed32);
    // Least significant byte first, whatever the byte order of the processor.
    for (int i = 0; i < 4; ++i) Put(std::byte(static_cast<uint8_t>(value >> (8 * i))));
  }
  void BytesField(uint32_t field, ConstByteSpan bytes) {
    if (bytes.empty()) return;
    Key(field, kDelimited);
    Varint(bytes.size());
    // used_ never passes the buffer size, so the subtraction cannot wrap; adding the two sizes
    // instead could overflow.
    if (!ok_ || bytes.size() > buffer_.size() - used_) {
      ok_ = false;
      return;
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  bool ok() const { return ok_; }
  size_t used() const { return used_; }

 private:
  void Put(std::byte b) {
    // A failure sticks in ok_ and later writes go on harmlessly within bounds, so callers check
    // ok() once at the end. The buffer may then hold part of a packet.
    if (used_ >= buffer_.size()) {
      ok_ = false;
      return;
    }
    buffer_[used_++] = b;
  }

  ByteSpan buffer_;
  size_t used_ = 0;
  bool ok_ = true;
};

class Reader {
 public:
  explicit Reader(ConstByteSpan data) : data_(data) {}

  bool done() const { return pos_ >= data_.size(); }
  size_t pos() const { return pos_; }

  bool Varint(uint64_t& value) {
    value = 0;
    // Shifts run from 0 to 63 in steps of 7, which allows ten bytes, enough for 64 bits.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size()) return false;
      const uint8_t byte = static_cast<uint8_t>(data_[pos_++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;  // longer than ten bytes
  }
  bool Fixed(size_t bytes, uint64_t& value) {
    if (data_.size() - pos_ < bytes) return false;
    value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += bytes;
    return true;
  }
  bool Delimited(ConstByteSpan& bytes) {
    uint64_t length;
    // The length is compared as 64 bits before it is narrowed to size_t, so a huge value cannot be
    // cut down to one that passes where size_t has 32 bits.
    if (!Varint(length) || length > data_.size() - pos_) return false;
    bytes = data_.subspan(pos_, static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);
    return true;
  }

 private:
  ConstByteSpan data_;
  size_t pos_ = 0;
};

bool FitsIn32Bits(uint64_t value) { return value <= 0xFFFFFFFFu; }

}  // namespace

// Fields may come in any order, and a repeated one overwrites the earlier value. Empty input
// decodes to the default packet: a request with channel 0 and no payload.
Result<Packet> Packet::FromBuffer(ConstByteSpan data) {
  Packet packet;
  Reader reader(data);
  while (!reader.done()) {
    uint64_t key;
    if (!reader.Varint(key) || !FitsIn32Bits(key)) return Status::DataLoss();
    const uint32_t field = static_cast<uint32_t>(key >> 3);
    // The low three bits are the wire type and the rest the field number: key 0x2A is field 5,
    // delimited.
    const uint32_t wire_type = static_cast<uint32_t>(key & 7);
    if (field == 0) return Status::DataLoss();
    uint64_t value = 0;
    ConstByteSpan bytes;
    switch (wire_type) {
      case kVarint:
        if (!reader.Varint(value)) return Status::DataLoss();
        break;
      case kFixed64:
        if (!reader.Fixed(8, value)) return Status::DataLoss();
        break;
      case kFixed32:
        if (!reader.Fixed(4, value)) return Status::DataLoss();
        break;
      case kDelimited:
        if (!reader.Delimited(bytes)) return Status::DataLoss();
        break;
      // Without a known wire type the length of the value is unknown, so the next field cannot be
      // found.
      default:
        return Status::DataLoss();
    }
    // A known field with the wrong wire type is malformed.
    switch (field) {
      case kType:
      case kChannelId:
      case kCallId:
      case kStatus:
        if (wire_type != kVarint || !FitsIn32Bits(value)) return Status::DataLoss();
        break;
      case kServiceId:
      case kMethodId:
        if (wire_type != kFixed32) return Status::DataLoss();
        break;
      case kPayload:
        if (wire_type != kDelimited) return Status::DataLoss();
        break;
      default:
        break;
    }
    switch (field) {
      case kType:
        // Checked before the cast so that type_ always holds a declared enumerator; 6 is refused.
        if (value > static_cast<uint64_t>(PacketType::kServerError)) return Status::DataLoss();
        packet.type_ = static_cast<PacketType>(value);
        break;
      case kChannelId:
        packet.channel_id_ = static_cast<uint32_t>(value);
        break;
      case kServiceId:
        packet.service_id_ = static_cast<uint32_t>(value);
        break;
      case kMethodId:
        packet.method_id_ = static_cast<uint32_t>(value);
        break;
      case kPayload:
        packet.payload_ = bytes;
        break;
      case kStatus:
        if (value > PW_STATUS_LAST_) return Status::DataLoss();
        packet.status_ = Status(static_cast<Status::Code>(value));
        break;
      case kCallId:
        packet.call_id_ = static_cast<uint32_t>(value);
        break;
      default:
        break;
    }
  }
  return packet;
}

Result<ConstByteSpan> Packet::Encode(ByteSpan buffer) const {
  Writer writer(buffer);
  writer.VarintField(kType, static_cast<uint32_t>(type_));
  writer.VarintField(kChannelId, channel_id_);
  writer.Fixed32Field(kServiceId, service_id_);
  writer.Fixed32Field(kMethodId, method_id_);
  writer.BytesField(kPayload, payload_);
  writer.VarintField(kStatus, status_.code());
  writer.VarintField(kCallId, call_id_);
  // One check covers all the writes above.
  if (!writer.ok()) return Status::ResourceExhausted();
  return ConstByteSpan(buffer.data(), writer.used());
}

size_t Packet::EncodedSize() const {
  auto varint_size = [](uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
      v >>= 7;
      ++n;
    }
    return n;
  };
  size_t size = 0;
  // One key byte plus the varint, or nothing for zero, as in VarintField. Channel 22 adds 2 bytes,
  // channel 300 adds 3.
  auto varint_field = [&](uint64_t v) {
    if (v != 0) size += 1 + varint_size(v);
  };
  varint_field(static_cast<uint32_t>(type_));
  varint_field(channel_id_);
  // One key byte and four value bytes.
  if (service_id_ != 0) size += 5;
  if (method_id_ != 0) size += 5;
  if (!payload_.empty()) size += 1 + varint_size(payload_.size()) + payload_.size();
  varint_field(status_.code());
  varint_field(call_id_);
  return size;
}

}  // namespace pw::rpc::internal

namespace pw::rpc {

Status ChangeEncodedChannelId(ByteSpan rpc_packet, uint32_t new_channel_id) {
  // Walks the fields to the channel id and rewrites its varint in place.
  internal::Reader reader(rpc_packet);
  while (!reader.done()) {
    uint64_t key;
    if (!reader.Varint(key)) return Status::DataLoss();
    const uint32_t wire_type = static_cast<uint32_t>(key & 7);
    const uint64_t field = key >> 3;
    // Just past the key, where the varint to overwrite begins.
    const size_t value_start = reader.pos();
    uint64_t value;
    ConstByteSpan bytes;
    bool ok = false;
    switch (wire_type) {
      case internal::kVarint:
        ok = reader.Varint(value);
        break;
      case internal::kFixed64:
        ok = reader.Fixed(8, value);
        break;
      case internal::kFixed32:
        ok = reader.Fixed(4, value);
        break;
      case internal::kDelimited:
        ok = reader.Delimited(bytes);
        break;
      default:
        break;
    }
    if (!ok) return Status::DataLoss();
    if (field == internal::kChannelId) {
      if (wire_type != internal::kVarint) return Status::DataLoss();
      const size_t old_size = reader.pos() - value_start;
      std::byte encoded[10];
      internal::Writer writer(encoded);
      writer.Varint(new_channel_id);
      // Another length would mean moving the bytes that follow. From 22 to 23 fits in one byte;
      // from 22 to 200 needs two and leaves the packet untouched.
      if (writer.used() != old_size) return Status::OutOfRange();
      std::memcpy(rpc_packet.data() + value_start, encoded, old_size);
      return OkStatus();
    }
  }
  // Reached when no channel id field exists, as in a packet encoded with channel 0.
  return Status::DataLoss();
}

namespace internal {

Status EncodeAndSendPacket(ChannelOutput& output, const Packet& packet, ByteSpan buffer) {
  Result<ConstByteSpan> encoded = packet.Encode(buffer);
  if (!encoded.ok()) return encoded.status();
  // Checked before Send, so an oversized packet never reaches the output. The span passed on
  // points into buffer, which must stay unchanged until Send returns.
  if (encoded->size() > output.MaximumTransmissionUnit()) return Status::ResourceExhausted();
  return output.Send(*encoded);
}

}  // namespace internal

}  // namespace pw::rpc
