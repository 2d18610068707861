/*
 * Keeps one constant descriptor for each of six modem services and hands out a pointer to it when
 * the caller's three version numbers match. The C-linkage getters differ only in the descriptor
 * they pass to the shared check. The descriptors have static storage, so a returned pointer stays
 * valid and must not be freed.
 */
#include "ifmx/ServiceObjects.h"

namespace {

// Stored in each descriptor and also demanded of the caller, so changing it makes callers that
// pass the old number get null.
constexpr uint32_t kLibraryVersion = 6;

// The numbers are tested for equality, not for a minimum: a minor version one lower than the
// descriptor's is refused just like one higher.
ovmi_idl_service_object_type get(const ovmi_idl_service_object& object, int32_t major,
                                 int32_t minor, int32_t library) {
  if (major != 1 || minor != static_cast<int32_t>(object.idl_minor_version) ||
      library != static_cast<int32_t>(kLibraryVersion)) {
    return nullptr;
  }
  return &object;
}

constexpr ovmi_idl_service_object kDfs{kLibraryVersion, 1, 16, 0x30, 39281, 29, 29, 10};
constexpr ovmi_idl_service_object kDms{kLibraryVersion, 1, 88, 0x02, 12311, 81, 81, 12};
constexpr ovmi_idl_service_object kDpm{kLibraryVersion, 1, 7, 0x2F, 3792, 4, 4, 1};
constexpr ovmi_idl_service_object kQos{kLibraryVersion, 1, 21, 0x04, 6007, 25, 25, 6};
constexpr ovmi_idl_service_object kWda{kLibraryVersion, 1, 31, 0x1A, 8204, 21, 21, 1};
constexpr ovmi_idl_service_object kWds{kLibraryVersion, 1, 257, 0x01, 65535, 222, 222, 83};

}  // namespace

extern "C" {
ovmi_idl_service_object_type dfs_get_service_object_internal_v01(int32_t a, int32_t b, int32_t c) {
  return get(kDfs, a, b, c);
}
ovmi_idl_service_object_type dms_get_service_object_internal_v01(int32_t a, int32_t b, int32_t c) {
  return get(kDms, a, b, c);
}
ovmi_idl_service_object_type dpm_get_service_object_internal_v01(int32_t a, int32_t b, int32_t c) {
  return get(kDpm, a, b, c);
}
ovmi_idl_service_object_type qos_get_service_object_internal_v01(int32_t a, int32_t b, int32_t c) {
  return get(kQos, a, b, c);
}
ovmi_idl_service_object_type wda_get_service_object_internal_v01(int32_t a, int32_t b, int32_t c) {
  return get(kWda, a, b, c);
}
ovmi_idl_service_object_type wds_get_service_object_internal_v01(int32_t a, int32_t b, int32_t c) {
  return get(kWds, a, b, c);
}
}
