// The frame of every drawing, its comparison and its PNG files.
#include "gl/testing/everything_frame.h"

#include <stdio.h>
#include <stdlib.h>

#include <functional>

#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine_skia.h"
#include "gl/gfx_fonts_skia.h"
#include "gl/testing/gfx_test_client.h"
#include "include/core/SkData.h"
#include "include/core/SkImage.h"
#include "include/core/SkStream.h"
#include "include/encode/SkPngEncoder.h"
#include "lumet/canvas.h"

namespace gfx_testing {

namespace {

// Renders one fixed scene through the Skia engine into an EGL framebuffer and provides the means
// to check it against a stored image. DrawEverythingFrame sets up the context, engine, fonts and
// textures, draws a mask in a first render call, then draws shapes, masked texture, particles,
// text and a native scene in a second, and reads the pixels back after a flush. Drawing code
// travels as a Draw function whose address goes through the engine's user pointer and is unpacked
// by Trampoline. CountFrameDifferences compares two such pixel buffers, and the PNG functions move
// them to and from disk.
constexpr int kSize = kEverythingFrameSize;
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using Draw = std::function<int(GfxEngineSkia*)>;
// The user pointer must be the address of a Draw that lives through the render call. The engine
// downcast relies on the engine having been created with GfxIdSkia.
int Trampoline(gfxengine* e, void* user) { return (*static_cast<Draw*>(user))(static_cast<GfxEngineSkia*>(e)); }

GfxBrush Solid(uint32_t word) {
  GfxBrush b{};
  gfxGetBrush(&b, word);
  return b;
}

// Each colour word is unpacked from its high byte down, so 0xFF0000FF fills in 255, 0, 0, 255 and
// 0x0000FFFF fills in 0, 0, 255, 255. The first point is fixed at 0, 0.
GfxBrush Gradient(int type, float x1, float y1, uint32_t c0, uint32_t c1) {
  GfxBrush b{};
  b.type = type;
  b.gradient = GfxBrushGradient{0,
                                0,
                                x1,
                                y1,
                                static_cast<uint8_t>(c0 >> 24),
                                static_cast<uint8_t>(c0 >> 16),
                                static_cast<uint8_t>(c0 >> 8),
                                static_cast<uint8_t>(c0),
                                static_cast<uint8_t>(c1 >> 24),
                                static_cast<uint8_t>(c1 >> 16),
                                static_cast<uint8_t>(c1 >> 8),
                                static_cast<uint8_t>(c1)};
  return b;
}

class Warper : public GfxGlyphWarper {
 public:
  int prepare() override { return 0; }
  float getRadius() override { return 150; }
  // In radians, about 0.942, which is 54 degrees.
  float getStartAngle() override { return 3.14159265f * 0.3f; }
  float getOffset() override { return 0; }
};

// Wraps one drawing in beginElement and endElement. The end call is made even when begin fails or
// asks to skip, so the two stay paired. An error from begin or draw takes precedence over one from
// end.
int Element(GfxEngineSkia* e, const GfxBrush* brush, const GfxStroke* stroke, gfxfont* font, int mode,
            GfxGlyphWarper* warper, const std::function<int(GfxEngineSkia*)>& draw, float opacity = 1) {
  // Starts as true, so nothing is drawn unless beginElement clears it.
  bool skip = true;
  int r = e->beginElement(Graphics::Properties{opacity, 1}, brush, stroke, font, mode, warper, 1, &skip);
  if (r == 0 && !skip) r = draw(e);
  int ended = e->endElement();
  return r != 0 ? r : ended;
}

// The font file's bytes for the embedded renderer's typeface.
std::vector<uint8_t> ReadFile(const char* path) {
  // An unreadable file yields an empty vector, not an error; DrawEverythingFrame finds out through
  // the typeface's isValid.
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// Native drawing of kind 1: an orange triangle with a dark outline and a
// word, drawn by the embedded renderer on its canvas over the frame.
struct NativeScene {
  lumet::SkTypeface typeface;
};

int DrawNative(gfxengine*, int kind, void* canvas, void* user) {
  // Kind 1 is the one the frame passes; another kind is refused before the canvas or user pointer
  // is touched.
  if (kind != 1) return -1;
  auto* c = static_cast<lumet::SkCanvas*>(canvas);
  auto* scene = static_cast<NativeScene*>(user);
  uint8_t verbs[8];
  lumet::SkPoint points[8];
  lumet::SkPath triangle(verbs, 8, points, 8);
  triangle.moveTo({150, 300});
  triangle.lineTo({195, 258});
  triangle.lineTo({240, 300});
  triangle.close();
  lumet::SkPaint orange;
  orange.color = 0xFF0080FFu;  // red in the low byte
  orange.flags = 1u | (1u << 6);
  c->drawPath(triangle, orange);
  // Copied from the fill paint, so it inherits its flags: 0x41 combined with 0x30 below gives
  // 0x71. It is drawn after the fill, otherwise the fill would cover the inner half of the 3 wide
  // line.
  lumet::SkPaint outline = orange;
  outline.color = 0xFF000000u;
  outline.strokeWidth = 3;
  outline.flags |= 1u << 5 | 2u << 3;  // stroke, round joins
  c->drawPath(triangle, outline);
  lumet::SkFont font(&scene->typeface, 22);
  lumet::SkPaint ink = orange;
  ink.color = 0xFF404040u;
  // The 5 is the byte length of the word without its terminator and must change with the text.
  c->drawSimpleText("lumet", 5, lumet::SkTextEncoding::kUTF8, 300, 290, font, ink);
  return 0;
}

}  // namespace

// Returns -1 when the setup fails, leaving rgba untouched. Otherwise it returns 0 or the code of
// the first failed step, named in error, and rgba is filled in both cases.
int DrawEverythingFrame(std::vector<uint8_t>* rgba, std::string* error) {
  // Declared first so that it is destroyed last, after the engine that draws in it.
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) {
    *error = "no EGL context";
    return -1;
  }
  TestClient client;
  auto* engine = static_cast<GfxEngineSkia*>(client.CreateEngine(GfxIdSkia, kSize, kSize));
  auto* fonts = static_cast<GfxFontManagerSkia*>(client.CreateFonts(GfxIdSkia));
  // Outlives the scene and is not modified again, so the pointer given to MakeFromTTF stays valid
  // for the whole render.
  std::vector<uint8_t> fontBytes = ReadFile(kFont);
  NativeScene scene{lumet::SkTypeface::MakeFromTTF(fontBytes.data(), fontBytes.size(), 0)};
  auto* font = fonts != nullptr ? static_cast<GfxFontSkia*>(fonts->getFont(fonts->loadFont(1, 0, kFont, 0))) : nullptr;
  if (engine == nullptr || font == nullptr || !scene.typeface.isValid()) {
    *error = "no engine or font";
    if (fonts != nullptr) gfxDeleteFonts(fonts);
    if (engine != nullptr) gfxDelete(engine);
    return -1;
  }
  font->setFontSize(28);
  int result = 0;
  // Records only the first failure. The argument is evaluated before the call, so later steps
  // still run after an earlier one has failed.
  auto step = [&](int r, const char* what) {
    if (result == 0 && r != 0) {
      result = r;
      *error = what;
    }
  };

  // A purple-on-transparent checker texture of the frame's size (a masked
  // texture is read at the canvas's own coordinates) and a mask that is
  // white over part of where it is drawn.
  std::vector<uint8_t> checker(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Cells are 8 pixels wide: at (8, 0) the sum is 1 and the pixel opaque, at (0, 0) or (8, 8)
      // it is even and the pixel clear.
      uint8_t v = ((x / 8 + y / 8) % 2) != 0 ? 255 : 0;
      uint8_t* p = &checker[(y * kSize + x) * 4];
      // 127 under alpha 255, and 0 under alpha 0: no colour exceeds its alpha, as the
      // premultiplied format requires.
      p[0] = p[2] = static_cast<uint8_t>(v / 2);  // purple squares
      p[1] = 0;
      p[3] = v;
    }
  }
  Graphics::Asset texture{}, mask{}, system{};
  step(engine->createTexture(kSize, kSize, 0, GfxTextureTypeSurface,
                             GfxTextureFormat{GfxColorFormatRGBA32, GfxAlphaFormatPremult, GfxEncodingNone}, nullptr, 0,
                             0, 0, &mask),
       "mask surface");
  GfxBrush white = Solid(0xFFFFFFFFu);
  // The white area starts at x 300 while the masked texture starts at x 260, so the texture's left
  // strip falls on the mask's black and the mask has a visible effect.
  Draw maskFrame = [&](GfxEngineSkia* e) {
    int r = gfxClear(e, 0xFF000000u);
    return r != 0 ? r : Element(e, &white, nullptr, nullptr, 3, nullptr, [](GfxEngineSkia* s) {
      return s->drawRect(GfxRect{300, 20, 400, 120});
    });
  };
  // Must come before the main frame, which reads this surface as its mask.
  step(engine->render(mask, Trampoline, &maskFrame), "mask frame");
  step(engine->createTexture(kSize, kSize, kSize * 4, GfxTextureTypePixels,
                             GfxTextureFormat{GfxColorFormatRGBA32, GfxAlphaFormatPremult, GfxEncodingNone},
                             checker.data(), 0, 0, 0, &texture),
       "texture");
  // Tied to the checker's layout: {0, 0, 8, 8} would select a clear cell and the particles would
  // vanish.
  GfxRectI sprites[1] = {{8, 0, 8, 8}};  // an opaque square of the checker
  step(engine->createParticleSystem(16, sprites, 1, 0, &system), "particle system");
  uint64_t sh = Graphics::Asset::MakeHandle(system), th = Graphics::Asset::MakeHandle(texture);
  // A 64-bit handle travels as two words, low half first: 0x0000000500000007 becomes 7, 5.
  uint32_t textureWords[2] = {static_cast<uint32_t>(th), static_cast<uint32_t>(th >> 32)};
  std::vector<GLParticle> particles;
  // The first field runs from 30 to 170 in steps of 20. The byte i * 30 reaches 210; from i = 9 on
  // it would be 270 and wrap.
  for (int i = 0; i < 8; ++i) {
    particles.push_back(
        GLParticle{30.0f + i * 20, 380, 0, i * 10.0f, 1.5f, 255, static_cast<uint8_t>(i * 30), 0, 255, 0, 1});
  }
  // Holds bare pointers to the particles, texture words and sprites. It is built after the loop
  // because a growing vector may move its data, and the vector must not grow before the frame is
  // rendered.
  GLParticleSystem ps{static_cast<uint32_t>(sh),
                      static_cast<uint32_t>(sh >> 32),
                      particles.data(),
                      textureWords,
                      sprites,
                      static_cast<int32_t>(particles.size())};

  GfxBrush red = Solid(0xFF0000FFu), blue = Solid(0xFFFF0000u), green = Solid(0xFF00FF00u);
  GfxBrush linear = Gradient(kGfxBrushLinearGradient, 100, 0, 0xFF0000FFu, 0x0000FFFFu);
  // The zeros are placeholders; this call only sets the type, as the next line replaces the whole
  // gradient.
  GfxBrush radial = Gradient(kGfxBrushRadialGradient, 0, 0, 0, 0);
  radial.gradient = GfxBrushGradient{50, 50, 100, 50, 255, 255, 0, 255, 0, 128, 0, 255};
  GfxStroke stroke{};
  stroke.kind = 1;
  stroke.width = 4;
  stroke.brush = blue;
  Warper warper;
  const char text[] = "Watch";
  // Places glyphs one by one, moving x on by each advance: from 30, advances of 28 and 17 put the
  // third glyph at 75. The first drawing error ends the word.
  auto glyphs = [&](GfxEngineSkia* s, float x, float y) {
    for (const char* c = text; *c != 0; ++c) {
      int g = font->mapChar(static_cast<uint8_t>(*c));
      GfxGlyphMetrics m{};
      font->getGlyphMetrics(static_cast<uint32_t>(g), &m);
      int d = s->drawGlyph(x, y, static_cast<uint16_t>(g));
      if (d != 0) return d;
      x += m.advance;
    }
    return 0;
  };
  Draw frame = [&](GfxEngineSkia* e) {
    int r = gfxClear(e, 0xFFFFFFFFu);
    // Keeps the first error. As the element is drawn while the argument is evaluated, one failure
    // does not stop the elements after it.
    auto run = [&](int drawn) {
      if (r == 0) r = drawn;
    };
    run(Element(e, &red, &stroke, nullptr, 3, nullptr, [](GfxEngineSkia* s) {
      return s->drawRect({20, 20, 120, 80});
    }));
    run(Element(e, &linear, nullptr, nullptr, 3, nullptr, [](GfxEngineSkia* s) {
      return s->drawRoundRect({140, 20, 240, 80}, 12, 12);
    }));
    run(Element(e, &radial, nullptr, nullptr, 3, nullptr, [](GfxEngineSkia* s) {
      return s->drawOval({20, 100, 120, 200});
    }));
    run(Element(e, &green, nullptr, nullptr, 3, nullptr, [](GfxEngineSkia* s) {
      return s->drawArc(Graphics::Arc{{140, 100, 240, 200}, -90, 270, 14, 1});
    }));
    run(Element(e, &red, &stroke, nullptr, 3, nullptr, [](GfxEngineSkia* s) {
      return s->drawArc(Graphics::Arc{{260, 140, 360, 240}, 0, 360, 20, 0});
    }));
    run(Element(e, &stroke.brush, &stroke, nullptr, 3, nullptr, [](GfxEngineSkia* s) {
      return s->drawLine(Graphics::Line{20, 220, 240, 250});
    }));
    run(e->setMask(mask));
    run(Element(e, &red, nullptr, nullptr, 3, nullptr, [&](GfxEngineSkia* s) {
      return s->drawTexture(Graphics::TextureInfo{{260, 20, 380, 120}, 0, 0, 0, 0, texture});
    }));
    // An empty asset removes the mask; without this the particles, text and native scene would be
    // masked too.
    run(e->setMask(Graphics::Asset{}));
    run(e->drawParticleSystem(ps));
    run(Element(e, &blue, nullptr, font, 1, nullptr, [&](GfxEngineSkia* s) { return glyphs(s, 30, 300); }));
    // The warped word is drawn from 0, 0 and moved into place by the translation. The restore is
    // needed because the native scene uses untranslated frame coordinates.
    e->save();
    e->translate(200, 200, 0);
    run(Element(e, &green, nullptr, font, 2, &warper, [&](GfxEngineSkia* s) { return glyphs(s, 0, 0); }));
    e->restore();
    run(e->drawNative(DrawNative, 1, &scene));
    return r;
  };
  step(engine->render(Graphics::SystemSurfaceAsset(), Trampoline, &frame), "frame");
  // Submits pending work so that the framebuffer read that follows sees the finished frame.
  step(engine->flush(), "flush");
  *rgba = egl.FramebufferFromTop();
  // Also reached after a failed step. Both go while egl is still in scope, and font must not be
  // used from here on.
  gfxDeleteFonts(fonts);
  gfxDelete(engine);
  return result;
}

// Counts pixels that differ by more than the tolerance in some channel, looking only at flat areas
// of the wanted image. The outermost pixel ring is left out so that each examined pixel has eight
// neighbours; a 4x4 frame offers at most four pixels. The caller should look at compared as well,
// since a low count means little when few pixels were examined.
int CountFrameDifferences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance,
                          int* compared, int width, int height) {
  *compared = 0;
  const size_t size = static_cast<size_t>(width) * height * 4;
  // A size mismatch counts as every pixel differing, with compared left at 0.
  if (got.size() != size || want.size() != size) return width * height;
  auto at = [&](const std::vector<uint8_t>& v, int x, int y, int c) {
    return int{v[(static_cast<size_t>(y) * width + x) * 4 + c]};
  };
  int differing = 0;
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy) {
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          // A pixel is an edge if a channel differs from a neighbour's by more than 16: 200 beside
          // 216 is flat, beside 217 an edge. Only the wanted image decides, so the rendered one
          // cannot influence which pixels are examined.
          for (int c = 0; c < 4; ++c) edge = edge || abs(at(want, x + dx, y + dy, c) - at(want, x, y, c)) > 16;
        }
      }
      if (edge) continue;
      ++*compared;
      for (int c = 0; c < 4; ++c) {
        if (abs(at(got, x, y, c) - at(want, x, y, c)) > tolerance) {
          ++differing;
          // Stops at the first bad channel so that a pixel counts once.
          break;
        }
      }
    }
  }
  return differing;
}

bool WriteFramePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
  // The signs are tested first because a negative size would turn into a huge size_t in the
  // product.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
    return false;
  }
  SkImageInfo info = SkImageInfo::Make(width, height, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  SkFILEWStream out(path.c_str());
  // The pixmap only points at rgba. PNG stores colours without premultiplied alpha, so translucent
  // pixels can come back from ReadFramePng slightly changed by rounding.
  return out.isValid() && SkPngEncoder::Encode(&out, SkPixmap(info, rgba.data(), static_cast<size_t>(width) * 4), {});
}

bool ReadFramePng(const std::string& path, std::vector<uint8_t>* rgba, int width, int height) {
  sk_sp<SkImage> image = SkImages::DeferredFromEncodedData(SkData::MakeFromFileName(path.c_str()));
  // A missing or unrecognised file gives a null image and ends here, as does a wrong size, with
  // rgba unchanged.
  if (!image || image->width() != width || image->height() != height) return false;
  SkImageInfo info = SkImageInfo::Make(width, height, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  rgba->assign(static_cast<size_t>(width) * height * 4, 0);
  // Decoding is deferred until this read, so damaged pixel data can still fail here, after rgba
  // has been resized and zeroed.
  return image->readPixels(info, rgba->data(), static_cast<size_t>(width) * 4, 0, 0);
}

}  // namespace gfx_testing
