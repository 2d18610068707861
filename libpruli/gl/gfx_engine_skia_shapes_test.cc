// The Skia engine's elements: fill and stroke passes in the element's paint
// order, elements with nothing to paint, and the shapes on the framebuffer.
// Thick arcs and radial gradients are also read back from a recording of the
// frame: the paint and path of each call tell the plain arc from the band.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_draw_util.h"
#include "gl/gfx_engine_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "include/core/SkPicture.h"
#include "src/core/SkRecord.h"

namespace {

// C++ heap allocations of this program while `g_counting` is set.
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions; they pair
// malloc with free by construction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Every form is replaced, so a block taken by one (a library's new[] or
// nothrow new) never reaches another's delete.
namespace {
void* CountedBlock(size_t size) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* CountedAlignedBlock(size_t size, std::align_val_t alignment) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  const size_t a = std::max(static_cast<size_t>(alignment), sizeof(void*));
  void* p = nullptr;
  return posix_memalign(&p, a, size == 0 ? 1 : size) == 0 ? p : nullptr;
}
}  // namespace
void* operator new(size_t size) {
  if (void* p = CountedBlock(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedBlock(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = CountedAlignedBlock(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 60;
// Colour words are 0xAABBGGRR; framebuffer pixels read as 0xRRGGBBAA.
constexpr uint32_t kRedWord = 0xFF0000FFu, kBlueWord = 0xFFFF0000u, kWhiteWord = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kWhite = 0xFFFFFFFFu;

using Draw = std::function<int(GfxEngineSkia*)>;
int Trampoline(gfxengine* engine, void* user) {
  return (*static_cast<Draw*>(user))(static_cast<GfxEngineSkia*>(engine));
}

GfxBrush Solid(uint32_t word) {
  GfxBrush brush{};
  gfxGetBrush(&brush, word);
  return brush;
}

GfxBrush Radial(float x0, float y0, float x1, float y1) {
  GfxBrush brush{};
  brush.type = kGfxBrushRadialGradient;
  brush.gradient = GfxBrushGradient{x0, y0, x1, y1, 255, 0, 0, 255, 0, 0, 255, 255};
  return brush;
}

int Keep(const void* bytes, size_t size, void* user) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  static_cast<std::vector<uint8_t>*>(user)->assign(b, b + size);
  return 0;
}

int Contours(const SkPath& path) {
  int moves = 0;
  for (SkPathVerb verb : path.verbs()) moves += verb == SkPathVerb::kMove;
  return moves;
}

GfxStroke Stroke(uint32_t word, float width) {
  GfxStroke stroke{};
  stroke.kind = 1;
  stroke.width = width;
  stroke.brush = Solid(word);
  return stroke;
}

class ShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
    engine = static_cast<GfxEngineSkia*>(client.CreateEngine(GfxIdSkia, kWidth, kHeight));
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override {
    gfxDelete(engine);
    EXPECT_EQ(client.Outstanding(), 0u);
  }
  // A white frame with the drawing on it.
  int Frame(Draw draw) {
    Draw full = [&](GfxEngineSkia* e) {
      int cleared = gfxClear(e, kWhiteWord);
      return cleared != 0 ? cleared : draw(e);
    };
    int result = engine->render(Graphics::SystemSurfaceAsset(), Trampoline, &full);
    if (result == 0) result = engine->flush();
    return result;
  }
  // Frame() while recording: the shape calls the frame made (the clear left
  // out), in order.
  std::vector<skstub::Op> RecordedFrame(Draw draw) {
    std::vector<skstub::Op> shapes;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(engine->beginRecording(1), 0);
    EXPECT_EQ(Frame(std::move(draw)), 0);
    EXPECT_EQ(engine->saveRecording(Keep, &bytes), 0);
    engine->endRecording();
    sk_sp<SkPicture> picture = SkPicture::MakeFromData(bytes.data(), bytes.size());
    EXPECT_TRUE(picture);
    if (!picture) return shapes;
    for (const skstub::Op& op : picture->record().ops) {
      if (op.type == skstub::OpType::kDrawPath) shapes.push_back(op);
    }
    return shapes;
  }
  // One element drawn by `shape`; the skip flag it got.
  int Element(GfxEngineSkia* e, float opacity, const GfxBrush* brush, const GfxStroke* stroke, int order,
              const std::function<int(GfxEngineSkia*)>& shape, bool* skipped) {
    bool skip = false;
    int result = e->beginElement(Graphics::Properties{opacity, 1}, brush, stroke, nullptr, 1, nullptr, order, &skip);
    if (result == 0 && !skip) result = shape(e);
    if (skipped != nullptr) *skipped = skip;
    int ended = e->endElement();
    return result != 0 ? result : ended;
  }

  skia_testing::EglContext egl{kWidth, kHeight};
  gfx_testing::TestClient client;
  GfxEngineSkia* engine = nullptr;
};

TEST(PaintLayersTest, PassesFollowThePaintOrderAndWhatIsDrawable) {
  GfxBrush red = Solid(kRedWord), none{};
  GfxStroke blue = Stroke(kBlueWord, 2), thin = Stroke(kBlueWord, 0);
  struct Case {
    const char* what;
    float opacity;
    const GfxBrush* brush;
    const GfxStroke* stroke;
    int order;
    GfxPaintLayer layers;
  } const cases[] = {
      {"stroke under fill", 1, &red, &blue, GfxPaintOrderStrokeFirst, {Graphics::kPassStroke, Graphics::kPassFill}},
      {"fill under stroke", 1, &red, &blue, GfxPaintOrderFillFirst, {Graphics::kPassFill, Graphics::kPassStroke}},
      {"stroke alone moves first", 1, &none, &blue, GfxPaintOrderFillFirst, {Graphics::kPassStroke, 0}},
      {"a zero-width stroke is not drawn", 1, &red, &thin, GfxPaintOrderStrokeFirst, {Graphics::kPassFill, 0}},
      {"nothing drawable", 1, &none, &thin, GfxPaintOrderFillFirst, {0, 0}},
      {"opacity 0", 0, &red, &blue, GfxPaintOrderFillFirst, {0, 0}},
  };
  for (const Case& c : cases) {
    GfxPaintLayer layers{-1, -1};
    Graphics::DrawUtil::getPaintLayers(c.opacity, c.brush, c.stroke, c.order, &layers);
    EXPECT_EQ(layers.first, c.layers.first) << c.what;
    EXPECT_EQ(layers.second, c.layers.second) << c.what;
  }
}

TEST_F(ShapesTest, FillAndStrokeReachTheFramebufferInTheirOrder) {
  GfxBrush red = Solid(kRedWord);
  GfxStroke blue = Stroke(kBlueWord, 4);
  ASSERT_EQ(Frame([&](GfxEngineSkia* e) {
              // Fill over stroke: the inner half of the stroke is covered.
              int r = Element(
                  e, 1, &red, &blue, GfxPaintOrderStrokeFirst,
                  [](GfxEngineSkia* s) {
                    return s->drawRect(GfxRect{10, 10, 30, 30});
                  },
                  nullptr);
              // Stroke over fill: the stroke shows on both sides of the edge.
              if (r == 0) {
                r = Element(
                    e, 1, &red, &blue, GfxPaintOrderFillFirst,
                    [](GfxEngineSkia* s) {
                      return s->drawOval(GfxRect{40, 10, 60, 30});
                    },
                    nullptr);
              }
              if (r == 0) {
                r = Element(
                    e, 1, nullptr, &blue, GfxPaintOrderFillFirst,
                    [](GfxEngineSkia* s) {
                      return s->drawLine(Graphics::Line{10, 50, 70, 50});
                    },
                    nullptr);
              }
              return r;
            }),
            0);
  EXPECT_EQ(egl.PixelFromTop(20, 20), kRed);
  EXPECT_EQ(egl.PixelFromTop(11, 20), kRed);  // inside the edge: the fill
  EXPECT_EQ(egl.PixelFromTop(9, 20), kBlue);  // outside the edge: the stroke
  EXPECT_EQ(egl.PixelFromTop(50, 20), kRed);
  EXPECT_EQ(egl.PixelFromTop(41, 20), kBlue);  // inside the oval's edge: the stroke on top
  EXPECT_EQ(egl.PixelFromTop(40, 50), kBlue);
  EXPECT_EQ(egl.PixelFromTop(40, 55), kWhite);
}

TEST_F(ShapesTest, ElementsWithNothingToPaintAreSkippedAndDrawCallsOutsideDrawNothing) {
  GfxBrush red = Solid(kRedWord);
  bool skipped = false;
  ASSERT_EQ(Frame([&](GfxEngineSkia* e) {
              int r = Element(
                  e, 0, &red, nullptr, GfxPaintOrderFillFirst,
                  [](GfxEngineSkia* s) {
                    return s->drawRect(GfxRect{0, 0, 80, 60});
                  },
                  &skipped);
              // No element open: nothing is painted and the call fails.
              if (r == 0 && e->drawRect(GfxRect{0, 0, 80, 60}) != 22) r = -1;
              return r;
            }),
            0);
  EXPECT_TRUE(skipped);
  EXPECT_EQ(egl.PixelFromTop(40, 30), kWhite);

  // Outside a frame an element cannot be opened.
  bool skip = false;
  EXPECT_EQ(engine->beginElement(Graphics::Properties{1, 1}, &red, nullptr, nullptr, 1, nullptr, 1, &skip), 22);
}

// A circle band of thickness 8 around (40, 30): radii 12 to 20, middle 16.
TEST_F(ShapesTest, ThickArcsTakeThePlainArcOnlyForFillsAndCapOnlyPartialTurns) {
  constexpr GfxRect kCircle{20, 10, 60, 50};
  constexpr float kThickness = 8;
  GfxBrush red = Solid(kRedWord);
  GfxStroke blue = Stroke(kBlueWord, 4);
  struct Probe {
    int x, y;
    uint32_t pixel;
  };
  struct Case {
    const char* what;
    const GfxStroke* stroke;
    float sweep;
    int cap;
    // The plain arc: one stroke-style call as wide as the band, with this cap.
    bool plain;
    SkPaint::Cap ends;
    std::vector<Probe> probes;
  } const cases[] = {
      {"full turn, fill only",
       nullptr,
       360,
       0,
       true,
       SkPaint::kButt_Cap,
       {{56, 30, kRed}, {40, 14, kRed}, {24, 30, kRed}, {40, 46, kRed}, {51, 18, kRed}}},
      // Fill first, the 4-wide stroke over both edges of the band.
      {"full turn with a stroke",
       &blue,
       360,
       0,
       false,
       SkPaint::kButt_Cap,
       {{56, 30, kRed}, {59, 30, kBlue}, {60, 30, kBlue}, {51, 30, kBlue}, {52, 30, kBlue}, {40, 14, kRed}}},
      // Clockwise from 3 o'clock to 12: the caps reach into the open quarter.
      {"three quarters, round ends",
       nullptr,
       270,
       1,
       true,
       SkPaint::kRound_Cap,
       {{56, 32, kRed}, {56, 27, kRed}, {42, 14, kRed}, {51, 18, kWhite}}},
      {"three quarters, butt ends",
       nullptr,
       270,
       0,
       true,
       SkPaint::kButt_Cap,
       {{56, 32, kRed}, {56, 27, kWhite}, {42, 14, kWhite}, {51, 18, kWhite}}},
      {"400 degrees, no caps",
       nullptr,
       400,
       1,
       true,
       SkPaint::kButt_Cap,
       {{56, 27, kRed}, {42, 14, kRed}, {51, 18, kRed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<skstub::Op> calls = RecordedFrame([&](GfxEngineSkia* e) {
      return Element(
          e, 1, &red, c.stroke, GfxPaintOrderFillFirst,
          [&](GfxEngineSkia* s) {
            return s->drawArc(Graphics::Arc{kCircle, 0, c.sweep, kThickness, c.cap});
          },
          nullptr);
    });
    if (c.plain) {
      ASSERT_EQ(calls.size(), 1u);
      const SkPaint& paint = calls[0].paint;
      EXPECT_EQ(paint.getStyle(), SkPaint::kStroke_Style);
      EXPECT_EQ(paint.getStrokeWidth(), kThickness);
      EXPECT_EQ(paint.getStrokeCap(), c.ends);
      EXPECT_EQ(Contours(calls[0].path), 1);
    } else {
      // The band itself, filled: a ring of an outer and an inner contour;
      // then the stroke pass over its outline.
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].paint.getStyle(), SkPaint::kFill_Style);
      EXPECT_EQ(Contours(calls[0].path), 2);
      EXPECT_EQ(Contours(calls[1].path), 2);
    }
    for (const Probe& p : c.probes) {
      EXPECT_EQ(egl.PixelFromTop(p.x, p.y), p.pixel) << p.x << ", " << p.y;
    }
    // The hole and the outside stay white.
    EXPECT_EQ(egl.PixelFromTop(40, 30), kWhite);
    EXPECT_EQ(egl.PixelFromTop(70, 30), kWhite);
  }
}

TEST_F(ShapesTest, RadialGradientsReachFromTheFirstPointToTheSecond) {
  // Red at the centre to blue at the radius, clamped beyond it; the points
  // are relative to the rectangle (10, 10, 40, 40).
  struct Case {
    const char* what;
    GfxBrush brush;
    float radius;
  } const cases[] = {
      {"points 10 apart", Radial(15, 15, 21, 23), 10},
      {"coincident points", Radial(15, 15, 15, 15), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<skstub::Op> calls = RecordedFrame([&](GfxEngineSkia* e) {
      return Element(
          e, 1, &c.brush, nullptr, GfxPaintOrderFillFirst,
          [](GfxEngineSkia* s) {
            return s->drawRect(GfxRect{10, 10, 40, 40});
          },
          nullptr);
    });
    ASSERT_EQ(calls.size(), 1u);
    const SkShader* shader = calls[0].paint.getShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->kind(), SkShader::Kind::kRadialGradient);
    EXPECT_EQ(shader->points()[0], SkPoint::Make(25, 25));
    EXPECT_FLOAT_EQ(shader->radius(), c.radius);
    EXPECT_EQ(egl.PixelFromTop(11, 11), kBlue) << "beyond the radius: the last colour";
    EXPECT_EQ(egl.PixelFromTop(25, 25) == kBlue, c.radius == 0) << "the centre";
    EXPECT_EQ(egl.PixelFromTop(45, 25), kWhite);
  }
}

// A stored path: header and a stream of commands (2 move, 4 line, 1 close,
// 0 end) with their coordinates.
struct StoredPath {
  GLPathHeader header{};
  std::vector<uint32_t> words;
  GLPathData data() {
    header.kind = kGLPathKindFloatStream;
    header.length = static_cast<int16_t>(words.size() * 4);
    return GLPathData{&header, reinterpret_cast<const uint8_t*>(words.data())};
  }
  void command(uint32_t c, std::initializer_list<float> values) {
    words.push_back(c);
    for (float v : values) {
      uint32_t w;
      std::memcpy(&w, &v, 4);
      words.push_back(w);
    }
    header.commands++;
    header.coordinates = static_cast<uint16_t>(header.coordinates + values.size());
    if (c == 1) header.closes++;
  }
};

GfxBrush Linear(float x1, uint8_t red) {
  GfxBrush brush{};
  brush.type = kGfxBrushLinearGradient;
  brush.gradient = GfxBrushGradient{0, 0, x1, 0, red, 0, 0, 255, 0, 0, 255, 255};
  return brush;
}

// Paths and gradients drawn frame after frame: a longer path before a
// shorter one and two gradients apart each draw what they draw the first
// time (the path's points, each gradient's own shader), and once drawn
// they are drawn again without a heap allocation.
TEST_F(ShapesTest, PathsAndGradientsDrawnAgainDrawTheSameWithoutHeapCalls) {
  StoredPath star, wedge;
  star.command(2, {5, 5});
  for (float x : {30.f, 10.f, 40.f, 20.f, 35.f}) star.command(4, {x, x / 2 + 10});
  star.command(1, {});
  star.command(0, {});
  wedge.command(2, {50, 5});
  wedge.command(4, {70, 5});
  wedge.command(4, {60, 25});
  wedge.command(1, {});
  wedge.command(0, {});
  const GfxBrush red = Solid(kRedWord), near = Linear(20, 255), far = Linear(30, 100);
  Draw draw = [&](GfxEngineSkia* e) {
    int result = 0;
    for (StoredPath* path : {&star, &wedge}) {
      result |= Element(
          e, 1, &red, nullptr, GfxPaintOrderFillFirst, [&](GfxEngineSkia* s) { return s->drawPath(path->data()); },
          nullptr);
    }
    for (const GfxBrush* brush : {&near, &far, &near}) {
      result |= Element(
          e, 1, brush, nullptr, GfxPaintOrderFillFirst,
          [](GfxEngineSkia* s) {
            return s->drawRect(GfxRect{10, 30, 50, 50});
          },
          nullptr);
    }
    return result;
  };
  std::vector<skstub::Op> first = RecordedFrame(draw);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0].path.countVerbs(), 7) << "move, 5 lines, close";
  EXPECT_EQ(first[1].path.countPoints(), 3) << "the wedge keeps nothing of the star";
  EXPECT_EQ(first[1].path.getBounds(), SkRect::MakeLTRB(50, 5, 70, 25));
  const SkShader* shaders[3] = {first[2].paint.getShader(), first[3].paint.getShader(), first[4].paint.getShader()};
  ASSERT_TRUE(shaders[0] != nullptr && shaders[1] != nullptr && shaders[2] != nullptr);
  EXPECT_EQ(shaders[0]->points()[1], SkPoint::Make(30, 30));
  EXPECT_EQ(shaders[1]->points()[1], SkPoint::Make(40, 30)) << "the second gradient has its own shader";
  EXPECT_EQ(shaders[2]->points()[1], SkPoint::Make(30, 30));
  std::vector<skstub::Op> again = RecordedFrame(draw);
  ASSERT_EQ(again.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(again[i].path, first[i].path) << "call " << i;
    const SkShader* a = again[i].paint.getShader();
    const SkShader* b = first[i].paint.getShader();
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a != nullptr) {
      EXPECT_EQ(a->points()[1], b->points()[1]) << "call " << i;
    }
  }
  // Drawn once more onto the framebuffer, counting.
  ASSERT_EQ(Frame(draw), 0);
  Draw counted = [&](GfxEngineSkia* e) {
    g_allocations.store(0);
    g_counting.store(true);
    const int result = draw(e);
    g_counting.store(false);
    return result;
  };
  ASSERT_EQ(Frame(counted), 0);
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(egl.PixelFromTop(60, 10), kRed);
}

}  // namespace
