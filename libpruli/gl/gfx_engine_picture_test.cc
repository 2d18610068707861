// One 400x400 frame with every kind of drawing of the Skia engine (shapes,
// gradients, a tinted masked texture, particles, straight and circular
// text) compared with a checked-in PNG: per channel within a tolerance,
// pixels on anti-aliased edges (where the reference changes within one
// pixel) left out. VEK_UPDATE_REFERENCE=1 rewrites the reference.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine_skia.h"
#include "gl/gfx_fonts_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "include/core/SkData.h"
#include "include/core/SkImage.h"
#include "include/core/SkStream.h"
#include "include/encode/SkPngEncoder.h"

namespace {

constexpr int kSize = 400;
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kReference[] = GFX_PICTURE_REFERENCE;

using Draw = std::function<int(GfxEngineSkia*)>;
int Trampoline(gfxengine* e, void* user) { return (*static_cast<Draw*>(user))(static_cast<GfxEngineSkia*>(e)); }

GfxBrush Solid(uint32_t word) {
  GfxBrush b{};
  gfxGetBrush(&b, word);
  return b;
}

GfxBrush Gradient(int type, float x1, float y1, uint32_t c0, uint32_t c1) {
  GfxBrush b{};
  b.type = type;
  b.gradient = GfxBrushGradient{0, 0, x1, y1, static_cast<uint8_t>(c0 >> 24), static_cast<uint8_t>(c0 >> 16),
                                static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c0), static_cast<uint8_t>(c1 >> 24),
                                static_cast<uint8_t>(c1 >> 16), static_cast<uint8_t>(c1 >> 8), static_cast<uint8_t>(c1)};
  return b;
}

class Warper : public GfxGlyphWarper {
 public:
  int prepare() override { return 0; }
  float getRadius() override { return 150; }
  float getStartAngle() override { return 3.14159265f * 0.3f; }
  float getOffset() override { return 0; }
};

int Element(GfxEngineSkia* e, const GfxBrush* brush, const GfxStroke* stroke, gfxfont* font, int mode,
            GfxGlyphWarper* warper, const std::function<int(GfxEngineSkia*)>& draw, float opacity = 1) {
  bool skip = true;
  int r = e->beginElement(Graphics::Properties{opacity, 1}, brush, stroke, font, mode, warper, 1, &skip);
  if (r == 0 && !skip) r = draw(e);
  int ended = e->endElement();
  return r != 0 ? r : ended;
}

TEST(PictureTest, AFrameOfEverythingMatchesTheReference) {
  skia_testing::EglContext egl{kSize, kSize};
  ASSERT_TRUE(egl.ok());
  gfx_testing::TestClient client;
  auto* engine = static_cast<GfxEngineSkia*>(client.CreateEngine(GfxIdSkia, kSize, kSize));
  auto* fonts = static_cast<GfxFontManagerSkia*>(client.CreateFonts(GfxIdSkia));
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(fonts, nullptr);
  auto* font = static_cast<GfxFontSkia*>(fonts->getFont(fonts->loadFont(1, 0, kFont, 0)));
  ASSERT_NE(font, nullptr);
  font->setFontSize(28);

  // A purple-on-transparent checker texture of the frame's size (a masked
  // texture is read at the canvas's own coordinates) and a mask that is
  // white over part of where it is drawn.
  std::vector<uint8_t> checker(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint8_t v = ((x / 8 + y / 8) % 2) != 0 ? 255 : 0;
      uint8_t* p = &checker[(y * kSize + x) * 4];
      p[0] = p[2] = static_cast<uint8_t>(v / 2);  // purple squares
      p[1] = 0;
      p[3] = v;
    }
  }
  Graphics::Asset texture{}, mask{}, system{};
  ASSERT_EQ(engine->createTexture(kSize, kSize, 0, GfxTextureTypeSurface,
                                  GfxTextureFormat{GfxColorFormatRGBA32, GfxAlphaFormatPremult, GfxEncodingNone},
                                  nullptr, 0, 0, 0, &mask),
            0);
  GfxBrush white = Solid(0xFFFFFFFFu);
  Draw maskFrame = [&](GfxEngineSkia* e) {
    int r = gfxClear(e, 0xFF000000u);
    return r != 0 ? r : Element(e, &white, nullptr, nullptr, 3, nullptr, [](GfxEngineSkia* s) {
      return s->drawRect(GfxRect{300, 20, 400, 120});
    });
  };
  ASSERT_EQ(engine->render(mask, Trampoline, &maskFrame), 0);
  ASSERT_EQ(engine->createTexture(kSize, kSize, kSize * 4, GfxTextureTypePixels,
                                  GfxTextureFormat{GfxColorFormatRGBA32, GfxAlphaFormatPremult, GfxEncodingNone},
                                  checker.data(), 0, 0, 0, &texture),
            0);
  GfxRectI sprites[1] = {{8, 0, 8, 8}};  // an opaque square of the checker
  ASSERT_EQ(engine->createParticleSystem(16, sprites, 1, 0, &system), 0);
  uint64_t sh = Graphics::Asset::MakeHandle(system), th = Graphics::Asset::MakeHandle(texture);
  uint32_t textureWords[2] = {static_cast<uint32_t>(th), static_cast<uint32_t>(th >> 32)};
  std::vector<GLParticle> particles;
  for (int i = 0; i < 8; ++i) {
    particles.push_back(GLParticle{30.0f + i * 20, 380, 0, i * 10.0f, 1.5f, 255, static_cast<uint8_t>(i * 30), 0,
                                   255, 0, 1});
  }
  GLParticleSystem ps{static_cast<uint32_t>(sh), static_cast<uint32_t>(sh >> 32), particles.data(), textureWords,
                      sprites, static_cast<int32_t>(particles.size())};

  GfxBrush red = Solid(0xFF0000FFu), blue = Solid(0xFFFF0000u), green = Solid(0xFF00FF00u);
  GfxBrush linear = Gradient(kGfxBrushLinearGradient, 100, 0, 0xFF0000FFu, 0x0000FFFFu);
  GfxBrush radial = Gradient(kGfxBrushRadialGradient, 0, 0, 0, 0);
  radial.gradient = GfxBrushGradient{50, 50, 100, 50, 255, 255, 0, 255, 0, 128, 0, 255};
  GfxStroke stroke{};
  stroke.kind = 1;
  stroke.width = 4;
  stroke.brush = blue;
  Warper warper;
  const char text[] = "Watch";
  Draw frame = [&](GfxEngineSkia* e) {
    int r = gfxClear(e, 0xFFFFFFFFu);
    auto run = [&](int result) {
      if (r == 0) r = result;
    };
    run(Element(e, &red, &stroke, nullptr, 3, nullptr, [](GfxEngineSkia* s) { return s->drawRect({20, 20, 120, 80}); }));
    run(Element(e, &linear, nullptr, nullptr, 3, nullptr,
                [](GfxEngineSkia* s) { return s->drawRoundRect({140, 20, 240, 80}, 12, 12); }));
    run(Element(e, &radial, nullptr, nullptr, 3, nullptr, [](GfxEngineSkia* s) { return s->drawOval({20, 100, 120, 200}); }));
    run(Element(e, &green, nullptr, nullptr, 3, nullptr,
                [](GfxEngineSkia* s) { return s->drawArc(Graphics::Arc{{140, 100, 240, 200}, -90, 270, 14, 1}); }));
    run(Element(e, &red, &stroke, nullptr, 3, nullptr,
                [](GfxEngineSkia* s) { return s->drawArc(Graphics::Arc{{260, 140, 360, 240}, 0, 360, 20, 0}); }));
    run(Element(e, &stroke.brush, &stroke, nullptr, 3, nullptr,
                [](GfxEngineSkia* s) { return s->drawLine(Graphics::Line{20, 220, 240, 250}); }));
    run(e->setMask(mask));
    run(Element(e, &red, nullptr, nullptr, 3, nullptr, [&](GfxEngineSkia* s) {
      return s->drawTexture(Graphics::TextureInfo{{260, 20, 380, 120}, 0, 0, 0, 0, texture});
    }));
    run(e->setMask(Graphics::Asset{}));
    run(e->drawParticleSystem(ps));
    run(Element(e, &blue, nullptr, font, 1, nullptr, [&](GfxEngineSkia* s) {
      float x = 30;
      for (const char* c = text; *c != 0; ++c) {
        int g = font->mapChar(static_cast<uint8_t>(*c));
        GfxGlyphMetrics m{};
        font->getGlyphMetrics(static_cast<uint32_t>(g), &m);
        int d = s->drawGlyph(x, 300, static_cast<uint16_t>(g));
        if (d != 0) return d;
        x += m.advance;
      }
      return 0;
    }));
    e->save();
    e->translate(200, 200, 0);
    run(Element(e, &green, nullptr, font, 2, &warper, [&](GfxEngineSkia* s) {
      float x = 0;
      for (const char* c = text; *c != 0; ++c) {
        int g = font->mapChar(static_cast<uint8_t>(*c));
        GfxGlyphMetrics m{};
        font->getGlyphMetrics(static_cast<uint32_t>(g), &m);
        int d = s->drawGlyph(x, 0, static_cast<uint16_t>(g));
        if (d != 0) return d;
        x += m.advance;
      }
      return 0;
    }));
    e->restore();
    return r;
  };
  ASSERT_EQ(engine->render(Graphics::SystemSurfaceAsset(), Trampoline, &frame), 0);
  ASSERT_EQ(engine->flush(), 0);
  std::vector<uint8_t> got = egl.FramebufferFromTop();
  ASSERT_EQ(got.size(), static_cast<size_t>(kSize * kSize * 4));

  SkImageInfo info = SkImageInfo::Make(kSize, kSize, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  if (getenv("VEK_UPDATE_REFERENCE") != nullptr) {
    SkFILEWStream out(kReference);
    ASSERT_TRUE(SkPngEncoder::Encode(&out, SkPixmap(info, got.data(), kSize * 4), {}));
  }
  sk_sp<SkImage> reference = SkImages::DeferredFromEncodedData(SkData::MakeFromFileName(kReference));
  ASSERT_TRUE(reference) << "no reference at " << kReference;
  std::vector<uint8_t> want(got.size());
  ASSERT_TRUE(reference->readPixels(info, want.data(), kSize * 4, 0, 0));
  auto at = [&](const std::vector<uint8_t>& v, int x, int y, int c) { return int{v[(y * kSize + x) * 4 + c]}; };
  int compared = 0, differing = 0;
  for (int y = 1; y < kSize - 1; ++y) {
    for (int x = 1; x < kSize - 1; ++x) {
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy) {
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          for (int c = 0; c < 4; ++c) edge = edge || abs(at(want, x + dx, y + dy, c) - at(want, x, y, c)) > 16;
        }
      }
      if (edge) continue;
      ++compared;
      for (int c = 0; c < 4; ++c) {
        if (abs(at(got, x, y, c) - at(want, x, y, c)) > 8) {
          ++differing;
          break;
        }
      }
    }
  }
  EXPECT_GT(compared, kSize * kSize / 2);
  EXPECT_EQ(differing, 0);
  gfxDeleteFonts(fonts);
  gfxDelete(engine);
}

}  // namespace
