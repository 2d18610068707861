// The start-up tables and the code that applies them.

#include <cstdint>

#include "boot/startup.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/memory_map.h"

namespace {

using vek::hardware::ambiq::apollo5::DevicePointer;

// Whole words covering `size` bytes.
constexpr uint32_t Words(uint32_t size) { return size / 4 + (size % 4 != 0 ? 1 : 0); }

}  // namespace

// Walks the half-open table [begin, end) and copies each section upward, a word at a time. A size
// is rounded up, so an entry of 6 bytes moves 8, and up to three bytes past the section are
// written too. Source and destination should not overlap with the destination higher, since the
// loop would then read words it had already replaced.
extern "C" void vek_boot_RelocateOutputSections(const vek_boot_RelocationEntry* begin,
                                                const vek_boot_RelocationEntry* end) {
  if (begin == nullptr || end <= begin) return;
  for (const vek_boot_RelocationEntry* entry = begin; entry < end; ++entry) {
    const uint32_t words = Words(entry->size);
    // Skipped before the address lookup, so the addresses of an empty entry are never mapped.
    if (words == 0) continue;
    const volatile uint32_t* source = DevicePointer<const uint32_t>(entry->source, words);
    volatile uint32_t* destination = DevicePointer<uint32_t>(entry->destination, words);
    for (uint32_t i = 0; i < words; ++i) destination[i] = source[i];
  }
}

extern "C" void vek_boot_ZeroOutputSections(const vek_boot_ZeroingEntry* begin,
                                            const vek_boot_ZeroingEntry* end) {
  if (begin == nullptr || end <= begin) return;
  for (const vek_boot_ZeroingEntry* entry = begin; entry < end; ++entry) {
    const uint32_t words = Words(entry->size);
    if (words == 0) continue;
    // The lookup covers the whole range before the first store. Volatile keeps the loop as plain
    // word stores, which the compiler may not turn into a memset call.
    volatile uint32_t* start = DevicePointer<uint32_t>(entry->start, words);
    for (uint32_t i = 0; i < words; ++i) start[i] = 0;
  }
}

namespace vek::boot {

#if defined(VEK_MCU)

// Bounds written by the linker script.
extern "C" {
// Declared as arrays so that the name itself is the address. Each end symbol is one past the last
// entry, and an empty table has start equal to end.
extern const vek_boot_RelocationEntry vek_boot_relocation_table_start[];
extern const vek_boot_RelocationEntry vek_boot_relocation_table_end[];
extern const vek_boot_ZeroingEntry vek_boot_zeroing_table_start[];
extern const vek_boot_ZeroingEntry vek_boot_zeroing_table_end[];
extern const vek_boot_ZeroingEntry vek_boot_zeroing_table_psram_start[];
extern const vek_boot_ZeroingEntry vek_boot_zeroing_table_psram_end[];
extern const vek_boot_ZeroingEntry vek_boot_persistent_memory_wipe_table_start[];
extern const vek_boot_ZeroingEntry vek_boot_persistent_memory_wipe_table_end[];
}

const StartupTables& GetStartupTables() {
  // The pairs fill the members by position. SystemInit applies the first three and leaves the wipe
  // table alone.
  static const StartupTables tables = {
      {vek_boot_relocation_table_start, vek_boot_relocation_table_end},
      {vek_boot_zeroing_table_start, vek_boot_zeroing_table_end},
      {vek_boot_zeroing_table_psram_start, vek_boot_zeroing_table_psram_end},
      {vek_boot_persistent_memory_wipe_table_start, vek_boot_persistent_memory_wipe_table_end},
  };
  return tables;
}

#else

// The host image's layout of the simulated memories: the device image's
// sections and sizes. The initialised shared-SRAM data is loaded in MRAM
// right after the start-up tables.
namespace {

// SystemInit copies before it zeroes, so no zeroed range may touch this data. The bss below it
// ends at 0x2017A952, rounded up to 0x2017A954, just short of 0x2017A958; the data ends at
// 0x2017BCEC, before the next bss at 0x2017BD00.
constexpr vek_boot_RelocationEntry kRelocationTable[] = {
    {VEK_STARTUP_TABLES_END, 0x2017A958, 0x1394},
};

constexpr vek_boot_ZeroingEntry kZeroingTable[] = {
    {0x20087F00, 0xF2A52},   // shared-SRAM bss
    {0x2017BD00, 0x1F0904},  // unprofiled shared-SRAM bss (the FreeRTOS heap)
    {0x20000C00, 0x47370},   // unprofiled DTCM bss
    {0x20049C20, 0x2D5C0},   // DTCM bss
    {0x20080000, 0x7F00},    // non-cacheable bss
};

constexpr vek_boot_ZeroingEntry kZeroingTablePsram[] = {
    {0x6002F600, 0x6D2CA0},  // PSRAM bss
    {VEK_PSRAM_LOADABLE_TEXT_START, VEK_PSRAM_LOADABLE_TEXT_END - VEK_PSRAM_LOADABLE_TEXT_START},
};

constexpr vek_boot_ZeroingEntry kPersistentMemoryWipeTable[] = {
    {VEK_NOINIT_START, VEK_NOINIT_END - VEK_NOINIT_START},
};

}  // namespace

const StartupTables& GetStartupTables() {
  static const StartupTables tables = {kRelocationTable, kZeroingTable, kZeroingTablePsram,
                                       kPersistentMemoryWipeTable};
  return tables;
}

#endif

}  // namespace vek::boot
