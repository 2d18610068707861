// The reference scene (reference_scene.h).
#include "reference_scene.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>

#include "lumet/circular_text.h"
#include "lumet/text_blob.h"

namespace lumet::demo {

namespace {

// Bits of SkPaint::flags. The join is a number stored from bit 3 up, so the round join's value 2
// becomes 16, whereas the round cap is a single bit worth 2.
constexpr uint32_t kAntiAlias = 1u, kRoundCap = 1u << 1, kRoundJoin = 2u << 3, kStroke = 1u << 5;
constexpr uint32_t kSrcOver = 1u << 6, kFilter = 1u << 9;

SkPaint Fill(RGBA_8888 color) {
  SkPaint p;
  p.color = color;
  p.flags = kAntiAlias | kSrcOver;
  return p;
}

// `style` adds cap and join bits to the fill's flags. With both round the flags are 1 + 64 + 32 +
// 2 + 16 = 115; with 0 neither bit is set.
SkPaint Stroke(RGBA_8888 color, float width, uint32_t style) {
  SkPaint p = Fill(color);
  p.flags |= kStroke | style;
  p.strokeWidth = width;
  return p;
}

// A 16 x 16 checkerboard of white and grey, straight alpha, RGBA.
const SkBitmap& Checkerboard() {
  // Static because the bitmap is made over this array and is returned by reference. The
  // initialiser below fills it once, on the first call.
  alignas(8) static uint8_t pixels[16 * 16 * 4];
  static const SkBitmap bitmap = [] {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Cells are 4 pixels wide and high: (0, 0) gives sum 0 and grey 96, (4, 0) gives 1 and
        // white, (4, 4) gives 2 and grey again.
        const uint8_t v = ((x / 4 + y / 4) % 2) != 0 ? 255 : 96;
        uint8_t* px = pixels + 4 * (y * 16 + x);
        px[0] = px[1] = px[2] = v;
        px[3] = 255;
      }
    }
    return SkBitmap(pixels, 16 * 4, 16, 16, 4, 0);
  }();
  return bitmap;
}

void Gradients(SkCanvas& canvas) {
  static const RGBA_8888 linearColors[3] = {0xFFFF4020u, 0xFF20C0FFu, 0xFF60FF60u};
  static const RGBA_8888 radialColors[2] = {0xFFFFFFFFu, 0xFF8020A0u};
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  SkShader::Storage linearStorage{};
  // The end points match the left and right edges of the rectangle drawn below, so the gradient
  // spans it exactly.
  linearStorage.info.points[0] = {40, 0};
  linearStorage.info.points[1] = {200, 0};
  linearStorage.info.colors = linearColors;
  linearStorage.info.count = 3;
  memcpy(linearStorage.info.matrix, identity, sizeof identity);
  SkShader linear(kShaderLinear, &linearStorage);
  SkPaint paint = Fill(0xFF000000u);
  paint.shader = &linear;
  canvas.drawRect({40, 330, 200, 380}, paint);

  SkShader::Storage radialStorage{};
  memcpy(radialStorage.info.matrix, identity, sizeof identity);
  // Both points sit at the circle's centre, and the gradient's radius equals the circle's, so the
  // colours run from the centre to the rim.
  radialStorage.info.points[0] = radialStorage.info.points[1] = {370, 360};
  radialStorage.info.radius = 50;
  radialStorage.info.colors = radialColors;
  radialStorage.info.count = 2;
  SkShader radial(kShaderRadial, &radialStorage);
  paint.shader = &radial;
  canvas.drawCircle(370, 360, 50, paint);
  // The GPU reads the gradients when the list runs: the shaders are given
  // back after the submit.
  canvas.flush();
  linear.release();
  radial.release();
}

void Time(SkCanvas& canvas, const SkTypeface& typeface) {
  SkFont font(&typeface, 44);
  canvas.drawSimpleText("12:34", 5, SkTextEncoding::kUTF8, 130, 250, font, Fill(0xFFFFFFFFu));
  canvas.drawSimpleText("12:34", 5, SkTextEncoding::kUTF8, 130, 305, font,
                        Stroke(0xFFFFD040u, 1.5f, 0));
}

void CircularText(SkCanvas& canvas, const SkTypeface& typeface) {
  SkFont font(&typeface, 22);
  static const char kText[] = "LUMET ON THE GPU";
  // Leaves out the terminating zero: 17 bytes stored, 16 of text, well within the 32 glyph slots.
  const int n = static_cast<int>(sizeof kText - 1);
  SkGlyphID glyphs[32];
  const int count =
      font.textToGlyphs(kText, static_cast<size_t>(n), SkTextEncoding::kUTF8, glyphs, 32);
  SkPoint positions[32];
  float x = 0;
  // Lays the glyphs on a straight baseline from x = 0, each starting where the previous advance
  // ended: advances of 10 and 12 put the first three at 0, 10 and 22. The circle mapping turns
  // these x values into angles.
  for (int i = 0; i < count; ++i) {
    positions[i] = {x, 0};
    x += SkFontPriv::GetGlyphAdvance(font, glyphs[i]);
  }
  const SkTextBlob blob = SkTextBlob::MakeFromPosText(glyphs, count, positions, font);
  // With y pointing down, -pi/2 is the top of the circle, and the text is centred on it.
  SkCircularText::drawCircularText(&canvas, blob, Fill(0xFFC0C0C0u), {240, 240}, 200,
                                   -3.14159265f / 2, SkCircularText::kCenter,
                                   SkCircularText::kOutside, 0);
}

}  // namespace

void DrawReferenceScene(SkNemaSurface& surface, const SkTypeface& typeface) {
  surface.setClipRect(nullptr);
  surface.clear(0xFF201810u);
  SkCanvas& canvas = *surface.getCanvas();
  canvas.drawRoundRect({40, 40, 200, 120}, 18, 18, Fill(0xFFD07020u));

  // The path works in these caller-supplied arrays; one move and four lines use 5 of the 8 slots
  // in each.
  uint8_t verbs[8];
  SkPoint points[8];
  SkPath zigzag(verbs, 8, points, 8);
  zigzag.moveTo({250, 110});
  zigzag.lineTo({290, 50});
  zigzag.lineTo({330, 110});
  zigzag.lineTo({370, 50});
  zigzag.lineTo({410, 110});
  canvas.drawPath(zigzag, Stroke(0xFF40E0A0u, 8, kRoundJoin | kRoundCap));

  // The oval has centre (240, 240) and radius 90, so the 10-wide stroke covers radii 85 to 95,
  // clear of the radius-30 disc inside it.
  canvas.drawArc({150, 150, 330, 330}, 30, 270, false, Stroke(0xFF60A0FFu, 10, kRoundCap));
  canvas.drawCircle(240, 240, 30, Fill(0xFF4040E0u));
  Gradients(canvas);

  SkPaint tinted = Fill(0xFFFFFFFFu);
  tinted.flags |= kFilter;
  // 16 source pixels stretch over 64, so each checkerboard cell becomes 16 pixels wide.
  canvas.drawBitmapRectWithTint(Checkerboard(), SkIRect{0, 0, 16, 16}, SkRect{216, 330, 280, 394},
                                tinted, 0xFF40A0FFu, SkSamplingOptions{1});

  Time(canvas, typeface);
  CircularText(canvas, typeface);
  canvas.flush();
}

// Swaps the red and blue bytes and clears the top one: 0xFF102030 becomes 0x00302010. Input rows
// are packed at `width` words, while output rows follow `outStride`, which counts bytes and must
// keep each row aligned for 32-bit writes.
void RgbaToXrgb(const uint32_t* rgba, int width, int height, unsigned char* out, int outStride) {
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(y) * outStride);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = rgba[y * width + x];
      row[x] = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
  }
}

// On success the caller owns the block and releases it with free().
bool LoadSceneFont(unsigned char** bytes, unsigned long* size) {
  FILE* f = fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
  if (f == nullptr) return false;
  fseek(f, 0, SEEK_END);
  const long length = ftell(f);
  fseek(f, 0, SEEK_SET);
  // Covers both an empty file and ftell's -1, before the length is used as an allocation size.
  if (length <= 0) {
    fclose(f);
    return false;
  }
  *bytes = static_cast<unsigned char*>(malloc(static_cast<size_t>(length)));
  // With an element size of 1, fread returns a byte count, so a short read shows up as failure.
  const bool ok = *bytes != nullptr &&
                  fread(*bytes, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
  fclose(f);
  *size = static_cast<unsigned long>(length);
  return ok;
}

}  // namespace lumet::demo
