#pragma once

// The board's region allocators: fixed static regions, each a block
// allocator behind a lock and a tracking allocator that names it in the
// metrics (the global metric group "allocators"); the trackers of the
// subsystems that share them; and the allocator sets handed to those
// subsystems. Built by the allocators' group of ordered static constructors,
// so every later static object may use them.
//
// | region               | memory                | bytes    | placement                    |
// | graphics PSRAM       | PSRAM                 | 0xE8000  | first fit, threshold 8192    |
// | Tivro assets PSRAM   | PSRAM                 | 0x2C0000 | first fit, threshold 0x10000 |
// | Nema CL SRAM         | non-cacheable SRAM    | 30000    | first fit, threshold 4096    |
// | graphics SRAM        | shared SRAM           | 0x30400  | first fit, threshold 4096    |
// | FreeType primary     | PSRAM                 | 0x20000  | buckets                      |
// | Tivro cache primary  | shared SRAM           | 0x20000  | first fit                    |
//
// (First fit with a threshold places requests smaller than the threshold
// from the end of the region, larger ones from the start.)

#include <cstddef>

#include "pw_allocator/allocator.h"
#include "pw_function/function.h"
#include "vek/graphics/allocator_bundles.h"

namespace vek::device::palvine::system {

inline constexpr size_t kGraphicsPsramSize = 0xE8000;
inline constexpr size_t kTivroPsramSize = 0x2C0000;
inline constexpr size_t kNemaClSramSize = 30000;
inline constexpr size_t kGraphicsSramSize = 0x30400;
inline constexpr size_t kFreetypePrimarySize = 0x20000;
inline constexpr size_t kTivroCachePrimarySize = 0x20000;

// The UI engine's memory kinds 0-18.
inline constexpr int kNumTivroMemoryKinds = 19;

// The tracker of a memory kind; any other kind is fatal
// ("Crash: Unknown Tivro memory type: <kind>").
pw::Allocator& GetTivroAllocator(int kind);

vek::graphics::NemaAllocators& GetNemaAllocators();
vek::graphics::FreeTypeAllocators& GetFreetypeAllocators();
vek::graphics::HarfBuzzAllocators& GetHarfBuzzAllocators();
vek::graphics::TivroRendererAllocators& GetTivroRendererAllocators();
pw::Allocator& GetRenderServiceAllocator();
// Built on the first call.
vek::graphics::RenderSessionAllocators& GetRenderSessionAllocators();
vek::graphics::LumetAllocators& GetLumetAllocators();
// Checks the allocators; empty in this build.
pw::Function<void()> GetCheckAllocatorsFn();

// Logs each region's block statistics (first-fit regions) and its tracker's
// statistics, and those of the FreeType fallback.
void LogHeapStats();
// Logs the block statistics and the blocks of the four first-fit graphics
// regions.
void DumpAllPoolBlocks();

}  // namespace vek::device::palvine::system
