// One watch-face scene (rings, gauges, gradients, round rectangles, a path,
// tick lines, the time as text) drawn through the engine interface by the Skia engine and by
// the Lumet engine on the host's recording GPU kit. Both frames are written
// as PNG next to the test; they must agree within the tolerance below, and
// the Lumet frame must match its checked-in reference.
#include <cairo.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine_lumet.h"
#include "gl/gfx_engine_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "gl/testing/watch_face.h"
#include "picture_compare.h"

namespace {

constexpr int kSize = gfx_testing::kWatchFaceSize;
// Pixels whose largest channel difference between the engines exceeds
// kChannelTolerance: at most kDifferingShare of the frame (the two
// rasterisers anti-alias edges and place gradient stops differently).
constexpr int kChannelTolerance = 64;
constexpr double kDifferingShare = 0.03;

cairo_surface_t* ToCairo(const std::vector<uint8_t>& rgba) {
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
  unsigned char* data = cairo_image_surface_get_data(out);
  int stride = cairo_image_surface_get_stride(out);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * kSize + x) * 4];
      uint32_t xrgb = 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
      memcpy(data + y * stride + x * 4, &xrgb, 4);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

struct LumetFrame {
  alignas(8) uint32_t pixels[kSize * kSize] = {};
  lumet::SkCanvasStateStack storage;
  lumet::SkNemaGraphicsContext context{0};
  lumet::SkNemaSurface surface{&context, lumet::SkImageInfo{kSize, kSize, 4, 0}, kSize * 4, &storage, pixels};
};
LumetFrame* gFrame = nullptr;
void* LumetSurface(void*) { return &gFrame->surface; }

// The face's font from the engine's own font manager.
struct EngineFont {
  EngineFont(gfxengine* engine, gfx_testing::TestClient* client)
      : fonts(engine->createFonts(client->Api(), nullptr, nullptr)) {
    EXPECT_NE(fonts, nullptr);
    if (fonts == nullptr) return;
    font = fonts->getFont(fonts->loadFont(1, 0, gfx_testing::kWatchFaceFont, 0));
    EXPECT_NE(font, nullptr);
    if (font != nullptr) {
      EXPECT_EQ(font->setFontSize(gfx_testing::kWatchFaceTextSize), 0);
    }
  }
  ~EngineFont() {
    if (fonts != nullptr) gfxDeleteObject(fonts);
  }
  gfxfontmanager* fonts;
  gfxfont* font = nullptr;
};

std::vector<uint8_t> DrawWithLumet(int frames) {
  auto frame = std::make_unique<LumetFrame>();
  gFrame = frame.get();
  gfx_testing::TestClient client;
  GfxClientApi api = client.Api();
  api.system_surface = &LumetSurface;
  gfxengine* engine = Graphics::Factory::createEngineLumet(api);
  engine->setSize(kSize, kSize);
  {
    EngineFont font(engine, &client);
    for (int i = 0; i < frames; ++i) {
      EXPECT_EQ(engine->render(Graphics::SystemSurfaceAsset(), gfx_testing::DrawWatchFace, font.font), 0);
      EXPECT_TRUE(frame->context.submit(lumet::SkSubmitType::kSync).success);
    }
  }
  gfxDeleteObject(engine);
  EXPECT_EQ(client.Outstanding(), 0u);
  gFrame = nullptr;
  std::vector<uint8_t> rgba(sizeof frame->pixels);
  memcpy(rgba.data(), frame->pixels, rgba.size());
  return rgba;
}

std::vector<uint8_t> DrawWithSkia() {
  skia_testing::EglContext egl(kSize, kSize);
  EXPECT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
  if (!egl.ok()) return {};
  gfx_testing::TestClient client;
  auto* engine = static_cast<gfxengine*>(client.CreateEngine(GfxIdSkia, kSize, kSize));
  std::vector<uint8_t> rgba;
  {
    EngineFont font(engine, &client);
    EXPECT_EQ(engine->render(Graphics::SystemSurfaceAsset(), gfx_testing::DrawWatchFace, font.font), 0);
    engine->flush();
    rgba = egl.FramebufferFromTop();
  }
  gfxDelete(engine);
  return rgba;
}

void WritePng(cairo_surface_t* surface, const char* name) {
  std::string path = std::string(GFX_TEST_OUTPUT_DIR) + "/" + name;
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
}

TEST(LumetPictureTest, WatchFaceMatchesTheSkiaEngineAndItsReference) {
  std::vector<uint8_t> lumetFrame = DrawWithLumet(2);  // the second frame from warm caches
  std::vector<uint8_t> skiaFrame = DrawWithSkia();
  ASSERT_EQ(skiaFrame.size(), lumetFrame.size());
  cairo_surface_t* lumetPng = ToCairo(lumetFrame);
  cairo_surface_t* skiaPng = ToCairo(skiaFrame);
  WritePng(lumetPng, "watch_face_lumet.png");
  WritePng(skiaPng, "watch_face_skia.png");
  long differing = 0;
  for (size_t i = 0; i < lumetFrame.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, abs(lumetFrame[i + c] - skiaFrame[i + c]));
    differing += worst > kChannelTolerance;
  }
  EXPECT_LE(static_cast<double>(differing), kDifferingShare * kSize * kSize)
      << differing << " pixels differ by more than " << kChannelTolerance;
  lumet::CompareWithReference(lumetPng, "watch_face_lumet.png");
  cairo_surface_destroy(lumetPng);
  cairo_surface_destroy(skiaPng);
}

// The GPU reads a texture's pixels when the frame's list runs: textures
// made, drawn and let go in one frame (two pictures, then a glyph atlas that
// lives for its one text) each show their own pixels, not the memory of the
// texture after them.
TEST(LumetPictureTest, TexturesLetGoInAFrameShowTheirOwnPixels) {
  auto frame = std::make_unique<LumetFrame>();
  gFrame = frame.get();
  gfx_testing::TestClient client;
  GfxClientApi api = client.Api();
  api.system_surface = &LumetSurface;
  gfxengine* engine = Graphics::Factory::createEngineLumet(api);
  engine->setSize(kSize, kSize);
  struct Square {
    uint32_t color;  // RGBA bytes, as a little-endian word
    float x;
  };
  static constexpr Square kSquares[] = {{0xFF0000FFu, 10}, {0xFFFF0000u, 60}, {0xFF00FF00u, 110}};
  auto draw = [](gfxengine* e, void*) {
    const GfxTextureFormat rgba{GfxColorFormatRGBA32, GfxAlphaFormatDirect, GfxEncodingNone};
    for (const Square& square : kSquares) {
      uint32_t pixels[8 * 8];
      for (uint32_t& p : pixels) p = square.color;
      Graphics::Asset texture{};
      if (e->createTexture(8, 8, 32, GfxTextureTypePixels, rgba, pixels, 0, 0, 0, &texture) != 0) return -1;
      const Graphics::TextureInfo info{GfxRect{square.x, 10, square.x + 40, 50}, 0, 0, 8, 8, texture};
      if (e->drawTexture(info) != 0) return -1;
      // The last one goes at once, as a glyph atlas does after its text.
      if (&square == &kSquares[2]) e->deleteAsset(texture);
    }
    return 0;
  };
  EXPECT_EQ(engine->render(Graphics::SystemSurfaceAsset(), draw, nullptr), 0);
  EXPECT_TRUE(frame->context.submit(lumet::SkSubmitType::kSync).success);
  gfxDeleteObject(engine);
  EXPECT_EQ(client.Outstanding(), 0u);
  gFrame = nullptr;
  for (const Square& square : kSquares) {
    const int x = static_cast<int>(square.x) + 20;
    EXPECT_EQ(frame->pixels[30 * kSize + x], square.color) << "square at " << square.x;
  }
}

}  // namespace
