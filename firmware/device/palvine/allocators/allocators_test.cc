/*
 * Checks how the allocators are wired by allocating through the public getters and watching the
 * counters in the global metric tree, since the allocator objects themselves are not reachable
 * from here. Small helpers find a tracker by name, read one of its counters and compare values
 * before and after an allocation. All tests share the same static allocators, so each one must
 * free what it takes: some later checks expect regions that are completely empty. A last test
 * covers the sizes of the ML arenas.
 */
#include "device/palvine/allocators/allocators.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/palvine/allocators/ml_arenas.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "pw_metric/metric.h"

namespace vek::device::palvine::system {
namespace {

using pw::allocator::Layout;

// Searches depth first: a group, then everything below it, then its next sibling. The first match
// wins, so tracker names have to be unique. A null group, as at the end of a list or for a group
// without children, yields null.
const pw::metric::Group* FindIn(const pw::metric::Group* group, std::string_view name) {
  for (; group != nullptr; group = group->next()) {
    if (name == group->name()) return group;
    if (const auto* found = FindIn(group->children(), name); found != nullptr) return found;
  }
  return nullptr;
}

// A tracker's metric group, found from the global groups.
const pw::metric::Group& Tracker(std::string_view name) {
  const pw::metric::Group* group = FindIn(pw::metric::global_groups(), name);
  if (group == nullptr) {
    // The failure is recorded but does not stop the test, because a function that returns a
    // reference cannot use ASSERT. The static empty group keeps that reference valid; reading a
    // counter from it then fails in turn and gives 0.
    ADD_FAILURE() << "no tracker " << name;
    static const pw::metric::Group none("none");
    return none;
  }
  return *group;
}

uint32_t Value(const pw::metric::Group& group, std::string_view metric) {
  // Looks only at the group's own metrics, not at those of its children, so a region's value is
  // the region's own counter.
  for (const pw::metric::Metric* m = group.metrics(); m != nullptr; m = m->next()) {
    if (metric == m->name()) return m->as_int();
  }
  ADD_FAILURE() << group.name() << " has no " << metric;
  return 0;
}

bool IsChildOf(std::string_view child, std::string_view parent) {
  // Direct children only; a tracker nested deeper would not count.
  for (const auto* g = Tracker(parent).children(); g != nullptr; g = g->next()) {
    if (child == g->name()) return true;
  }
  return false;
}

// An allocation through `allocator` is counted by `tracker` and by the
// region tracker `region` below it.
void ExpectTrackedBy(pw::Allocator& allocator, std::string_view tracker, std::string_view region) {
  SCOPED_TRACE(std::string(tracker));
  // Counters keep growing over the whole run, so the checks use differences from these starting
  // values. They are exact only while nothing else allocates from the region.
  const uint32_t tracker_before = Value(Tracker(tracker), "num_allocations");
  const uint32_t region_before = Value(Tracker(region), "num_allocations");
  const uint32_t bytes_before = Value(Tracker(region), "allocated_bytes");
  // On failure this leaves the helper only, and the calling test goes on.
  void* ptr = allocator.Allocate(Layout(100));
  ASSERT_NE(ptr, nullptr);
  EXPECT_EQ(Value(Tracker(tracker), "num_allocations"), tracker_before + 1);
  EXPECT_EQ(Value(Tracker(region), "num_allocations"), region_before + 1);
  // At least 100 and not exactly 100, because the block allocator may round the request up.
  EXPECT_GE(Value(Tracker(region), "allocated_bytes"), bytes_before + 100);
  allocator.Deallocate(ptr);
  // Freeing must bring the byte count back exactly, which also shows that the block went back to
  // the region it came from.
  EXPECT_EQ(Value(Tracker(region), "allocated_bytes"), bytes_before);
}

TEST(TivroAllocators, EachKindHasItsNamedTracker) {
  struct Kind {
    const char* name;
    const char* region;
  };
  // Indexed by kind, so the rows must stay in the order of the table in the allocators. For a kind
  // with a fallback the region is its primary.
  const Kind kinds[kNumTivroMemoryKinds] = {
      {"Tivro: stack, semaphores, and core control block", "Graphics SRAM"},
      {"Tivro: application", "Graphics PSRAM"},
      {"Tivro: image file cache", "Tivro Assets PSRAM"},
      {"Tivro: text file cache", "Graphics PSRAM"},
      {"Tivro: view xml", "Graphics PSRAM"},
      {"Tivro: cache control blocks", "Tivro cache (Primary)"},
      {"Tivro: context", "Graphics SRAM"},
      {"Tivro: font system (freetype)", "Graphics PSRAM"},
      {"Tivro: glyph and kerning cache", "Graphics PSRAM"},
      {"Tivro: frame buffer and opengl", "Graphics PSRAM"},
      {"Tivro: context control blocks (core)", "Graphics SRAM"},
      {"Tivro: view xml (core)", "Graphics PSRAM"},
      {"Tivro: binary and font file cache", "Tivro Assets PSRAM"},
      {"Tivro: text shaping cache", "Graphics SRAM"},
      {"Tivro: javascript system", "Graphics PSRAM"},
      {"Tivro: javascript application", "Graphics PSRAM"},
      {"Tivro: ramfs", "Graphics PSRAM"},
      {"Tivro: designer", "Graphics PSRAM"},
      {"Tivro: unspecified", "Graphics PSRAM"},
  };
  for (int kind = 0; kind < kNumTivroMemoryKinds; ++kind) {
    SCOPED_TRACE(kind);
    // The tracker of kind 5 hangs directly under the top group because its parent is a fallback
    // without metrics. The allocation check still applies to it: 100 bytes fit in the primary
    // region, which therefore counts them.
    if (kind != 5) {  // the cache kind is the fallback's own tracker
      EXPECT_TRUE(IsChildOf(kinds[kind].name, kinds[kind].region));
    }
    ExpectTrackedBy(GetTivroAllocator(kind), kinds[kind].name, kinds[kind].region);
  }
}

TEST(TivroAllocatorsDeathTest, UnknownKindIsFatal) {
  // The two values lie just outside the valid range of 0 to 18, one on each side. Each call runs
  // in a child process, so the crash does not end the test program.
  EXPECT_DEATH(GetTivroAllocator(19), "Crash: Unknown Tivro memory type: 19");
  EXPECT_DEATH(GetTivroAllocator(-1), "Crash: Unknown Tivro memory type: -1");
}

TEST(RegionAllocators, TrackersAreNamedInTheGlobalMetrics) {
  const pw::metric::Group& top = Tracker("allocators");
  std::vector<std::string> names;
  for (const auto* g = top.children(); g != nullptr; g = g->next()) names.push_back(g->name());
  // Six regions plus the two trackers above the fallbacks. Together with the name checks that
  // follow, the exact count rules out a second-level tracker that was added to the top group by
  // mistake.
  EXPECT_EQ(names.size(), 8u);
  for (const char* name :
       {"Graphics PSRAM", "Tivro Assets PSRAM", "Nema CL SRAM", "Graphics SRAM",
        "Freetype (Primary)", "Tivro cache (Primary)", "Tivro: cache control blocks", "Freetype"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // The two overflow trackers belong under the PSRAM regions they draw on, not under the primaries
  // they back up.
  for (const auto& [child, parent] :
       {std::pair{"Nema Heap", "Graphics PSRAM"},
        {"Nema CL Heap", "Nema CL SRAM"},
        {"FreeType (Secondary)", "Graphics PSRAM"},
        {"HarfBuzz", "Graphics PSRAM"},
        {"Tivro: cache control blocks (secondary)", "Tivro Assets PSRAM"},
        {"Lumet: background bitmap", "Tivro Assets PSRAM"},
        {"Lumet: layout memory", "Tivro Assets PSRAM"}}) {
    EXPECT_TRUE(IsChildOf(child, parent)) << child;
  }
}

TEST(RegionAllocators, BundlesReachTheirTrackers) {
  const auto& nema = GetNemaAllocators();
  EXPECT_EQ(nema.heap_size, 0x58000u);
  EXPECT_EQ(nema.alignment, 32u);
  ExpectTrackedBy(*nema.general, "Nema Heap", "Graphics PSRAM");
  ExpectTrackedBy(*nema.command_list, "Nema CL Heap", "Nema CL SRAM");
  ExpectTrackedBy(*GetHarfBuzzAllocators().allocator, "HarfBuzz", "Graphics PSRAM");
  // The primary region has room for the small request, so the fallback does not reach its
  // secondary here.
  ExpectTrackedBy(*GetFreetypeAllocators().allocator, "Freetype", "Freetype (Primary)");
  // Tracker and region are the same group in this case, because the getter returns the region's
  // tracker itself.
  ExpectTrackedBy(GetRenderServiceAllocator(), "Tivro Assets PSRAM", "Tivro Assets PSRAM");
  ExpectTrackedBy(*GetLumetAllocators().background_bitmap, "Lumet: background bitmap",
                  "Tivro Assets PSRAM");
  ExpectTrackedBy(*GetLumetAllocators().layout, "Lumet: layout memory", "Tivro Assets PSRAM");

  const auto& renderer = GetTivroRendererAllocators();
  // Compares addresses: the function in the bundle must give the very object that the getter gives
  // for that kind.
  EXPECT_EQ(&renderer.get_allocator(3), &GetTivroAllocator(3));
  EXPECT_EQ(renderer.kind_allocators, 1);
  EXPECT_EQ(renderer.log_heap_stats, &LogHeapStats);
  EXPECT_EQ(renderer.dump_pool_blocks, &DumpAllPoolBlocks);
  EXPECT_EQ(renderer.pool_dumps, 1);

  auto& session = GetRenderSessionAllocators();
  // A second call must return the same object, not a fresh copy.
  EXPECT_EQ(&session, &GetRenderSessionAllocators());
  for (pw::Allocator* allocator : session.allocators) {
    EXPECT_EQ(allocator, &GetRenderServiceAllocator());
  }
  EXPECT_EQ(session.log_heap_stats, &LogHeapStats);
  EXPECT_EQ(session.dump_pool_blocks, &DumpAllPoolBlocks);
  EXPECT_EQ(GetLumetAllocators().log_heap_stats, &LogHeapStats);
  // An empty function converts to false.
  EXPECT_FALSE(GetCheckAllocatorsFn());
}

TEST(RegionAllocators, FallbacksOverflowIntoTheirSecondaries) {
  struct Case {
    pw::Allocator* allocator;
    const char* primary;
    const char* secondary;
    size_t primary_size;
  };
  for (const Case& c : {Case{&GetTivroAllocator(5), "Tivro cache (Primary)",
                             "Tivro: cache control blocks (secondary)", kTivroCachePrimarySize},
                        Case{GetFreetypeAllocators().allocator, "Freetype (Primary)",
                             "FreeType (Secondary)", kFreetypePrimarySize}}) {
    SCOPED_TRACE(c.primary);
    // The secondary's allocation count is the signal that the primary was full, so the loop below
    // needs no knowledge of block overhead.
    const uint32_t secondary_before = Value(Tracker(c.secondary), "num_allocations");
    std::vector<void*> blocks;
    // Fill the primary region, then one more.
    while (Value(Tracker(c.secondary), "num_allocations") == secondary_before) {
      // Each request is an eighth of the primary: 131072 / 8 = 16384 bytes.
      void* ptr = c.allocator->Allocate(Layout(c.primary_size / 8));
      ASSERT_NE(ptr, nullptr);
      blocks.push_back(ptr);
      // Bounds the loop. Eight such requests would need the whole region with nothing left for
      // bookkeeping, so the overflow must come by the eighth; a ninth block means the secondary
      // was never used.
      ASSERT_LT(blocks.size(), 9u);
    }
    // Guards against an early overflow: more than 65536 bytes must be in the primary before the
    // secondary is touched.
    EXPECT_GT(Value(Tracker(c.primary), "allocated_bytes"), c.primary_size / 2);
    for (void* ptr : blocks) c.allocator->Deallocate(ptr);
    // The fallback has to return each block to the share it came from, or one of the two counts
    // would not reach zero. These are absolute values, so neither share may hold blocks from an
    // earlier test.
    EXPECT_EQ(Value(Tracker(c.primary), "allocated_bytes"), 0u);
    EXPECT_EQ(Value(Tracker(c.secondary), "allocated_bytes"), 0u);
  }
}

TEST(RegionAllocators, SmallRequestsFromTheEndLargeFromTheStart) {
  pw::Allocator& nema = *GetNemaAllocators().general;  // graphics PSRAM, threshold 8192
  // The sizes sit on either side of the threshold: 8192 counts as large, 8191 as small.
  auto* large1 = static_cast<std::byte*>(nema.Allocate(Layout(8192)));
  auto* large2 = static_cast<std::byte*>(nema.Allocate(Layout(8192)));
  auto* small1 = static_cast<std::byte*>(nema.Allocate(Layout(8191)));
  auto* small2 = static_cast<std::byte*>(nema.Allocate(Layout(100)));
  // Large blocks grow upwards from the start, while small ones grow downwards from the end, so the
  // second small block lies below the first.
  EXPECT_LT(large1, large2);
  EXPECT_GT(small1, small2);
  // The four requests take about 25 KB of a 950272-byte region, so the two groups must lie more
  // than half the region (475136 bytes) apart.
  EXPECT_GT(small2, large2 + kGraphicsPsramSize / 2);
  EXPECT_LT(large1, small1 - kGraphicsPsramSize / 2);
  for (void* p : {large1, large2, small1, small2}) nema.Deallocate(p);
}

TEST(RegionAllocators, HeapStatsAndPoolDumps) {
  pw::log_host::ScopedCapture log;
  LogHeapStats();
  // The pool sizes are the header's constants in decimal, for example 0xE8000 = 950272 and 0x30400
  // = 197632.
  for (const char* line :
       {"PSRAM Allocator Stats (Pool Size=950272):", "Tivro Allocator Stats (Pool Size=2883584):",
        "Nema command list Allocator Stats (Pool Size=30000):",
        "Graphics SRAM Allocator Stats (Pool Size=197632):",
        "Freetype Primary Allocator Stats (Pool Size=131072):", "Freetype (aggregate) Stats:"}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
  // One line for each of the four first-fit regions; the bucket region adds none.
  EXPECT_EQ(log.Count("  Num Allocated: "), 4u);
  EXPECT_TRUE(log.Contains("  Freetype: allocated "));

  pw::log_host::ScopedCapture dump;
  DumpAllPoolBlocks();
  const std::string text = dump.Text();
  // The search position only moves forward, so the titles must appear in this order.
  size_t at = 0;
  for (const char* title : {"Dumping graphics PSRAM stats and heap blocks.",
                            "Dumping Tivro PSRAM stats and heap blocks.",
                            "Dumping Nema command list SRAM stats and heap blocks.",
                            "Dumping graphics SRAM stats and heap blocks."}) {
    // An empty region is a single free block with nothing allocated. A block leaked by an earlier
    // test in one of these regions would make this fail.
    at = text.find(std::string(title) + "\n  Num Allocated: 0 Largest Alloc: 0 Num Free: 1", at);
    ASSERT_NE(at, std::string::npos) << title << "\n" << text;
    at = text.find("\n  S", at);
    ASSERT_NE(at, std::string::npos) << title;
  }
}

TEST(MlArenas, StaticArenasOfTheirSizes) {
  EXPECT_EQ(MlLowLatencyArena().size(), 16656u);
  EXPECT_EQ(MlHighLatencyArena().size(), 111648u);
  EXPECT_EQ(MlBackgroundArena().size(), 66144u);
  // Only this arena's address is checked, for 16-byte alignment; the other two are checked for
  // size alone.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(MlHighLatencyArena().data()) % 16, 0u);
}

}  // namespace
}  // namespace vek::device::palvine::system
