// The NN algorithm library's table operations (NN and NN_NS modules).
#ifndef VOICE_NN_LIB_H_
#define VOICE_NN_LIB_H_

#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NN_LIB_MEM_SIZE 35920u
#define NN_LIB_PID_ACCEL_HANDLE 17u
#define NN_LIB_PID_MODEL 0x27u

SONVYRE_DECLARE_LIB_API(nn_lib);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_NN_LIB_H_
