// Turns bytes or a message type from the host into one SkinTemperatureRequest: enable, disable, or
// a new wall-clock offset. Both decoders keep no state and return nullopt for input they can't
// map, so the caller then has nothing to apply. Each sets the kind before it returns a request, so
// the caller can switch on it.
#define PW_LOG_MODULE_NAME "SkinTemp"

#include "skin_temperature/request.h"

#include "fitness_common/proto_enum.h"
#include "hsvq_hal_oem_skin_temp.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::skin_temperature {

std::optional<SkinTemperatureRequest> DecodeHealthServiceRequest(std::span<const uint8_t> bytes) {
  hsvq_hal_oem_skin_temp_Request request = hsvq_hal_oem_skin_temp_Request_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  if (!pb_decode(&stream, hsvq_hal_oem_skin_temp_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode skin temperature request: %s", PB_GET_ERROR(&stream));
    return std::nullopt;
  }
  SkinTemperatureRequest out;
  switch (request.which_request) {
    // An empty message decodes without error but leaves which_request at 0, which matches no tag
    // and ends in the default branch.
    case hsvq_hal_oem_skin_temp_Request_request_data_tag: {
      const auto& data = request.request.request_data;
      if (!data.has_delivery_type) {
        PW_LOG_ERROR("Request data does not have delivery type!");
        return std::nullopt;
      }
      // The sender may write a number the enumeration does not name.
      const uint32_t type = fitness::EnumValue(data.delivery_type);
      if (type == hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING) {
        out.kind = SkinTemperatureRequest::Kind::kEnable;
      } else if (type == hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP) {
        out.kind = SkinTemperatureRequest::Kind::kDisable;
      } else {
        // Other delivery types end here without a log line, and processing stays as it was.
        return std::nullopt;
      }
      return out;
    }
    case hsvq_hal_oem_skin_temp_Request_push_configuration_tag: {
      const auto& config = request.request.push_configuration;
      // Presence is tested, not the value, so an offset sent explicitly as 0 is accepted; the
      // manager takes 0 to mean unknown.
      if (!config.has_host_boot_timestamp_ns) {
        PW_LOG_ERROR("Wall Clock Offset not available");
        return std::nullopt;
      }
      out.kind = SkinTemperatureRequest::Kind::kWallClockOffset;
      out.wall_clock_offset_ns = config.host_boot_timestamp_ns;
      return out;
    }
    default:
      PW_LOG_ERROR("Cannot process request type %u", static_cast<unsigned>(request.which_request));
      return std::nullopt;
  }
}

// The message type alone is the command, so there is no body to decode: 1 stops processing and 2
// starts it.
std::optional<SkinTemperatureRequest> DecodeCliUtilityRequest(uint32_t message_type) {
  SkinTemperatureRequest out;
  if (message_type == 1) {
    out.kind = SkinTemperatureRequest::Kind::kDisable;
  } else if (message_type == 2) {
    out.kind = SkinTemperatureRequest::Kind::kEnable;
  } else {
    PW_LOG_WARN("Unexpected CLI utility message type: %u", static_cast<unsigned>(message_type));
    return std::nullopt;
  }
  return out;
}

}  // namespace chre::skin_temperature
