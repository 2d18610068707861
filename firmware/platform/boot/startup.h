#pragma once

// Start-up: from reset to the first static constructor.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One entry of `.relocation_table`: copy `size` bytes from the load address
// `source` to `destination`.
typedef struct {
  uint32_t source;
  uint32_t destination;
  uint32_t size;
} vek_boot_RelocationEntry;

// One entry of `.zeroing_table`, `.zeroing_table_psram` and
// `.persistent_memory_wipe_table`: clear `size` bytes at `start`.
typedef struct {
  uint32_t start;
  uint32_t size;
} vek_boot_ZeroingEntry;

// Walk a start-up table from `begin` to `end`. Copies and clears work in
// 32-bit words: a size that is not a multiple of four is rounded up. An empty
// range (end <= begin) or a null begin does nothing.
void vek_boot_RelocateOutputSections(const vek_boot_RelocationEntry* begin,
                                     const vek_boot_RelocationEntry* end);
void vek_boot_ZeroOutputSections(const vek_boot_ZeroingEntry* begin,
                                 const vek_boot_ZeroingEntry* end);

// The word that marks unused main stack.
#define VEK_BOOT_STACK_WATERMARK 0xA5A5A5A5u

// Fills the main stack from its bottom up to 128 bytes below the current
// stack pointer (aligned down to 8) with the watermark.
void vek_boot_WatermarkMainStack(void);
// Bytes at the bottom of the main stack that still hold the watermark.
uint32_t vek_boot_MinStackRemaining(void);

// Low-level initialisation, called once by the reset handler on the main
// stack: start-up tables, PSRAM, watermark, caches, MPU, interrupt
// priorities, power and clocks.
void SystemInit(void);

// Reset entry. On the MCU it never returns: it runs SystemInit and then
// SystemStart. On the host the C++ runtime plays SystemStart's part (it runs
// the static constructors and then main), so Reset_Handler returns after
// SystemInit; see static_constructors.cc.
void Reset_Handler(void);

#if defined(VEK_MCU)
// Runs the static constructors and main; a return from main is fatal.
__attribute__((noreturn)) void SystemStart(void);
#endif

// Handler of every unused vector: a fatal crash naming ICSR.
void default_isr(void);
// Handler of the vectors that are implemented but ignored.
void empty_isr(void);

// The vector table (VEK_VECTOR_TABLE_WORDS entries): word 0 the initial main
// stack pointer, then the handlers.
typedef union {
  void (*handler)(void);
  uintptr_t word;
} vek_boot_Vector;
extern const vek_boot_Vector vek_boot_vector_table[];

#ifdef __cplusplus
}  // extern "C"

#include "pw_span/span.h"

namespace vek::boot {

// The start-up tables of this image: on the MCU the ones the linker wrote;
// on the host this image's layout of the simulated memories.
struct StartupTables {
  pw::span<const vek_boot_RelocationEntry> relocation;
  pw::span<const vek_boot_ZeroingEntry> zeroing;
  pw::span<const vek_boot_ZeroingEntry> zeroing_psram;
  pw::span<const vek_boot_ZeroingEntry> persistent_memory_wipe;
};
const StartupTables& GetStartupTables();

}  // namespace vek::boot
#endif
