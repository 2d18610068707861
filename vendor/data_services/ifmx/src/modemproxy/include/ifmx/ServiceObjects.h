#pragma once

// The definitions of the modem services the module opens clients for. Each
// getter returns its service's definition when asked for IDL version 1, the
// service's minor version and library version 6, and nothing otherwise.

#include <cstdint>

#include "ovmi_client.h"

extern "C" {
ovmi_idl_service_object_type dfs_get_service_object_internal_v01(int32_t major, int32_t minor,
                                                                 int32_t library);
ovmi_idl_service_object_type dms_get_service_object_internal_v01(int32_t major, int32_t minor,
                                                                 int32_t library);
ovmi_idl_service_object_type dpm_get_service_object_internal_v01(int32_t major, int32_t minor,
                                                                 int32_t library);
ovmi_idl_service_object_type qos_get_service_object_internal_v01(int32_t major, int32_t minor,
                                                                 int32_t library);
ovmi_idl_service_object_type wda_get_service_object_internal_v01(int32_t major, int32_t minor,
                                                                 int32_t library);
ovmi_idl_service_object_type wds_get_service_object_internal_v01(int32_t major, int32_t minor,
                                                                 int32_t library);
}
