// Decodes protobuf bytes with nanopb into small request values, so that callers handle signals, a
// clock offset or a logging switch instead of generated message types. One decoder takes the
// health service's requests, the other the utility messages; each starts from a zeroed message,
// acts on the one member that is set and returns nullopt when the bytes do not parse or call for
// no action. Neither keeps state or applies anything: that is left to the caller.
#define PW_LOG_MODULE_NAME "SpO2"

#include "spo2/request.h"

#include "fitness_common/proto_enum.h"
#include "hsvq_hal_oem_nighttime_spo2.pb.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::spo2 {

// The signal cases set only out.signal and leave out.kind at its default, so that default has to
// stand for a signal.
std::optional<SpO2Request> DecodeSpO2HostRequest(std::span<const uint8_t> bytes) {
  hsvq_hal_oem_nighttime_spo2_Request request = hsvq_hal_oem_nighttime_spo2_Request_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  if (!pb_decode(&stream, hsvq_hal_oem_nighttime_spo2_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode request: %s", PB_GET_ERROR(&stream));
    return std::nullopt;
  }
  SpO2Request out;
  switch (request.which_request) {
    case hsvq_hal_oem_nighttime_spo2_Request_request_data_tag: {
      const auto& data = request.request.request_data;
      if (!data.has_delivery_type) return std::nullopt;
      // The sender may write a number the enumeration does not name.
      const uint32_t type = fitness::EnumValue(data.delivery_type);
      // Compared by number: 1 and 2 both enable and 4 disables, while 3 or 5 gives nullopt, so the
      // caller gets no signal at all.
      if (type == 1 || type == 2) {
        out.signal = Signal::kEnable;
      } else if (type == 4) {
        out.signal = Signal::kDisable;
      } else {
        return std::nullopt;
      }
      return out;
    }
    case hsvq_hal_oem_nighttime_spo2_Request_push_configuration_tag:
      // Without this test a configuration that lacks the timestamp would read as offset 0 from the
      // zeroed message and pass for a real one.
      if (!request.request.push_configuration.has_host_boot_timestamp_ns) return std::nullopt;
      out.kind = SpO2Request::Kind::kWallClockOffset;
      out.wall_clock_offset_ns = request.request.push_configuration.host_boot_timestamp_ns;
      return out;
    case hsvq_hal_oem_nighttime_spo2_Request_start_workout_tag:
      PW_LOG_INFO("Started exercising");
      out.signal = Signal::kExerciseStarted;
      return out;
    case hsvq_hal_oem_nighttime_spo2_Request_stop_workout_tag:
      PW_LOG_INFO("Stopped exercising");
      out.signal = Signal::kExerciseStopped;
      return out;
    // Known but without effect: a paused workout still counts as exercise until the stop request,
    // and no error is logged as it is for unknown members.
    case hsvq_hal_oem_nighttime_spo2_Request_pause_workout_tag:
    case hsvq_hal_oem_nighttime_spo2_Request_resume_workout_tag:
      return std::nullopt;
    default:
      PW_LOG_ERROR("Nighttime SpO2 - Cannot process request type %u",
                   static_cast<unsigned>(request.which_request));
      return std::nullopt;
  }
}

std::optional<SpO2UtilityRequest> DecodeSpO2UtilityRequest(std::span<const uint8_t> bytes) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  if (!pb_decode(&stream, nanoapp_cli_util_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode util message with error: %s", PB_GET_ERROR(&stream));
    return std::nullopt;
  }
  // The utility message is shared with other nanoapps. The tag must be tested before the member is
  // read, because the members share a union.
  if (request.which_request != nanoapp_cli_util_Request_spo2_nanoapp_request_tag) {
    PW_LOG_WARN("Incoming util request is not for SpO2");
    return std::nullopt;
  }
  const auto& command = request.request.spo2_nanoapp_request;
  SpO2UtilityRequest out;
  switch (command.which_command) {
    case nanoapp_cli_util_SpO2NanoappRequest_enable_tag:
      // The member carries a bool, so its presence alone does not enable: enable=false becomes
      // kDisable.
      out.signal = command.command.enable ? Signal::kEnable : Signal::kDisable;
      return out;
    case nanoapp_cli_util_SpO2NanoappRequest_minute_logging_tag:
      out.kind = SpO2UtilityRequest::Kind::kMinuteLogging;
      out.minute_logging = command.command.minute_logging;
      return out;
    default:
      PW_LOG_WARN("Unknown utility command: %u", static_cast<unsigned>(command.which_command));
      return std::nullopt;
  }
}

}  // namespace chre::spo2
