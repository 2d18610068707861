#pragma once

// Responses of the distance-elevation messages around one timestamped data
// item: request id and counter type present, the calibration model and the
// elevation configuration only when given, field 4 written as exactly one
// item, fields 6 and 7 absent. The fields are written one by one, in field
// order (as the whole message would be), so no Response struct with room
// for a full batch is built.

#include <cstddef>
#include <cstdint>

#include "distance_elevation.pb.h"
#include "pb_encode.h"

namespace chre {

inline bool EncodeTimestampedDataResponse(
    pb_ostream_t* stream, uint64_t request_id,
    const distance_elevation_CalibrationModel* calibration_model,
    const distance_elevation_ElevationConfiguration* elevation,
    distance_elevation_CounterType counter_type,
    const distance_elevation_Response_TimestampedData& data) {
  if (!pb_encode_tag(stream, PB_WT_VARINT, distance_elevation_Response_request_id_tag) ||
      !pb_encode_varint(stream, request_id)) {
    return false;
  }
  if (calibration_model != nullptr &&
      (!pb_encode_tag(stream, PB_WT_STRING, distance_elevation_Response_calibration_model_tag) ||
       !pb_encode_submessage(stream, distance_elevation_CalibrationModel_fields,
                             calibration_model))) {
    return false;
  }
  // An enumeration is an int32 on the wire: a negative one takes ten bytes.
  if (!pb_encode_tag(stream, PB_WT_VARINT, distance_elevation_Response_counter_type_tag) ||
      !pb_encode_varint(stream, static_cast<uint64_t>(static_cast<int64_t>(counter_type)))) {
    return false;
  }
  if (!pb_encode_tag(stream, PB_WT_STRING, distance_elevation_Response_timestamped_data_tag) ||
      !pb_encode_submessage(stream, distance_elevation_Response_TimestampedData_fields, &data)) {
    return false;
  }
  return elevation == nullptr ||
         (pb_encode_tag(stream, PB_WT_STRING,
                        distance_elevation_Response_elevation_configuration_tag) &&
          pb_encode_submessage(stream, distance_elevation_ElevationConfiguration_fields,
                               elevation));
}

inline bool EncodeTimestampedDataResponse(pb_ostream_t* stream, uint64_t request_id,
                                          distance_elevation_CounterType counter_type,
                                          const distance_elevation_Response_TimestampedData& data) {
  return EncodeTimestampedDataResponse(stream, request_id, nullptr, nullptr, counter_type, data);
}

inline bool GetEncodedTimestampedDataResponseSize(
    uint64_t request_id, const distance_elevation_CalibrationModel* calibration_model,
    const distance_elevation_ElevationConfiguration* elevation,
    distance_elevation_CounterType counter_type,
    const distance_elevation_Response_TimestampedData& data, size_t* size) {
  pb_ostream_t sizing = PB_OSTREAM_SIZING;
  const bool ok = EncodeTimestampedDataResponse(&sizing, request_id, calibration_model, elevation,
                                                counter_type, data);
  *size = sizing.bytes_written;
  return ok;
}

}  // namespace chre
