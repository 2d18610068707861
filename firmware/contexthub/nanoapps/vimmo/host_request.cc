/*
 * Decodes the two kinds of protobuf request, from the health service and from the utility, into
 * plain structs, so that callers need not handle the generated nanopb types. Each decoder returns
 * false on malformed bytes and then leaves the output as it was. A true result means only that the
 * bytes decoded; the caller still has to look at the kind.
 */
#include "vimmo/host_request.h"

#include "fitness_common/proto_enum.h"
#include "hsvq_hal_oem_udpa.pb.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::vimmo {

bool DecodeHalRequest(const void* data, size_t size, HalRequest* out) {
  hsvq_hal_oem_udpa_Request request = hsvq_hal_oem_udpa_Request_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(data), size);
  if (!pb_decode(&stream, hsvq_hal_oem_udpa_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode request: %s", PB_GET_ERROR(&stream));
    return false;
  }
  *out = HalRequest{};
  out->has_request_id = request.has_request_id;
  out->request_id = request.request_id;
  out->which = request.which_request;
  // The request members share a union, so only the one named by the tag may be read.
  switch (request.which_request) {
    case hsvq_hal_oem_udpa_Request_request_data_tag:
      out->kind = HalRequest::Kind::kRequestData;
      out->has_delivery_type = request.request.request_data.has_delivery_type;
      out->delivery_type = fitness::EnumValue(request.request.request_data.delivery_type);
      break;
    case hsvq_hal_oem_udpa_Request_push_configuration_tag:
      out->kind = HalRequest::Kind::kPushConfiguration;
      out->has_wall_clock_offset = request.request.push_configuration.has_host_boot_timestamp_ns;
      out->wall_clock_offset_ns = request.request.push_configuration.host_boot_timestamp_ns;
      break;
    default:
      // An unknown or absent request is not a decoding error; the tag stays in which for the
      // caller.
      out->kind = HalRequest::Kind::kOther;
      break;
  }
  return true;
}

bool DecodeUtilityRequest(const void* data, size_t size, UtilityRequest* out) {
  // Static: the envelope holds every nanoapp's sub-request.
  static nanoapp_cli_util_Request request;
  // Static storage keeps the last request, so it is reset for each call. It also means that calls
  // must not overlap.
  request = nanoapp_cli_util_Request_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(data), size);
  if (!pb_decode(&stream, nanoapp_cli_util_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.", PB_GET_ERROR(&stream));
    return false;
  }
  *out = UtilityRequest{};
  // An envelope meant for another nanoapp decodes well and returns true, with the output at its
  // defaults.
  if (request.which_request != nanoapp_cli_util_Request_udpa_nanoapp_request_tag) return true;
  const nanoapp_cli_util_UdpaNanoappRequest& udpa = request.request.udpa_nanoapp_request;
  out->which = udpa.which_command;
  switch (udpa.which_command) {
    case nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag:
      out->kind = UtilityRequest::Kind::kGenerateEvent;
      out->value = fitness::EnumValue(udpa.command.generate_event);
      break;
    case nanoapp_cli_util_UdpaNanoappRequest_switch_mode_event_tag:
      out->kind = UtilityRequest::Kind::kSwitchMode;
      out->value = fitness::EnumValue(udpa.command.switch_mode_event);
      break;
    // Also taken when the sub-request names no command at all.
    default:
      out->kind = UtilityRequest::Kind::kOther;
      break;
  }
  return true;
}

}  // namespace chre::vimmo
