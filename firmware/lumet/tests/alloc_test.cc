// Text is measured, cached and outlined without the heap: only FreeType
// allocates, through the memory handed to the renderer's FreeType state.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <vector>

#include "lumet/font.h"
#include "lumet/glyph_cache.h"
#include "lumet/nema.h"
#include "lumet/path.h"
#include "nemagfx_sim/record.h"
#include "read_file.h"

// Every heap call of this test program is counted: C++ allocations through
// the replaced operators, the C allocator through the linker's --wrap of
// malloc, calloc, realloc, aligned_alloc and posix_memalign (this binary
// only). A wrapped call comes from code linked in statically: the renderer,
// the test and its libraries.
namespace {
std::atomic<long> gHeapCalls{0};
}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);

void* __wrap_malloc(size_t size) {
  ++gHeapCalls;
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  ++gHeapCalls;
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
  ++gHeapCalls;
  return __real_realloc(block, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
  ++gHeapCalls;
  return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
  ++gHeapCalls;
  return __real_posix_memalign(block, alignment, size);
}
}  // extern "C"

namespace {
void* NewBlock(size_t size) {
  ++gHeapCalls;
  void* p = __real_malloc(size != 0 ? size : 1);
  if (p == nullptr) abort();
  return p;
}
void* NewAlignedBlock(size_t size, std::align_val_t alignment) {
  ++gHeapCalls;
  size_t a = static_cast<size_t>(alignment);
  void* p = nullptr;
  if (__real_posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size != 0 ? size : 1) != 0)
    abort();
  return p;
}
}  // namespace

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++gHeapCalls;
  return __real_malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void* operator new(size_t size, std::align_val_t alignment) {
  return NewAlignedBlock(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return NewAlignedBlock(size, alignment);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }

namespace lumet {
namespace {

// FreeType's memory: a fixed pool, first come first served (freed blocks
// are not reused: the test's work fits).
struct Pool {
  static constexpr size_t kBytes = 8u << 20;
  alignas(16) static inline unsigned char bytes[kBytes];
  static inline size_t used = 0;
  static inline long allocations = 0;

  static void* Alloc(FT_Memory, long size) {
    if (size <= 0) return nullptr;
    size_t need = (static_cast<size_t>(size) + 16 + 15) & ~static_cast<size_t>(15);
    if (need > kBytes - used) return nullptr;
    unsigned char* block = bytes + used;
    used += need;
    ++allocations;
    memcpy(block, &size, sizeof size);
    return block + 16;
  }
  static void Free(FT_Memory, void*) {}
  static void* Realloc(FT_Memory memory, long current, long size, void* block) {
    void* grown = Alloc(memory, size);
    if (grown != nullptr && block != nullptr)
      memcpy(grown, block, static_cast<size_t>(current < size ? current : size));
    return grown;
  }
};

FT_MemoryRec_ gPoolMemory{nullptr, Pool::Alloc, Pool::Free, Pool::Realloc};

using testing::ReadFile;

// The counter sees each kind of heap call (the sink keeps the compiler from
// dropping an allocation that is freed at once).
void* volatile gSink;

TEST(NoHeapTest, EveryKindOfHeapCallIsCounted) {
  const struct {
    const char* what;
    void (*call)();
  } cases[] = {
      {"malloc",
       [] {
         gSink = malloc(8);
         free(gSink);
       }},
      {"calloc",
       [] {
         gSink = calloc(2, 8);
         free(gSink);
       }},
      {"realloc",
       [] {
         gSink = realloc(nullptr, 8);
         free(gSink);
       }},
      {"aligned_alloc",
       [] {
         gSink = aligned_alloc(64, 64);
         free(gSink);
       }},
      {"posix_memalign",
       [] {
         void* p = nullptr;
         if (posix_memalign(&p, 64, 64) == 0) gSink = p;
         free(p);
       }},
      {"new",
       [] {
         int* p = new int(1);
         gSink = p;
         delete p;
       }},
      {"new[]",
       [] {
         int* p = new int[4];
         gSink = p;
         delete[] p;
       }},
      {"nothrow new",
       [] {
         int* p = new (std::nothrow) int(1);
         gSink = p;
         delete p;
       }},
      {"aligned new",
       [] {
         struct alignas(64) Wide {
           char c[64];
         };
         Wide* p = new Wide;
         gSink = p;
         delete p;
       }},
      {"vector",
       [] {
         std::vector<int> v(3);
         gSink = v.data();
       }},
  };
  for (const auto& c : cases) {
    long before = gHeapCalls;
    c.call();
    EXPECT_EQ(gHeapCalls - before, 1) << c.what;
  }
}

TEST(NoHeapTest, MeasuringCachingAndOutliningUseNoHeap) {
  // This program's FreeType state is made here, over the pool.
  ASSERT_TRUE(FreeTypeState::InstallMemory(&gPoolMemory));
  std::vector<uint8_t> bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(bytes.empty());
  SkTypeface typeface = SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  ASSERT_TRUE(typeface.isValid());
  ConstructGlobalGlyphCache();
  SkFont font(&typeface, 24);
  static uint8_t verbs[350];
  static SkPoint points[350];
  SkPath path(verbs, 350, points, 350);

  long heapCalls = gHeapCalls;
  long poolCalls = Pool::allocations;
  SkRect bounds;
  EXPECT_GT(SkFontPriv::MeasureText(font, "12:34", 5, SkTextEncoding::kUTF8, &bounds),
            0);  // renders and caches
  EXPECT_GT(SkFontPriv::MeasureText(font, "12:34", 5, SkTextEncoding::kUTF8, &bounds),
            0);  // from the cache
  font.setSize(31);
  EXPECT_GT(SkFontPriv::MeasureText(font, "Watch", 5, SkTextEncoding::kUTF8, &bounds), 0);
  for (SkGlyphID g = 1; g < 40; ++g) {
    path.rewind();
    ASSERT_TRUE(SkFontPriv::GetGlyphAsPath(font, g, 350, 350, &path, nullptr));
  }
  EXPECT_EQ(gHeapCalls - heapCalls, 0);
  EXPECT_GT(Pool::allocations - poolCalls, 0) << "FreeType allocated from the pool";
  // A glyph of a new size rasterised into the cache, and a font below one
  // pixel per em, also stay off the heap.
  heapCalls = gHeapCalls;
  font.setSize(0.3f);
  font.setSubpixel(SkFont::kSubpixelOn);  // whole-pixel advances are 0 here
  EXPECT_GT(SkFontPriv::MeasureText(font, "12:34", 5, SkTextEncoding::kUTF8, &bounds), 0);
  path.rewind();
  EXPECT_TRUE(SkFontPriv::GetGlyphAsPath(font, 20, 350, 350, &path, nullptr));
  EXPECT_EQ(gHeapCalls - heapCalls, 0);
  FreeTypeState::Instance().releaseFace();
}

// A frame on the GPU canvas, from its first draw to its submit: paths on the
// stack, one reused kit paint, no heap (the host's kit records into storage
// it reserved beforehand).
TEST(NoHeapTest, AFrameOnTheGpuCanvasUsesNoHeap) {
  // FreeType over the pool, when no test made its state before this one.
  FreeTypeState::InstallMemory(&gPoolMemory);
  std::vector<uint8_t> bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(bytes.empty());
  SkTypeface typeface = SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  ASSERT_TRUE(typeface.isValid());
  SkFont font(&typeface, 40);
  nemagfx_sim::Reset();
  ConstructGlobalGlyphCache();
  alignas(8) static uint32_t pixels[480 * 480];
  alignas(8) static uint8_t alpha[32 * 32];
  SkCanvasStateStack storage;
  SkNemaGraphicsContext context(0);
  SkNemaSurface surface(&context, SkImageInfo{480, 480, 4, 0}, 480 * 4, &storage, pixels);
  SkCanvas& canvas = *surface.getCanvas();
  const SkBitmap bitmap(alpha, 32, 32, 32, 1, 0);
  static uint8_t verbs[16];
  static SkPoint points[32];
  SkPath path(verbs, 16, points, 32);
  path.moveTo({10, 10});
  path.quadTo({200, 10}, {200, 200});
  path.cubicTo({100, 300}, {50, 250}, {20, 400});
  SkPaint fill;
  fill.flags = 1u | (1u << 6);
  fill.color = 0xFF2050F0u;
  SkPaint stroke = fill;
  stroke.flags |= (1u << 5) | (2u << 3) | (1u << 1);  // stroke, round join, round cap
  stroke.strokeWidth = 8;

  const long heapCalls = gHeapCalls;
  surface.clear(0xFF000000u);
  canvas.drawRoundRect({20, 20, 200, 120}, 16, 16, fill);
  canvas.drawRoundRect({20, 20, 200, 120}, 16, 16, stroke);
  canvas.drawPath(path, stroke);
  canvas.drawPath(path, fill);
  canvas.drawArc({40, 40, 440, 440}, 30, 270, false, stroke);
  canvas.drawArc({40, 40, 440, 440}, 30, 270, true, fill);
  canvas.drawCircle(240, 240, 60, fill);
  canvas.drawLine(0, 0, 480, 480, stroke);
  canvas.drawRect({300, 300, 400, 400}, stroke);
  canvas.drawBitmapRectWithTint(bitmap, SkIRect{0, 0, 32, 32}, SkRect{300, 50, 364, 114}, fill,
                                0xFF00FF00u, SkSamplingOptions{1});
  // Glyph masks rendered into the cache, glyph outlines built on the stack
  // and copied into it.
  canvas.drawSimpleText("12:34", 5, SkTextEncoding::kUTF8, 100, 250, font, fill);
  SkPaint outline = fill;
  outline.flags |= 1u << 5;
  outline.strokeWidth = 1.5f;
  canvas.drawSimpleText("12:34", 5, SkTextEncoding::kUTF8, 100, 300, font, outline);
  // Up to the submit, which hands the list to the kit (the host's kit
  // rasterises it with cairo, on the heap).
  EXPECT_EQ(gHeapCalls - heapCalls, 0);
  canvas.flush();
  EXPECT_EQ(nemagfx_sim::Submissions(), 1);
  EXPECT_EQ(nemagfx_sim::InvalidCalls(), 0);
  EXPECT_GE(nemagfx_sim::CountNamed("nema_vg_draw_path"), 10u);
  FreeTypeState::Instance().releaseFace();
}

}  // namespace
}  // namespace lumet
