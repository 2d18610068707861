#pragma once

// Responses of the distance-elevation messages around one timestamped data
// item: request id and counter type present, the calibration model and the
// elevation configuration only when given (copied), field 4 written by a
// callback as exactly one item, fields 6 and 7 absent. The item must stay
// valid until the response is encoded.

#include <cstddef>
#include <cstdint>

#include "distance_elevation.pb.h"
#include "pb_encode.h"

namespace chre {
namespace internal {

// The nanopb descriptor of each data type the builders are used with.
template <typename T>
struct DataFields;
template <>
struct DataFields<distance_elevation_Response_TimestampedData> {
  static const pb_msgdesc_t* get() { return distance_elevation_Response_TimestampedData_fields; }
};

template <typename T>
bool EncodeOneTimestampedData(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_submessage(stream, DataFields<T>::get(), *arg);
}

}  // namespace internal

template <typename T>
void CreateTimestampedDataResponse(uint64_t request_id,
                                   const distance_elevation_CalibrationModel* calibration_model,
                                   const distance_elevation_ElevationConfiguration* elevation,
                                   distance_elevation_CounterType counter_type, const T& data,
                                   distance_elevation_Response* out) {
  *out = distance_elevation_Response_init_zero;
  out->has_request_id = true;
  out->request_id = request_id;
  if (calibration_model != nullptr) {
    out->has_calibration_model = true;
    out->calibration_model = *calibration_model;
  }
  out->has_counter_type = true;
  out->counter_type = counter_type;
  out->data.funcs.encode = internal::EncodeOneTimestampedData<T>;
  out->data.arg = const_cast<T*>(&data);
  if (elevation != nullptr) {
    out->has_elevation_configuration = true;
    out->elevation_configuration = *elevation;
  }
}

template <typename T>
bool EncodeTimestampedDataResponse(pb_ostream_t* stream, uint64_t request_id,
                                   const distance_elevation_CalibrationModel* calibration_model,
                                   const distance_elevation_ElevationConfiguration* elevation,
                                   distance_elevation_CounterType counter_type, const T& data) {
  distance_elevation_Response response;
  CreateTimestampedDataResponse(request_id, calibration_model, elevation, counter_type, data,
                                &response);
  return pb_encode(stream, distance_elevation_Response_fields, &response);
}

template <typename T>
bool EncodeTimestampedDataResponse(pb_ostream_t* stream, uint64_t request_id,
                                   distance_elevation_CounterType counter_type, const T& data) {
  return EncodeTimestampedDataResponse(stream, request_id, nullptr, nullptr, counter_type, data);
}

template <typename T>
bool GetEncodedTimestampedDataResponseSize(
    uint64_t request_id, const distance_elevation_CalibrationModel* calibration_model,
    const distance_elevation_ElevationConfiguration* elevation,
    distance_elevation_CounterType counter_type, const T& data, size_t* size) {
  pb_ostream_t sizing = PB_OSTREAM_SIZING;
  const bool ok = EncodeTimestampedDataResponse(&sizing, request_id, calibration_model, elevation,
                                                counter_type, data);
  *size = sizing.bytes_written;
  return ok;
}

}  // namespace chre
