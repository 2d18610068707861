// The renderer's records as Skia values and the canvas that replays on
// Skia, probed at pixels away from anti-aliased edges.
#include <gtest/gtest.h>
#include <stdio.h>

#include <vector>

#include "include/core/SkCanvas.h"
#include "include/core/SkColorFilter.h"
#include "include/core/SkSurface.h"
#include "lumet/canvas.h"
#include "lumet/skia_conversions.h"

namespace lumet {
namespace {

// A file that can't be opened and an empty one both give an empty vector, and fread returns 0 on
// an error as well as at the end of the file, so a caller has to check for an empty result before
// it builds a typeface on it.
std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// A raster surface in RGBA bytes with a wrapped canvas over it.
struct Target {
  // The canvas is built from the surface's own Skia canvas, so surface has to stay declared above
  // canvas: members are initialised in declaration order, whatever this list says.
  explicit Target(int w, int h)
      : surface(SkSurfaces::Raster(
            ::SkImageInfo::Make(w, h, kRGBA_8888_SkColorType, kPremul_SkAlphaType))),
        canvas(surface->getCanvas()) {}
  // (r, g, b, a) of one pixel.
  std::vector<int> at(int x, int y) {
    uint8_t px[4];
    ::SkImageInfo one = ::SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
    // readPixels fails for a pixel outside the surface and the caller then gets an empty vector,
    // so at(x, y)[3] is valid only for coordinates inside the w by h area.
    if (!surface->readPixels(one, px, 4, x, y)) return {};
    return {px[0], px[1], px[2], px[3]};
  }
  sk_sp<SkSurface> surface;
  SkWrappedCanvas canvas;
};

// Red is the low byte of a colour, so 0xFF0000FF is red and 0xFFFF0000 blue. The result is opaque
// only when the caller passes 0xFF in the top byte; the stroke bit stays clear, so shapes are
// filled.
SkPaint Opaque(RGBA_8888 color) {
  SkPaint p;
  p.color = color;
  p.flags = 1u << 6;  // source-over
  return p;
}

TEST(ConversionsTest, PaintFlagsBecomeSkiaPaintState) {
  const struct {
    uint32_t blendBits;
    SkBlendMode mode;
  } cases[] = {{0, SkBlendMode::kSrc},   {1, SkBlendMode::kSrcOver}, {2, SkBlendMode::kDstOver},
               {3, SkBlendMode::kSrcIn}, {4, SkBlendMode::kDstIn},   {5, SkBlendMode::kScreen},
               {7, SkBlendMode::kSrc}};
  for (const auto& c : cases) {
    SkPaint paint;
    paint.flags = c.blendBits << 6;
    // The fallback kClear is in no row of the table, so a paint whose blender has no plain mode
    // fails here instead of passing by chance. Both 0 and 7 end at kSrc.
    EXPECT_EQ(SkiaConversions::PaintToSkPaint(paint).getBlendMode_or(SkBlendMode::kClear), c.mode)
        << c.blendBits;
  }
  SkPaint paint;
  paint.color = 0x80FF2010u;  // red 0x10 in the low byte
  // Bit 0 is anti-aliasing, the cap starts at bit 1, the join at bit 3, and bit 5 is the stroke
  // style. Round is 1 for the cap but 2 for the join, while Skia numbers both of them 1, so the
  // join can't simply be cast.
  paint.flags = 1u | (1u << 1) | (2u << 3) | (1u << 5);
  paint.strokeWidth = 3;
  ::SkPaint sk = SkiaConversions::PaintToSkPaint(paint);
  // SkColor keeps red above blue, so 0x80FF2010 has to come out as 0x801020FF: red and blue change
  // places, alpha and green stay.
  EXPECT_EQ(sk.getColor(), SkColorSetARGB(0x80, 0x10, 0x20, 0xFF));
  EXPECT_TRUE(sk.isAntiAlias());
  EXPECT_EQ(sk.getStrokeCap(), ::SkPaint::kRound_Cap);
  EXPECT_EQ(sk.getStrokeJoin(), ::SkPaint::kRound_Join);
  EXPECT_EQ(sk.getStyle(), ::SkPaint::kStroke_Style);
  EXPECT_EQ(sk.getStrokeWidth(), 3);
  // The entries of the upper two rows all differ, so a value lost or swapped in only one of the
  // two conversions shows up in the round trip.
  float m[9] = {1, 2, 3, 4, 5, 6, 0, 0, 1}, back[9];
  SkiaConversions::SkMatrixToMatrix3(SkiaConversions::Matrix3ToSkMatrix(m), back);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(back[i], m[i]);
}

TEST(ConversionsTest, ColourTypesBothWaysAndTheSmallTables) {
  // Several record values share one Skia type: 3, 5 and 9 become BGRA, 4 and 6 become RGBA. The
  // way back is therefore no inverse: 3 returns as 5, and 6 as 4.
  const struct {
    uint8_t embedded;
    SkColorType skia;
  } toSkia[] = {{1, kAlpha_8_SkColorType},   {2, kRGB_565_SkColorType},
                {3, kBGRA_8888_SkColorType}, {4, kRGBA_8888_SkColorType},
                {5, kBGRA_8888_SkColorType}, {6, kRGBA_8888_SkColorType},
                {9, kBGRA_8888_SkColorType}};
  for (const auto& c : toSkia)
    EXPECT_EQ(SkiaConversions::GetSkColorType(c.embedded), c.skia) << int(c.embedded);
  const struct {
    SkColorType skia;
    uint8_t embedded;
  } fromSkia[] = {{kAlpha_8_SkColorType, 1},   {kRGB_565_SkColorType, 2},
                  {kARGB_4444_SkColorType, 5}, {kRGBA_8888_SkColorType, 4},
                  {kRGB_888x_SkColorType, 4},  {kBGRA_8888_SkColorType, 5}};
  for (const auto& c : fromSkia) EXPECT_EQ(SkiaConversions::FromSkColorType(c.skia), c.embedded);
  // The record's alpha numbers are not Skia's, where 1 means opaque. Here 1 is unpremultiplied,
  // and 7 falls back to unknown.
  EXPECT_EQ(SkiaConversions::GetSkAlphaType(1), kUnpremul_SkAlphaType);
  EXPECT_EQ(SkiaConversions::GetSkAlphaType(7), kUnknown_SkAlphaType);
  // A number without an enumerator is read as UTF-8 rather than cast through to Skia.
  EXPECT_EQ(SkiaConversions::TextEncodingToSkTextEncoding(static_cast<SkTextEncoding>(9)),
            ::SkTextEncoding::kUTF8);
  EXPECT_EQ(SkiaConversions::TextEncodingToSkTextEncoding(SkTextEncoding::kGlyphID),
            ::SkTextEncoding::kGlyphID);
  EXPECT_EQ(SkiaConversions::OptionsToSkSamplingOptions({1}).filter, SkFilterMode::kLinear);
  EXPECT_EQ(SkiaConversions::OptionsToSkSamplingOptions({2}).filter, SkFilterMode::kNearest);

  // A conic is dropped, the rest kept in order.
  uint8_t verbs[8];
  SkPoint points[8];
  SkPath path(verbs, 8, points, 8);
  path.moveTo({0, 0});
  path.lineTo({10, 0});
  path.conicTo({10, 10}, {0, 10});
  path.lineTo({0, 5});
  path.close();
  path.setFillType(kEvenOdd);
  ::SkPath sk = SkiaConversions::PathToSkPath(path);
  // Move, line to (10, 0), line to (0, 5), line back to (0, 0) and close make five; a converted
  // conic would make six.
  EXPECT_EQ(sk.countVerbs(), 5);  // with the close's line back
  EXPECT_EQ(sk.getFillType(), ::SkPathFillType::kEvenOdd);
}

// A shader record over storage the test owns.
struct ShaderRecord {
  // The shader is given the address of storage, so a test can change storage.info after
  // construction and the next conversion sees it. Keep a record where it was built, because its
  // shader refers to its own storage member.
  explicit ShaderRecord(int kind) : shader(kind, &storage) {
    storage.release = nullptr;
    storage.info = SkShaderInfo{};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) storage.info.matrix[i] = identity[i];
  }
  SkShader::Storage storage;
  SkShader shader;
};

TEST(ConversionsTest, ShadersByKind) {
  const RGBA_8888 colors[2] = {0xFF0000FFu, 0xFFFF0000u};  // red to blue
  ShaderRecord linear(kShaderLinear);
  linear.storage.info.points[1] = {100, 0};
  linear.storage.info.colors = colors;
  linear.storage.info.count = 2;
  sk_sp<::SkShader> sk = SkiaConversions::ShaderToSkShader(linear.shader);
  ASSERT_TRUE(sk);
  EXPECT_EQ(sk->kind(), ::SkShader::Kind::kLinearGradient);

  ShaderRecord radial(kShaderRadial);
  radial.storage.info.points[0] = radial.storage.info.points[1] = {20, 20};
  radial.storage.info.radius = 20;
  radial.storage.info.colors = colors;
  radial.storage.info.count = 2;
  ASSERT_TRUE(SkiaConversions::ShaderToSkShader(radial.shader));
  EXPECT_EQ(SkiaConversions::ShaderToSkShader(radial.shader)->kind(),
            ::SkShader::Kind::kRadialGradient);
  // With both centres at (20, 20) a plain radial gradient was enough. Once the first centre leaves
  // the second, only a two-point conical gradient can describe the shader.
  radial.storage.info.points[0] = {10, 20};
  sk = SkiaConversions::ShaderToSkShader(radial.shader);
  ASSERT_TRUE(sk);
  EXPECT_EQ(sk->kind(), ::SkShader::Kind::kTwoPointConical);
  EXPECT_EQ(sk->points()[0].fX, 10);
  EXPECT_EQ(sk->radius(), 20);

  // Drawn: the conical gradient starts red at its first centre.
  Target t(40, 40);
  SkPaint paint = Opaque(0xFF000000u);
  paint.shader = &radial.shader;
  t.canvas.drawRect({0, 0, 40, 40}, paint);
  // To the right of (10, 20) the growing circles reach x = 10 + 30t, so x = 38 lies at about t =
  // 0.93, nearly blue. The checks are thresholds because pixel centres sit half a pixel off the
  // gradient's centre.
  std::vector<int> start = t.at(10, 20), far = t.at(38, 20);
  EXPECT_GT(start[0], 200);
  EXPECT_LT(start[2], 60);
  EXPECT_GT(far[2], start[2]);

  uint32_t pixels[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
  SkBitmap bitmap;
  bitmap.pixels = pixels;
  // A row is two pixels of four bytes; colour type 4 is RGBA, as in the table of the test above.
  bitmap.rowBytes = 8;
  bitmap.width = bitmap.height = 2;
  bitmap.colorType = 4;
  ShaderRecord image(kShaderBitmap);
  image.storage.info.bitmap = &bitmap;
  image.storage.info.filter = 1;
  sk = SkiaConversions::ShaderToSkShader(image.shader);
  ASSERT_TRUE(sk);
  EXPECT_EQ(sk->kind(), ::SkShader::Kind::kImage);
  EXPECT_EQ(sk->sampling().filter, SkFilterMode::kLinear);
}

TEST(ConversionsDeathTest, UnknownShadersAndFontsWithoutBytesStopTheProcess) {
  ShaderRecord unknown(7);
  // The pattern is a regular expression matched against the dying child's error output, hence the
  // escaped parentheses.
  EXPECT_DEATH(SkiaConversions::ShaderToSkShader(unknown.shader),
               "Unknown shader type requested in SkiaConversions::ShaderToSkShader\\(\\)");
  SkTypeface none;
  EXPECT_DEATH(SkiaConversions::FontToSkFont(SkFont(&none, 10)),
               "Cannot create typeface without TTF data or native ptr");
}

TEST(WrappedCanvasTest, CallsReplayOnSkiaAndTheMatrixFollowsRestore) {
  Target t(40, 40);
  EXPECT_EQ(t.canvas.imageInfo().width, 40);
  EXPECT_EQ(t.canvas.imageInfo().colorType, 4);
  SkPaint red = Opaque(0xFF0000FFu);
  t.canvas.save();
  t.canvas.translate(20, 0);
  EXPECT_EQ(t.surface->getCanvas()->getTotalMatrix().getTranslateX(), 20);
  t.canvas.drawRect({2, 2, 12, 12}, red);
  t.canvas.drawArc({0, 20, 20, 40}, 0, 0, true, red);    // no sweep
  t.canvas.drawArc({20, 20, 20, 40}, 0, 90, true, red);  // empty oval
  t.canvas.restore();
  EXPECT_EQ(t.canvas.matrix()[2], 0) << "the Skia matrix after restore";
  // The rectangle from 2 to 12 lands at x 22 to 32 after the translation. Pixel (7, 7), where it
  // would lie untranslated, keeps the surface's initial zero.
  EXPECT_EQ(t.at(27, 7), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(t.at(7, 7)[3], 0);
  EXPECT_EQ(t.at(12, 32)[3], 0) << "arcs without sweep or area draw nothing";
}

TEST(WrappedCanvasTest, BitmapsAreDrawnInPlaceAndTinted) {
  Target t(40, 40);
  uint32_t white[16];
  for (uint32_t& p : white) p = 0xFFFFFFFFu;
  SkBitmap bitmap;
  bitmap.pixels = white;
  bitmap.rowBytes = 16;
  bitmap.width = bitmap.height = 4;
  bitmap.colorType = 4;
  SkPaint paint = Opaque(0xFF000000u);
  // Four pixels drawn at (1, 1) cover 1 to 5, so (2, 2) is inside and (6, 6) outside. The paint's
  // black doesn't darken the white bitmap.
  t.canvas.drawBitmap(bitmap, 1, 1, paint);
  EXPECT_EQ(t.at(2, 2), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(t.at(6, 6)[3], 0);

  // A tint multiplies red, green and blue; its alpha never matters, and a
  // white tint adds no filter at all.
  t.canvas.drawBitmapRectWithTint(bitmap, {0, 0, 4, 4}, {10, 0, 30, 20}, paint, 0x100000FFu, {0});
  EXPECT_EQ(t.at(20, 10), (std::vector<int>{255, 0, 0, 255}));
  // The alpha of 0x0A would leave the result nearly transparent if it were applied; the pixel
  // still comes out fully opaque.
  t.canvas.drawBitmapRectWithTint(bitmap, {0, 0, 4, 4}, {10, 20, 30, 40}, paint, 0x0AFFFFFFu, {0});
  EXPECT_EQ(t.at(20, 30), (std::vector<int>{255, 255, 255, 255}));
  t.canvas.drawBitmapRect(bitmap, {0, 0, 2, 2}, {30, 0, 40, 10}, paint, {1});
  EXPECT_EQ(t.at(35, 5), (std::vector<int>{255, 255, 255, 255}));
}

TEST(WrappedCanvasTest, TextAndBlobsUseTheFontsBytesAndAxes) {
  std::vector<uint8_t> bytes = ReadFile(LUMET_TEST_FONT);
  ASSERT_FALSE(bytes.empty());
  // The bytes are declared before the typeface made over them, and the typeface before the font
  // that points to it, so they are destroyed in the reverse order.
  SkTypeface typeface = SkTypeface::MakeFromTTF(bytes.data(), bytes.size(), 0);
  ASSERT_TRUE(typeface.isValid());
  SkFont font(&typeface, 100);
  font.setWeight(700);
  font.setSubpixel(SkFont::kSubpixelOn);
  font.setHinting(1);
  ::SkFont sk = SkiaConversions::FontToSkFont(font);
  EXPECT_EQ(sk.getSize(), 100);
  EXPECT_TRUE(sk.isSubpixel());
  EXPECT_FALSE(sk.isBaselineSnap());
  EXPECT_EQ(sk.getHinting(), SkFontHinting::kNone);
  ASSERT_NE(sk.getTypeface(), nullptr);
  SkFontArguments::VariationPosition::Coordinate coords[4];
  ASSERT_EQ(sk.getTypeface()->getVariationDesignPosition(coords, 4), 4);
  EXPECT_EQ(coords[0].axis, SkSetFourByteTag('w', 'g', 'h', 't'));
  EXPECT_EQ(coords[0].value, 700);

  // 'A' is a box from 5 to 55 pixels wide and 70 high at size 100; 'V' a
  // box from 5 to 45 after it.
  Target t(200, 100);
  SkPaint blue = Opaque(0xFFFF0000u);
  // The baseline is at y = 80, so the boxes reach from 10 to 80. 'A' advances by 60, which puts
  // the box of 'V' at 65 to 105 and leaves x = 58 in the gap.
  t.canvas.drawSimpleText("AV", 2, SkTextEncoding::kUTF8, 0, 80, font, blue);
  EXPECT_EQ(t.at(30, 40), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(t.at(58, 40)[3], 0) << "between the boxes";
  EXPECT_EQ(t.at(80, 40), (std::vector<int>{0, 0, 255, 255})) << "'V' after A's advance";

  const SkGlyphID glyphs[2] = {1, 1};
  const SkPoint positions[2] = {{120, 80}, {0, 0}};
  // The count of 1 decides how much is read; the second glyph and position are ignored.
  SkTextBlob positioned(font, glyphs, 1, positions);
  EXPECT_EQ(SkTextBlobPriv::NumGlyphIds(positioned), 1);
  // The same pointer comes back, so the blob refers to the caller's array, which must outlive it.
  EXPECT_EQ(SkTextBlobPriv::Positions(positioned), positions);
  EXPECT_EQ(SkTextBlobPriv::RSXforms(positioned), nullptr);
  EXPECT_EQ(SkTextBlobPriv::Font(positioned).weight(), 700);
  SkPaint red = Opaque(0xFF0000FFu);
  t.canvas.drawTextBlob(positioned, 0, 0, red);
  EXPECT_EQ(t.at(150, 40), (std::vector<int>{255, 0, 0, 255}));

  // Half size by transform, at (100, 95).
  const SkRSXform xforms[1] = {{0.5f, 0, 100, 95}};
  SkTextBlob transformed(font, glyphs, 1, xforms);
  EXPECT_EQ(SkTextBlobPriv::Positions(transformed), nullptr);
  SkPaint green = Opaque(0xFF00FF00u);
  t.canvas.drawTextBlob(transformed, 0, 0, green);
  // At half size the box spans 102.5 to 127.5 across and 60 to 95 down. Drawn at full size it
  // would reach up to 25 and cover (115, 50).
  EXPECT_EQ(t.at(115, 80), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(t.at(115, 50)[1], 0) << "above the half-size box";
}

}  // namespace
}  // namespace lumet
