#pragma once

// Memory map of the firmware image. The linker script is run through the C
// preprocessor with this header, so the image's layout and the code (MPU
// regions, start-up) use one set of values. Ends are exclusive.

#define VEK_ITCM_START 0x00000400
#define VEK_ITCM_END 0x0003B240
#define VEK_MRAM_CODE_START 0x00450000  // the vector table takes its first 0x400 bytes
#define VEK_MRAM_CODE_END 0x0069E3E0
#define VEK_MRAM_RODATA_START 0x0069F780
#define VEK_MRAM_RODATA_END 0x007B7760  // the start-up tables follow
// End of the start-up tables: 12 bytes of relocation table, 40 of zeroing
// table, 16 of PSRAM zeroing table, 32 of wipe table.
#define VEK_STARTUP_TABLES_END (VEK_MRAM_RODATA_END + 0x64)
#define VEK_PROVISIONING_START 0x007FF000
#define VEK_PROVISIONING_END 0x00800000
#define VEK_MAIN_STACK_START 0x20000000
#define VEK_MAIN_STACK_END 0x20000C00
#define VEK_DTCM_START 0x20000C00
#define VEK_DTCM_END 0x200771E0
#define VEK_DTCM_RODATA_START 0x200771E0
#define VEK_DTCM_RODATA_END 0x2007C5C0
#define VEK_NC_SRAM_START 0x20080000
#define VEK_NC_SRAM_END 0x20087F00
#define VEK_SSRAM_START 0x20087F00
#define VEK_SSRAM_END 0x20377580
#define VEK_NOINIT_START 0x20370000  // crash region, the end of shared SRAM
#define VEK_NOINIT_END 0x20377580
// Fixed places in the crash region, where the bootloader finds them after a
// reset: the drop box record first, then the persistent crash snapshot (its
// 28 708 bytes, size and checksum); the other `.noinit` objects follow.
#define VEK_DROP_BOX_ADDRESS VEK_NOINIT_START
#define VEK_PERSISTENT_SNAPSHOT_ADDRESS (VEK_NOINIT_START + 0x260)
#define VEK_PERSISTENT_SNAPSHOT_CAPACITY 28708  // bytes of snapshot it holds
#define VEK_PERSISTENT_SNAPSHOT_BYTES 0x7030
#define VEK_NOINIT_FREE_START (VEK_PERSISTENT_SNAPSHOT_ADDRESS + VEK_PERSISTENT_SNAPSHOT_BYTES)
#define VEK_PSRAM_TEXT_START 0x60000000
#define VEK_PSRAM_TEXT_END 0x60000060
#define VEK_PSRAM_RODATA_START 0x60000060
#define VEK_PSRAM_RODATA_END 0x6002D220
#define VEK_PSRAM_DATA_START 0x6002D220
#define VEK_PSRAM_DATA_END 0x607022A0
#define VEK_PSRAM_LOADABLE_TEXT_START 0x607022A0
#define VEK_PSRAM_LOADABLE_TEXT_END 0x6070F2A0
// The core dump's persistent buffer, after the image's PSRAM (reached with
// the MPU off, at crash time and by the bootloader).
#define VEK_PERSISTENT_PSRAM_START VEK_PSRAM_LOADABLE_TEXT_END
#define VEK_PERSISTENT_PSRAM_END (VEK_PERSISTENT_PSRAM_START + 0x3D0920)
#define VEK_COREDUMP_CAPACITY 4000024  // bytes of core dump its buffer holds
#define VEK_PERIPHERALS_START 0x40000000
#define VEK_PERIPHERALS_END 0x50000000

#define VEK_VECTOR_TABLE_ADDRESS VEK_MRAM_CODE_START
#define VEK_VECTOR_TABLE_WORDS 256

#if !defined(VEK_LINKER_SCRIPT)

#include <cstdint>

namespace vek::hardware::ambiq::apollo5 {

struct MemoryRange {
  uint32_t start;
  uint32_t end;  // exclusive
  constexpr uint32_t size() const { return end - start; }
};

inline constexpr MemoryRange kItcm{VEK_ITCM_START, VEK_ITCM_END};
inline constexpr MemoryRange kMramCode{VEK_MRAM_CODE_START, VEK_MRAM_CODE_END};
inline constexpr MemoryRange kMramRodata{VEK_MRAM_RODATA_START, VEK_MRAM_RODATA_END};
inline constexpr MemoryRange kStartupTables{VEK_MRAM_RODATA_END, VEK_STARTUP_TABLES_END};
inline constexpr MemoryRange kProvisioning{VEK_PROVISIONING_START, VEK_PROVISIONING_END};
inline constexpr MemoryRange kMainStack{VEK_MAIN_STACK_START, VEK_MAIN_STACK_END};
inline constexpr MemoryRange kDtcm{VEK_DTCM_START, VEK_DTCM_END};
inline constexpr MemoryRange kDtcmRodata{VEK_DTCM_RODATA_START, VEK_DTCM_RODATA_END};
inline constexpr MemoryRange kNonCacheableSram{VEK_NC_SRAM_START, VEK_NC_SRAM_END};
inline constexpr MemoryRange kSharedSram{VEK_SSRAM_START, VEK_SSRAM_END};
inline constexpr MemoryRange kCrashRegion{VEK_NOINIT_START, VEK_NOINIT_END};
inline constexpr MemoryRange kPsramText{VEK_PSRAM_TEXT_START, VEK_PSRAM_TEXT_END};
inline constexpr MemoryRange kPsramRodata{VEK_PSRAM_RODATA_START, VEK_PSRAM_RODATA_END};
inline constexpr MemoryRange kPsramData{VEK_PSRAM_DATA_START, VEK_PSRAM_DATA_END};
inline constexpr MemoryRange kPsramLoadableText{VEK_PSRAM_LOADABLE_TEXT_START,
                                                VEK_PSRAM_LOADABLE_TEXT_END};
inline constexpr MemoryRange kPeripherals{VEK_PERIPHERALS_START, VEK_PERIPHERALS_END};

inline constexpr uint32_t kVectorTableAddress = VEK_VECTOR_TABLE_ADDRESS;

}  // namespace vek::hardware::ambiq::apollo5

#endif  // !VEK_LINKER_SCRIPT
