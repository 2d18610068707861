// The RORIRA V2 algorithm library's table operations.
#ifndef VOICE_RORIRA_LIB_H_
#define VOICE_RORIRA_LIB_H_

#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RORIRA_LIB_MEM_SIZE 23048u

SONVYRE_DECLARE_LIB_API(rorira_lib);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_RORIRA_LIB_H_
