// Turns one encoded utility request into a single command. Three gates run in order: the bytes
// must decode, the request must carry this nanoapp's member, and that member must hold a command.
// The commands are tested in a fixed order, so a message with several set yields one result: the
// feature switch wins over the loop-back, and the loop-back over the logging switch.
#define PW_LOG_MODULE_NAME "BQM"

#include "bqm_app/debug_request.h"

#include "nanoapp_cli_util.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::bqm {

std::optional<DebugRequest> DecodeDebugRequest(pw::ConstByteSpan bytes) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_decode(&stream, nanoapp_cli_util_Request_fields, &request)) {
    PW_LOG_WARN("Failed to decode BQM nanoapp request");
    return std::nullopt;
  }
  if (request.which_request != nanoapp_cli_util_Request_isbn_nanoapp_request_tag) {
    PW_LOG_WARN("Ignoring non-BQM nanoapp request");
    return std::nullopt;
  }
  const auto& isbn = request.request.isbn_nanoapp_request;
  DebugRequest out{DebugRequest::Kind::kEnableFeature};
  if (isbn.has_enable_feature) {
    out.value = isbn.enable_feature;
    return out;
  }
  if (isbn.has_loop_back_data) {
    const auto& data = isbn.loop_back_data;
    out.kind = DebugRequest::Kind::kLoopBack;
    // The score narrows to 32 bits, and the flags become exactly 0 or 1, which the fuzz target
    // asserts.
    out.loop_back = {static_cast<uint64_t>(data.value_1), static_cast<uint32_t>(data.value_2),
                     static_cast<uint8_t>(data.flag_1 ? 1 : 0),
                     static_cast<uint8_t>(data.flag_2 ? 1 : 0)};
    return out;
  }
  if (isbn.has_logging_enable) {
    out.kind = DebugRequest::Kind::kLoggingEnable;
    out.value = isbn.logging_enable;
    return out;
  }
  PW_LOG_WARN("Unrecognized BQM nanoapp request");
  return std::nullopt;
}

}  // namespace chre::bqm
