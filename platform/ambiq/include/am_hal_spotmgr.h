#pragma once

// Power-state manager profile: how the voltage and clock domains follow the
// CPU and peripheral activity.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t PROFILE;  // profile code
} am_hal_spotmgr_profile_t;

uint32_t am_hal_spotmgr_profile_set(const am_hal_spotmgr_profile_t* psProfile);

#ifdef __cplusplus
}
#endif
