/*
 * Encodes protobuf fields into a caller's buffer, keeping one byte count and one status that stops
 * later writes after a failure. The field writers check room for the whole field first and then
 * append key and value, so a field that does not fit adds no bytes. A nested encoder works further
 * along in its parent's buffer, and finishing it moves its bytes down behind a key and length.
 */
#include "pw_protobuf/encoder.h"

#include <cstring>

namespace pw::protobuf {

// Emits seven bits at a time, lowest first, with the top bit marking that more follow: 150 gives
// 0x96, then 0x01. Zero still takes one byte, which is why the loop tests at its end.
size_t EncodeVarint(uint64_t value, ByteSpan out) {
  size_t i = 0;
  do {
    if (i == out.size()) return 0;
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out[i++] = static_cast<std::byte>(byte);
  } while (value != 0);
  return i;
}

MemoryEncoder::MemoryEncoder(MemoryEncoder&& other)
    : buffer_(other.buffer_),
      size_(other.size_),
      status_(other.status_),
      parent_(other.parent_),
      field_(other.field_),
      nested_open_(other.nested_open_) {
  // Without its parent pointer, the moved-from encoder's destructor returns early from Finish()
  // and cannot add the nested field a second time.
  other.parent_ = nullptr;
  other.buffer_ = ByteSpan();
  other.size_ = 0;
}

bool MemoryEncoder::Writable() {
  if (nested_open_) status_ = Status::FailedPrecondition();
  return status_.ok();
}

bool MemoryEncoder::Append(ConstByteSpan bytes) {
  if (!Writable()) return false;
  // size_ never exceeds the buffer's size, so this subtraction cannot wrap.
  if (buffer_.size() - size_ < bytes.size()) {
    status_ = Status::ResourceExhausted();
    return false;
  }
  if (!bytes.empty()) std::memcpy(buffer_.data() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

bool MemoryEncoder::AppendVarint(uint64_t value) {
  // Ten bytes hold any 64-bit value, at seven bits per byte.
  std::byte bytes[10];
  return Append(ConstByteSpan(bytes, EncodeVarint(value, bytes)));
}

void MemoryEncoder::WriteVarintField(uint32_t field, uint64_t value) {
  // Setting the error here makes both appends below refuse, so no key is left without its value.
  if (Writable() && buffer_.size() - size_ < TagSizeBytes(field) + VarintSize(value)) {
    status_ = Status::ResourceExhausted();
  }
  AppendVarint(MakeKey(field, WireType::kVarint)) && AppendVarint(value);
}

void MemoryEncoder::WriteFixed32(uint32_t field, uint32_t value) {
  std::byte bytes[4];
  // Shifting gives little-endian bytes on any host: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::byte>(value >> (8 * i));
  if (Writable() && buffer_.size() - size_ < TagSizeBytes(field) + 4) {
    status_ = Status::ResourceExhausted();
  }
  AppendVarint(MakeKey(field, WireType::kFixed32)) && Append(bytes);
}

void MemoryEncoder::WriteFixed64(uint32_t field, uint64_t value) {
  std::byte bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::byte>(value >> (8 * i));
  if (Writable() && buffer_.size() - size_ < TagSizeBytes(field) + 8) {
    status_ = Status::ResourceExhausted();
  }
  AppendVarint(MakeKey(field, WireType::kFixed64)) && Append(bytes);
}

void MemoryEncoder::WriteFloat(uint32_t field, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  WriteFixed32(field, bits);
}

void MemoryEncoder::WriteDouble(uint32_t field, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  WriteFixed64(field, bits);
}

void MemoryEncoder::WriteBytes(uint32_t field, ConstByteSpan value) {
  if (Writable() && buffer_.size() - size_ < SizeOfDelimitedField(field, value.size())) {
    status_ = Status::ResourceExhausted();
  }
  AppendVarint(MakeKey(field, WireType::kDelimited)) && AppendVarint(value.size()) && Append(value);
}

void MemoryEncoder::WritePackedFixed64(uint32_t field, span<const uint64_t> values) {
  const size_t payload = values.size() * 8;
  if (Writable() && buffer_.size() - size_ < SizeOfDelimitedField(field, payload)) {
    status_ = Status::ResourceExhausted();
  }
  if (!(AppendVarint(MakeKey(field, WireType::kDelimited)) && AppendVarint(payload))) return;
  for (uint64_t value : values) {
    std::byte bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::byte>(value >> (8 * i));
    Append(bytes);
  }
}

MemoryEncoder MemoryEncoder::GetNestedEncoder(uint32_t field) {
  // The full reserve must be free even if the final header turns out shorter.
  if (!Writable() || buffer_.size() - size_ < kNestedReserve) {
    if (status_.ok()) status_ = Status::ResourceExhausted();
    // The caller still gets an encoder, but one with no room and the error already set, so its
    // writes do nothing.
    MemoryEncoder failed(this, field, ByteSpan());
    failed.status_ = status_;
    nested_open_ = true;
    return failed;
  }
  nested_open_ = true;
  return MemoryEncoder(this, field, buffer_.subspan(size_ + kNestedReserve));
}

Status MemoryEncoder::Finish() {
  MemoryEncoder* parent = parent_;
  if (parent == nullptr) return status_;
  // Cleared first so that the destructor's later call to Finish() only returns the status.
  parent_ = nullptr;
  parent->nested_open_ = false;
  if (!status_.ok()) {
    if (parent->status_.ok()) parent->status_ = status_;
    return status_;
  }
  // Write key and length right after the parent's data and move the child's
  // bytes down next to them.
  std::byte header[kNestedReserve];
  size_t header_size = EncodeVarint(MakeKey(field_, WireType::kDelimited), header);
  header_size += EncodeVarint(size_, ByteSpan(header).subspan(header_size));
  std::byte* at = parent->buffer_.data() + parent->size_;
  std::memcpy(at, header, header_size);
  // Source and target overlap once the payload is longer than the gap being closed. With a 2-byte
  // header the bytes move down 13 places, so 14 or more overlap.
  std::memmove(at + header_size, buffer_.data(), size_);
  parent->size_ += header_size + size_;
  return status_;
}

}  // namespace pw::protobuf
