#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Brings the PSRAM up (controller, chip, calibration) without a software
// reset and maps it at 0x60000000. Start-up calls it before anything in
// PSRAM is used; a failure is fatal (the image cannot run without its PSRAM
// sections).
void vek_hardware_ambiq_apollo5_PsramDevice_Enable(void);
// Whether the PSRAM has been brought up.
bool vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled(void);
// Whether `address` is in the PSRAM window while its controller sleeps.
bool vek_hardware_ambiq_apollo5_PsramDevice_IsAsleepAt(uint32_t address);
// Wakes the controller if it sleeps (usable with interrupts masked).
void vek_hardware_ambiq_apollo5_PsramDevice_ExitSleep(void);

#ifdef __cplusplus
}
#endif
