// The requests and responses of the health nanoapp protocols, each as the
// service's message class (the full runtime, for reflection) beside the
// nanoapps' nanopb struct, indexed by the first byte of a fuzz input.
#pragma once

#include <pb.h>

#include <cstddef>

#include "full/distance_elevation.pb.h"
#include "full/hsvq_hal_ar.pb.h"
#include "full/hsvq_hal_oem_nighttime_spo2.pb.h"
#include "full/hsvq_hal_oem_skin_temp.pb.h"
#include "full/hsvq_hal_oem_trajectory.pb.h"
#include "full/hsvq_hal_oem_udpa.pb.h"
#include "full/hsvq_hal_rts.pb.h"
#include "full/hsvq_hal_tarvix.pb.h"
#include "full/hsvq_hal_water_detection_exercise_type.pb.h"
#include "full/nanoapp_calibrations.pb.h"
#include "nanopb/distance_elevation.pb.h"
#include "nanopb/hsvq_hal_ar.pb.h"
#include "nanopb/hsvq_hal_oem_nighttime_spo2.pb.h"
#include "nanopb/hsvq_hal_oem_skin_temp.pb.h"
#include "nanopb/hsvq_hal_oem_trajectory.pb.h"
#include "nanopb/hsvq_hal_oem_udpa.pb.h"
#include "nanopb/hsvq_hal_rts.pb.h"
#include "nanopb/hsvq_hal_water_detection_exercise_type.pb.h"
#include "nanopb/nanoapp_calibrations.pb.h"

namespace health_proto_fuzz {

// Pairs two descriptions of each message type in one table, so that code holding just an index can
// create the C++ message and decode the same bytes into the nanopb struct. HEALTH_SCHEMA builds a
// row from the two type names, and Schemas() hands out the table, whose row number is the index
// byte. Moving a row changes what that byte means in existing inputs, so new rows belong at the
// end.
struct Schema {
  // The class's default instance, owned by the generated code; New() on it gives a message that
  // can be filled.
  const google::protobuf::Message* prototype;
  const pb_msgdesc_t* fields;
  // Size of the nanopb struct, kept because a row no longer knows its type.
  size_t struct_size;
};

// c is pasted to _fields, so hsvq_hal_ar_Request also names hsvq_hal_ar_Request_fields. Both
// arguments must stand for the same schema message; the compiler does not check it.
#define HEALTH_SCHEMA(cpp, c) \
  { &cpp::default_instance(), c##_fields, sizeof(c) }

// Must equal the number of rows below. A larger value leaves rows with a null prototype, which
// IndexOf would dereference; a smaller one does not compile.
inline constexpr size_t kSchemaCount = 17;

inline const Schema* Schemas() {
  static const Schema schemas[kSchemaCount] = {
      HEALTH_SCHEMA(hsvq_hal::ar::Request, hsvq_hal_ar_Request),
      HEALTH_SCHEMA(hsvq_hal::ar::Response, hsvq_hal_ar_Response),
      HEALTH_SCHEMA(distance_elevation::Request, distance_elevation_Request),
      HEALTH_SCHEMA(distance_elevation::Response, distance_elevation_Response),
      HEALTH_SCHEMA(hsvq_hal::tarvix::Request, hsvq_hal_tarvix_Request),
      HEALTH_SCHEMA(hsvq_hal::tarvix::Response, hsvq_hal_tarvix_Response),
      HEALTH_SCHEMA(hsvq_hal::oem::nighttime_spo2::Request, hsvq_hal_oem_nighttime_spo2_Request),
      HEALTH_SCHEMA(hsvq_hal::oem::nighttime_spo2::Response, hsvq_hal_oem_nighttime_spo2_Response),
      HEALTH_SCHEMA(hsvq_hal::oem::trajectory::Request, hsvq_hal_oem_trajectory_Request),
      HEALTH_SCHEMA(hsvq_hal::oem::trajectory::Response, hsvq_hal_oem_trajectory_Response),
      HEALTH_SCHEMA(hsvq_hal::oem::udpa::Request, hsvq_hal_oem_udpa_Request),
      HEALTH_SCHEMA(hsvq_hal::oem::udpa::Response, hsvq_hal_oem_udpa_Response),
      HEALTH_SCHEMA(hsvq_hal::rts::Request, hsvq_hal_rts_Request),
      HEALTH_SCHEMA(hsvq_hal::water_detection_exercise_type::Request, hsvq_hal_water_detection_exercise_type_Request),
      HEALTH_SCHEMA(hsvq_hal::oem::skin_temp::Request, hsvq_hal_oem_skin_temp_Request),
      HEALTH_SCHEMA(hsvq_hal::oem::skin_temp::Response, hsvq_hal_oem_skin_temp_Response),
      HEALTH_SCHEMA(hsvq_hal::NanoappCalibrations, hsvq_hal_NanoappCalibrations),
  };
  return schemas;
}

#undef HEALTH_SCHEMA

}  // namespace health_proto_fuzz
