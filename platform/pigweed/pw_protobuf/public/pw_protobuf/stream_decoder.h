#pragma once

// Protobuf wire-format decoding of a message held in memory, field by field
// and without allocation. Next() moves to the next field and checks that its
// key and body are whole; readers then read the current field. Every read
// reports what went wrong as a status: DATA_LOSS for malformed bytes,
// FAILED_PRECONDITION for a read that does not suit the current field (wrong
// wire type, or no current field), OUT_OF_RANGE from Next() at the end and
// RESOURCE_EXHAUSTED when a packed field does not fit the caller's span.
// Groups (wire types 3 and 4) are malformed here.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_protobuf/encoder.h"
#include "pw_result/result.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_status/status_with_size.h"

namespace pw::protobuf {

class StreamDecoder {
 public:
  explicit StreamDecoder(ConstByteSpan message) : message_(message) {}

  // OK on a whole field; OUT_OF_RANGE at the end; DATA_LOSS when malformed
  // (every later call then fails too).
  Status Next();

  // Number of the current field; the status of the last Next() when it did
  // not land on a field.
  Result<uint32_t> FieldNumber() const;

  Result<uint32_t> ReadUint32();
  Result<int32_t> ReadInt32();  // sign-extended varint
  Result<uint64_t> ReadUint64();
  Result<int64_t> ReadInt64();
  Result<int32_t> ReadSint32();  // zig-zag
  Result<int64_t> ReadSint64();  // zig-zag
  Result<bool> ReadBool();
  Result<uint32_t> ReadFixed32();
  Result<uint64_t> ReadFixed64();
  Result<float> ReadFloat();
  Result<double> ReadDouble();
  // The bytes of a length-delimited field (they stay in the message).
  Result<ConstByteSpan> ReadBytes();
  // A packed (or single) repeated int32 field into `out`; the count read.
  StatusWithSize ReadPackedInt32(span<int32_t> out);
  // A decoder over the current length-delimited field.
  Result<StreamDecoder> GetNestedDecoder();

 private:
  Result<uint64_t> CurrentVarint() const;
  Result<ConstByteSpan> CurrentBody(WireType type) const;

  ConstByteSpan message_;
  size_t next_ = 0;       // offset of the next key
  size_t body_ = 0;       // offset of the current field's body
  size_t body_size_ = 0;  // its length in bytes
  uint32_t field_ = 0;
  WireType wire_type_ = WireType::kVarint;
  Status status_ = Status::FailedPrecondition();  // of the last Next()
};

// Reads a varint at `bytes`; its value and the bytes it takes (0 when
// truncated or longer than 10 bytes).
size_t DecodeVarint(ConstByteSpan bytes, uint64_t* value);

}  // namespace pw::protobuf
