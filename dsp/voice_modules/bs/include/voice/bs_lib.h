// The BS algorithm library's table operations.
#ifndef VOICE_BS_LIB_H_
#define VOICE_BS_LIB_H_

#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BS_LIB_MEM_SIZE 17024u

SONVYRE_DECLARE_LIB_API(bs_lib);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_BS_LIB_H_
