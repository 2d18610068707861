// Decodes a utility request with nanopb and picks out the override command, returning a distinct
// status for each way the request can fail to be one. The checks go from outside in, because each
// union member may be read only after its tag has matched.
#define PW_LOG_MODULE_NAME "AACS"

#include "bqm_afe_control/override_request.h"

#include "nanoapp_cli_util.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::bqm_afe_control {

pw::Result<AacsOverride> DecodeOverrideRequest(pw::ConstByteSpan bytes) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_decode(&stream, nanoapp_cli_util_Request_fields, &request)) {
    PW_LOG_WARN("Failed to decode nanoapp cli util request: %s", PB_GET_ERROR(&stream));
    return pw::Status::DataLoss();
  }
  if (request.which_request != nanoapp_cli_util_Request_apnea_afe_controller_nanoapp_request_tag) {
    return pw::Status::NotFound();
  }
  const auto& member = request.request.apnea_afe_controller_nanoapp_request;
  if (member.which_command != nanoapp_cli_util_ApneaAfeControllerNanoappRequest_aacs_override_tag) {
    return pw::Status::Unimplemented();
  }
  const auto& command = member.command.aacs_override;
  AacsOverride result;
  // An absent field leaves its optional empty, so the caller can tell "not sent" from false.
  if (command.has_cli_override) result.cli_override = command.cli_override;
  if (command.has_override_state) result.override_state = command.override_state;
  return result;
}

}  // namespace chre::bqm_afe_control
