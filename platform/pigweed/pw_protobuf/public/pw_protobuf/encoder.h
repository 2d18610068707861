#pragma once

// Protobuf wire-format encoding into a caller's buffer, without allocation.
// Field numbers come from the message's .proto file (each user names them in
// one place next to a comment naming the .proto). Writes return nothing: the
// first failure sticks, later writes do nothing and status() reports it
// (RESOURCE_EXHAUSTED when the buffer is full).
//
// A nested message is written through a child encoder that borrows the rest
// of the parent's buffer; the parent may not be written while the child is
// open. Finishing the child (Finish() or its destructor) writes the field's
// key and length into the parent.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace pw::protobuf {

enum class WireType : uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kDelimited = 2,
  kFixed32 = 5,
};

constexpr size_t VarintSize(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}
constexpr uint64_t MakeKey(uint32_t field, WireType type) {
  return uint64_t{field} << 3 | static_cast<uint32_t>(type);
}
constexpr size_t TagSizeBytes(uint32_t field) {
  return VarintSize(MakeKey(field, WireType::kVarint));
}
// Bytes a length-delimited field takes with `payload_size` bytes of payload.
constexpr size_t SizeOfDelimitedField(uint32_t field, size_t payload_size) {
  return TagSizeBytes(field) + VarintSize(payload_size) + payload_size;
}

constexpr uint64_t ZigZagEncode(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

// Writes a varint; returns the bytes written (0 when it does not fit).
size_t EncodeVarint(uint64_t value, ByteSpan out);

class MemoryEncoder {
 public:
  explicit MemoryEncoder(ByteSpan buffer) : buffer_(buffer) {}
  ~MemoryEncoder() { (void)Finish(); }
  MemoryEncoder(const MemoryEncoder&) = delete;
  MemoryEncoder& operator=(const MemoryEncoder&) = delete;
  MemoryEncoder(MemoryEncoder&& other);

  void WriteUint32(uint32_t field, uint32_t value) { return WriteVarintField(field, value); }
  void WriteUint64(uint32_t field, uint64_t value) { return WriteVarintField(field, value); }
  void WriteInt32(uint32_t field, int32_t value) {
    return WriteVarintField(field, static_cast<uint64_t>(static_cast<int64_t>(value)));
  }
  void WriteInt64(uint32_t field, int64_t value) {
    return WriteVarintField(field, static_cast<uint64_t>(value));
  }
  void WriteSint32(uint32_t field, int32_t value) {
    return WriteVarintField(field, ZigZagEncode(value));
  }
  void WriteSint64(uint32_t field, int64_t value) {
    return WriteVarintField(field, ZigZagEncode(value));
  }
  void WriteBool(uint32_t field, bool value) { return WriteVarintField(field, value ? 1 : 0); }
  void WriteFixed32(uint32_t field, uint32_t value);
  void WriteFixed64(uint32_t field, uint64_t value);
  void WriteFloat(uint32_t field, float value);
  void WriteDouble(uint32_t field, double value);
  void WriteBytes(uint32_t field, ConstByteSpan value);
  void WriteString(uint32_t field, std::string_view value) {
    return WriteBytes(field, as_bytes(span<const char>(value.data(), value.size())));
  }
  // One packed field holding every value.
  void WritePackedFixed64(uint32_t field, span<const uint64_t> values);

  // A length-delimited field of exactly `num_bytes` bytes that `write` fills
  // through an encoder over them. Nothing is written and RESOURCE_EXHAUSTED
  // returned when the field does not fit (the encoder stays usable);
  // DATA_LOSS when `write` leaves the size different from `num_bytes`.
  template <typename WriteFunction>
  Status WriteLengthDelimitedFieldWithCallback(uint32_t field, size_t num_bytes,
                                               WriteFunction&& write) {
    if (!Writable()) return status_;
    if (buffer_.size() - size_ < SizeOfDelimitedField(field, num_bytes)) {
      return Status::ResourceExhausted();
    }
    AppendVarint(MakeKey(field, WireType::kDelimited));
    AppendVarint(num_bytes);
    MemoryEncoder body(buffer_.subspan(size_, num_bytes));
    Status written = write(body);
    if (written.ok()) written = body.status();
    if (written.ok() && body.size() != num_bytes) written = Status::DataLoss();
    if (!written.ok()) {
      status_ = written;
      return status_;
    }
    size_ += num_bytes;
    return OkStatus();
  }

  // A child encoder for the nested message `field`.
  MemoryEncoder GetNestedEncoder(uint32_t field);
  // Ends a nested encoder (also done by its destructor); returns its status.
  Status Finish();

  Status status() const { return status_; }
  size_t size() const { return size_; }
  ConstByteSpan data() const { return ConstByteSpan(buffer_.data(), size_); }
  // Bytes still free.
  size_t ConservativeWriteLimit() const {
    return status_.ok() && !nested_open_ ? buffer_.size() - size_ : 0;
  }

 private:
  // Room a nested field's key and length may take.
  static constexpr size_t kNestedReserve = 10 + 5;

  MemoryEncoder(MemoryEncoder* parent, uint32_t field, ByteSpan buffer)
      : buffer_(buffer), parent_(parent), field_(field) {}

  void WriteVarintField(uint32_t field, uint64_t value);
  bool Append(ConstByteSpan bytes);
  bool AppendVarint(uint64_t value);
  bool Writable();

  ByteSpan buffer_;
  size_t size_ = 0;
  Status status_;
  MemoryEncoder* parent_ = nullptr;
  uint32_t field_ = 0;
  bool nested_open_ = false;
};

}  // namespace pw::protobuf
