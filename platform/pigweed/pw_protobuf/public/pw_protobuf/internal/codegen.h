#pragma once

// Support for the generated message codecs (tools/codegen/pwpb): callbacks
// for the fields a Message leaves to its owner (repeated messages, fields
// that stream their bytes) and the reading of repeated scalars.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_result/result.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_status/status_with_size.h"

namespace pw::protobuf {

// Calls `each` with every element of a packed field's body: varints for
// integral values and enumerations, 4 or 8 little-endian bytes for float and
// double (packed fixed32/fixed64 integers are not read here). DATA_LOSS on a
// truncated element; the first failing status of `each` ends the walk.
template <typename Value, typename Each>
Status PackedElements(ConstByteSpan body, Each&& each) {
  size_t at = 0;
  while (at < body.size()) {
    if constexpr (std::is_floating_point_v<Value>) {
      if (body.size() - at < sizeof(Value)) return Status::DataLoss();
      Value value;
      std::memcpy(&value, body.data() + at, sizeof(Value));
      at += sizeof(Value);
      if (Status s = each(value); !s.ok()) return s;
    } else {
      uint64_t raw = 0;
      size_t used = DecodeVarint(body.subspan(at), &raw);
      if (used == 0) return Status::DataLoss();
      at += used;
      if (Status s = each(static_cast<Value>(raw)); !s.ok()) return s;
    }
  }
  return OkStatus();
}

// A field written or read by its owner's functions. Encode writes every
// occurrence of the field (the encoder is the enclosing message's); Decode
// runs once per occurrence with the decoder on that field. Captured state
// lives in the function (inline storage, no allocation).
class Callback {
 public:
  using EncodeFunction = Function<Status(MemoryEncoder&), 4 * sizeof(void*)>;
  using DecodeFunction = Function<Status(StreamDecoder&), 4 * sizeof(void*)>;

  void SetEncoder(EncodeFunction encode) { encode_ = std::move(encode); }
  void SetDecoder(DecodeFunction decode) { decode_ = std::move(decode); }
  bool has_encoder() const { return static_cast<bool>(encode_); }
  bool has_decoder() const { return static_cast<bool>(decode_); }
  Status Encode(MemoryEncoder& encoder) const { return encode_(encoder); }
  Status Decode(StreamDecoder& decoder) const { return decode_(decoder); }

 private:
  EncodeFunction encode_;
  DecodeFunction decode_;
};

// Reads the current field of a repeated varint or fixed-width scalar into
// `out`: one element, or every element of its packed form.
// RESOURCE_EXHAUSTED when `out` is full.
template <typename Vector, typename Value>
Status ReadRepeated(StreamDecoder& decoder, Vector& out, Result<Value> (StreamDecoder::*read)()) {
  Result<Value> single = (decoder.*read)();
  if (single.ok()) {
    if (out.full()) return Status::ResourceExhausted();
    out.push_back(static_cast<typename Vector::value_type>(*single));
    return OkStatus();
  }
  if (!single.status().IsFailedPrecondition()) return single.status();
  // Packed: the elements are the body of a length-delimited field.
  Result<ConstByteSpan> packed = decoder.ReadBytes();
  if (!packed.ok()) return packed.status();
  Status status = PackedElements<Value>(*packed, [&](Value value) {
    if (out.full()) return Status::ResourceExhausted();
    out.push_back(static_cast<typename Vector::value_type>(value));
    return OkStatus();
  });
  return status;
}

namespace internal {

// The front of a span, filled as ReadRepeated fills a vector.
template <typename Element>
struct SpanSink {
  using value_type = Element;
  span<Element> elements;
  size_t count = 0;
  bool full() const { return count == elements.size(); }
  void push_back(Element element) { elements[count++] = element; }
};

}  // namespace internal

// The same into `out`: the count read, with the status.
template <typename Element, typename Value>
StatusWithSize ReadRepeatedInto(StreamDecoder& decoder, span<Element> out,
                                Result<Value> (StreamDecoder::*read)()) {
  internal::SpanSink<Element> sink{out};
  const Status status = ReadRepeated(decoder, sink, read);
  return StatusWithSize(status, sink.count);
}

}  // namespace pw::protobuf
