// Decodes protobuf messages from the phone with nanopb and turns each into a log line, a stored
// value or both. OnDataReceived unwraps the transport message and HandlePayload does the work,
// branching on which member of the wrapper is set. Locations, C/N0 values and responses are stored
// first and then announced to the client by message type only, so the client reads the value back
// through the accessors. The two responses have a mutex each.
#define PW_LOG_MODULE_NAME "GNSS"

#include "vek/gnss/offload_local_endpoint.h"

#include <cstring>
#include <mutex>

#include "offload_location.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"
#include "vek/gnss/location_message_types.h"

namespace vek::gnss::offload {
namespace {

using Wrapper = gnss_offload_offload_location_MessageWrapper;

// Seconds from the Unix epoch to the GPS epoch, less 18 leap seconds.
constexpr int64_t kGpsToUtcOffsetNs = 315964782LL * 1000000000LL;

// An enumeration field as the phone sent it: the value may be one the
// schema does not name, which the enumeration type cannot hold.
template <typename Enum>
uint32_t RawValue(const Enum& field) {
  // The copy below takes a single byte; with a wider enumeration it would yield only part of the
  // value, so the build stops instead.
  static_assert(sizeof(Enum) == 1, "enumerations are one byte (offload_location.options)");
  uint8_t raw = 0;
  // Copies the stored byte instead of loading the field as an enumeration, which keeps a number
  // the schema has no name for, such as 9, intact.
  std::memcpy(&raw, &field, sizeof(raw));
  return raw;
}

// Division drops the fraction: 1700000000123456789 ns gives 1700000000. The return type matches
// the "%llu" in the log formats.
unsigned long long WholeSeconds(int64_t ns) {
  return static_cast<unsigned long long>(ns / 1000000000LL);
}

}  // namespace

// The caller chooses the text for a type outside 0 to 2.
const char* RequestTypeString(uint32_t type, const char* unknown) {
  switch (type) {
    case 0:
      return "Unspecified";
    case 1:
      return "Start";
    case 2:
      return "Stop";
    default:
      return unknown;
  }
}

// Types above 3 give an empty string, so the log prints the number next to it.
const char* GnssDataTypeString(uint32_t type) {
  switch (type) {
    case 0:
      return "Unspecified";
    case 1:
      return "Location";
    case 2:
      return "Measurements";
    case 3:
      return "C/N0";
    default:
      return "";
  }
}

// Takes ownership of the message, which keeps the bytes behind payload() alive while HandlePayload
// decodes them; the message is released on return.
pw::Status OffloadLocalEndpoint::OnDataReceived(
    mf_services::wear_comms_offload::UniquePtr<mf_services::wear_comms_offload::RxMessage>
        message) {
  if (message == nullptr) return pw::Status::Unknown();
  return HandlePayload(message->payload());
}

// Returns OK for every known member, even those that are only logged, and Unknown for bytes that
// do not decode or that carry no known member. Members are written only inside the cases, so a
// refused payload leaves all stored values and the client alone.
pw::Status OffloadLocalEndpoint::HandlePayload(pw::ConstByteSpan payload) {
  Wrapper wrapper = gnss_offload_offload_location_MessageWrapper_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(payload.data()), payload.size());
  if (!pb_decode(&stream, gnss_offload_offload_location_MessageWrapper_fields, &wrapper)) {
    PW_LOG_ERROR("Failed to decode message: %s", PB_GET_ERROR(&stream));
    return pw::Status::Unknown();
  }

  // Holds the tag of the member that was decoded. An empty payload is a valid protobuf message
  // with no member set, so it gets past pb_decode and ends in the default case.
  switch (wrapper.which_message) {
    case gnss_offload_offload_location_MessageWrapper_request_start_tag: {
      const auto& start = wrapper.message.request_start;
      PW_LOG_INFO(
          "Received message. Type: RequestStart, GNSS Data Type: %d, Id: %llu, Min Interval (ms): "
          "%d",
          static_cast<int>(RawValue(start.data_type)),
          static_cast<unsigned long long>(start.request_id),
          static_cast<int>(start.min_interval_ms));
      return pw::OkStatus();
    }
    case gnss_offload_offload_location_MessageWrapper_request_stop_tag: {
      const auto& stop = wrapper.message.request_stop;
      PW_LOG_INFO("Received message. Type: RequestStop, GNSS Data Type: %d, Id: %llu",
                  static_cast<int>(RawValue(stop.data_type)),
                  static_cast<unsigned long long>(stop.request_id));
      return pw::OkStatus();
    }
    case gnss_offload_offload_location_MessageWrapper_response_tag: {
      const auto& in = wrapper.message.response;
      Response response;
      // Type fields go through RawValue because the phone may send numbers outside the schema;
      // they are stored as received.
      response.request_type = RawValue(in.request_type);
      response.data_type = RawValue(in.data_type);
      response.request_id = in.request_id;
      response.status = in.status;
      // Only the location type selects the location slot. All other types, including unspecified
      // and unnamed ones, share the measurement slot, where a newer response replaces the older.
      const bool location = response.data_type == static_cast<uint32_t>(GnssDataType::kLocation);
      {
        // The same condition picks the mutex and the slot, and the two must stay paired. The block
        // ends before Notify, so code run from the notification can call location_response()
        // without waiting on a lock held here.
        std::lock_guard lock(location ? location_response_mutex_ : measurement_response_mutex_);
        (location ? location_response_ : measurement_response_) = response;
        PW_LOG_INFO(
            "Received message. Type: Response, Request Type: %s (%d), GNSS Data Type: %s (%d), "
            "Request Id: %llu, Status: %d",
            RequestTypeString(response.request_type), static_cast<int>(response.request_type),
            GnssDataTypeString(response.data_type), static_cast<int>(response.data_type),
            static_cast<unsigned long long>(response.request_id),
            static_cast<int>(response.status));
      }
      Notify(ToUint(location ? LocationMessageType::kLocationEventOffloadResponse
                             : LocationMessageType::kLocationEventOffloadDataResponse));
      return pw::OkStatus();
    }
    case gnss_offload_offload_location_MessageWrapper_gnss_location_tag: {
      const auto& in = wrapper.message.gnss_location;
      PW_LOG_INFO("Received message. Type: GNSS Location (%d), Timestamp UTC (s): %llu",
                  static_cast<int>(wrapper.which_message),
                  WholeSeconds(in.has_utc_time_ns ? in.utc_time_ns : 0));
      chreGnssLocationEvent event{};
      // Nanoseconds become milliseconds, fraction dropped: 1700000000123456789 gives
      // 1700000000123. Without a time the timestamp is 0.
      event.timestamp = in.has_utc_time_ns ? static_cast<uint64_t>(in.utc_time_ns / 1000000) : 0;
      // Latitude and longitude count only together; one without the other leaves both at 0 and bit
      // 0 clear.
      const bool position = in.has_latitude_e7 && in.has_longitude_e7;
      event.latitude_deg_e7 = position ? in.latitude_e7 : 0;
      event.longitude_deg_e7 = position ? in.longitude_e7 : 0;
      event.altitude = in.has_altitude_m ? in.altitude_m : 0.0f;
      event.speed = in.has_speed_mps ? in.speed_mps : 0.0f;
      event.bearing = in.has_bearing_deg ? in.bearing_deg : 0.0f;
      event.accuracy = in.has_horizontal_accuracy_m ? in.horizontal_accuracy_m : 0.0f;
      event.altitude_accuracy = in.has_vertical_accuracy_m ? in.vertical_accuracy_m : 0.0f;
      event.speed_accuracy = in.has_speed_accuracy_mps ? in.speed_accuracy_mps : 0.0f;
      event.bearing_accuracy = in.has_bearing_accuracy_deg ? in.bearing_accuracy_deg : 0.0f;
      // Each bit tells a reader that the matching value was sent, which separates a real 0 from a
      // missing one. A position with altitude and horizontal accuracy sets bits 0, 1 and 4: 0x13.
      uint16_t flags = 0;
      if (position) flags |= 1u << 0;
      if (in.has_altitude_m) flags |= 1u << 1;
      if (in.has_speed_mps) flags |= 1u << 2;
      if (in.has_bearing_deg) flags |= 1u << 3;
      if (in.has_horizontal_accuracy_m) flags |= 1u << 4;
      if (in.has_vertical_accuracy_m) flags |= 1u << 5;
      if (in.has_speed_accuracy_mps) flags |= 1u << 6;
      if (in.has_bearing_accuracy_deg) flags |= 1u << 7;
      event.flags = flags;
      // The whole event is replaced, so no field survives from the previous location. It is stored
      // before Notify, so a client that reads on the notification gets this one.
      latest_location_ = event;
      Notify(ToUint(LocationMessageType::kLocationEventOffloadLocation));
      return pw::OkStatus();
    }
    case gnss_offload_offload_location_MessageWrapper_gnss_measurements_tag: {
      const auto& in = wrapper.message.gnss_measurements;
      // A clock and bias whose difference leaves 64 bits give no time (0).
      int64_t utc_ns = 0;
      // Clock minus full bias is GPS time, and the offset moves it to the Unix epoch; an absent
      // field counts as 0. The builtins report overflow but still store the wrapped result, hence
      // the reset to 0.
      if (__builtin_sub_overflow(in.has_clock_time_ns ? in.clock_time_ns : 0,
                                 in.has_full_bias_ns ? in.full_bias_ns : 0, &utc_ns) ||
          __builtin_add_overflow(utc_ns, kGpsToUtcOffsetNs, &utc_ns)) {
        utc_ns = 0;
      }
      // Rounds to the nearest second, halves away from zero. The remainder has the sign of the
      // dividend, so 1500000000 gives 1 + 1 = 2 and -1500000000 gives -1 - 1 = -2. Adding half a
      // second before dividing could overflow near the 64-bit limits.
      const long long rest = utc_ns % 1000000000LL;
      const long long rounded_s = utc_ns / 1000000000LL + (rest >= 500000000LL    ? 1
                                                           : rest <= -500000000LL ? -1
                                                                                  : 0);
      PW_LOG_INFO("Received message. Type: GNSS Measurements (%d), Timestamp UTC (s): %llu",
                  static_cast<int>(wrapper.which_message),
                  static_cast<unsigned long long>(rounded_s));
      return pw::OkStatus();
    }
    case gnss_offload_offload_location_MessageWrapper_gnss_cn0_tag: {
      const auto& in = wrapper.message.gnss_cn0;
      // An absent field overwrites the earlier value with 0, so time and value always belong to
      // the same message.
      latest_cn0_time_ns_ = in.has_utc_time_ns ? in.utc_time_ns : 0;
      latest_cn0_dbhz_ = in.has_cn0_dbhz ? in.cn0_dbhz : 0.0f;
      PW_LOG_INFO(
          "Received message. Type: GNSS C/N0 (%d), Timestamp UTC (s): %llu, C/N0 top 4 avg. "
          "(db/Hz) %4.1f",
          static_cast<int>(wrapper.which_message), WholeSeconds(latest_cn0_time_ns_),
          static_cast<double>(latest_cn0_dbhz_));
      Notify(ToUint(LocationMessageType::kLocationEventOffloadData));
      return pw::OkStatus();
    }
    default:
      break;
  }
  PW_LOG_WARN("Received Unexpected Message, Type: %d", static_cast<int>(wrapper.which_message));
  return pw::Status::Unknown();
}

// Returns a copy made under the lock, so the caller never sees a response half replaced by
// HandlePayload.
Response OffloadLocalEndpoint::location_response() {
  std::lock_guard lock(location_response_mutex_);
  return location_response_;
}

Response OffloadLocalEndpoint::measurement_response() {
  std::lock_guard lock(measurement_response_mutex_);
  return measurement_response_;
}

}  // namespace vek::gnss::offload
