/*
 * Walks a protobuf message in memory. Next() validates one whole field and records its number,
 * wire type and body range; the readers then interpret that range without moving on, so a field
 * can be read more than once. The status of the last Next() gates the readers, which return it
 * when it is not OK. Returned byte spans and nested decoders refer to the original message bytes,
 * which must outlive them.
 */
#include "pw_protobuf/stream_decoder.h"

#include <cstring>

namespace pw::protobuf {
namespace {

constexpr uint32_t kMaxFieldNumber = (1u << 29) - 1;

}  // namespace

// Collects seven bits per byte, lowest group first, until a byte has its top bit clear: 0x96 0x01
// gives 22 + (1 << 7) = 150. On failure it returns 0 and leaves *value untouched.
size_t DecodeVarint(ConstByteSpan bytes, uint64_t* value) {
  uint64_t result = 0;
  for (size_t i = 0; i < bytes.size() && i < 10; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      *value = result;
      return i + 1;
    }
  }
  return 0;
}

Status StreamDecoder::Next() {
  // Malformed data is final: the start of the next field is unknown, so decoding cannot resume.
  if (status_.IsDataLoss()) return status_;
  if (next_ >= message_.size()) {
    status_ = Status::OutOfRange();
    return status_;
  }
  // Assume failure until the field proves whole. Each early return below then reports DATA_LOSS
  // and also blocks later calls.
  status_ = Status::DataLoss();
  uint64_t key = 0;
  const size_t key_size = DecodeVarint(message_.subspan(next_), &key);
  // The number is tested while still 64 bits wide, before the cast to uint32_t below could cut off
  // high bits.
  if (key_size == 0 || (key >> 3) == 0 || (key >> 3) > kMaxFieldNumber) return status_;
  size_t at = next_ + key_size;
  const size_t left = message_.size() - at;
  size_t header = 0;
  size_t size = 0;
  switch (static_cast<uint32_t>(key & 7)) {
    case static_cast<uint32_t>(WireType::kVarint): {
      uint64_t ignored = 0;
      // Only the varint's length matters here; the value is decoded again when it is read.
      size = DecodeVarint(message_.subspan(at), &ignored);
      if (size == 0) return status_;
      break;
    }
    case static_cast<uint32_t>(WireType::kFixed64):
      size = 8;
      break;
    case static_cast<uint32_t>(WireType::kFixed32):
      size = 4;
      break;
    case static_cast<uint32_t>(WireType::kDelimited): {
      uint64_t length = 0;
      header = DecodeVarint(message_.subspan(at), &length);
      // Comparing with the bytes left, rather than adding to the length, keeps a huge length from
      // overflowing. It also makes the cast to size_t lossless.
      if (header == 0 || length > left - header) return status_;
      size = static_cast<size_t>(length);
      break;
    }
    default:
      return status_;
  }
  // This is the bounds check for the fixed-width types, whose sizes were set without looking at
  // the remaining bytes.
  if (header + size > left) return status_;
  field_ = static_cast<uint32_t>(key >> 3);
  wire_type_ = static_cast<WireType>(key & 7);
  body_ = at + header;
  body_size_ = size;
  // The next key follows the body directly, so a field the caller does not read is skipped.
  next_ = body_ + size;
  status_ = OkStatus();
  return status_;
}

Result<uint32_t> StreamDecoder::FieldNumber() const {
  if (!status_.ok()) return status_;
  return field_;
}

Result<ConstByteSpan> StreamDecoder::CurrentBody(WireType type) const {
  if (!status_.ok()) return status_;
  if (wire_type_ != type) return Status::FailedPrecondition();
  return message_.subspan(body_, body_size_);
}

Result<uint64_t> StreamDecoder::CurrentVarint() const {
  Result<ConstByteSpan> body = CurrentBody(WireType::kVarint);
  if (!body.ok()) return body.status();
  uint64_t value = 0;
  // The return value can be ignored because Next() already decoded these same bytes.
  DecodeVarint(*body, &value);
  return value;
}

Result<uint32_t> StreamDecoder::ReadUint32() {
  Result<uint64_t> v = CurrentVarint();
  if (!v.ok()) return v.status();
  return static_cast<uint32_t>(*v);
}
Result<int32_t> StreamDecoder::ReadInt32() {
  Result<uint64_t> v = CurrentVarint();
  if (!v.ok()) return v.status();
  // Keeps the low 32 bits, so the ten-byte encoding of -1 becomes 0xFFFFFFFF and then -1 again.
  return static_cast<int32_t>(static_cast<uint32_t>(*v));
}
Result<uint64_t> StreamDecoder::ReadUint64() { return CurrentVarint(); }
Result<int64_t> StreamDecoder::ReadInt64() {
  Result<uint64_t> v = CurrentVarint();
  if (!v.ok()) return v.status();
  return static_cast<int64_t>(*v);
}
Result<int32_t> StreamDecoder::ReadSint32() {
  Result<uint64_t> v = CurrentVarint();
  if (!v.ok()) return v.status();
  const auto bits = static_cast<uint32_t>(*v);
  // The low bit holds the sign: ~(bits & 1) + 1 is all ones when it is set and zero otherwise. For
  // 3, 1 ^ 0xFFFFFFFF is 0xFFFFFFFE, or -2; for 4 the result is 2.
  return static_cast<int32_t>((bits >> 1) ^ (~(bits & 1) + 1));
}
Result<int64_t> StreamDecoder::ReadSint64() {
  Result<uint64_t> v = CurrentVarint();
  if (!v.ok()) return v.status();
  const uint64_t bits = *v;
  return static_cast<int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
}
Result<bool> StreamDecoder::ReadBool() {
  Result<uint64_t> v = CurrentVarint();
  if (!v.ok()) return v.status();
  return *v != 0;
}
Result<uint32_t> StreamDecoder::ReadFixed32() {
  Result<ConstByteSpan> body = CurrentBody(WireType::kFixed32);
  if (!body.ok()) return body.status();
  uint32_t value = 0;
  // Assembling by shifts reads little-endian data correctly whatever the host's byte order.
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>((*body)[i]) << (8 * i);
  return value;
}
Result<uint64_t> StreamDecoder::ReadFixed64() {
  Result<ConstByteSpan> body = CurrentBody(WireType::kFixed64);
  if (!body.ok()) return body.status();
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= static_cast<uint64_t>((*body)[i]) << (8 * i);
  return value;
}
Result<float> StreamDecoder::ReadFloat() {
  Result<uint32_t> bits = ReadFixed32();
  if (!bits.ok()) return bits.status();
  float value;
  const uint32_t raw = *bits;
  std::memcpy(&value, &raw, sizeof(value));
  return value;
}
Result<double> StreamDecoder::ReadDouble() {
  Result<uint64_t> bits = ReadFixed64();
  if (!bits.ok()) return bits.status();
  double value;
  const uint64_t raw = *bits;
  std::memcpy(&value, &raw, sizeof(value));
  return value;
}
Result<ConstByteSpan> StreamDecoder::ReadBytes() { return CurrentBody(WireType::kDelimited); }

// Accepts both forms of a repeated field: one plain varint, or a delimited body of varints. On an
// error partway through, the count tells how many elements were already stored in out.
StatusWithSize StreamDecoder::ReadPackedInt32(span<int32_t> out) {
  if (!status_.ok()) return StatusWithSize(status_);
  if (wire_type_ == WireType::kVarint) {
    if (out.empty()) return StatusWithSize::ResourceExhausted();
    // Dereferencing is fine here, since the status and wire type checked above are the ones
    // ReadInt32() depends on.
    out[0] = *ReadInt32();
    return StatusWithSize(1);
  }
  Result<ConstByteSpan> body = CurrentBody(WireType::kDelimited);
  if (!body.ok()) return StatusWithSize(body.status());
  size_t count = 0;
  for (size_t at = 0; at < body->size();) {
    uint64_t value = 0;
    const size_t used = DecodeVarint(body->subspan(at), &value);
    if (used == 0) return StatusWithSize::DataLoss(count);
    // Tested only when another element exists, so a body that exactly fills out succeeds.
    if (count == out.size()) return StatusWithSize::ResourceExhausted(count);
    out[count++] = static_cast<int32_t>(static_cast<uint32_t>(value));
    at += used;
  }
  return StatusWithSize(count);
}

Result<StreamDecoder> StreamDecoder::GetNestedDecoder() {
  Result<ConstByteSpan> body = CurrentBody(WireType::kDelimited);
  if (!body.ok()) return body.status();
  // The new decoder starts before its first field and needs its own Next(); this decoder's
  // position does not change.
  return StreamDecoder(*body);
}

}  // namespace pw::protobuf
