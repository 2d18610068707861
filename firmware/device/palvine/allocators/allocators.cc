// Carves fixed static arrays into allocators and hands them to the graphics and UI subsystems as
// bundles of pointers. A request enters through a subsystem's tracker, passes to the tracker of
// its region, then takes that region's lock and reaches the block allocator, so one allocation is
// counted at both levels. Two subsystems go through a fallback that tries a primary region first
// and then a share of a PSRAM region. All of it lives in one static object whose member order is
// its build order, and the getters only give out references into it. The logging functions borrow
// each region under the same lock that allocations take.
#define PW_LOG_MODULE_NAME "MEMORY"

#include "device/palvine/allocators/allocators.h"

#include <cstdint>
#include <utility>

#include "base/memory/heap_dump.h"
#include "boot/init_priority.h"
#include "pw_allocator/bucket_allocator.h"
#include "pw_allocator/fallback_allocator.h"
#include "pw_allocator/first_fit.h"
#include "pw_allocator/synchronized_allocator.h"
#include "pw_allocator/tracking_allocator.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_metric/metric.h"
#include "pw_sync/mutex.h"

#if defined(VEK_MCU)
// On the board the section name decides which memory holds the array, so the linker script has to
// provide every section named below.
#define VEK_REGION(name) __attribute__((section(name), aligned(8)))
#else
// Elsewhere the name is dropped and the array is ordinary static storage, with the same 8-byte
// alignment.
#define VEK_REGION(name) alignas(8)
#endif

namespace vek::device::palvine::system {
namespace {

using pw::allocator::BucketAllocator;
using pw::allocator::FallbackAllocator;
using pw::allocator::FirstFitAllocator;
using pw::allocator::SynchronizedAllocator;
using pw::allocator::TrackingAllocator;

// The regions are plain byte arrays with no constructor, so they already exist when the allocators
// that manage them are built during static initialisation.
VEK_REGION(".psram_bss") std::byte graphics_psram_region[kGraphicsPsramSize];
VEK_REGION(".psram_bss") std::byte tivro_psram_region[kTivroPsramSize];
VEK_REGION(".nc_bss") std::byte nema_cl_sram_region[kNemaClSramSize];
VEK_REGION(".ssram_bss") std::byte graphics_sram_region[kGraphicsSramSize];
VEK_REGION(".psram_bss") std::byte freetype_primary_region[kFreetypePrimarySize];
VEK_REGION(".ssram_bss") std::byte tivro_cache_primary_region[kTivroCachePrimarySize];

// One region: its block allocator, shared under a lock (the subsystems that
// use a region run on different tasks), and the tracker that names it.
template <typename BlockAllocatorType>
struct Region {
  // The extra arguments go to the block allocator alone: the byte span and, for first fit, the
  // threshold. The two wrappers keep references to the member before them, so a Region has to stay
  // where it was built.
  template <typename... Args>
  Region(const char* name, Args&&... args)
      : blocks(std::forward<Args>(args)...), synchronized(blocks), tracker(name, synchronized) {}

  // Declared first because members are built in declaration order and the lock wrapper refers to
  // this one. Going to it directly would bypass both the lock and the counters.
  BlockAllocatorType blocks;
  // The lock is a mutex, so a region must not be used from an interrupt handler.
  SynchronizedAllocator<pw::sync::Mutex, BlockAllocatorType> synchronized;
  // The outermost layer, and the one to hand out: requests made below it would not show up in the
  // region's statistics.
  TrackingAllocator tracker;
};

// Every allocator object, in the order they are built.
struct Allocators {
  // Runs after all members are built. Only trackers without a parent tracker are added here: the
  // six regions, and the two that sit on a fallback, which has no metric group to hang them under.
  // The second-level trackers appear beneath their region's group instead.
  Allocators() {
    for (TrackingAllocator* top :
         {&graphics_psram.tracker, &tivro_psram.tracker, &nema_cl_sram.tracker,
          &graphics_sram.tracker, &freetype_primary.tracker, &tivro_cache_primary.tracker,
          &tivro_cache, &freetype}) {
      metrics.Add(top->metric_group());
    }
  }

  pw::metric::Group metrics{"allocators", true};

  // The threshold separates short from long blocks to limit fragmentation: a request for 8191
  // bytes is placed from the end of the region and one for 8192 from the start.
  Region<FirstFitAllocator> graphics_psram{"Graphics PSRAM", pw::ByteSpan(graphics_psram_region),
                                           8192};
  Region<FirstFitAllocator> tivro_psram{"Tivro Assets PSRAM", pw::ByteSpan(tivro_psram_region),
                                        0x10000};
  Region<FirstFitAllocator> nema_cl_sram{"Nema CL SRAM", pw::ByteSpan(nema_cl_sram_region), 4096};
  Region<FirstFitAllocator> graphics_sram{"Graphics SRAM", pw::ByteSpan(graphics_sram_region),
                                          4096};
  // A bucket allocator takes no threshold, and the statistics below report this region through its
  // tracker only.
  Region<BucketAllocator> freetype_primary{"Freetype (Primary)",
                                           pw::ByteSpan(freetype_primary_region)};
  Region<FirstFitAllocator> tivro_cache_primary{"Tivro cache (Primary)",
                                                pw::ByteSpan(tivro_cache_primary_region)};

  // Second-level trackers.
  TrackingAllocator lumet_background_bitmap{"Lumet: background bitmap", tivro_psram.tracker};
  TrackingAllocator lumet_layout{"Lumet: layout memory", tivro_psram.tracker};
  TrackingAllocator nema_heap{"Nema Heap", graphics_psram.tracker};
  TrackingAllocator nema_cl_heap{"Nema CL Heap", nema_cl_sram.tracker};
  // The overflow share of the FreeType fallback. What lands here also counts against the graphics
  // PSRAM region, which the UI engine and the Nema heap draw on too.
  TrackingAllocator freetype_secondary{"FreeType (Secondary)", graphics_psram.tracker};
  TrackingAllocator harfbuzz{"HarfBuzz", graphics_psram.tracker};
  TrackingAllocator tivro_stack{"Tivro: stack, semaphores, and core control block",
                                graphics_sram.tracker};
  TrackingAllocator tivro_application{"Tivro: application", graphics_psram.tracker};
  TrackingAllocator tivro_image_file_cache{"Tivro: image file cache", tivro_psram.tracker};
  TrackingAllocator tivro_text_file_cache{"Tivro: text file cache", graphics_psram.tracker};
  TrackingAllocator tivro_view_xml{"Tivro: view xml", graphics_psram.tracker};
  TrackingAllocator tivro_context{"Tivro: context", graphics_sram.tracker};
  TrackingAllocator tivro_font_system{"Tivro: font system (freetype)", graphics_psram.tracker};
  TrackingAllocator tivro_glyph_cache{"Tivro: glyph and kerning cache", graphics_psram.tracker};
  TrackingAllocator tivro_frame_buffer{"Tivro: frame buffer and opengl", graphics_psram.tracker};
  TrackingAllocator tivro_context_core{"Tivro: context control blocks (core)",
                                       graphics_sram.tracker};
  TrackingAllocator tivro_view_xml_core{"Tivro: view xml (core)", graphics_psram.tracker};
  TrackingAllocator tivro_binary_file_cache{"Tivro: binary and font file cache",
                                            tivro_psram.tracker};
  TrackingAllocator tivro_text_shaping{"Tivro: text shaping cache", graphics_sram.tracker};
  TrackingAllocator tivro_javascript_system{"Tivro: javascript system", graphics_psram.tracker};
  TrackingAllocator tivro_javascript_application{"Tivro: javascript application",
                                                 graphics_psram.tracker};
  TrackingAllocator tivro_ramfs{"Tivro: ramfs", graphics_psram.tracker};
  TrackingAllocator tivro_designer{"Tivro: designer", graphics_psram.tracker};
  TrackingAllocator tivro_unspecified{"Tivro: unspecified", graphics_psram.tracker};
  // The overflow share for the cache control blocks. It moves them from shared SRAM to the assets
  // PSRAM once the primary region cannot serve a request.
  TrackingAllocator tivro_cache_secondary{"Tivro: cache control blocks (secondary)",
                                          tivro_psram.tracker};

  // The two fallbacks and their trackers.
  FallbackAllocator tivro_cache_fallback{tivro_cache_primary.tracker, tivro_cache_secondary};
  // Sits above the fallback, so it counts the blocks of both shares. This is the tracker that
  // belongs in the kind table; using the primary or the secondary there would lose the overflow
  // path.
  TrackingAllocator tivro_cache{"Tivro: cache control blocks", tivro_cache_fallback};
  FallbackAllocator freetype_fallback{freetype_primary.tracker, freetype_secondary};
  // Counts FreeType's blocks wherever they land. A request that the primary refuses but the
  // secondary serves is a failure on the primary's tracker and a normal allocation here.
  TrackingAllocator freetype{"Freetype", freetype_fallback};

  // By memory kind.
  pw::Allocator* const tivro_kinds[kNumTivroMemoryKinds] = {
      &tivro_stack,
      &tivro_application,
      &tivro_image_file_cache,
      &tivro_text_file_cache,
      &tivro_view_xml,
      &tivro_cache,
      &tivro_context,
      &tivro_font_system,
      &tivro_glyph_cache,
      &tivro_frame_buffer,
      &tivro_context_core,
      &tivro_view_xml_core,
      &tivro_binary_file_cache,
      &tivro_text_shaping,
      &tivro_javascript_system,
      &tivro_javascript_application,
      &tivro_ramfs,
      &tivro_designer,
      &tivro_unspecified,
  };
};

// The order of static constructors across source files is otherwise unspecified. The priority
// places this object ahead of static objects that have a higher number or none.
__attribute__((init_priority(VEK_INIT_PRIORITY_ALLOCATORS))) Allocators allocators;

// The casts make each argument match its %u conversion, whatever integer type the tracker returns.
void LogTrackerStats(const TrackingAllocator& tracker) {
  PW_LOG_INFO("  %s: allocated %u, peak %u, allocations %u, deallocations %u, failures %u",
              tracker.name(), static_cast<unsigned>(tracker.allocated_bytes()),
              static_cast<unsigned>(tracker.peak_allocated_bytes()),
              static_cast<unsigned>(tracker.num_allocations()),
              static_cast<unsigned>(tracker.num_deallocations()),
              static_cast<unsigned>(tracker.num_failures()));
}

template <typename BlockAllocatorType>
void LogBlockStats(Region<BlockAllocatorType>& region) {
  // The borrowed handle holds the region's lock until the end of the function. Other tasks that
  // allocate from the region wait meanwhile, and nothing called here may allocate from it, since
  // the mutex is not recursive.
  auto blocks = region.synchronized.Borrow();
  memory::LogBlockStats(*blocks);
}

// Both reports are made under a single borrow, so the statistics and the block list describe the
// same state of the region. Calling the helper above instead would release the lock between the
// two.
template <typename BlockAllocatorType>
void DumpPool(const char* title, Region<BlockAllocatorType>& region) {
  PW_LOG_INFO("%s", title);
  auto blocks = region.synchronized.Borrow();
  memory::LogBlockStats(*blocks);
  memory::DumpHeapBlocks(*blocks);
}

}  // namespace

pw::Allocator& GetTivroAllocator(int kind) {
  // The kind is signed, so both ends need the check: without it, -1 would read before the table
  // and 19 just past its last entry.
  if (kind < 0 || kind >= kNumTivroMemoryKinds) PW_CRASH("Unknown Tivro memory type: %i", kind);
  return *allocators.tivro_kinds[kind];
}

vek::graphics::NemaAllocators& GetNemaAllocators() {
  // Built once and shared by every caller. The heap size of 0x58000 (360448) bytes has to fit in
  // the graphics PSRAM region of 950272 bytes beside that region's other users.
  static vek::graphics::NemaAllocators nema{&allocators.nema_heap, &allocators.nema_cl_heap,
                                            0x58000, 32};
  return nema;
}

vek::graphics::FreeTypeAllocators& GetFreetypeAllocators() {
  // Points at the tracker above the fallback, not at the primary region, so that FreeType can
  // overflow into graphics PSRAM.
  static vek::graphics::FreeTypeAllocators freetype{&allocators.freetype};
  return freetype;
}

vek::graphics::HarfBuzzAllocators& GetHarfBuzzAllocators() {
  static vek::graphics::HarfBuzzAllocators harfbuzz{&allocators.harfbuzz};
  return harfbuzz;
}

vek::graphics::TivroRendererAllocators& GetTivroRendererAllocators() {
  // Passes the lookup function and not the table, so each request for a kind still goes through
  // the range check.
  static vek::graphics::TivroRendererAllocators renderer{&GetTivroAllocator, 1, &LogHeapStats,
                                                         &DumpAllPoolBlocks, 1};
  return renderer;
}

// This is the region's own tracker, so these allocations show in the region's totals without a
// separate name.
pw::Allocator& GetRenderServiceAllocator() { return allocators.tivro_psram.tracker; }

vek::graphics::RenderSessionAllocators& GetRenderSessionAllocators() {
  // All three entries are the same allocator, the one the render service uses.
  static vek::graphics::RenderSessionAllocators session{
      {&allocators.tivro_psram.tracker, &allocators.tivro_psram.tracker,
       &allocators.tivro_psram.tracker},
      &LogHeapStats,
      &DumpAllPoolBlocks};
  return session;
}

vek::graphics::LumetAllocators& GetLumetAllocators() {
  static vek::graphics::LumetAllocators lumet{&allocators.lumet_background_bitmap,
                                              &allocators.lumet_layout, &LogHeapStats};
  return lumet;
}

// The returned function is empty, so a caller has to test it before calling it.
pw::Function<void()> GetCheckAllocatorsFn() { return {}; }

// Each region is locked only while its block statistics are written. The tracker line follows
// after the lock is released, so the two can differ slightly if other tasks are allocating.
void LogHeapStats() {
  PW_LOG_INFO("PSRAM Allocator Stats (Pool Size=%u):", static_cast<unsigned>(kGraphicsPsramSize));
  LogBlockStats(allocators.graphics_psram);
  LogTrackerStats(allocators.graphics_psram.tracker);
  PW_LOG_INFO("Tivro Allocator Stats (Pool Size=%u):", static_cast<unsigned>(kTivroPsramSize));
  LogBlockStats(allocators.tivro_psram);
  LogTrackerStats(allocators.tivro_psram.tracker);
  PW_LOG_INFO("Nema command list Allocator Stats (Pool Size=%u):",
              static_cast<unsigned>(kNemaClSramSize));
  LogBlockStats(allocators.nema_cl_sram);
  LogTrackerStats(allocators.nema_cl_sram.tracker);
  PW_LOG_INFO("Graphics SRAM Allocator Stats (Pool Size=%u):",
              static_cast<unsigned>(kGraphicsSramSize));
  LogBlockStats(allocators.graphics_sram);
  LogTrackerStats(allocators.graphics_sram.tracker);
  PW_LOG_INFO("Freetype Primary Allocator Stats (Pool Size=%u):",
              static_cast<unsigned>(kFreetypePrimarySize));
  // There are no block statistics for the bucket region, only its tracker. The aggregate that
  // follows adds the blocks that overflowed into graphics PSRAM.
  LogTrackerStats(allocators.freetype_primary.tracker);
  PW_LOG_INFO("Freetype (aggregate) Stats:");
  LogTrackerStats(allocators.freetype);
}

// The regions are dumped one after another and each lock is released before the next is taken, so
// no two are ever held together.
void DumpAllPoolBlocks() {
  DumpPool("Dumping graphics PSRAM stats and heap blocks.", allocators.graphics_psram);
  DumpPool("Dumping Tivro PSRAM stats and heap blocks.", allocators.tivro_psram);
  DumpPool("Dumping Nema command list SRAM stats and heap blocks.", allocators.nema_cl_sram);
  DumpPool("Dumping graphics SRAM stats and heap blocks.", allocators.graphics_sram);
}

}  // namespace vek::device::palvine::system
