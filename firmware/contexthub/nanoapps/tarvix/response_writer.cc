/*
 * Writes a response field by field with nanopb primitives: an optional request id as field 1, a
 * nested data message as field 3 and the provider id as field 4. An empty output span selects a
 * sizing stream, so EncodeResponse can first report the size needed and then, given a buffer,
 * write the same bytes.
 */
#include "tarvix_app/response_writer.h"

namespace chre::tarvix {
namespace pbw {

pb_ostream_t StreamOver(std::span<uint8_t> out) {
  if (out.empty()) return PB_OSTREAM_SIZING;
  return pb_ostream_from_buffer(out.data(), out.size());
}

bool Varint(pb_ostream_t* s, uint32_t field, uint64_t value) {
  return pb_encode_tag(s, PB_WT_VARINT, field) && pb_encode_varint(s, value);
}

bool Bytes(pb_ostream_t* s, uint32_t field, const uint8_t* data, size_t size) {
  return pb_encode_tag(s, PB_WT_STRING, field) && pb_encode_string(s, data, size);
}

}  // namespace pbw

namespace {

// The message at path[i..], each level a nested field.
bool WritePath(pb_ostream_t* s, const uint32_t* path, size_t n, const pb_msgdesc_t* fields,
               const void* message) {
  // With the path {5, 2} the message ends up as field 2 inside field 5.
  if (n == 0) return pb_encode(s, fields, message);
  return pbw::Nested(
      s, path[0], [&](pb_ostream_t* o) { return WritePath(o, path + 1, n - 1, fields, message); });
}

}  // namespace

bool EncodeResponse(const ResponseParts& parts, std::span<uint8_t> out, size_t* size) {
  pb_ostream_t stream = pbw::StreamOver(out);
  bool ok = true;
  if (parts.has_request_id) ok = pbw::Varint(&stream, 1, parts.request_id);
  if (ok && parts.has_data) {
    ok = pbw::Nested(&stream, 3, [&](pb_ostream_t* s) {
      if (!pbw::Varint(s, 1, parts.timestamp_ns)) return false;
      // Data without a payload is valid and carries the timestamp alone.
      if (parts.fields == nullptr || parts.path_len == 0) return true;
      // At most two path levels are followed, even if path_len is larger.
      const size_t n = parts.path_len < 2 ? parts.path_len : 2;
      return WritePath(s, parts.path, n, parts.fields, parts.message);
    });
  }
  if (ok) ok = pbw::Varint(&stream, 4, parts.provider_id);
  *size = stream.bytes_written;
  return ok;
}

}  // namespace chre::tarvix
