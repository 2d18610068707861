#pragma once

// The chip's identification.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t ui32ChipID0;
  uint32_t ui32ChipID1;
} am_util_id_mcuctrl_device_t;

typedef struct {
  const char* pui8VendorName;
  const char* pui8DeviceName;
  uint8_t ui8ChipRevMaj;  // a letter: 'A', 'B', ...
  uint8_t ui8ChipRevMin;  // a digit character: '0', '1', ...
  uint32_t ui32TrimVersion;
  am_util_id_mcuctrl_device_t sMcuCtrlDevice;
} am_util_id_t;

// Fills `psIDDevice` from the chip's registers; returns the chip revision.
uint32_t am_util_id_device(am_util_id_t* psIDDevice);

#ifdef __cplusplus
}
#endif
