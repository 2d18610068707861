#pragma once

// The wellness nanoapp's `hsvq_hal.tarvix.Response` messages, written part
// by part: the generated struct of the whole message holds eight of every
// record and does not belong on the event loop's stack. A response carries
// an optional request id, at most one TimestampedData whose content is one
// small message at a field path below it, and the provider id.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pb_encode.h"

namespace chre::tarvix {

struct ResponseParts {
  bool has_request_id = false;
  uint64_t request_id = 0;
  // The TimestampedData: its time and, at `path` below it (the first
  // number a field of TimestampedData), `message` of `fields`.
  bool has_data = false;
  uint64_t timestamp_ns = 0;
  uint32_t path[2] = {};
  size_t path_len = 0;
  const pb_msgdesc_t* fields = nullptr;
  const void* message = nullptr;
  uint32_t provider_id = 0;
};

// Into `out`, or only the size with an empty span; false when encoding
// fails.
bool EncodeResponse(const ResponseParts& parts, std::span<uint8_t> out, size_t* size);

namespace pbw {
// A stream over `out`, or a sizing stream when `out` is empty.
pb_ostream_t StreamOver(std::span<uint8_t> out);
bool Varint(pb_ostream_t* s, uint32_t field, uint64_t value);
bool Bytes(pb_ostream_t* s, uint32_t field, const uint8_t* data, size_t size);
// A nested message: its tag, its length from a sizing pass, its bytes.
template <typename Fn>
bool Nested(pb_ostream_t* s, uint32_t field, Fn&& write) {
  pb_ostream_t sizing = PB_OSTREAM_SIZING;
  if (!write(&sizing)) return false;
  return pb_encode_tag(s, PB_WT_STRING, field) && pb_encode_varint(s, sizing.bytes_written) &&
         write(s);
}
}  // namespace pbw

}  // namespace chre::tarvix
