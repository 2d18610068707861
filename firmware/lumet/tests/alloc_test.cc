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
#include "lumet/path.h"

namespace {
std::atomic<long> gNewCalls{0};
}  // namespace

// Counts every C++ allocation of the test process.
void* operator new(size_t size) {
  ++gNewCalls;
  void* p = malloc(size != 0 ? size : 1);
  if (p == nullptr) abort();
  return p;
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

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
    if (grown != nullptr && block != nullptr) memcpy(grown, block, static_cast<size_t>(current < size ? current : size));
    return grown;
  }
};

FT_MemoryRec_ gPoolMemory{nullptr, Pool::Alloc, Pool::Free, Pool::Realloc};

std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

TEST(NoHeapTest, MeasuringCachingAndOutliningUseNoHeap) {
  if (!FreeTypeState::InstallMemory(&gPoolMemory)) GTEST_SKIP() << "the FreeType state exists already";
  std::vector<uint8_t> bytes = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(bytes.empty());
  SkTypeface typeface = SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  ASSERT_TRUE(typeface.isValid());
  ConstructGlobalGlyphCache();
  SkFont font(&typeface, 24);
  static uint8_t verbs[350];
  static SkPoint points[350];
  SkPath path(verbs, 350, points, 350);

  long newCalls = gNewCalls;
  long poolCalls = Pool::allocations;
  SkRect bounds;
  EXPECT_GT(SkFontPriv::MeasureText(font, "12:34", 5, SkTextEncoding::kUTF8, &bounds), 0);  // renders and caches
  EXPECT_GT(SkFontPriv::MeasureText(font, "12:34", 5, SkTextEncoding::kUTF8, &bounds), 0);  // from the cache
  font.setSize(31);
  EXPECT_GT(SkFontPriv::MeasureText(font, "Watch", 5, SkTextEncoding::kUTF8, &bounds), 0);
  for (SkGlyphID g = 1; g < 40; ++g) {
    path.rewind();
    ASSERT_TRUE(SkFontPriv::GetGlyphAsPath(font, g, 350, 350, &path, nullptr));
  }
  EXPECT_EQ(gNewCalls - newCalls, 0);
  EXPECT_GT(Pool::allocations - poolCalls, 0) << "FreeType allocated from the pool";
  FreeTypeState::Instance().releaseFace();
}

}  // namespace
}  // namespace lumet
