// The EF algorithm library's table operations.
#ifndef VOICE_EF_LIB_H_
#define VOICE_EF_LIB_H_

#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EF_LIB_MEM_SIZE 43328u
#define EF_LIB_PID_ACCEL_HANDLE 25u
#define EF_LIB_PID_MODEL 0x31u

SONVYRE_DECLARE_LIB_API(ef_lib);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_EF_LIB_H_
