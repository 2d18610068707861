// The Skia engine's textures (tint, brightness, masks), particle systems and
// the element faults, on the framebuffer. Pixels are probed well inside the
// drawn areas, away from anti-aliased edges.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <vector>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "lumet/canvas.h"

namespace {

// Runs a Skia engine on an EGL context and checks both returned codes and the pixels that reach
// the framebuffer. A test hands its drawing as a lambda to Frame, which clears the target, runs
// the lambda inside the engine's render through Trampoline, and flushes if the target was the
// system surface. Element brackets one draw between beginElement and endElement, while particle
// systems and native draws are issued here without an element. Textures, masks and particle
// systems are created before the frame that draws them, and pixels are read only after Frame has
// returned.
constexpr int kWidth = 80;
constexpr int kHeight = 60;
// Colour words are 0xAABBGGRR.
constexpr uint32_t kRedWord = 0xFF0000FFu, kWhiteWord = 0xFFFFFFFFu, kClearWord = 0;

using Draw = std::function<int(GfxEngineSkia*)>;
// render takes a plain function and a void pointer, so the std::function travels by address and
// must stay alive until render returns. The downcast holds because the fixture creates its engine
// with GfxIdSkia.
int Trampoline(gfxengine* engine, void* user) {
  return (*static_cast<Draw*>(user))(static_cast<GfxEngineSkia*>(engine));
}

GfxBrush Solid(uint32_t word) {
  GfxBrush brush{};
  gfxGetBrush(&brush, word);
  return brush;
}

GfxTextureFormat Format(int color) { return GfxTextureFormat{color, GfxAlphaFormatPremult, GfxEncodingNone}; }

// Framebuffer pixels read as 0xRRGGBBAA (premultiplied).
void ExpectPixel(uint32_t got, uint32_t want, int tolerance = 3) {
  // Channels are compared one by one, as signed ints, so that a small difference in either
  // direction passes. Half of 255 is 127.5, for instance, and both 127 and 128 are accepted for
  // 0x7F.
  for (int shift = 0; shift < 32; shift += 8) {
    int g = (got >> shift) & 0xFF, w = (want >> shift) & 0xFF;
    EXPECT_LE(abs(g - w), tolerance) << std::hex << "got 0x" << got << " want 0x" << want;
  }
}

// Gives each test its own context, client and engine, so no asset or matrix carries over from one
// test to the next.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(egl.ok()) << "no EGL pbuffer context on Mesa's surfaceless platform";
    engine = static_cast<GfxEngineSkia*>(client.CreateEngine(GfxIdSkia, kWidth, kHeight));
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override {
    // The engine goes through gfxDelete because its class's operator delete traps. The outstanding
    // count is read only afterwards: most tests leave their textures undeleted, so zero also shows
    // that the engine released what it still held.
    gfxDelete(engine);
    EXPECT_EQ(client.Outstanding(), 0u);
  }
  int Frame(uint32_t background, Draw draw, Graphics::Asset target = Graphics::SystemSurfaceAsset()) {
    // A failed clear is returned before any drawing. Capturing by reference is enough, since the
    // lambda is used only during the render call below.
    Draw full = [&](GfxEngineSkia* e) {
      int cleared = gfxClear(e, background);
      return cleared != 0 ? cleared : draw(e);
    };
    int result = engine->render(target, Trampoline, &full);
    // The flush must precede any pixel probe of the framebuffer. An off-screen target skips it, as
    // its content is consumed by a later frame.
    if (result == 0 && target.kind == Graphics::SystemSurfaceAsset().kind) result = engine->flush();
    return result;
  }
  // One element with a solid brush; `draw` runs inside it.
  static int Element(GfxEngineSkia* e, float opacity, float brightness, const GfxBrush& brush,
                     const std::function<int(GfxEngineSkia*)>& draw) {
    bool skip = true;
    int r = e->beginElement(Graphics::Properties{opacity, brightness}, &brush, nullptr, nullptr, 1, nullptr,
                            GfxPaintOrderFillFirst, &skip);
    if (r == 0 && !skip) r = draw(e);
    // endElement is called even after a failure, so no element stays open to spoil the next one.
    // The first error wins; a skipped element returns just the result of endElement.
    int ended = e->endElement();
    return r != 0 ? r : ended;
  }
  Graphics::Asset Texture(int w, int h, int color, const std::vector<uint8_t>& pixels, int bpp) {
    Graphics::Asset asset{};
    // Rows are tightly packed: 8 pixels of 4 bytes give 32 row bytes. EXPECT is used because a
    // fatal assertion cannot stand in a function that returns a value.
    EXPECT_EQ(engine->createTexture(w, h, w * bpp, GfxTextureTypePixels, Format(color), pixels.data(), 0, 0, 1, &asset),
              0);
    return asset;
  }

  // Declared first, so the context is built before the client and destroyed after it.
  skia_testing::EglContext egl{kWidth, kHeight};
  gfx_testing::TestClient client;
  GfxEngineSkia* engine = nullptr;
};

// An A8 texture holds no colour of its own, so the red has to come from the brush. The white RGBA
// texture shows the brightness alone.
TEST_F(DrawTest, TexturesAreTintedByTheBrushAndDimmedByBrightness) {
  std::vector<uint8_t> alpha(8 * 8, 255), white(8 * 8 * 4, 255);
  Graphics::Asset a8 = Texture(8, 8, GfxColorFormatA8, alpha, 1);
  Graphics::Asset rgba = Texture(8, 8, GfxColorFormatRGBA32, white, 4);
  GfxBrush red = Solid(kRedWord), whiteBrush = Solid(kWhiteWord);
  ASSERT_EQ(Frame(kClearWord,
                  [&](GfxEngineSkia* e) {
                    int r = Element(e, 0.5f, 1, red, [&](GfxEngineSkia* s) {
                      return s->drawTexture(Graphics::TextureInfo{{0, 0, 30, 30}, 0, 0, 0, 0, a8});
                    });
                    if (r == 0) {
                      r = Element(e, 1, 0.5f, whiteBrush, [&](GfxEngineSkia* s) {
                        // A source rectangle inside the texture, drawn strictly.
                        return s->drawTexture(Graphics::TextureInfo{{40, 0, 70, 30}, 2, 2, 6, 6, rgba});
                      });
                    }
                    return r;
                  }),
            0);
  // Opacity 0.5 scales the premultiplied red and the alpha alike, to about 127 each. Brightness
  // 0.5 below scales the colour channels but leaves alpha at 255.
  ExpectPixel(egl.PixelFromTop(15, 15), 0x7F00007Fu);  // red at half alpha
  ExpectPixel(egl.PixelFromTop(55, 15), 0x7F7F7FFFu);  // half intensity, opaque
  ExpectPixel(egl.PixelFromTop(15, 45), 0);
}

TEST_F(DrawTest, ADeletedTextureIsNotFoundAndDrawsNothing) {
  std::vector<uint8_t> white(4 * 4 * 4, 255);
  Graphics::Asset rgba = Texture(4, 4, GfxColorFormatRGBA32, white, 4);
  ASSERT_EQ(engine->deleteAsset(rgba), 0);
  GfxBrush brush = Solid(kWhiteWord);
  // Kept outside the lambda, which itself returns 0, so the frame completes and its pixels can be
  // probed although the draw failed. The start value -1 tells a draw that never ran from one that
  // succeeded.
  int drawn = -1;
  ASSERT_EQ(Frame(kClearWord,
                  [&](GfxEngineSkia* e) {
                    drawn = Element(e, 1, 1, brush, [&](GfxEngineSkia* s) {
                      return s->drawTexture(Graphics::TextureInfo{{0, 0, 80, 60}, 0, 0, 0, 0, rgba});
                    });
                    return 0;
                  }),
            0);
  EXPECT_EQ(drawn, 2);
  ExpectPixel(egl.PixelFromTop(40, 30), 0);
}

TEST_F(DrawTest, AMaskSurfaceLetsTheTextureThroughWhereItIsBright) {
  Graphics::Asset mask{};
  ASSERT_EQ(engine->createTexture(kWidth, kHeight, 0, GfxTextureTypeSurface, Format(GfxColorFormatRGBA32), nullptr, 0,
                                  0, 0, &mask),
            0);
  // The mask: black on the left half, white on the right.
  GfxBrush whiteBrush = Solid(kWhiteWord);
  // Both halves of the mask end up opaque and differ only in colour, so a mask that went by alpha
  // would let the left half through and fail the probe at x 20.
  ASSERT_EQ(
      Frame(
          0xFF000000u,
          [&](GfxEngineSkia* e) {
            return Element(e, 1, 1, whiteBrush, [](GfxEngineSkia* s) { return s->drawRect(GfxRect{40, 0, 80, 60}); });
          },
          mask),
      0);
  std::vector<uint8_t> red(kWidth * kHeight * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  Graphics::Asset texture = Texture(kWidth, kHeight, GfxColorFormatRGBA32, red, 4);
  ASSERT_EQ(Frame(kClearWord,
                  [&](GfxEngineSkia* e) {
                    int r = e->setMask(mask);
                    if (r == 0) {
                      r = Element(e, 1, 1, whiteBrush, [&](GfxEngineSkia* s) {
                        return s->drawTexture(Graphics::TextureInfo{{0, 0, 80, 60}, 0, 0, 0, 0, texture});
                      });
                    }
                    // An empty asset removes the mask. This runs whether or not the draw
                    // succeeded, and its own result counts only if the draw had none to report.
                    int cleared = e->setMask(Graphics::Asset{});
                    return r != 0 ? r : cleared;
                  }),
            0);
  ExpectPixel(egl.PixelFromTop(20, 30), 0);
  ExpectPixel(egl.PixelFromTop(60, 30), 0xFF0000FFu);
  // A texture is no mask.
  EXPECT_EQ(engine->setMask(texture), 2);
}

// Sprites 4x4 of a red texture: one particle per cell of a grid.
class ParticleTest : public DrawTest {
 protected:
  // The base SetUp comes first because Texture needs the engine. The texture's handle is kept as
  // two 32-bit words, the generation and then the upper half of the 64-bit handle.
  void SetUp() override {
    DrawTest::SetUp();
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    texture = Texture(8, 8, GfxColorFormatRGBA32, red, 4);
    textureWords[0] = texture.generation;
    textureWords[1] = static_cast<uint32_t>(Graphics::Asset::MakeHandle(texture) >> 32);
  }
  // The result borrows the particle array, the texture words and the sprites, so the vector passed
  // in must outlive the draw call.
  GLParticleSystem System(const Graphics::Asset& asset, const std::vector<GLParticle>& particles) {
    uint64_t handle = Graphics::Asset::MakeHandle(asset);
    return GLParticleSystem{static_cast<uint32_t>(handle),
                            static_cast<uint32_t>(handle >> 32),
                            particles.data(),
                            textureWords,
                            sprites,
                            static_cast<int32_t>(particles.size())};
  }
  static GLParticle At(float x, float y, uint32_t frame = 0, uint8_t alpha = 255, uint32_t flags = 1) {
    return GLParticle{x, y, 0, 0, 1, 255, 0, 0, alpha, frame, flags};
  }
  // Probes each particle at its own position and counts it when the top byte, red, exceeds 0xC0.
  // Positions must lie inside the framebuffer and far enough apart that a neighbour cannot cover a
  // missing particle.
  int Count(const std::vector<GLParticle>& particles) {
    int n = 0;
    for (const GLParticle& p : particles) {
      if ((egl.PixelFromTop(static_cast<int>(p.x), static_cast<int>(p.y)) >> 24) > 0xC0) ++n;
    }
    return n;
  }

  std::vector<uint8_t> red = std::vector<uint8_t>(8 * 8 * 4);  // the texture's pixels: not copied
  Graphics::Asset texture{};
  uint32_t textureWords[2] = {0, 0};
  GfxRectI sprites[2] = {{0, 0, 4, 4}, {4, 4, 4, 4}};
};

// Capacity 10 gives room for 20 entries, so 20 of the 30 particles appear. The grid steps of 8 and
// 20 pixels keep the 4x4 sprites apart.
TEST_F(ParticleTest, ACapacityTenSystemDrawsAtMostTwentyEntries) {
  Graphics::Asset system{};
  ASSERT_EQ(engine->createParticleSystem(10, sprites, 2, 0, &system), 0);
  EXPECT_EQ(system.kind, kGfxAssetParticleSystem);
  std::vector<GLParticle> particles;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 10; ++col) particles.push_back(At(4.0f + col * 8, 10.0f + row * 20));
  }
  ASSERT_EQ(Frame(kClearWord, [&](GfxEngineSkia* e) { return e->drawParticleSystem(System(system, particles)); }), 0);
  EXPECT_EQ(Count(particles), 20);
}

TEST_F(ParticleTest, DeadTransparentAndOutOfRangeParticlesAddNoEntry) {
  Graphics::Asset system{};
  ASSERT_EQ(engine->createParticleSystem(8, sprites, 2, 0, &system), 0);
  // In order: a valid particle, alpha 0, flags 0, frame 7 of only two sprites, a frame word with
  // higher bits set, and a valid frame 1. The valid one at the end shows that rejected particles
  // are passed over and do not stop the loop; six particles also stay below the capacity of 8.
  std::vector<GLParticle> particles = {
      At(10, 10),   At(20, 10, 0, 0), At(30, 10, 0, 255, 0), At(40, 10, 7), At(50, 10, 0x01000000u | (9u << 8)),
      At(60, 10, 1)};
  ASSERT_EQ(Frame(kClearWord, [&](GfxEngineSkia* e) { return e->drawParticleSystem(System(system, particles)); }), 0);
  EXPECT_GT(egl.PixelFromTop(10, 10) >> 24, 0xC0u);
  for (int x : {20, 30, 40, 50}) EXPECT_EQ(egl.PixelFromTop(x, 10), 0u) << x;
  EXPECT_GT(egl.PixelFromTop(60, 10) >> 24, 0xC0u);
}

TEST_F(ParticleTest, HandlesAreChecked) {
  Graphics::Asset system{};
  EXPECT_EQ(engine->createParticleSystem(0, sprites, 2, 0, &system), 22);
  EXPECT_EQ(engine->createParticleSystem(4, nullptr, 2, 0, &system), 22);
  Graphics::Asset all[8];
  // All eight creations succeed, which shows that the two rejected calls above took no slot.
  for (Graphics::Asset& a : all) ASSERT_EQ(engine->createParticleSystem(1, sprites, 2, 0, &a), 0);
  EXPECT_EQ(engine->createParticleSystem(1, sprites, 2, 0, &system), 12) << "eight slots";
  std::vector<GLParticle> one = {At(10, 10)};
  ASSERT_EQ(Frame(kClearWord,
                  [&](GfxEngineSkia* e) {
                    GLParticleSystem wrongTexture = System(all[0], one);
                    // Raising the generation by one leaves a handle that no stored texture equals,
                    // although the rest of it is unchanged.
                    uint32_t words[2] = {textureWords[0] + 1, textureWords[1]};
                    wrongTexture.texture = words;
                    EXPECT_EQ(e->drawParticleSystem(wrongTexture), 22);
                    EXPECT_EQ(e->deleteAsset(all[1]), 0);
                    EXPECT_EQ(e->drawParticleSystem(System(all[1], one)), 22) << "deleted system";
                    return 0;
                  }),
            0);
}

TEST_F(DrawTest, DrawsOutsideAnElementAndNestedElementsFailWith22) {
  GfxBrush red = Solid(kRedWord);
  ASSERT_EQ(
      Frame(kClearWord,
            [&](GfxEngineSkia* e) {
              EXPECT_EQ(e->drawRect(GfxRect{0, 0, 10, 10}), 22);
              bool skip = false;
              EXPECT_EQ(e->beginElement(Graphics::Properties{1, 1}, &red, nullptr, nullptr, 1, nullptr, 1, &skip), 0);
              // The rejected call sets skip to true, so a caller that looks only at skip draws
              // nothing. It opens nothing either, hence the single endElement below; the Element
              // helper would call endElement for it too and close the outer element.
              EXPECT_EQ(e->beginElement(Graphics::Properties{1, 1}, &red, nullptr, nullptr, 1, nullptr, 1, &skip), 22);
              EXPECT_TRUE(skip);
              // The first element is still open and draws.
              EXPECT_EQ(e->drawRect(GfxRect{20, 20, 40, 40}), 0);
              EXPECT_EQ(e->endElement(), 0);
              EXPECT_EQ(e->drawNative([](gfxengine*, int, void*, void*) { return 0; }, 2, nullptr), 95);
              return 0;
            }),
      0);
  ExpectPixel(egl.PixelFromTop(30, 30), 0xFF0000FFu);
  ExpectPixel(egl.PixelFromTop(5, 5), 0);
}

// The translation must be visible in the canvas matrix, at entries 2 and 5, and must move the
// drawing: the rectangle 0 to 20 lands at x 40 to 60 and y 10 to 30.
TEST_F(DrawTest, NativeDrawingOnTheEmbeddedRenderersCanvasKeepsTheEngineMatrix) {
  ASSERT_EQ(Frame(kClearWord,
                  [&](GfxEngineSkia* e) {
                    e->translate(40, 10, 0);
                    return e->drawNative(
                        [](gfxengine*, int kind, void* canvas, void*) {
                          // The kind is checked before the cast, because the void pointer is taken
                          // as this canvas type only for kind 1.
                          if (kind != 1) return -1;
                          auto* c = static_cast<lumet::SkCanvas*>(canvas);
                          if (c->matrix()[2] != 40 || c->matrix()[5] != 10) return -1;
                          lumet::SkPaint red;
                          red.color = 0xFF0000FFu;
                          red.flags = 1u << 6;
                          c->drawRect({0, 0, 20, 20}, red);
                          return 0;
                        },
                        1, nullptr);
                  }),
            0);
  ExpectPixel(egl.PixelFromTop(50, 20), 0xFF0000FFu);
  ExpectPixel(egl.PixelFromTop(20, 20), 0);
}

}  // namespace
