// Drawing a frame takes nothing from the heap: every heap call of this
// program is counted (C++ allocations through the replaced operators, the C
// allocator through the linker's --wrap, this binary only), and frames of
// the seed documents are drawn onto a canvas that walks what it is given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "lottie/canvas_renderer.h"
#include "lottie/lottie_parser.h"
#include "lottie/lottie_test_canvas.h"

namespace {
std::atomic<long> gHeapCalls{0};
}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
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
}  // extern "C"

void* operator new(size_t size) {
  ++gHeapCalls;
  void* p = __real_malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace lottie {
namespace {

class WalkingCanvas final : public lottie::testing::QuietCanvas {
 public:
  void drawRect(const lumet::SkRect&, const lumet::SkPaint&) override { ++draws; }
  void drawPath(const lumet::SkPath& path, const lumet::SkPaint&) override {
    lumet::SkPath::Iter it(path);
    lumet::SkPoint p[4];
    while (it.next(p) != lumet::kDone) {
    }
    ++draws;
  }
  void drawArcImpl(const lumet::SkRect&, float, float, bool, const lumet::SkPaint&) override {
    ++draws;
  }
  int draws = 0;
};

TEST(LottieAlloc, FramesDrawWithoutTheHeap) {
  std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> animations;
  for (const auto& entry : std::filesystem::directory_iterator(LOTTIE_CORPUS)) {
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t size = 0;
    std::unique_ptr<uint8_t[]> a = ParseAnimation(text.data(), text.size(), &size);
    // The corpus also holds documents the reader refuses: they give nothing
    // to draw.
    if (entry.path().filename().string().rfind("refused_", 0) == 0) {
      EXPECT_EQ(a, nullptr) << entry.path();
      continue;
    }
    ASSERT_NE(a, nullptr) << entry.path();
    animations.emplace_back(std::move(a), size);
  }
  ASSERT_GE(animations.size(), 4u);
  WalkingCanvas canvas;
  long before = gHeapCalls.load();
  for (const auto& [animation, size] : animations) {
    for (float t = 0; t < 90; t += 7.5f) {
      CanvasRenderer renderer(animation.get(), size, &canvas, 400, 400);
      renderer.set_time(t);
      EXPECT_EQ(renderer.Paint(), 0) << t;
    }
  }
  EXPECT_EQ(gHeapCalls.load() - before, 0);
  EXPECT_GT(canvas.draws, 100);
}

}  // namespace
}  // namespace lottie
