// The modules' entry points, callbacks and parameter maps, for tests that
// link the front ends directly (inside a shared object only the entry points
// are visible).
#ifndef VOICE_VX_MODULE_ENTRIES_H_
#define VOICE_VX_MODULE_ENTRIES_H_

#include <cstdint>

#include "voice/apmi_sonvyre_cmn.h"

#define VX_MODULE_ENTRIES(prefix)                                                             \
  apmi_result_t prefix##_init(apmi_t*, apmi_proplist_t*);                                     \
  apmi_result_t prefix##_cb_func(void*, apmi_sonvyre_event_id_t, apmi_sonvyre_event_info_t*); \
  int32_t prefix##_map_pid(uint32_t);                                                         \
  int32_t prefix##_is_pid_supported(uint32_t, bool, bool);

extern "C" {
VX_MODULE_ENTRIES(apmi_sonvyre_ef)
VX_MODULE_ENTRIES(apmi_sonvyre_pro_vc)
VX_MODULE_ENTRIES(apmi_sonvyre_bs)
VX_MODULE_ENTRIES(apmi_sonvyre_pro_vr)
VX_MODULE_ENTRIES(apmi_sonvyre_nn)
VX_MODULE_ENTRIES(apmi_rorira_v2)
VX_MODULE_ENTRIES(apmi_sm_sonvyre_sb)
apmi_result_t apmi_sonvyre_nn_ns_init(apmi_t*, apmi_proplist_t*);
}

#undef VX_MODULE_ENTRIES

#endif  // VOICE_VX_MODULE_ENTRIES_H_
