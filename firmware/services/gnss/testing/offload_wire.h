#pragma once

// Encodes offload messages as the phone sends them, for the tests and the
// fuzz target's seeds.

#include <cstdint>
#include <vector>

#include "offload_location.pb.h"
#include "pb_encode.h"

namespace vek::gnss::offload::testing {

using Wrapper = gnss_offload_offload_location_MessageWrapper;

inline std::vector<uint8_t> Encode(const Wrapper& wrapper) {
  std::vector<uint8_t> bytes(256);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  if (!pb_encode(&stream, gnss_offload_offload_location_MessageWrapper_fields, &wrapper)) {
    return {};
  }
  bytes.resize(stream.bytes_written);
  return bytes;
}

inline Wrapper LocationMessage(int64_t utc_time_ns, int32_t latitude_e7, int32_t longitude_e7,
                               float accuracy_m) {
  Wrapper wrapper = gnss_offload_offload_location_MessageWrapper_init_zero;
  wrapper.which_message = gnss_offload_offload_location_MessageWrapper_gnss_location_tag;
  auto& location = wrapper.message.gnss_location;
  location.has_utc_time_ns = true;
  location.utc_time_ns = utc_time_ns;
  location.has_latitude_e7 = true;
  location.latitude_e7 = latitude_e7;
  location.has_longitude_e7 = true;
  location.longitude_e7 = longitude_e7;
  location.has_horizontal_accuracy_m = true;
  location.horizontal_accuracy_m = accuracy_m;
  location.has_altitude_m = true;
  location.altitude_m = 100.0f;
  return wrapper;
}

inline Wrapper Cn0Message(int64_t utc_time_ns, float cn0_dbhz) {
  Wrapper wrapper = gnss_offload_offload_location_MessageWrapper_init_zero;
  wrapper.which_message = gnss_offload_offload_location_MessageWrapper_gnss_cn0_tag;
  wrapper.message.gnss_cn0.has_utc_time_ns = true;
  wrapper.message.gnss_cn0.utc_time_ns = utc_time_ns;
  wrapper.message.gnss_cn0.has_cn0_dbhz = true;
  wrapper.message.gnss_cn0.cn0_dbhz = cn0_dbhz;
  return wrapper;
}

inline Wrapper ResponseMessage(uint8_t request_type, uint8_t data_type, uint64_t request_id,
                               uint8_t status) {
  Wrapper wrapper = gnss_offload_offload_location_MessageWrapper_init_zero;
  wrapper.which_message = gnss_offload_offload_location_MessageWrapper_response_tag;
  auto& response = wrapper.message.response;
  response.has_request_type = true;
  response.request_type = static_cast<gnss_offload_offload_location_RequestType>(request_type);
  response.has_data_type = true;
  response.data_type = static_cast<gnss_offload_offload_location_GnssDataType>(data_type);
  response.has_request_id = true;
  response.request_id = request_id;
  response.has_status = true;
  response.status = status;
  return wrapper;
}

}  // namespace vek::gnss::offload::testing
