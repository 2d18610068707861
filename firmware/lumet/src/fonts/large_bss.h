#pragma once

// The renderer's large fixed caches and scratch: in PSRAM on the MCU (its
// shared SRAM has no room for them), ordinary statics elsewhere.
#if defined(VEK_MCU)
#define LUMET_LARGE_BSS __attribute__((section(".psram_bss")))
#else
#define LUMET_LARGE_BSS
#endif
