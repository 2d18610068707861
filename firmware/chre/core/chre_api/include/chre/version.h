#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// API version 1.12: major in the top byte, minor in the next.
#define CHRE_API_VERSION UINT32_C(0x010C0000)

uint32_t chreGetApiVersion(void);
uint32_t chreGetVersion(void);
uint64_t chreGetPlatformId(void);

#ifdef __cplusplus
}
#endif
