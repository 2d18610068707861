// The GPU side of the stand-in on Mesa's software GL ES: surfaces over
// framebuffer 0 reach the framebuffer at flush.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "egl_context.h"
#include "include/core/SkCanvas.h"
#include "include/core/SkSurface.h"
#include "include/gpu/GrBackendSurface.h"
#include "include/gpu/GrDirectContext.h"
#include "include/gpu/gl/GrGLInterface.h"

namespace {

// Draws through the GPU-backed canvas onto framebuffer 0 and reads the result back through GL to
// see what a flush sends. The fixture brings up an EGL context first and a GrDirectContext on top
// of it, and the tests wrap the framebuffer, or a hardware buffer, as a surface. Framebuffer
// drawing collects in the surface until flushAndSubmit, so the tests compare pixels and the
// context's upload counters before and after that call. Pixels are read with row 0 at the top,
// whichever origin the surface has.
GrGLFuncPtr EglLookup(void*, const char name[]) { return eglGetProcAddress(name); }

// Resolves GL entry points through EGL for the context current on the calling thread. The result
// is null when that thread has no current context.
sk_sp<GrDirectContext> MakeContext() {
  return GrDirectContexts::MakeGL(GrGLMakeAssembledInterface(nullptr, EglLookup));
}

// With keepsContents false a flush redraws the whole surface; with true it sends the changed rows
// alone, which relies on the framebuffer still holding the earlier ones.
sk_sp<SkSurface> WrapFramebuffer(GrDirectContext* context, int w, int h, GrSurfaceOrigin origin,
                                 bool keepsContents = false) {
  GrGLFramebufferInfo info{0, 0x8058, keepsContents};
  GrBackendRenderTarget target = GrBackendRenderTargets::MakeGL(w, h, 0, 0, info);
  return SkSurfaces::WrapBackendRenderTarget(context, target, origin, kRGBA_8888_SkColorType, nullptr, nullptr);
}

class GpuTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the bodies may use context
  // without checking it.
  void SetUp() override {
    ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
    context = MakeContext();
    ASSERT_TRUE(context);
  }
  // Declared before context because members are destroyed in reverse order: the GrDirectContext
  // goes while its GL context still exists.
  skia_testing::EglContext egl{16, 8};
  sk_sp<GrDirectContext> context;
};

TEST_F(GpuTest, DrawingReachesTheFramebufferAtFlush) {
  // Black is laid down through GL directly, so the pixel read before the flush shows whether the
  // canvas has touched the framebuffer yet.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  sk_sp<SkSurface> surface = WrapFramebuffer(context.get(), 16, 8, kBottomLeft_GrSurfaceOrigin);
  ASSERT_TRUE(surface);
  SkCanvas* canvas = surface->getCanvas();
  canvas->clear(SK_ColorWHITE);
  SkPaint red;
  red.setColor(SK_ColorRED);
  canvas->drawRect(SkRect::MakeLTRB(0, 0, 16, 4), red);  // the top half
  // PixelFromTop packs red into the highest byte and alpha into the lowest, so opaque black is
  // 0x000000FF and opaque red 0xFF0000FF.
  EXPECT_EQ(egl.PixelFromTop(2, 1), 0x000000FFu) << "nothing is drawn before the flush";
  context->flushAndSubmit();
  // The clear and the rectangle travel together: two draws, one flush, one upload.
  EXPECT_EQ(context->uploadCount(), 1);
  EXPECT_EQ(egl.PixelFromTop(2, 1), 0xFF0000FFu);
  EXPECT_EQ(egl.PixelFromTop(2, 6), 0xFFFFFFFFu);
  // Nothing changed: nothing is uploaded again.
  context->flushAndSubmit();
  EXPECT_EQ(context->uploadCount(), 1);
}

// Later flushes load only the rows drawn since the last one, yet the whole
// surface reaches the framebuffer each time, even after the framebuffer was
// painted over by someone else; a surface nothing was drawn on is not drawn.
TEST_F(GpuTest, AFlushLoadsTheChangedRowsAndDrawsTheWholeSurface) {
  sk_sp<SkSurface> surface = WrapFramebuffer(context.get(), 16, 8, kBottomLeft_GrSurfaceOrigin);
  ASSERT_TRUE(surface);
  SkCanvas* canvas = surface->getCanvas();
  canvas->clear(SK_ColorWHITE);
  context->flushAndSubmit();
  SkPaint paint;
  struct Step {
    SkRect rect;
    SkColor color;
  } const steps[] = {{SkRect::MakeLTRB(0, 0, 4, 2), SK_ColorRED},
                     {SkRect::MakeLTRB(10, 6, 16, 8), SK_ColorBLUE},
                     {SkRect::MakeLTRB(6, 3, 9, 5), SK_ColorGREEN}};
  // The first flush has already uploaded, so the steps count on from here.
  int uploads = context->uploadCount();
  for (const Step& step : steps) {
    // Black is painted under the surface before each step. White found at the end must then come
    // from the last flush drawing the full surface again, not from an earlier one.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas->save();
    canvas->clipRect(step.rect);
    canvas->clear(step.color);
    canvas->restore();
    context->flushAndSubmit();
    EXPECT_EQ(context->uploadCount(), ++uploads);
  }
  EXPECT_EQ(egl.PixelFromTop(1, 1), 0xFF0000FFu);
  EXPECT_EQ(egl.PixelFromTop(12, 7), 0x0000FFFFu);
  EXPECT_EQ(egl.PixelFromTop(7, 4), 0x00FF00FFu);
  // No step covers this pixel. It is white again although GL turned it black three times.
  EXPECT_EQ(egl.PixelFromTop(5, 1), 0xFFFFFFFFu);
  EXPECT_EQ(egl.PixelFromTop(2, 6), 0xFFFFFFFFu);
  // The framebuffer holds what the surface holds, row for row.
  std::vector<uint8_t> expected(16 * 8 * 4);
  ASSERT_TRUE(surface->readPixels(SkImageInfo::Make(16, 8, kRGBA_8888_SkColorType, kPremul_SkAlphaType),
                                  expected.data(), 16 * 4, 0, 0));
  EXPECT_EQ(egl.FramebufferFromTop(), expected);
  // A draw clipped away changes nothing: no upload.
  canvas->save();
  // The clip lies wholly beyond the 16 by 8 surface, so the clear has no pixel to change.
  canvas->clipRect(SkRect::MakeLTRB(40, 40, 50, 50));
  canvas->clear(SK_ColorBLACK);
  canvas->restore();
  context->flushAndSubmit();
  EXPECT_EQ(context->uploadCount(), uploads);
}

// Over a framebuffer that keeps its pixels a flush draws the changed rows
// alone, at the rows of the surface's origin: rows painted over by GL
// between flushes show what was drawn there while the surface's changed
// rows show the surface.
TEST_F(GpuTest, AKeptFramebufferGetsTheChangedRowsOnly) {
  // Both origins run on the same context, so the row counter is compared as a difference and not
  // as a total.
  for (GrSurfaceOrigin origin : {kBottomLeft_GrSurfaceOrigin, kTopLeft_GrSurfaceOrigin}) {
    SCOPED_TRACE(origin == kBottomLeft_GrSurfaceOrigin ? "bottom-left" : "top-left");
    sk_sp<SkSurface> surface = WrapFramebuffer(context.get(), 16, 8, origin, true);
    ASSERT_TRUE(surface);
    SkCanvas* canvas = surface->getCanvas();
    canvas->clear(SK_ColorWHITE);
    context->flushAndSubmit();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    canvas->save();
    canvas->clipRect(SkRect::MakeLTRB(2, 1, 6, 3));  // rows 1 and 2
    canvas->clear(SK_ColorRED);
    canvas->restore();
    // Taken after the white surface has gone out, so the difference below counts the red rows
    // alone.
    const int64_t rows = context->uploadedRowCount();
    context->flushAndSubmit();
    EXPECT_EQ(context->uploadedRowCount() - rows, 2);
    const std::vector<uint8_t> got = egl.FramebufferFromTop();
    std::vector<uint8_t> surfacePixels(16 * 8 * 4);
    ASSERT_TRUE(surface->readPixels(SkImageInfo::Make(16, 8, kRGBA_8888_SkColorType, kPremul_SkAlphaType),
                                    surfacePixels.data(), 16 * 4, 0, 0));
    // With a top-left origin the surface's row 0 is the framebuffer's
    // lowest.
    for (int y = 0; y < 8; ++y) {
      // The read-back has row 0 at the top. With a top-left origin surface row 1 lands on row 7 -
      // 1 = 6 of it.
      const int fbRow = origin == kBottomLeft_GrSurfaceOrigin ? y : 7 - y;
      // Changed rows are sent at full width: at column 0 of row 1, outside the red clip, the
      // surface's white is expected, not GL's black.
      const bool changed = y == 1 || y == 2;
      for (int x = 0; x < 16; ++x) {
        const uint8_t* px = &got[(static_cast<size_t>(fbRow) * 16 + x) * 4];
        const uint8_t* want = &surfacePixels[(static_cast<size_t>(y) * 16 + x) * 4];
        const uint8_t black[4] = {0, 0, 0, 255};
        ASSERT_TRUE(std::equal(px, px + 4, changed ? want : black)) << "row " << y << " column " << x;
      }
    }
    // Drawing that changes nothing sends nothing.
    context->flushAndSubmit();
    EXPECT_EQ(context->uploadedRowCount() - rows, 2);
  }
}

TEST_F(GpuTest, ASurfaceStartsFromTheFramebufferAndKeepsItsOrigin) {
  // The blue must be in place before the surface is made, since wrapping is what takes the
  // framebuffer's pixels over.
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  sk_sp<SkSurface> surface = WrapFramebuffer(context.get(), 16, 8, kTopLeft_GrSurfaceOrigin);
  ASSERT_TRUE(surface);
  uint8_t px[4];
  // Reads pixel (3, 3) before anything is drawn on the surface; px[2] is the blue byte of RGBA.
  ASSERT_TRUE(surface->readPixels(SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType), px, 4, 3, 3));
  EXPECT_EQ(px[2], 255);
  SkPaint green;
  green.setColor(SK_ColorGREEN);
  surface->getCanvas()->drawRect(SkRect::MakeLTRB(0, 0, 16, 1), green);  // row 0
  context->flushAndSubmit();
  // With a top-left origin row 0 is the framebuffer's first (lowest) row.
  EXPECT_EQ(egl.PixelFromTop(0, 7), 0x00FF00FFu);
  // The flush draws the whole surface, so the top row stays blue because the surface began with
  // the framebuffer's pixels.
  EXPECT_EQ(egl.PixelFromTop(0, 0), 0x0000FFFFu);
}

TEST_F(GpuTest, RefusedTargetsAndAnAbandonedContext) {
  // A framebuffer format that does not match the requested RGBA 8888 colour type gives no surface.
  GrGLFramebufferInfo rgb565{0, 0x8D62};
  GrBackendRenderTarget target = GrBackendRenderTargets::MakeGL(16, 8, 0, 0, rgb565);
  EXPECT_EQ(SkSurfaces::WrapBackendRenderTarget(context.get(), target, kBottomLeft_GrSurfaceOrigin,
                                                kRGBA_8888_SkColorType, nullptr, nullptr),
            nullptr);
  EXPECT_FALSE(GrBackendRenderTargets::MakeGL(0, 8, 0, 0, {0, 0x8058}).isValid());
  // The third argument is the sample count: a multisampled target is refused although its size and
  // format are accepted elsewhere.
  GrBackendRenderTarget msaa = GrBackendRenderTargets::MakeGL(16, 8, 4, 0, {0, 0x8058});
  EXPECT_EQ(SkSurfaces::WrapBackendRenderTarget(context.get(), msaa, kBottomLeft_GrSurfaceOrigin,
                                                kRGBA_8888_SkColorType, nullptr, nullptr),
            nullptr);

  sk_sp<SkSurface> surface = WrapFramebuffer(context.get(), 16, 8, kBottomLeft_GrSurfaceOrigin);
  // Leaves a draw waiting, so the flush after the abandonment has something it must drop.
  surface->getCanvas()->clear(SK_ColorRED);
  EXPECT_FALSE(context->abandoned());
  context->abandonContext();
  EXPECT_TRUE(context->abandoned());
  context->flushAndSubmit();
  // The pending clear was never uploaded, and no earlier flush took place on this context.
  EXPECT_EQ(context->uploadCount(), 0);
  EXPECT_EQ(WrapFramebuffer(context.get(), 16, 8, kBottomLeft_GrSurfaceOrigin), nullptr);
}

TEST_F(GpuTest, NoContextWithoutACurrentGLContext) {
  sk_sp<GrDirectContext> other;
  // A current GL context belongs to one thread, so the new thread has none even though the
  // fixture's is current here. The join also makes the write to other visible before it is read.
  std::thread([&] { other = MakeContext(); }).join();
  EXPECT_EQ(other, nullptr);
  // Without a lookup function there is no way to find the GL entry points, so no interface comes
  // back.
  EXPECT_EQ(GrGLMakeAssembledInterface(nullptr, nullptr), nullptr);
}

TEST_F(GpuTest, HardwareBufferSurfaceDrawsIntoTheBuffer) {
  // Four pixels wide, two high, one layer. The checks below read the first pixel, so the row
  // stride does not matter to them.
  AHardwareBuffer_Desc desc = {4, 2, 1, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, 0, 0, 0, 0};
  AHardwareBuffer* buffer = nullptr;
  ASSERT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
  sk_sp<SkSurface> surface =
      SkSurfaces::WrapAndroidHardwareBuffer(context.get(), buffer, kTopLeft_GrSurfaceOrigin, nullptr, nullptr);
  ASSERT_TRUE(surface);
  surface->getCanvas()->clear(SK_ColorBLUE);
  surface.reset();  // unlocks the buffer
  void* pixels = nullptr;
  // The surface has to be gone before this lock. The -1 means there is no fence to wait for, and
  // the null rectangle asks for the whole buffer.
  ASSERT_EQ(AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr, &pixels), 0);
  const auto* p = static_cast<const uint8_t*>(pixels);
  // Bytes run R, G, B, A, so opaque blue reads 0, 0, 255, 255.
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 255);
  AHardwareBuffer_unlock(buffer, nullptr);
  // Gives back the reference that AHardwareBuffer_allocate handed to the test.
  AHardwareBuffer_release(buffer);
}

}  // namespace
