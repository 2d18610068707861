// The PRO VC algorithm library's table operations.
#ifndef VOICE_PROVC_LIB_H_
#define VOICE_PROVC_LIB_H_

#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVC_LIB_MEM_SIZE 48128u

SONVYRE_DECLARE_LIB_API(provc_lib);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVC_LIB_H_
