// Distance-elevation requests from the host, decoded as the nanoapps decode
// them (static nanopb structures, no callbacks).

#include <cstddef>
#include <cstdint>

#include "distance_elevation.pb.h"
#include "distance_elevation/calibration.h"
#include "pb_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  distance_elevation_Request request = distance_elevation_Request_init_default;
  pb_istream_t stream = pb_istream_from_buffer(data, size);
  if (!pb_decode(&stream, distance_elevation_Request_fields, &request)) return 0;
  if (request.which_request == distance_elevation_Request_push_configuration_tag &&
      request.request.push_configuration.has_calibration_model) {
    (void)chre::distance_elevation::IsCalibrationModelUsable(
        request.request.push_configuration.calibration_model);
  }
  return 0;
}
