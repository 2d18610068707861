#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Maps the PSRAM at 0x60000000: powers MSPI0 and turns execute-in-place on.
// Start-up calls it before anything in PSRAM is used; a failure is fatal (the
// image cannot run without its PSRAM sections).
void vek_hardware_ambiq_apollo5_PsramDevice_Enable(void);
// Whether Enable has mapped the PSRAM.
bool vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled(void);

#ifdef __cplusplus
}
#endif
