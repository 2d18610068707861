// The PRO VR algorithm library's table operations.
#ifndef VOICE_PROVR_LIB_H_
#define VOICE_PROVR_LIB_H_

#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVR_LIB_MEM_SIZE 48040u

SONVYRE_DECLARE_LIB_API(provr_lib);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVR_LIB_H_
