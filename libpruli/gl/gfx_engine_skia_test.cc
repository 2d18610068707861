// The Skia engine on Mesa's software GL ES (an EGL pbuffer, no display):
// frames, assets, the surface stack, recording and a frame written as PNG.
#include <GLES2/gl2.h>
#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "include/core/SkCanvas.h"
#include "include/core/SkPicture.h"
#include "include/core/SkPictureRecorder.h"
#include "include/encode/SkPngEncoder.h"
#include "log/log.h"

namespace {

// The width and height differ so that swapped axes show up in the pixel checks. Both the pbuffer
// and the engine use them, so one engine unit is one framebuffer pixel unless a test changes the
// viewport or the size.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Pixel() packs its result the other way round, as 0xRRGGBBAA. Red reads 0xFF0000FF in both
// orders, but kGreen (0xFF00FF00) comes back as 0x00FF00FF, so expected pixels are written out
// rather than compared with these constants.
constexpr uint32_t kRed = 0xFF0000FFu;  // colour words are 0xAABBGGRR
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

using Draw = std::function<int(GfxEngineSkia*)>;

// Bridges the engine's plain function pointer to a C++ closure: user must point to a live Draw.
// Whatever the closure returns goes back through render() to the test.
int Trampoline(gfxengine* engine, void* user) {
  return (*static_cast<Draw*>(user))(static_cast<GfxEngineSkia*>(engine));
}

// Runs the std::function behind user on the canvas that drawNative() hands over. It dereferences
// user without a check, so a null user is only usable where drawNative() is expected to refuse
// before calling back.
int DrawNative(gfxengine* engine, int kind, void* canvas, void* user) {
  (*static_cast<std::function<void(SkCanvas*)>*>(user))(static_cast<SkCanvas*>(canvas));
  return 0;
}

// Gives each test a fresh GL context, client and engine. Tests draw through Render() or Frame(),
// call flush() and then look at the framebuffer with Pixel().
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so tests can use engine without
    // checking it for null.
    ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
    engine = static_cast<GfxEngineSkia*>(client.CreateEngine(GfxIdSkia, kWidth, kHeight));
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override {
    gfxDelete(engine);
    // Read after gfxDelete() so that anything the client still counts as outstanding belongs to an
    // engine that is already gone.
    EXPECT_EQ(client.Outstanding(), 0u);
  }

  // Runs one frame and returns the callback's own result, or the engine's error code if the frame
  // is refused. draw is a by-value parameter whose address is passed on, so it is valid only until
  // render() returns.
  int Render(Draw draw, const Graphics::Asset& target = Graphics::SystemSurfaceAsset()) {
    return engine->render(target, Trampoline, &draw);
  }
  // Draws a complete frame that is nothing but a clear. It does not flush; a test that reads
  // pixels must call flush() first.
  int Frame(uint32_t colour) {
    return Render([&](GfxEngineSkia* e) { return gfxClear(e, colour); });
  }
  // The framebuffer pixel (RGBA packed as 0xRRGGBBAA) from the top-left.
  uint32_t Pixel(int x, int y) { return egl.PixelFromTop(x, y); }

  // Declared before client and engine because members are destroyed in reverse order: the GL
  // context must outlive the engine, which TearDown() deletes while the context still exists.
  skia_testing::EglContext egl{kWidth, kHeight};
  gfx_testing::TestClient client;
  GfxEngineSkia* engine = nullptr;
};

TEST_F(EngineTest, ClearRedReachesTheFramebuffer) {
  EXPECT_EQ(Frame(kRed), 0);
  EXPECT_EQ(engine->flush(), 0);
  EXPECT_EQ(Pixel(80, 60), 0xFF0000FFu);
  EXPECT_EQ(Pixel(0, 0), 0xFF0000FFu);
  // Two opposite corners and a middle pixel together show that the clear covers the full surface.
  EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), 0xFF0000FFu);
  EXPECT_EQ(engine->getState(), GfxEngineSkia::kIdle);
  EXPECT_EQ(engine->getStackDepth(), 0);
}

TEST_F(EngineTest, TheFramebufferIsWrappedOnceAndAgainAfterASizeChange) {
  Frame(kWhite);
  SkSurface* first = engine->getSystemSkSurface();
  ASSERT_NE(first, nullptr);
  Frame(kWhite);
  EXPECT_EQ(engine->getSystemSkSurface(), first);
  engine->setSize(kWidth, kHeight - 20);
  // The old wrapper is dropped by setSize() itself, not by the next frame. The frame that follows
  // wraps the framebuffer again, now 100 high instead of 120.
  EXPECT_EQ(engine->getSystemSkSurface(), nullptr);
  Frame(kWhite);
  EXPECT_EQ(engine->getSystemSkSurface()->height(), kHeight - 20);
}

TEST_F(EngineTest, RenderDoesNotNest) {
  int inner = -1;
  int result = Render([&](GfxEngineSkia* e) {
    // The inner call is made while the outer callback is still running. It must be refused with 22
    // and leave the outer frame usable, which the green clear and the returned 7 confirm.
    inner = Render([](GfxEngineSkia*) { return 0; });
    gfxClear(e, kGreen);
    return 7;
  });
  EXPECT_EQ(inner, 22);
  EXPECT_EQ(result, 7) << "the outer frame kept running";
  engine->flush();
  EXPECT_EQ(Pixel(5, 5), 0x00FF00FFu);
}

TEST_F(EngineTest, AViewportSmallerThanTheEngineScalesTheFrame) {
  // GL places the viewport origin at the bottom left, so 80 x 60 at (0, 0) is the lower left
  // quarter of the framebuffer.
  glViewport(0, 0, kWidth / 2, kHeight / 2);
  GLMatrix scaled{};
  Render([&](GfxEngineSkia* e) {
    gfxClear(e, kWhite);
    gfxGetMatrix(e, &scaled);
    // The rectangle is given in engine units, 160 x 120. Scaled by 0.5 it covers 80 x 60 pixels,
    // so it fills the viewport and nothing else.
    std::function<void(SkCanvas*)> fill = [](SkCanvas* c) {
      SkPaint red;
      red.setColor(SK_ColorRED);
      c->drawRect(SkRect::MakeWH(kWidth, kHeight), red);
    };
    return e->drawNative(DrawNative, NativeObjectSkiaCanvas, &fill);
  });
  engine->flush();
  EXPECT_FLOAT_EQ(scaled.m[0], 0.5f);
  // Element 13 is the vertical translation. Canvas rows count from the top, so the lower quarter
  // begins at 120 - 60 = 60.
  EXPECT_FLOAT_EQ(scaled.m[13], kHeight / 2);
  EXPECT_EQ(Pixel(10, kHeight - 10), 0xFF0000FFu) << "the viewport is the lower left quarter";
  // This pixel lies outside the viewport yet is white: gfxClear() is not confined to the viewport
  // as the scaled rectangle is.
  EXPECT_EQ(Pixel(kWidth - 10, 10), 0xFFFFFFFFu);

  // Restoring the viewport is enough for the next frame to get an unscaled matrix, so the scale is
  // worked out per frame and not kept from the last one.
  glViewport(0, 0, kWidth, kHeight);
  GLMatrix plain{};
  Render([&](GfxEngineSkia* e) { return gfxGetMatrix(e, &plain); });
  EXPECT_FLOAT_EQ(plain.m[0], 1.0f);
  EXPECT_FLOAT_EQ(plain.m[13], 0.0f);
}

TEST_F(EngineTest, ClearNeedsAFrame) {
  EXPECT_EQ(gfxClear(engine, kRed), 22);
  Render([](GfxEngineSkia* e) {
    // Pops the frame's own target, leaving the stack empty inside a running frame. Both the clear
    // and a second pop must then fail, and the frame must still end normally.
    e->popSurface();
    EXPECT_EQ(gfxClear(e, kRed), 22) << "no surface pushed";
    EXPECT_EQ(e->popSurface(), 22);
    return 0;
  });
}

GfxTextureFormat Rgba() { return GfxTextureFormat{GfxColorFormatRGBA32, GfxAlphaFormatPremult, GfxEncodingNone}; }

TEST_F(EngineTest, TextureSlotsAndHandles) {
  // Four opaque texels: red, green, blue, white. With 4 bytes each, a row of two takes the 8 row
  // bytes passed below.
  static uint8_t pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::vector<Graphics::Asset> assets(512);
  for (int i = 0; i < 512; ++i) {
    // A fixed index of 0 asks for an automatically chosen slot. The loop fills all 512, so index
    // 511 is the last and the next request gets 12.
    ASSERT_EQ(engine->createTexture(2, 2, 8, GfxTextureTypePixels, Rgba(), pixels, 0, 0, 3, &assets[i]), 0) << i;
  }
  EXPECT_EQ(assets[0].kind, kGfxAssetTexture);
  EXPECT_EQ(assets[0].tag, 3);
  EXPECT_EQ(assets[0].engineId, GfxIdSkia);
  EXPECT_EQ(assets[511].index, 511);
  EXPECT_GT(assets[511].generation, assets[0].generation);
  Graphics::Asset extra;
  EXPECT_EQ(engine->createTexture(2, 2, 8, GfxTextureTypePixels, Rgba(), pixels, 0, 0, 0, &extra), 12)
      << "the 513th texture";

  Graphics::Asset fixed;
  // A negative fixed index names a slot by its magnitude: -511 selects slot 511 and takes over its
  // occupant. -512 is past the last slot and gives 12, while a positive value such as 5 is a bad
  // argument and gives 22.
  ASSERT_EQ(engine->createTexture(2, 2, 8, GfxTextureTypePixels, Rgba(), pixels, -511, 77, 1, &fixed), 0);
  EXPECT_EQ(fixed.kind, kGfxAssetTextureAtIndex);
  EXPECT_EQ(fixed.index, 511);
  EXPECT_EQ(fixed.generation, 77u);
  EXPECT_FALSE(engine->isAssetValid(assets[511])) << "replaced";
  EXPECT_TRUE(engine->isAssetValid(fixed));
  EXPECT_EQ(engine->createTexture(2, 2, 8, GfxTextureTypePixels, Rgba(), pixels, -512, 0, 0, &extra), 12);
  EXPECT_EQ(engine->createTexture(2, 2, 8, GfxTextureTypePixels, Rgba(), pixels, 5, 0, 0, &extra), 22);

  // A different generation deletes nothing.
  Graphics::Asset stale = assets[10];
  stale.generation += 1000;
  // Deleting through a handle with the wrong generation reports success but must not touch the
  // slot's present owner.
  EXPECT_EQ(engine->deleteAsset(stale), 0);
  EXPECT_TRUE(engine->isAssetValid(assets[10]));
  EXPECT_EQ(gfxDeleteAsset(engine, Graphics::Asset::MakeHandle(assets[10])), 0);
  EXPECT_FALSE(engine->isAssetValid(assets[10]));
  Graphics::Asset reuse;
  ASSERT_EQ(engine->createTexture(2, 2, 8, GfxTextureTypePixels, Rgba(), pixels, 0, 0, 0, &reuse), 0);
  // Slot 10 is the only free one in a full table, so the new texture has to land there. Its new
  // generation is what keeps the old handle to the same index invalid.
  EXPECT_EQ(reuse.index, 10);
  EXPECT_FALSE(engine->isAssetValid(assets[10])) << "the old handle stays dead";

  // Reading a texture back into another layout.
  uint8_t bgra[16];
  GfxTextureData data{2, 2, 8, GfxColorFormatBGRA32, GfxAlphaFormatDirect, GfxEncodingNone, bgra};
  ASSERT_EQ(engine->copyTexture(reuse, &data), 0);
  EXPECT_EQ(bgra[0], 0);
  // The first texel is red, stored as 255, 0, 0, 255. In BGRA order, blue (0) comes first and red
  // (255) moves to byte 2.
  EXPECT_EQ(bgra[2], 255);
  data.encoding = GfxEncodingRLE;
  EXPECT_EQ(engine->copyTexture(reuse, &data), 22);
  data.encoding = GfxEncodingNone;
  // A missing source gives 2, unlike the 22 for a destination layout that cannot be written.
  EXPECT_EQ(engine->copyTexture(assets[10], &data), 2);
  data.colorFormat = GfxColorFormatUnknown;
  EXPECT_EQ(engine->copyTexture(reuse, &data), 22);
  EXPECT_NE(engine->findTexture(reuse), nullptr);
  EXPECT_EQ(engine->findTexture(assets[10]), nullptr);

  engine->reset();
  EXPECT_FALSE(engine->isAssetValid(reuse));
}

TEST_F(EngineTest, TextureArgumentsAreChecked) {
  static uint8_t pixels[4 * 4 * 4];
  Graphics::Asset a;
  // Each row should be refused for the reason in what. The RGB888 row passes 12 row bytes, which
  // is right for 4 pixels of 3 bytes, so the format alone is at fault; the short row passes 8
  // where 4 RGBA pixels need 16.
  struct {
    const char* what;
    int w, h, rowBytes, type;
    GfxTextureFormat format;
    const void* px;
    int fixed;
    uint32_t generation;
  } cases[] = {
      {"no width", 0, 4, 16, 0, Rgba(), pixels, 0, 0},
      {"surface with a fixed index", 4, 4, 0, 2, Rgba(), nullptr, -1, 0},
      {"surface with a generation", 4, 4, 0, 3, Rgba(), nullptr, 0, 9},
      {"pixels without row bytes", 4, 4, 0, 0, Rgba(), pixels, 0, 0},
      {"row bytes without pixels", 4, 4, 16, 2, Rgba(), nullptr, 0, 0},
      {"surface with pixels", 4, 4, 16, 4, Rgba(), pixels, 0, 0},
      {"texture without pixels", 4, 4, 0, 0, Rgba(), nullptr, 0, 0},
      {"unsupported format", 4, 4, 12, 0, {GfxColorFormatRGB888, GfxAlphaFormatDirect, GfxEncodingNone}, pixels, 0, 0},
      {"encoded pixels", 4, 4, 16, 0, {GfxColorFormatRGBA32, GfxAlphaFormatDirect, GfxEncodingRLE}, pixels, 0, 0},
      {"row bytes shorter than a row", 4, 4, 8, 0, Rgba(), pixels, 0, 0},
      {"unknown type", 4, 4, 16, 1, Rgba(), pixels, 0, 0},
  };
  for (const auto& c : cases) {
    // Every row expects the same 22, so what is the only thing that tells a failing row apart.
    EXPECT_EQ(engine->createTexture(c.w, c.h, c.rowBytes, c.type, c.format, c.px, c.fixed, c.generation, 0, &a), 22)
        << c.what;
  }
  GfxTextureFormat a8{GfxColorFormatA8, GfxAlphaFormatDirect, GfxEncodingNone};
  EXPECT_TRUE(engine->isSupportedFormat(a8));
  // The same colour format is accepted or refused depending on its alpha format, so both must be
  // checked together.
  a8.alpha = GfxAlphaFormatUnknown;
  EXPECT_FALSE(engine->isSupportedFormat(a8));
}

TEST_F(EngineTest, OffscreenSurfacesAreRenderTargets) {
  Graphics::Asset surface;
  // A surface is created without pixels, and its row bytes must then be 0.
  ASSERT_EQ(engine->createTexture(32, 16, 0, GfxTextureTypeSurface, Rgba(), nullptr, 0, 0, 9, &surface), 0);
  EXPECT_EQ(surface.kind, kGfxAssetSurface);
  EXPECT_EQ(surface.tag, 9);
  EXPECT_EQ(Render([](GfxEngineSkia* e) { return gfxClear(e, kBlue); }, surface), 0);
  std::vector<uint8_t> rgba(32 * 16 * 4);
  GfxTextureData data{32, 16, 32 * 4, GfxColorFormatRGBA32, GfxAlphaFormatPremult, GfxEncodingNone, rgba.data()};
  ASSERT_EQ(engine->copyTexture(surface, &data), 0);
  EXPECT_EQ(rgba[2], 255);
  EXPECT_EQ(rgba[0], 0);

  // Pushing a surface inside a frame draws into it; the frame's target is
  // untouched.
  Render([&](GfxEngineSkia* e) {
    gfxClear(e, kWhite);
    EXPECT_EQ(e->pushSurface(surface), 0);
    gfxClear(e, kGreen);
    return e->popSurface();
  });
  engine->flush();
  EXPECT_EQ(Pixel(3, 3), 0xFFFFFFFFu);
  ASSERT_EQ(engine->copyTexture(surface, &data), 0);
  // The earlier blue clear left green at 0, so 255 here can only come from the clear made while
  // the surface was pushed.
  EXPECT_EQ(rgba[1], 255);

  // A target deleted by its own frame stays alive until the frame ends.
  EXPECT_EQ(Render(
                [&](GfxEngineSkia* e) {
                  e->deleteAsset(surface);
                  return gfxClear(e, kRed);
                },
                surface),
            0);
  EXPECT_FALSE(engine->isAssetValid(surface));
  // After the frame the surface is gone. render() answers 22 for a dead target, whereas
  // pushSurface() below answers 2 for a handle that was never created.
  EXPECT_EQ(Render([](GfxEngineSkia*) { return 0; }, surface), 22);
  Graphics::Asset bogus{0, 0, GfxIdSkia, kGfxAssetSurface, 63, 1};
  EXPECT_EQ(engine->pushSurface(bogus), 2);
}

TEST_F(EngineTest, TheSurfaceStackHasThirtyTwoLevels) {
  Graphics::Asset surface;
  ASSERT_EQ(engine->createTexture(4, 4, 0, GfxTextureTypeSurface, Rgba(), nullptr, 0, 0, 0, &surface), 0);
  int pushed = 0, refused = 0;
  Render([&](GfxEngineSkia* e) {
    for (int i = 0; i < 40; ++i) {
      // The same surface may be pushed repeatedly, and each push takes a level. One level for the
      // target plus 31 pushes makes 32, so 9 of the 40 are refused.
      if (e->pushSurface(surface) == 0) {
        ++pushed;
      } else {
        ++refused;
      }
    }
    return 0;
  });
  EXPECT_EQ(pushed, 31) << "the frame's target takes the first level";
  EXPECT_EQ(refused, 9);
  // The callback pops nothing; ending the frame unwinds the stack.
  EXPECT_EQ(engine->getStackDepth(), 0);
}

// Copies the bytes, one entry per call, even when there are none. It returns 5 so that tests can
// see saveRecording() pass the callback's result through.
int Collect(const void* bytes, size_t size, void* user) {
  auto* out = static_cast<std::vector<std::vector<uint8_t>>*>(user);
  const auto* b = static_cast<const uint8_t*>(bytes);
  out->emplace_back(b, b + size);
  return 5;
}

TEST_F(EngineTest, RecordingKeepsTheLastFramesAndSavesThemMerged) {
  EXPECT_EQ(engine->beginRecording(3), 0);
  // The last colour is 0xFF0080FF: red 255, green 128, blue 0. Skia's ARGB order turns that into
  // the 0xFFFF8000 expected below.
  const uint32_t colours[5] = {kRed, kGreen, kBlue, kWhite, kRed | 0x8000u};
  for (uint32_t c : colours) Frame(c);
  EXPECT_EQ(engine->getRecordedFrameCount(), 3) << "3 of 5 frames";
  std::vector<std::vector<uint8_t>> saved;
  EXPECT_EQ(engine->saveRecording(Collect, &saved), 5);
  ASSERT_EQ(saved.size(), 1u);
  sk_sp<SkPicture> picture = SkPicture::MakeFromData(saved[0].data(), saved[0].size());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->cullRect(), SkRect::MakeWH(kWidth, kHeight));
  sk_sp<SkSurface> replay = SkSurfaces::Raster(SkImageInfo::MakeN32Premul(kWidth, kHeight));
  picture->playback(replay->getCanvas());
  SkPixmap px;
  replay->peekPixels(&px);
  EXPECT_EQ(px.getColor(10, 10), 0xFFFF8000u) << "the last frame (orange) is on top";
  // Saving consumed the frames.
  EXPECT_EQ(engine->getRecordedFrameCount(), 0);
  EXPECT_EQ(engine->saveRecording(Collect, &saved), 5);
  // With no frames left the callback still runs, with zero bytes, so a second entry exists and is
  // empty.
  EXPECT_TRUE(saved[1].empty());
  EXPECT_EQ(engine->saveRecording(nullptr, nullptr), 22);
  engine->endRecording();
  Frame(kRed);
  EXPECT_EQ(engine->getRecordedFrameCount(), 0);
}

TEST(Recorder, MergedPictureCoversTheLargestFrame) {
  pruli::testing::FakeHost host;
  Graphics::SkiaRecorder recorder;
  SkPictureRecorder r;
  r.beginRecording(10, 10);
  sk_sp<SkPicture> picture = r.finishRecordingAsPicture();
  EXPECT_EQ(recorder.pushFrame(picture, 100, 50), 0);
  // pushFrame() returns 0 when not recording, but the frame is not kept.
  EXPECT_EQ(recorder.getFrameCount(), 0) << "not recording";
  // A limit of 0 does not mean that no frames are kept: both frames pushed below end up in the
  // merged picture.
  recorder.beginRecording(0);
  EXPECT_EQ(recorder.pushFrame(nullptr, 1, 1), 22);
  recorder.pushFrame(picture, 100, 50);
  recorder.pushFrame(picture, 80, 120);
  std::vector<std::vector<uint8_t>> saved;
  EXPECT_EQ(recorder.saveRecording(nullptr, Collect, &saved), 5);
  sk_sp<SkPicture> merged = SkPicture::MakeFromData(saved[0].data(), saved[0].size());
  ASSERT_TRUE(merged);
  // Width and height are maximised separately: 100 from the first frame, 120 from the second. The
  // pushed sizes count, not the picture's own 10 x 10 bounds.
  EXPECT_EQ(merged->cullRect(), SkRect::MakeWH(100, 120));
  // Frames without an area cannot be merged and are dropped.
  recorder.pushFrame(picture, 0, 50);
  EXPECT_EQ(recorder.saveRecording(nullptr, Collect, &saved), 22);
  EXPECT_EQ(recorder.getFrameCount(), 0);
}

// Passing true to begin() adds a secondary canvas that records the calls made on the surface;
// end() then makes the picture available.
TEST(Recorder, CanvasWrapperMirrorsCallsWhileRecording) {
  pruli::testing::FakeHost host;
  sk_sp<SkSurface> surface = SkSurfaces::Raster(SkImageInfo::MakeN32Premul(8, 8));
  Graphics::SkiaRecordingCanvas canvas;
  ASSERT_EQ(canvas.begin(surface.get(), true), 0);
  ASSERT_NE(canvas.getSecondaryCanvas(), nullptr);
  // Beginning again without an end starts a fresh recording.
  ASSERT_EQ(canvas.begin(surface.get(), true), 0);
  canvas.save();
  canvas.translate(2, 2);
  canvas.clear(SK_ColorBLUE);
  canvas.restore();
  // Skia's save count starts at 1, so 1 here means that save() and restore() both reached the
  // recording canvas.
  EXPECT_EQ(canvas.getSecondaryCanvas()->getSaveCount(), 1);
  EXPECT_EQ(canvas.end(), 0);
  sk_sp<SkPicture> picture = canvas.getPicture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->approximateOpCount(), 3);
  EXPECT_EQ(picture->cullRect(), SkRect::MakeWH(8, 8));
  // Without a target every call is refused with neutral answers.
  reset_error_code();
  EXPECT_EQ(canvas.save(), 22);
  // A working SkCanvas never reports less than 1, so 0 marks the missing target. Rejecting
  // everything and an empty clip likewise tell callers that nothing would be drawn.
  EXPECT_EQ(canvas.getSaveCount(), 0);
  EXPECT_TRUE(canvas.quickReject(SkRect::MakeWH(1, 1)));
  EXPECT_TRUE(canvas.getDeviceClipBounds().isEmpty());
  EXPECT_TRUE(canvas.getLocalToDevice() == SkM44());
  // The cast selects the canvas version of begin(), since surfaces are accepted too.
  EXPECT_EQ(canvas.begin(static_cast<SkCanvas*>(nullptr), false), 22);
}

TEST_F(EngineTest, ALostContextIsReportedAndRecoveredByReactivation) {
  Frame(kRed);
  ASSERT_EQ(engine->flush(), 0);
  // Makes Skia treat its GPU context as lost while the EGL context underneath stays usable, which
  // is what allows the recovery below.
  engine->getGrContext()->abandonContext();
  EXPECT_EQ(engine->flush(), 19);
  EXPECT_EQ(engine->deactivate(), 0);
  EXPECT_FALSE(engine->isActive());
  EXPECT_EQ(engine->getGrContext(), nullptr);
  // No explicit activation is needed: rendering a frame on a deactivated engine brings it back
  // with a new GPU context.
  EXPECT_EQ(Frame(kGreen), 0);
  EXPECT_EQ(engine->flush(), 0);
  EXPECT_EQ(Pixel(40, 40), 0x00FF00FFu) << "frames after the recovery reach the framebuffer";
}

TEST_F(EngineTest, HardwareBufferSurfaces) {
  AHardwareBuffer_Desc desc = {8, 8, 1, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, 0, 0, 0, 0};
  AHardwareBuffer* buffer = nullptr;
  ASSERT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
  Graphics::Asset asset;
  EXPECT_EQ(engine->createAndroidSurface(nullptr, &asset), 22);
  Frame(kWhite);  // activates the engine: its GPU context wraps the buffer
  ASSERT_EQ(engine->createAndroidSurface(buffer, &asset), 0);
  EXPECT_EQ(asset.kind, kGfxAssetSurface);
  EXPECT_EQ(asset.tag, 0);
  EXPECT_EQ(Render([](GfxEngineSkia* e) { return gfxClear(e, kGreen); }, asset), 0);
  engine->deleteAsset(asset);
  // The buffer is read after its asset is deleted. The reference from AHardwareBuffer_allocate()
  // belongs to the test, so the memory stays until the release at the end.
  void* pixels = nullptr;
  // The -1 means there is no fence to wait for before the CPU reads.
  ASSERT_EQ(AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr, &pixels), 0);
  const auto* p = static_cast<const uint8_t*>(pixels);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[3], 255);
  AHardwareBuffer_unlock(buffer, nullptr);
  AHardwareBuffer_release(buffer);
}

TEST_F(EngineTest, NativeDrawing) {
  EXPECT_EQ(engine->drawNative(DrawNative, 0, nullptr), 22) << "no surface";
  Render([](GfxEngineSkia* e) {
    EXPECT_EQ(e->drawNative(nullptr, 0, nullptr), 22);
    // An unknown kind gives 95, not the 22 used for a missing callback or surface.
    EXPECT_EQ(e->drawNative(DrawNative, 2, nullptr), 95);
    return 0;
  });
}

// A frame written as PNG: the framebuffer after drawing a small scene.
TEST_F(EngineTest, AFrameWrittenAsPng) {
  Render([](GfxEngineSkia* e) {
    gfxClear(e, kWhite);
    std::function<void(SkCanvas*)> scene = [](SkCanvas* c) {
      SkPaint paint;
      paint.setAntiAlias(true);
      paint.setColor(SK_ColorRED);
      c->drawCircle(50, 60, 40, paint);
      paint.setColor(SK_ColorBLUE);
      c->drawRect(SkRect::MakeLTRB(100, 20, 150, 100), paint);
      paint.setColor(SK_ColorGREEN);
      paint.setStyle(SkPaint::kStroke_Style);
      paint.setStrokeWidth(6);
      c->drawLine(10, 110, 150, 110, paint);
    };
    return e->drawNative(DrawNative, NativeObjectSkiaCanvas, &scene);
  });
  ASSERT_EQ(engine->flush(), 0);

  // GL rows run from the bottom: flip them into an image.
  std::vector<uint8_t> gl = egl.ReadPixels(0, 0, kWidth, kHeight);
  std::vector<uint8_t> rows(gl.size());
  for (int y = 0; y < kHeight; ++y) {
    // Row 0 of the image comes from GL row 119, the topmost one. Each row is 160 x 4 = 640 bytes.
    std::memcpy(&rows[static_cast<size_t>(y) * kWidth * 4], &gl[static_cast<size_t>(kHeight - 1 - y) * kWidth * 4],
                kWidth * 4);
  }
  // The pixmap only points into rows, which must stay alive and unchanged until encoding is done.
  SkPixmap frame(SkImageInfo::Make(kWidth, kHeight, kRGBA_8888_SkColorType, kPremul_SkAlphaType), rows.data(),
                 kWidth * 4);
  std::filesystem::create_directories(GFX_TEST_OUTPUT_DIR);
  std::string path = std::string(GFX_TEST_OUTPUT_DIR) + "/engine_frame.png";
  {
    // The inner scope closes the stream before the file is read back, so the whole PNG is on disk
    // by then.
    SkFILEWStream file(path.c_str());
    ASSERT_TRUE(file.isValid()) << path;
    ASSERT_TRUE(SkPngEncoder::Encode(&file, frame, SkPngEncoder::Options()));
  }
  sk_sp<SkImage> png = SkImages::DeferredFromEncodedData(SkData::MakeFromFileName(path.c_str()));
  ASSERT_TRUE(png) << path;
  EXPECT_EQ(png->width(), kWidth);
  EXPECT_EQ(png->height(), kHeight);
  SkPixmap px;
  png->peekPixels(&px);
  // The sample points keep clear of antialiased edges so that colours match exactly. The line is 6
  // wide around y = 110 and covers 107 to 113; the circle's top is at 60 - 40 = 20, so y = 15 is
  // still background.
  EXPECT_EQ(px.getColor(50, 60), SK_ColorRED);
  EXPECT_EQ(px.getColor(125, 60), SK_ColorBLUE);
  EXPECT_EQ(px.getColor(80, 110), SK_ColorGREEN);
  EXPECT_EQ(px.getColor(155, 5), SK_ColorWHITE);
  EXPECT_EQ(px.getColor(50, 15), SK_ColorWHITE) << "outside the circle";
}

}  // namespace
