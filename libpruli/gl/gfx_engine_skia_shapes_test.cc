// The Skia engine's elements: fill and stroke passes in the element's paint
// order, elements with nothing to paint, and the shapes on the framebuffer.
#include <gtest/gtest.h>

#include <functional>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_draw_util.h"
#include "gl/gfx_engine_skia.h"
#include "gl/testing/gfx_test_client.h"

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 60;
// Colour words are 0xAABBGGRR; framebuffer pixels read as 0xRRGGBBAA.
constexpr uint32_t kRedWord = 0xFF0000FFu, kBlueWord = 0xFFFF0000u, kWhiteWord = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0x0000FFFFu, kWhite = 0xFFFFFFFFu;

using Draw = std::function<int(GfxEngineSkia*)>;
int Trampoline(gfxengine* engine, void* user) { return (*static_cast<Draw*>(user))(static_cast<GfxEngineSkia*>(engine)); }

GfxBrush Solid(uint32_t word) {
  GfxBrush brush{};
  gfxGetBrush(&brush, word);
  return brush;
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
              int r = Element(e, 1, &red, &blue, GfxPaintOrderStrokeFirst,
                              [](GfxEngineSkia* s) { return s->drawRect(GfxRect{10, 10, 30, 30}); }, nullptr);
              // Stroke over fill: the stroke shows on both sides of the edge.
              if (r == 0) {
                r = Element(e, 1, &red, &blue, GfxPaintOrderFillFirst,
                            [](GfxEngineSkia* s) { return s->drawOval(GfxRect{40, 10, 60, 30}); }, nullptr);
              }
              if (r == 0) {
                r = Element(e, 1, nullptr, &blue, GfxPaintOrderFillFirst, [](GfxEngineSkia* s) {
                  return s->drawLine(Graphics::Line{10, 50, 70, 50});
                }, nullptr);
              }
              return r;
            }),
            0);
  EXPECT_EQ(egl.PixelFromTop(20, 20), kRed);
  EXPECT_EQ(egl.PixelFromTop(11, 20), kRed);   // inside the edge: the fill
  EXPECT_EQ(egl.PixelFromTop(9, 20), kBlue);   // outside the edge: the stroke
  EXPECT_EQ(egl.PixelFromTop(50, 20), kRed);
  EXPECT_EQ(egl.PixelFromTop(41, 20), kBlue);  // inside the oval's edge: the stroke on top
  EXPECT_EQ(egl.PixelFromTop(40, 50), kBlue);
  EXPECT_EQ(egl.PixelFromTop(40, 55), kWhite);
}

TEST_F(ShapesTest, ElementsWithNothingToPaintAreSkippedAndDrawCallsOutsideDrawNothing) {
  GfxBrush red = Solid(kRedWord);
  bool skipped = false;
  ASSERT_EQ(Frame([&](GfxEngineSkia* e) {
              int r = Element(e, 0, &red, nullptr, GfxPaintOrderFillFirst,
                              [](GfxEngineSkia* s) { return s->drawRect(GfxRect{0, 0, 80, 60}); }, &skipped);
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

}  // namespace
