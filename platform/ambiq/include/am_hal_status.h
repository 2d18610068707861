#pragma once

// Status codes returned by the vendor HAL calls.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  AM_HAL_STATUS_SUCCESS = 0,
  AM_HAL_STATUS_FAIL = 1,
  AM_HAL_STATUS_INVALID_HANDLE = 2,
  AM_HAL_STATUS_IN_USE = 3,
  AM_HAL_STATUS_TIMEOUT = 4,
  AM_HAL_STATUS_OUT_OF_RANGE = 5,
  AM_HAL_STATUS_INVALID_ARG = 6,
  AM_HAL_STATUS_INVALID_OPERATION = 7,
  AM_HAL_STATUS_MEM_ERR = 8,
  AM_HAL_STATUS_HW_ERR = 9,
} am_hal_status_e;

#ifdef __cplusplus
}
#endif
