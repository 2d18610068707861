// Frames on the Skia engine over Mesa's software GL ES (an EGL pbuffer):
// the draw hook's picture reaches the framebuffer, turned and scaled as the
// window says; partial areas, redraw requests, outline types; snapshots
// into caller buffers.
#include "glue/glue_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "glue/glue.h"
#include "include/core/SkCanvas.h"
#include "testing/fake_host.h"

namespace {

// The fake window, the pbuffer and the engine all take this size, so without a turn or a viewport
// a framebuffer pixel has the same coordinates as the point PaintScene drew.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Packed as PixelFromTop gives them: 0xRRGGBBAA.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlue = 0x0000FFFFu;

// What the draw hook paints: white, a red block in the top-left corner and a
// blue one in the bottom-right corner.
int g_draw_result = 0;
int g_draws = 0;

// Runs from inside DrawHook through drawNative, which is asked for NativeObjectSkiaCanvas; the
// cast to SkCanvas relies on that kind. Red covers x 0 to 39 and y 0 to 29, blue covers x 140 to
// 159 and y 100 to 119. The tests pick their sample points from these ranges.
int PaintScene(gfxengine* engine, int kind, void* canvas, void* user) {
  auto* c = static_cast<SkCanvas*>(canvas);
  SkPaint red;
  red.setColor(SK_ColorRED);
  c->drawRect(SkRect::MakeXYWH(0, 0, 40, 30), red);
  SkPaint blue;
  blue.setColor(SK_ColorBLUE);
  c->drawRect(SkRect::MakeXYWH(kWidth - 20, kHeight - 20, 20, 20), blue);
  return 0;
}

// Clears and paints before it returns g_draw_result, so a test can make the hook fail at will. The
// counter lets tests prove that a refused call never got as far as drawing.
int DrawHook(gluecontext* ctx, int64_t time) {
  ++g_draws;
  auto* gfx = static_cast<gfxengine*>(glueGetGfx(ctx));
  gfx->clear(Graphics::Color{1, 1, 1, 1});
  gfx->drawNative(PaintScene, NativeObjectSkiaCanvas, nullptr);
  return g_draw_result;
}

// The rectangle PartialAreaHook hands out, as x, y, width and height. SetUp does not reset it, so
// a test fills it before it expects the hook to be asked.
int g_hook_area[4] = {0, 0, 0, 0};
int g_hook_calls = 0;
int g_hook_result = 0;
int PartialAreaHook(gluecontext* ctx, int* x, int* y, int* width, int* height) {
  ++g_hook_calls;
  // On failure the outputs stay unwritten, so whatever the caller then sees in them was put there
  // by glueGetPartialArea.
  if (g_hook_result != 0) return g_hook_result;
  *x = g_hook_area[0];
  *y = g_hook_area[1];
  *width = g_hook_area[2];
  *height = g_hook_area[3];
  return 0;
}

// Gives each test a context with a window size and a draw hook, but no engine. Tests that need
// pixels call AttachEngine; the others check the bookkeeping alone.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks are plain functions and keep their state in globals, which outlive a fixture, so
    // the results and counters start afresh here.
    g_draw_result = 0;
    g_draws = 0;
    g_hook_calls = 0;
    g_hook_result = 0;
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
    glueSetWindowSize(ctx, kWidth, kHeight);
    ASSERT_EQ(glueSetDrawFunc(ctx, DrawHook), 0);
  }
  void TearDown() override {
    // The order matters: the engine is detached first so that the context does not hold a deleted
    // one, then the context goes, and the host's count is read last because it must be zero once
    // everything has been given back.
    if (gfx != nullptr) {
      glueSetGfx(ctx, nullptr);
      gfxDelete(gfx);
    }
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
  }
  // Creates the engine at the window's size and hands it to the context. The test keeps the
  // pointer, and TearDown deletes the engine.
  void AttachEngine() {
    ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
    gfx = glueCreateEngine(ctx, kWidth, kHeight);
    ASSERT_NE(gfx, nullptr);
    ASSERT_EQ(glueSetGfx(ctx, gfx), 0);
  }
  // The framebuffer as RGBA rows from the top.
  std::vector<uint8_t> Framebuffer() { return egl.FramebufferFromTop(); }
  // The stride is in bytes and may be larger than four times the width. The first byte lands in
  // the top bits, so the bytes FF 00 00 FF give 0xFF0000FF, the same form as kRed.
  static uint32_t Packed(const std::vector<uint8_t>& rgba, int stride, int x, int y) {
    const uint8_t* p = &rgba[y * stride + x * 4];
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }

  pruli::testing::FakeHost host;
  // A member, so it is built before SetUp and destroyed after TearDown; the EGL context therefore
  // still exists when gfxDelete runs.
  skia_testing::EglContext egl{kWidth, kHeight};
  gluecontext* ctx = nullptr;
  // Null until AttachEngine has run, which is how TearDown knows whether there is an engine to
  // detach and delete.
  void* gfx = nullptr;
};

// A missing engine is not an error: both calls return 0, and the draw hook is not run by the
// render.
TEST_F(RenderTest, WithoutEngineThereIsNothingToDraw) {
  EXPECT_EQ(glueRender(ctx, 0), 0);
  EXPECT_EQ(g_draws, 0);
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  EXPECT_EQ(glueTakeScreenshot(ctx, 0, 0, kWidth, kHeight, kWidth * 4, GfxColorFormatRGBA32, GfxAlphaFormatDirect,
                               0xFF000000u, 0, pixels.data()),
            0);
}

TEST_F(RenderTest, AFrameReachesTheFramebufferAndItsPartialAreaIsReported) {
  AttachEngine();
  ASSERT_EQ(glueSetPartialAreaFunc(ctx, PartialAreaHook), 0);
  // The same rectangle as the red block. With no viewport set it should come back unchanged.
  g_hook_area[0] = 0, g_hook_area[1] = 0, g_hook_area[2] = 40, g_hook_area[3] = 30;

  EXPECT_EQ(glueRender(ctx, 5), 0);
  EXPECT_EQ(g_draws, 1);
  EXPECT_EQ(host.swaps, 1);
  EXPECT_EQ(egl.PixelFromTop(5, 5), kRed);
  // This point lies between the two blocks, so it shows the colour DrawHook cleared to.
  EXPECT_EQ(egl.PixelFromTop(80, 60), kWhite);
  EXPECT_EQ(egl.PixelFromTop(kWidth - 5, kHeight - 5), kBlue);

  int x, y, w, h;
  ASSERT_EQ(glueGetPartialArea(ctx, &x, &y, &w, &h), 0);
  // The counter covers the render and the query together, so the hook was asked once in all.
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 40, 30}));
}

TEST_F(RenderTest, RotationTurnsTheFrameAboutItsCentre) {
  AttachEngine();
  // Flag 27 turns the picture by 180 degrees. Red moves to x 120 to 159 and y 90 to 119, and blue
  // to x 0 to 19 and y 0 to 19, while the middle stays white.
  glueEnable(ctx, 27, 1);
  EXPECT_EQ(glueRender(ctx, 0), 0);
  EXPECT_EQ(egl.PixelFromTop(kWidth - 5, kHeight - 5), kRed);
  EXPECT_EQ(egl.PixelFromTop(5, 5), kBlue);
  EXPECT_EQ(egl.PixelFromTop(80, 60), kWhite);
}

TEST_F(RenderTest, TheViewportPlacesAndScalesTheFrame) {
  AttachEngine();
  // Half size, moved right by 80.
  ASSERT_EQ(glueSetViewport(ctx, 80, 0, kWidth / 2, kHeight / 2), 0);
  EXPECT_EQ(glueRender(ctx, 0), 0);
  // The 160 x 120 scene is squeezed into 80 x 60 at x = 80. Red shrinks to 20 x 15 and covers x 80
  // to 99.
  EXPECT_EQ(egl.PixelFromTop(82, 2), kRed);
  EXPECT_EQ(egl.PixelFromTop(80 + 25, 2), kWhite);  // red ends at 80 + 20
  // The blue corner at (140, 100) lands at 80 + 140 / 2 = 150 and 100 / 2 = 50, so blue covers x
  // 150 to 159 and y 50 to 59; the sample is (157, 57).
  EXPECT_EQ(egl.PixelFromTop(kWidth - 3, kHeight / 2 - 3), kBlue);
}

TEST_F(RenderTest, AnIncompleteFrameIsPassedOnAndOtherDrawErrorsAreReported) {
  AttachEngine();
  // A draw result of 16 is returned by glueRender without a log entry, while 22 is both returned
  // and logged.
  g_draw_result = 16;
  EXPECT_EQ(glueRender(ctx, 0), 16);
  EXPECT_FALSE(host.Logged("Error 16"));
  g_draw_result = 22;
  EXPECT_EQ(glueRender(ctx, 0), 22);
  EXPECT_TRUE(host.Logged("Error 22"));
}

// No engine is attached: the mapping needs just the window size, the viewport and the hook's
// answer.
TEST_F(RenderTest, PartialAreasAreMappedToTheSurfaceAndClampedToTheWindow) {
  ASSERT_EQ(glueSetPartialAreaFunc(ctx, PartialAreaHook), 0);
  // A hook area is scaled by viewport size over window size and then moved by the viewport's
  // corner; an all-zero viewport leaves it as it is. In the third row the edges 1 and 4 scale to
  // 0.5 and 2, which gives 0 to 2. In the fourth, x runs from -10 to 90 and is cut to 0 to 90, and
  // y from 350 to 450 is cut to 350 to 400.
  struct Case {
    int window_w, window_h;
    int viewport[4];
    int hook[4];
    int expected[4];
  } const cases[] = {
      {400, 400, {10, 20, 200, 200}, {0, 0, 400, 400}, {10, 20, 200, 200}},
      {400, 400, {0, 0, 0, 0}, {30, 40, 50, 60}, {30, 40, 50, 60}},
      // Half-scale viewport: odd edges are rounded outward.
      {400, 400, {0, 0, 200, 200}, {1, 1, 3, 3}, {0, 0, 2, 2}},
      // Clamped at the window's edges.
      {400, 400, {0, 0, 0, 0}, {-10, 350, 100, 100}, {0, 350, 90, 50}},
      // Wholly outside: empty, not negative.
      {400, 400, {0, 0, 0, 0}, {500, 500, 10, 10}, {500, 500, 0, 0}},
  };
  for (const Case& c : cases) {
    glueSetWindowSize(ctx, c.window_w, c.window_h);
    glueSetViewport(ctx, c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
    // Setting the viewport marked the window dirty: the whole window first.
    int x, y, w, h;
    // This query uses up the dirty mark and does not ask the hook. Without it, the next one would
    // return the whole window and the mapping would go untested.
    ASSERT_EQ(glueGetPartialArea(ctx, &x, &y, &w, &h), 0);
    EXPECT_EQ(g_hook_calls, 0);
    std::memcpy(g_hook_area, c.hook, sizeof(g_hook_area));
    ASSERT_EQ(glueGetPartialArea(ctx, &x, &y, &w, &h), 0);
    EXPECT_EQ(g_hook_calls, 1);
    // Back to zero so that the check after the next row's first query holds.
    g_hook_calls = 0;
    EXPECT_EQ((std::vector<int>{x, y, w, h}),
              (std::vector<int>{c.expected[0], c.expected[1], c.expected[2], c.expected[3]}))
        << c.hook[0] << "," << c.hook[1] << " " << c.hook[2] << "x" << c.hook[3];
  }
}

TEST_F(RenderTest, ADirtyWindowIsUpdatedWholeOnce) {
  ASSERT_EQ(glueSetPartialAreaFunc(ctx, PartialAreaHook), 0);
  g_hook_area[0] = 1, g_hook_area[1] = 2, g_hook_area[2] = 3, g_hook_area[3] = 4;
  int x, y, w, h;
  ASSERT_EQ(glueSetDirty(ctx), 0);
  // The hook has 1, 2, 3, 4 ready, so getting the whole window shows that the dirty mark goes
  // before the hook. The second query gets the hook's area, since the mark counts once.
  ASSERT_EQ(glueGetPartialArea(ctx, &x, &y, &w, &h), 0);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, kWidth, kHeight}));
  ASSERT_EQ(glueGetPartialArea(ctx, &x, &y, &w, &h), 0);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{1, 2, 3, 4}));
  // All four outputs are required; one null pointer is enough for 22.
  EXPECT_EQ(glueGetPartialArea(ctx, &x, nullptr, &w, &h), 22);
  // The hook's failure is reported and passed on, with an empty area.
  g_hook_result = 5;
  EXPECT_EQ(glueGetPartialArea(ctx, &x, &y, &w, &h), 5);
  EXPECT_TRUE(host.Logged("Error 5"));
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(RenderTest, TheEngineFollowsTheWindowSize) {
  AttachEngine();
  // The engine was made at 160 x 120. Its size is read after the render, by which time it must
  // match the new 80 x 60 window.
  glueSetWindowSize(ctx, kWidth / 2, kHeight / 2);
  EXPECT_EQ(glueRender(ctx, 0), 0);
  auto* engine = static_cast<gfxengine*>(gfx);
  EXPECT_EQ(engine->getWidth(), kWidth / 2);
  EXPECT_EQ(engine->getHeight(), kHeight / 2);
}

TEST_F(RenderTest, RequestsPostOneRedisplayUntilTheHostStartsTheFrame) {
  // A fixed fake clock makes the time of the post predictable.
  host.monotonic_ms = 5000;
  glueRequestRedraw(ctx);
  glueRequestRedraw(ctx);
  EXPECT_EQ(gluePostRedraw(ctx), 0);
  // A request made while a redisplay is still pending posts no second one; the counter stays at 1
  // until glueResetRedraw.
  glueRequestRedraw(ctx);
  EXPECT_EQ(gluePostRedraw(ctx), 0);
  EXPECT_EQ(host.redisplays, 1);
  int64_t posted = 0;
  // Starts at -1 so that a count of 0 proves the call wrote it.
  int count = -1;
  ASSERT_EQ(glueResetRedraw(ctx, &posted, &count), 0);
  EXPECT_EQ(posted, 5000);
  EXPECT_EQ(count, 0);
  // Nothing asked: nothing posted.
  EXPECT_EQ(gluePostRedraw(ctx), 0);
  EXPECT_EQ(host.redisplays, 1);
  // Flag 38 redraws without requests.
  glueEnable(ctx, 38, 1);
  // The earlier redisplay was taken up by glueResetRedraw, so this post goes out although no
  // request was made since.
  EXPECT_EQ(gluePostRedraw(ctx), 0);
  EXPECT_EQ(host.redisplays, 2);
}

TEST_F(RenderTest, OutlineTypesAreMaskedAndCycled) {
  // 116 is 4 + 16 + 32 + 64. Setting 0xFF keeps just these bits.
  EXPECT_EQ(glueGetValidBoundingBoxTypes(ctx), 116);
  glueSetBoundingBoxTypes(ctx, 0xFF);
  EXPECT_EQ(glueGetBoundingBoxTypes(ctx), 116);
  // Several types: cycling ends.
  EXPECT_EQ(glueSetNextBoundingBoxType(ctx), 0);

  // Starts from type 1 and collects each next type until 0 comes back. The limit of 10 ends the
  // loop should the cycle never reach 0.
  auto cycle = [&] {
    std::vector<int> seen;
    glueSetBoundingBoxTypes(ctx, 1);
    do {
      seen.push_back(glueSetNextBoundingBoxType(ctx));
    } while (seen.back() != 0 && seen.size() < 10);
    return seen;
  };
  EXPECT_EQ(cycle(), (std::vector<int>{4, 16, 32, 64, 0}));
  // Flag 41 adds 8 to the valid types, 116 + 8 = 124, so 8 now appears between 4 and 16.
  glueEnable(ctx, 41, 1);
  EXPECT_EQ(glueGetValidBoundingBoxTypes(ctx), 124);
  EXPECT_EQ(cycle(), (std::vector<int>{4, 8, 16, 32, 64, 0}));

  // The single type is given as a bit number: 0x108 is masked to 8, which is bit 3. No type gives
  // -1, and several, such as bits 3 and 4 in 0x18, give -2.
  EXPECT_EQ(glueGetElemBoundingBoxType(ctx), -1);
  glueSetElemBoundingBoxTypes(ctx, 0x108);
  EXPECT_EQ(glueGetElemBoundingBoxTypes(ctx), 8);
  EXPECT_EQ(glueGetElemBoundingBoxType(ctx), 3);
  glueSetElemBoundingBoxTypes(ctx, 0x18);
  EXPECT_EQ(glueGetElemBoundingBoxType(ctx), -2);
}

TEST_F(RenderTest, AScreenshotMatchesTheFrame) {
  AttachEngine();
  glueEnable(ctx, 27, 1);  // turned, to see that snapshots apply the view too
  ASSERT_EQ(glueRender(ctx, 0), 0);
  // Read before the snapshot, so the comparison is with what glueRender drew.
  std::vector<uint8_t> frame = Framebuffer();

  // Filled with a byte that is not part of the scene's colours, so pixels left unwritten would
  // show up in the comparison.
  std::vector<uint8_t> shot(kWidth * kHeight * 4, 0x5A);
  ASSERT_EQ(glueTakeScreenshot(ctx, 0, 0, kWidth, kHeight, kWidth * 4, GfxColorFormatRGBA32, GfxAlphaFormatDirect,
                               0xFF000000u, 0, shot.data()),
            0);
  EXPECT_EQ(shot, frame);
  EXPECT_EQ(Packed(shot, kWidth * 4, kWidth - 5, kHeight - 5), kRed);
}

TEST_F(RenderTest, AScreenshotOfAnAreaStartsAtItsCorner) {
  AttachEngine();
  // 30 x 20 pixels from (20, 10), rows padded to 128 bytes.
  constexpr int kStride = 128;
  // A row holds 30 * 4 = 120 bytes of pixels and 8 bytes of padding.
  std::vector<uint8_t> shot(kStride * 20, 0x5A);
  ASSERT_EQ(glueTakeScreenshot(ctx, 20, 10, 30, 20, kStride, GfxColorFormatRGBA32, GfxAlphaFormatDirect, 0xFF000000u, 0,
                               shot.data()),
            0);
  EXPECT_EQ(Packed(shot, kStride, 0, 0), kRed);     // (20, 10)
  // The last red pixel in both directions; an area shifted by one to the right or down would show
  // white here.
  EXPECT_EQ(Packed(shot, kStride, 19, 19), kRed);   // (39, 29)
  EXPECT_EQ(Packed(shot, kStride, 25, 5), kWhite);  // (45, 15)
  EXPECT_EQ(shot[kStride - 1], 0x5A);               // padding untouched
}

TEST_F(RenderTest, BadScreenshotRequestsAreRefused) {
  AttachEngine();
  std::vector<uint8_t> shot(kWidth * kHeight * 4, 0x5A);
  // A full row needs 160 * 4 = 640 bytes, so 639 is refused as well as 160. The other rows have a
  // zero width, a negative height and an unknown format.
  struct Case {
    int width, height, stride, format;
  } const cases[] = {
      {kWidth, kHeight, kWidth * 4 - 1, GfxColorFormatRGBA32},  // rows too short
      {kWidth, kHeight, kWidth, GfxColorFormatRGBA32},         {0, kHeight, kWidth * 4, GfxColorFormatRGBA32},
      {kWidth, -1, kWidth * 4, GfxColorFormatRGBA32},          {kWidth, kHeight, kWidth * 4, GfxColorFormatUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        glueTakeScreenshot(ctx, 0, 0, c.width, c.height, c.stride, c.format, GfxAlphaFormatDirect, 0, 0, shot.data()),
        22)
        << c.width << "x" << c.height << " stride " << c.stride;
  }
  EXPECT_EQ(glueTakeScreenshot(ctx, 0, 0, kWidth, kHeight, kWidth * 4, GfxColorFormatRGBA32, GfxAlphaFormatDirect, 0, 0,
                               nullptr),
            22);
  // Refusal comes before any drawing, leaves the caller's buffer as it was and leaves the mutex
  // unlocked.
  EXPECT_EQ(g_draws, 0);
  EXPECT_EQ(shot, std::vector<uint8_t>(shot.size(), 0x5A));
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 0);
}

TEST_F(RenderTest, SnapshotTargetsNeedAKindAndAType) {
  AttachEngine();
  Graphics::Asset surface{};
  auto* engine = static_cast<gfxengine*>(gfx);
  // A real surface of the window's size, because the last calls below do draw into it.
  ASSERT_EQ(engine->createTexture(kWidth, kHeight, 0, GfxTextureTypeSurface, GfxTextureFormat{0, 0, 0}, nullptr, 0, 0,
                                  0, &surface),
            0);
  uint64_t handle = Graphics::Asset::MakeHandle(surface);
  // Clears bits 48 to 51 of the handle, and the next call clears bits 52 to 55. Either field at
  // zero makes the target invalid, and the hook is not run.
  EXPECT_EQ(glueTakeSnapshot(ctx, 0, 0, kWidth, kHeight, 0xFF000000u, 0, 0, handle & ~(0xFull << 48)), 22);
  EXPECT_EQ(glueTakeSnapshot(ctx, 0, 0, kWidth, kHeight, 0xFF000000u, 0, 0, handle & ~(0xFull << 52)), 22);
  EXPECT_EQ(g_draws, 0);
  EXPECT_EQ(glueTakeSnapshot(ctx, 0, 0, kWidth, kHeight, 0xFF000000u, 0, 0, handle), 0);
  EXPECT_EQ(g_draws, 1);

  g_draw_result = 16;
  // Unlike glueRender, which passes 16 on silently, the snapshot also logs it.
  EXPECT_EQ(glueTakeSnapshot(ctx, 0, 0, kWidth, kHeight, 0xFF000000u, 0, 0, handle), 16);
  EXPECT_TRUE(host.Logged("Screenshot draw error"));
  // The texture belongs to the engine that made it, so it is deleted here, before TearDown deletes
  // the engine.
  engine->deleteAsset(surface);
}

}  // namespace
