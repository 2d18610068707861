#pragma once

// The simulated MCU's memory that outlives the MCU's reset, as the simulated
// watch keeps it in one file (its "mcu_memory", under the simulation root):
// the boot chain (platform/sim_devices/mcu_boot) reads it at the MCU's
// reset and writes it when it starts the main image, and the host image
// maps its retained ranges from it while it runs, so what the crashed
// firmware left there (the drop box, the crash snapshot, the core dump) is
// what the next boot's bootloader finds. Header only: both sides include it.
//
// File layout (version 2), all little-endian:
//   [0, 8)      magic "VEKMCUS2"
//   [8, 11)     the boot chain's flags (SBL sound, tiny bootloader loaded,
//               VBL loaded)
//   [11, 4096)  zero
//   then each retained range, page aligned, at its file offset below, byte
//   for byte as the memory holds it
//   then the rest of the memory the boot chain wrote: u32 page count, then
//   {u32 page number, 4096 bytes} per page
// Version 1 ("VEKMCUS1") lacks the retained ranges: the flags are followed
// by the page stream at once.

#include <cstddef>
#include <cstdint>

namespace am_sim {

inline constexpr char kMcuMemoryMagic[8] = {'V', 'E', 'K', 'M', 'C', 'U', 'S', '2'};
inline constexpr char kMcuMemoryMagicV1[8] = {'V', 'E', 'K', 'M', 'C', 'U', 'S', '1'};
inline constexpr size_t kMcuMemoryPage = 4096;
inline constexpr size_t kMcuMemoryHeaderSize = kMcuMemoryPage;

// The environment variable that names the file to the host image (the boot
// chain sets it before it starts the image).
inline constexpr char kMcuMemoryEnv[] = "VEK_SIM_MCU_MEMORY";

struct RetainedRange {
  const char* name;
  uint32_t address;  // page aligned
  uint32_t size;     // a whole number of pages
  uint64_t file_offset;
};

// The crash region's pages at the end of shared SRAM (the drop box, the
// persistent snapshot, the other `.noinit` objects), and the persistent
// PSRAM region of the core dump with the rest of its pages.
inline constexpr RetainedRange kRetainedRanges[] = {
    {"crash region", 0x20370000, 0x00008000, kMcuMemoryHeaderSize},
    {"persistent PSRAM", 0x6070F000, 0x003D1000, kMcuMemoryHeaderSize + 0x00008000},
};
inline constexpr size_t kRetainedRangeCount = sizeof(kRetainedRanges) / sizeof(kRetainedRanges[0]);
// Where the page stream starts in a version 2 file.
inline constexpr uint64_t kMcuMemoryPagesOffset =
    kRetainedRanges[kRetainedRangeCount - 1].file_offset +
    kRetainedRanges[kRetainedRangeCount - 1].size;

// Whether the retained range `r` holds [address, address + size).
constexpr bool Holds(const RetainedRange& r, uint32_t address, uint32_t size) {
  return address >= r.address && uint64_t{address} + size <= uint64_t{r.address} + r.size;
}

// The retained range holding [address, address + size), or null.
constexpr const RetainedRange* FindRetainedRange(uint32_t address, uint32_t size) {
  for (const RetainedRange& r : kRetainedRanges) {
    if (Holds(r, address, size)) return &r;
  }
  return nullptr;
}

// Whether one retained range holds [address, address + size): the form for
// checks at compile time, where a pointer into the table is never null.
constexpr bool IsRetained(uint32_t address, uint32_t size) {
  for (const RetainedRange& r : kRetainedRanges) {
    if (Holds(r, address, size)) return true;
  }
  return false;
}

}  // namespace am_sim
