/*
 * Maps the number of a host message's first field to a streaming request, leaving that field's
 * value and whatever follows it unread.
 */
#include "offload_data_provider/streaming_request.h"

#include "pw_protobuf/stream_decoder.h"

namespace chre::offload_data_provider {
namespace {

constexpr uint32_t kStartStreamingField = 1;
constexpr uint32_t kStopStreamingField = 2;

}  // namespace

StreamingRequest ParseStreamingRequest(pw::ConstByteSpan body) {
  pw::protobuf::StreamDecoder decoder(body);
  // An empty body ends here too: Next finds no field and returns OutOfRange.
  if (!decoder.Next().ok()) return StreamingRequest::kNone;
  const pw::Result<uint32_t> field = decoder.FieldNumber();
  if (!field.ok()) return StreamingRequest::kNone;
  if (field.value() == kStartStreamingField) return StreamingRequest::kStart;
  if (field.value() == kStopStreamingField) return StreamingRequest::kStop;
  return StreamingRequest::kNone;
}

}  // namespace chre::offload_data_provider
