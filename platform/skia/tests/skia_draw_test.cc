// Colour filters, the mask program and typeface variation clones of the
// stand-in: pixels read well inside the shapes, away from anti-aliased edges.
// Draws under rectangle clips on whole pixels: exactly the unclipped pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "include/core/SkCanvas.h"
#include "include/core/SkColorFilter.h"
#include "include/core/SkFont.h"
#include "include/core/SkFontMgr.h"
#include "include/core/SkImage.h"
#include "include/core/SkPicture.h"
#include "include/core/SkPictureRecorder.h"
#include "include/core/SkRRect.h"
#include "include/core/SkSurface.h"
#include "include/core/SkTextBlob.h"
#include "include/effects/SkGradientShader.h"
#include "include/effects/SkRuntimeEffect.h"
#include "include/ports/SkFontMgr_empty.h"
#include "src/core/SkSurfacePriv.h"

namespace {

// The mask's red, green and blue are averaged and multiplied by the surface's alpha, and the
// surface's colour is then scaled by that product. RuntimeEffect tests depend on the exact text:
// one of them blanks a single character near its end and expects a refusal, so an edit here has to
// be matched by whatever accepts the program.
constexpr char kMaskProgram[] =
    "uniform shader input_1;uniform shader input_2;half4 main(float2 coord) {  half4 surface = input_1.eval(coord);"
    "  half4 mask    = input_2.eval(coord);  float alpha   = (mask.r + mask.g + mask.b) / 3.0 * surface.a;"
    "  half4 color   = half4(surface.r*alpha, surface.g*alpha, surface.b*alpha, alpha);  return color;}";
// Tests that load this file assert that a face came back, so a machine without the font fails at
// that point instead of going on with a null typeface.
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Raster surfaces start out as zeroed pixels, and several tests rely on it: they draw without
// clearing first, or read an untouched pixel as {0, 0, 0, 0}. The pixels are premultiplied, so
// reading them through At involves a division by alpha.
sk_sp<SkSurface> MakeSurface(int w = 32, int h = 32) {
  return SkSurfaces::Raster(SkImageInfo::Make(w, h, kRGBA_8888_SkColorType, kPremul_SkAlphaType));
}

// Unpremultiplied RGBA at one pixel.
std::vector<int> At(const sk_sp<SkSurface>& surface, int x, int y) {
  uint8_t px[4];
  // The destination is declared unpremultiplied, so readPixels does the conversion. A stored pixel
  // of blue 85 and alpha 85 comes back as blue 255, alpha 85. The rounding in that step is one
  // reason the expectations allow a small tolerance.
  EXPECT_TRUE(surface->readPixels(SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kUnpremul_SkAlphaType), px, 4, x, y));
  return {px[0], px[1], px[2], px[3]};
}

// A failed ASSERT in a helper returns from the helper only, so the calling test runs on. The size
// check has to be fatal here because the loop indexes both vectors by the length of the first.
void ExpectNear(const std::vector<int>& got, std::vector<int> want, int tolerance = 2) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

// A solid image of one unpremultiplied colour.
sk_sp<SkImage> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // The cast comes first so that the whole product is computed as size_t and not as int.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  SkImageInfo info = SkImageInfo::Make(w, h, kRGBA_8888_SkColorType, kUnpremul_SkAlphaType);
  // The pixels are copied because px is freed on return, while the image lives on with its caller.
  return SkImages::RasterFromPixmapCopy(SkPixmap(info, px.data(), static_cast<size_t>(w) * 4));
}

// Lighting multiplies each colour channel by the first colour and then adds the second, leaving
// alpha alone. The two draws cover opposite corners of one surface, so neither reading is touched
// by the other draw.
TEST(ColorFilter, LightingScalesImagesAndPaintColours) {
  sk_sp<SkSurface> s = MakeSurface();
  SkCanvas* c = s->getCanvas();
  c->clear(SK_ColorTRANSPARENT);
  SkPaint paint;
  // Multiplying by 128/255 roughly halves each channel: 200 gives 100.4, 100 gives 50.2 and 50
  // gives 25.1.
  paint.setColorFilter(SkColorFilters::Lighting(SkColorSetRGB(128, 128, 128), 0));
  c->drawImageRect(Solid(4, 4, 200, 100, 50, 255), SkRect::MakeLTRB(0, 0, 16, 16), SkSamplingOptions(), &paint);
  ExpectNear(At(s, 8, 8), {100, 50, 25, 255});
  // A solid colour takes the filter too, and its alpha stays.
  paint.setColor(SkColorSetARGB(255, 255, 0, 255));
  // Magenta (255, 0, 255) times (255, 255, 0) leaves (255, 0, 0), and adding (0, 40, 0) gives
  // (255, 40, 0). Blue shows the multiplication and green shows the addition, so dropping either
  // half of the filter changes the result.
  paint.setColorFilter(SkColorFilters::Lighting(SkColorSetRGB(255, 255, 0), SkColorSetRGB(0, 40, 0)));
  c->drawRect(SkRect::MakeLTRB(16, 16, 32, 32), paint);
  ExpectNear(At(s, 24, 24), {255, 40, 0, 255});
}

// The filter is given to a recording canvas and its effect is checked only after playback, so the
// tint has to survive the recording.
TEST(ColorFilter, BlendModulateTintsAndIsResolvedBeforeRecording) {
  SkPictureRecorder recorder;
  SkCanvas* rc = recorder.beginRecording(SkRect::MakeWH(32, 32));
  SkPaint paint;
  // Modulate multiplies the filter's colour by the image's: 200 * 255 / 255 stays 200 in red,
  // while green and blue are multiplied by 0.
  paint.setColorFilter(SkColorFilters::Blend(SkColorSetRGB(255, 0, 0), SkBlendMode::kModulate));
  rc->drawImageRect(Solid(2, 2, 200, 200, 200, 255), SkRect::MakeLTRB(0, 0, 32, 32), SkSamplingOptions(), &paint);
  // The image was a temporary and is held by no variable here, so the picture has to keep what it
  // needs for the playback below.
  sk_sp<SkPicture> picture = recorder.finishRecordingAsPicture();
  sk_sp<SkSurface> s = MakeSurface();
  s->getCanvas()->drawPicture(picture);
  ExpectNear(At(s, 16, 16), {200, 0, 0, 255});
}

// The accepted set is one program, not a language. Each refusal must come with both a null effect
// and a non-empty error text, since callers may look at either.
TEST(RuntimeEffect, CompilesOnlyTheMaskProgram) {
  SkRuntimeEffect::Result ok = SkRuntimeEffect::MakeForShader(SkString(kMaskProgram));
  ASSERT_TRUE(ok.effect);
  EXPECT_TRUE(ok.errorText.isEmpty());
  // The second entry is a well-formed shader in its own right, which shows that valid syntax is
  // not enough to be accepted.
  for (const char* other : {"", "half4 main(float2 c) { return half4(1); }", "uniform shader input_1;"}) {
    SkRuntimeEffect::Result bad = SkRuntimeEffect::MakeForShader(SkString(other));
    EXPECT_FALSE(bad.effect) << other;
    EXPECT_FALSE(bad.errorText.isEmpty()) << other;
  }
  std::string changed = kMaskProgram;
  // The text ends in "return color;}", so the third character from the end is the final "r" of
  // "color". The length stays the same, so a check of the length or of the beginning alone would
  // not notice the change.
  changed[changed.size() - 3] = ' ';
  EXPECT_FALSE(SkRuntimeEffect::MakeForShader(SkString(changed.c_str())).effect);
}

// Runs the program over two image shaders and reads one pixel in each half of the mask, so that a
// full mask and a partial one are both covered.
TEST(RuntimeEffect, MaskMeanScalesTheSurfaceAlpha) {
  sk_sp<SkRuntimeEffect> effect = SkRuntimeEffect::MakeForShader(SkString(kMaskProgram)).effect;
  ASSERT_TRUE(effect);
  // Surface: opaque blue; mask: left half white, right half (255, 0, 0): mean 1/3.
  std::vector<uint8_t> mask(16 * 16 * 4);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &mask[(y * 16 + x) * 4];
      p[0] = 255;
      // Left of x = 8 all three channels are 255. From there on only red is, so the mean is (255 +
      // 0 + 0) / 3 = 85, a third of full. Taking one channel instead of the mean would give 255 or
      // 0 there.
      p[1] = p[2] = x < 8 ? 255 : 0;
      p[3] = 255;
    }
  }
  // Every mask pixel has alpha 255, where premultiplied and unpremultiplied values are the same,
  // so the bytes can be labelled premultiplied as they are.
  SkImageInfo info = SkImageInfo::Make(16, 16, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  sk_sp<SkImage> maskImage = SkImages::RasterFromPixmapCopy(SkPixmap(info, mask.data(), 64));
  // Children are matched to the program's uniforms by order of declaration: the blue surface is
  // input_1 and the mask is input_2. Swapping them would change the picture without any error.
  sk_sp<SkShader> children[2] = {Solid(16, 16, 0, 0, 255, 255)->makeShader(SkSamplingOptions()),
                                 maskImage->makeShader(SkSamplingOptions())};
  sk_sp<SkShader> shader = effect->makeShader(nullptr, children, 2);
  ASSERT_TRUE(shader);
  // The program declares two shaders, so a count of one must give a null shader, not one with an
  // unbound input.
  EXPECT_FALSE(effect->makeShader(nullptr, children, 1)) << "two children";
  sk_sp<SkSurface> s = MakeSurface(16, 16);
  SkPaint paint;
  paint.setShader(shader);
  s->getCanvas()->drawRect(SkRect::MakeWH(16, 16), paint);
  ExpectNear(At(s, 3, 8), {0, 0, 255, 255});
  // Alpha is 1/3 of 255, which is 85, and the premultiplied blue is 85 too. At divides by alpha,
  // so blue reads as 255 again and only the alpha shows the mask.
  ExpectNear(At(s, 12, 8), {0, 0, 255, 85});
}

// Asking for positions on axes the font does not have must still give a usable typeface, both when
// cloning a face and when loading from bytes.
TEST(Typeface, VariationClonesOfAFaceWithoutAxes) {
  sk_sp<SkFontMgr> mgr = SkFontMgr_New_Custom_Empty();
  sk_sp<SkTypeface> face = mgr->makeFromFile(kFont);
  ASSERT_TRUE(face);
  // With a null buffer and a count of zero these calls report how many axes there are, so zero
  // here means that the face has none.
  EXPECT_EQ(face->getVariationDesignPosition(nullptr, 0), 0);
  EXPECT_EQ(face->getVariationDesignParameters(nullptr, 0), 0);
  const SkFontArguments::VariationPosition::Coordinate coords[] = {{SkSetFourByteTag('w', 'g', 'h', 't'), 700},
                                                                   {SkSetFourByteTag('w', 'd', 't', 'h'), 80},
                                                                   {SkSetFourByteTag('R', 'O', 'N', 'D'), 50},
                                                                   {SkSetFourByteTag('o', 'p', 's', 'z'), 12}};
  // The position holds a pointer to coords and a count, not a copy, so the array has to outlive
  // the call.
  sk_sp<SkTypeface> clone = face->makeClone(SkFontArguments().setVariationDesignPosition({coords, 4}));
  ASSERT_TRUE(clone);
  // The clone is a typeface of its own even though no axis can change its outlines: a new id, but
  // the same number of glyphs.
  EXPECT_NE(clone->uniqueID(), face->uniqueID());
  EXPECT_EQ(clone->countGlyphs(), face->countGlyphs());
  // The same request is made by the other route, from the bytes of the loaded face, with the
  // variation applied as the typeface is created.
  sk_sp<SkTypeface> fromBytes =
      mgr->makeFromData(face->data(), SkFontArguments().setVariationDesignPosition({coords, 4}));
  ASSERT_TRUE(fromBytes);
  // Arbitrary bytes make no typeface.
  const char junk[] = "not a font at all, not even close";
  EXPECT_FALSE(mgr->makeFromData(SkData::MakeWithCopy(junk, sizeof junk), 0));
}

// The blob is drawn at (0, 0), so the transform stored in the run is the only thing that moves the
// glyph. One pixel inside the moved block and one well away from it are read.
TEST(TextBlob, RSXformRunsDrawGlyphsWhereTheTransformPutsThem) {
  sk_sp<SkTypeface> face = SkFontMgr_New_Custom_Empty()->makeFromFile(kFont);
  ASSERT_TRUE(face);
  SkFont font(face, 24);
  SkTextBlobBuilder builder;
  // The run points into the builder's own storage, so glyphs and transforms have to be written
  // before make() is called.
  const auto& run = builder.allocRunRSXform(font, 1);
  run.glyphs[0] = font.unicharToGlyph(0x2588);  // full block
  // A cosine of 1 and a sine of 0 mean no scaling or turning, and the glyph's origin lands on (40,
  // 40). The block rises from its baseline, so pixel (46, 34), 6 to the right and 6 above, lies
  // inside it, while (20, 60) is to the left and below.
  run.xforms()[0] = SkRSXform::Make(1, 0, 40, 40);
  sk_sp<SkTextBlob> blob = builder.make();
  ASSERT_TRUE(blob);
  sk_sp<SkSurface> s = MakeSurface(80, 80);
  SkPaint paint;
  paint.setColor(SK_ColorGREEN);
  s->getCanvas()->drawTextBlob(blob, 0, 0, paint);
  ExpectNear(At(s, 46, 34), {0, 255, 0, 255});
  ExpectNear(At(s, 20, 60), {0, 0, 0, 0});
}

}  // namespace

namespace {

// The gradient is drawn straight to one surface and, after a trip through serialized bytes, to
// another. The direct drawing is checked against computed values and then serves as the reference
// for the played one.
TEST(Gradient, TwoPointConicalRunsFromAPointToACircleAndSurvivesAPicture) {
  const SkColor colors[2] = {SK_ColorRED, SK_ColorBLUE};
  EXPECT_FALSE(SkGradientShader::MakeTwoPointConical({8, 16}, 2, {16, 16}, 12, colors, nullptr, 2, SkTileMode::kClamp))
      << "only conical gradients from a point";
  // At parameter t the circle has its centre at x = 8 + 8t and a radius of 12t, so the circles
  // grow faster than they move and each encloses the earlier ones.
  sk_sp<SkShader> shader =
      SkGradientShader::MakeTwoPointConical({8, 16}, 0, {16, 16}, 12, colors, nullptr, 2, SkTileMode::kClamp);
  ASSERT_TRUE(shader);
  SkPaint paint;
  paint.setShader(shader);
  SkPictureRecorder recorder;
  recorder.beginRecording(32, 32)->drawRect(SkRect::MakeWH(32, 32), paint);
  // Going through bytes means that the shader's points, radii, colours and tiling must all be
  // written and read back; playing the recorded picture directly would not show a loss.
  sk_sp<SkData> bytes = recorder.finishRecordingAsPicture()->serialize();
  sk_sp<SkPicture> back = SkPicture::MakeFromData(bytes.get());
  ASSERT_TRUE(back);
  sk_sp<SkSurface> direct = MakeSurface(), played = MakeSurface();
  direct->getCanvas()->drawRect(SkRect::MakeWH(32, 32), paint);
  played->getCanvas()->drawPicture(back);
  // Along y = 16.5 a pixel centre x lies on the circle of t where
  // x - (8 + 8 t) = 12 t (right of the start) or 8 + 8 t - x = 12 t (left).
  ExpectNear(At(direct, 8, 16), {255, 0, 0, 255}, 16);
  // Pixel 12 has its centre at 12.5, so 4.5 = 20t and t = 0.225. Pixel 20 gives 12.5 = 20t, so t =
  // 0.625. On the left, pixel 5 gives 8 - 5.5 = 4t, which is 0.625 again. Blue rises with t, so
  // each expected value is t * 255.
  EXPECT_NEAR(At(direct, 12, 16)[2], 0.225 * 255, 6);
  EXPECT_NEAR(At(direct, 20, 16)[2], 0.625 * 255, 6) << "a radial gradient from the start would be blue there";
  EXPECT_NEAR(At(direct, 5, 16)[2], 0.625 * 255, 6);
  for (int x : {5, 8, 12, 20, 27}) ExpectNear(At(played, x, 16), At(direct, x, 16), 1);
}

// When start and end coincide there is no ramp to place pixels on, so one colour must fill the
// whole shape and the tile mode decides which: the last colour for clamp, the mean for repeat and
// mirror, nothing for decal.
TEST(Gradient, OneOfNoExtentPaintsWhatItsTilingLeavesBeyondTheEnd) {
  // Cases that pass a count of 2 use only red and blue; the third colour belongs to the case with
  // explicit stops.
  const SkColor colors[3] = {SK_ColorRED, SK_ColorBLUE, SK_ColorBLUE};
  const SkPoint same[2] = {{16, 16}, {16, 16}};
  // With these stops the ramp turns from red to blue in its first quarter and
  // stays blue: its mean is 1/8 red, 7/8 blue.
  const SkScalar stops[3] = {0, 0.25f, 1};
  struct Case {
    const char* what;
    sk_sp<SkShader> shader;
    std::vector<int> pixel;
  } const cases[] = {
      {"radius 0, clamped",
       SkGradientShader::MakeRadial({16, 16}, 0, colors, nullptr, 2, SkTileMode::kClamp),
       {0, 0, 255, 255}},
      {"coincident points, clamped",
       SkGradientShader::MakeLinear(same, colors, nullptr, 2, SkTileMode::kClamp),
       {0, 0, 255, 255}},
      {"conical to its own start",
       SkGradientShader::MakeTwoPointConical({16, 16}, 0, {16, 16}, 0, colors, nullptr, 2, SkTileMode::kClamp),
       {0, 0, 255, 255}},
      {"radius 0, repeated",
       SkGradientShader::MakeRadial({16, 16}, 0, colors, stops, 3, SkTileMode::kRepeat),
       {32, 0, 223, 255}},
      {"radius 0, mirrored",
       SkGradientShader::MakeRadial({16, 16}, 0, colors, nullptr, 2, SkTileMode::kMirror),
       {128, 0, 128, 255}},
      {"radius 0, decal",
       SkGradientShader::MakeRadial({16, 16}, 0, colors, nullptr, 2, SkTileMode::kDecal),
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.shader) << c.what;
    sk_sp<SkSurface> s = MakeSurface();
    // The decal case expects the surface to stay as cleared, so it needs a ground of all zeros.
    s->getCanvas()->clear(SK_ColorTRANSPARENT);
    SkPaint paint;
    paint.setShader(c.shader);
    s->getCanvas()->drawRect(SkRect::MakeLTRB(4, 4, 28, 28), paint);
    // The three pixels lie near one corner of the rectangle, next to the degenerate point at (16,
    // 16), and near the opposite corner, so a colour that varied with distance would show.
    for (int xy : {5, 16, 26}) {
      SCOPED_TRACE(c.what);
      ExpectNear(At(s, xy, xy), c.pixel);
    }
  }
}

// Gradient shapes on a turned and scaled canvas paint the same pixels under
// no clip (or clips on whole pixels) as under a clip just past the surface's
// edges, whose anti-aliased sides cover every pixel wholly: fills and
// strokes, of each kind of gradient, with the paint's opacity.
TEST(Gradient, ShapesPaintAlikeUnderClipsOnWholePixelsAndUnderAnyOther) {
  const SkPoint ends[2] = {{-20, 5}, {30, 25}};
  const SkColor colours[3] = {0xFFFF0000, 0x8000FF40, 0xFF2040FF};
  const float stops[3] = {0, 0.4f, 1};
  const sk_sp<SkShader> shaders[] = {
      SkGradientShader::MakeLinear(ends, colours, stops, 3, SkTileMode::kMirror),
      SkGradientShader::MakeRadial({4, 6}, 28, colours, stops, 3, SkTileMode::kClamp),
      SkGradientShader::MakeTwoPointConical({-6, 0}, 0, {5, 3}, 30, colours, stops, 3, SkTileMode::kRepeat),
  };
  SkPath star;
  star.moveTo(0, -30);
  for (int i = 1; i < 5; ++i) {
    // Each step turns by 144 degrees, reaching every second point of a pentagon, so the outline
    // crosses itself. For i = 0 the formula gives (0, -30), the point already set by moveTo, hence
    // the loop from 1.
    const double a = i * 4 * M_PI / 5 - M_PI / 2;
    star.lineTo(static_cast<float>(30 * std::cos(a)), static_cast<float>(30 * std::sin(a)));
  }
  star.close();
  star.addOval(SkRect::MakeLTRB(-12, -9, 14, 11));
  for (size_t k = 0; k < std::size(shaders); ++k) {
    for (const bool stroke : {false, true}) {
      auto draw = [&](bool fractionalClip) {
        sk_sp<SkSurface> s = MakeSurface(96, 96);
        SkCanvas* c = s->getCanvas();
        c->clear(0xFF304050);
        // The clip is set before the matrix changes, so it stays a device rectangle reaching half
        // a pixel past each side. It can remove nothing, yet its edges are not on whole pixels,
        // which is what separates the two draws.
        if (fractionalClip) c->clipRect(SkRect::MakeLTRB(-0.5f, -0.5f, 96.5f, 96.5f), true);
        c->translate(47.3f, 51.6f);
        c->rotate(23);
        c->scale(1.4f, 1.15f);
        SkPaint p;
        p.setAntiAlias(true);
        p.setShader(shaders[k]);
        // The opacity applies on top of the shader's own colours, one of which is already half
        // transparent, so both factors are in play.
        p.setAlphaf(0.8f);
        if (stroke) {
          p.setStyle(SkPaint::kStroke_Style);
          p.setStrokeWidth(3.5f);
          p.setStrokeJoin(SkPaint::kRound_Join);
        }
        c->drawPath(star, p);
        c->drawRect(SkRect::MakeLTRB(8, 14, 26, 27), p);
        std::vector<uint8_t> px(96 * 96 * 4);
        // Reading in the surface's own format needs no conversion, which allows an exact
        // comparison of bytes.
        EXPECT_TRUE(s->readPixels(SkImageInfo::Make(96, 96, kRGBA_8888_SkColorType, kPremul_SkAlphaType), px.data(),
                                  96 * 4, 0, 0));
        return px;
      };
      const std::vector<uint8_t> whole = draw(false), fractional = draw(true);
      int differing = 0, changed = 0;
      for (size_t i = 0; i < whole.size(); i += 4) {
        differing += std::memcmp(&whole[i], &fractional[i], 4) != 0;
        // Counts the pixels that differ from the cleared colour, 0x304050. Without a lower bound
        // on it, two draws that both painted nothing would compare as equal.
        changed += whole[i] != 0x30 || whole[i + 1] != 0x40 || whole[i + 2] != 0x50;
      }
      EXPECT_EQ(differing, 0) << "shader " << k << (stroke ? ", stroked" : ", filled");
      EXPECT_GT(changed, stroke ? 400 : 1500) << "shader " << k << (stroke ? ", stroked" : ", filled");
    }
  }
}

// Gradient fills drawn again and again, each change of stops, ends, tiling,
// opacity, matrix or place among them, and more of them than are kept at
// once: each draw paints what the same draw paints on a thread that drew no
// gradient before.
TEST(Gradient, FillsDrawnAgainPaintAsDrawnTheFirstTime) {
  // Holds the inputs of one draw. Each early variant below starts from a copy of base and changes
  // a single field, so a failure names the input that was overlooked.
  struct Variant {
    SkPoint ends[2];
    SkColor colours[3];
    float middle;
    SkTileMode tile;
    float alpha;
    float dx, angle;
  };
  std::vector<Variant> variants;
  const Variant base = {{{-20, 5}, {30, 25}}, {0xFFFF0000, 0x8000FF40, 0xFF2040FF}, 0.4f, SkTileMode::kClamp, 1, 0, 20};
  variants.push_back(base);
  Variant v = base;
  // A difference of one in the lowest byte, so a comparison of rounded colours would take this for
  // the base.
  v.colours[1] = 0x8000FF41;  // one stop's colour
  variants.push_back(v);
  v = base;
  v.middle = 0.45f;  // one stop's place
  variants.push_back(v);
  v = base;
  v.ends[1] = {30, 26};
  variants.push_back(v);
  v = base;
  v.tile = SkTileMode::kMirror;
  variants.push_back(v);
  v = base;
  v.alpha = 0.5f;
  variants.push_back(v);
  v = base;
  v.dx = 0.25f;  // moved by part of a pixel
  variants.push_back(v);
  v = base;
  v.dx = 3;  // moved by whole pixels
  variants.push_back(v);
  v = base;
  v.angle = 21;
  variants.push_back(v);
  for (int i = 0; i < 18; ++i) {  // more than are kept
    v = base;
    // The angles run from 30 to 149 degrees in steps of 7, so none repeats another or the 20 and
    // 21 used above. With the nine before them this makes 27 variants.
    v.angle = 30 + 7.0f * i;
    variants.push_back(v);
  }
  auto draw = [](const Variant& v) {
    sk_sp<SkSurface> s = MakeSurface(64, 64);
    SkCanvas* c = s->getCanvas();
    c->clear(0xFF304050);
    c->translate(32 + v.dx, 30);
    c->rotate(v.angle);
    SkPaint p;
    p.setAntiAlias(true);
    const float stops[3] = {0, v.middle, 1};
    // A new shader object is built on every draw, so repeated draws have equal values in common
    // but not a shared shader.
    p.setShader(SkGradientShader::MakeLinear(v.ends, v.colours, stops, 3, v.tile));
    p.setAlphaf(v.alpha);
    c->drawRect(SkRect::MakeLTRB(-18, -14, 19, 15), p);
    std::vector<uint8_t> px(64 * 64 * 4);
    EXPECT_TRUE(
        s->readPixels(SkImageInfo::Make(64, 64, kRGBA_8888_SkColorType, kPremul_SkAlphaType), px.data(), 64 * 4, 0, 0));
    return px;
  };
  std::vector<std::vector<uint8_t>> fresh(variants.size());
  // Each reference is painted on a thread of its own, so state kept per thread starts empty. The
  // join before the next step matters: the lambda captures i by reference, and it also ensures
  // that no two threads draw at once.
  for (size_t i = 0; i < variants.size(); ++i) std::thread([&] { fresh[i] = draw(variants[i]); }).join();
  // If a variant painted the same as the base, wrongly reusing the base's result would go unseen,
  // so every change has to be visible in the pixels.
  for (size_t i = 1; i < variants.size(); ++i) EXPECT_NE(fresh[i], fresh[0]) << "variant " << i;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < variants.size(); ++i) {
      EXPECT_EQ(draw(variants[i]), fresh[i]) << "variant " << i << ", round " << round;
      // Returning to the base after each variant tests reuse in both directions: the variant must
      // not take the base's result, nor the base the variant's.
      EXPECT_EQ(draw(variants[0]), fresh[0]) << "after variant " << i << ", round " << round;
    }
  }
}

// Draws the same two letters as a plain string and as a blob whose positions are set by hand, and
// expects equal pixels. The second glyph must therefore start exactly one advance width after the
// first, with no kerning.
TEST(Text, SimpleTextAdvancesGlyphByGlyph) {
  sk_sp<SkTypeface> face = SkFontMgr_New_Custom_Empty()->makeFromFile(kFont);
  ASSERT_TRUE(face);
  SkFont font(face, 20);
  sk_sp<SkSurface> simple = MakeSurface(64, 32), blob = MakeSurface(64, 32);
  SkPaint paint;
  simple->getCanvas()->drawSimpleText("HI", 2, SkTextEncoding::kUTF8, 2, 24, font, paint);
  SkGlyphID glyphs[2];
  ASSERT_EQ(font.textToGlyphs("HI", 2, SkTextEncoding::kUTF8, glyphs, 2), 2);
  SkScalar widths[2];
  font.getWidths(glyphs, 2, widths);
  SkTextBlobBuilder builder;
  const auto& run = builder.allocRunPos(font, 2);
  run.glyphs[0] = glyphs[0];
  run.glyphs[1] = glyphs[1];
  run.points()[0] = {0, 0};
  // Positions are relative to the blob's origin, and the blob is drawn at the same (2, 24) as the
  // string.
  run.points()[1] = {widths[0], 0};
  blob->getCanvas()->drawTextBlob(builder.make(), 2, 24, paint);
  int inked = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      EXPECT_EQ(At(simple, x, y), At(blob, x, y)) << x << "," << y;
      // Counts pixels with some alpha, so that two empty surfaces cannot pass as equal.
      inked += At(simple, x, y)[3] > 0;
    }
  }
  EXPECT_GT(inked, 40);
}

// Text drawn again at the same place (as each frame of a face draws its
// numerals) paints what its first draw painted, pixel for pixel: opaque and
// translucent, at fractional places, turned, under a clip on whole pixels
// that cuts the glyphs and under one that does not fall on pixel edges.
TEST(Text, TextDrawnAgainPaintsWhatItsFirstDrawPainted) {
  sk_sp<SkTypeface> face = SkFontMgr_New_Custom_Empty()->makeFromFile(kFont);
  ASSERT_TRUE(face);
  struct Case {
    const char* name;
    SkColor color;
    float degrees;
    SkRect clip;  // empty: none
  } const cases[] = {
      {"opaque", SK_ColorWHITE, 0, SkRect::MakeEmpty()},
      {"translucent", SkColorSetARGB(0x80, 0x20, 0x60, 0xF0), 0, SkRect::MakeEmpty()},
      {"turned", SK_ColorYELLOW, 30, SkRect::MakeEmpty()},
      {"cut by whole pixels", SK_ColorWHITE, 0, SkRect::MakeLTRB(10, 12, 40, 22)},
      {"cut between pixels", SK_ColorWHITE, 0, SkRect::MakeLTRB(10.5f, 12.25f, 40, 22)},
  };
  SkFont font(face, 20);
  SkGlyphID glyphs[4];
  ASSERT_EQ(font.textToGlyphs("Hag8", 4, SkTextEncoding::kUTF8, glyphs, 4), 4);
  SkScalar widths[4];
  font.getWidths(glyphs, 4, widths);
  SkTextBlobBuilder builder;
  const auto& run = builder.allocRunPos(font, 4);
  for (int i = 0; i < 4; ++i) {
    run.glyphs[i] = glyphs[i];
    // Each position is the previous one plus the previous glyph's width. It reads back what the
    // last step wrote, so the points must be filled in ascending order.
    run.points()[i] = {i == 0 ? 0 : run.points()[i - 1].fX + widths[i - 1], 0};
  }
  sk_sp<SkTextBlob> blob = builder.make();
  const SkImageInfo info = SkImageInfo::Make(64, 40, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case at a place of its own, so that its first draw is a first.
    const float x = 3.3f + 0.125f * static_cast<float>(index++), y = 25.6f;
    auto draw = [&](SkCanvas* canvas) {
      // The clear comes before the clip so that it covers the whole surface. The same surface is
      // drawn on again below, and translucent text would otherwise build up from one draw to the
      // next.
      canvas->clear(SkColorSetARGB(0xFF, 0x10, 0x30, 0x20));
      canvas->save();
      // Clipping before the rotation keeps the clip's sides upright in device space, so whole
      // coordinates do fall on pixel edges.
      if (!c.clip.isEmpty()) canvas->clipRect(c.clip, true);
      canvas->rotate(c.degrees, 30, 20);
      SkPaint paint;
      paint.setColor(c.color);
      paint.setAntiAlias(true);
      canvas->drawTextBlob(blob, x, y, paint);
      canvas->restore();
    };
    sk_sp<SkSurface> first = MakeSurface(64, 40);
    draw(first->getCanvas());
    std::vector<uint8_t> want(64 * 40 * 4), got(64 * 40 * 4);
    ASSERT_TRUE(first->readPixels(info, want.data(), 64 * 4, 0, 0));
    int inked = 0;
    // Compares red and green with the ground colour's 0x10 and 0x30. The count shows that the
    // reference has visible text, even where the clip cuts most of it away.
    for (size_t i = 0; i < want.size(); i += 4) inked += want[i] != 0x10 || want[i + 1] != 0x30;
    EXPECT_GT(inked, 30);
    sk_sp<SkSurface> again = MakeSurface(64, 40);
    // All the repeats go to one surface, separate from the first. The restore at the end of each
    // draw removes the clip and rotation, so every repeat begins from the same state.
    for (int time = 2; time <= 4; ++time) {
      draw(again->getCanvas());
      ASSERT_TRUE(again->readPixels(info, got.data(), 64 * 4, 0, 0));
      EXPECT_EQ(got, want) << "draw " << time;
    }
  }
}

// A partial redraw under a rectangle clip on whole pixels paints inside the
// clip exactly the pixels a draw of everything paints there (anti-aliased
// edges the clip cuts included), and leaves the rest as it was.
TEST(Clip, RectangleOnWholePixelsKeepsTheUnclippedPixels) {
  // Each entry draws its whole scene without knowing about any clip, so the same function can
  // paint both the full reference and the partial redraw.
  const std::function<void(SkCanvas*)> shapes[] = {
      [](SkCanvas* c) {  // thin and thick strokes at angles, round caps
        SkPaint p;
        p.setAntiAlias(true);
        p.setStyle(SkPaint::kStroke_Style);
        p.setStrokeCap(SkPaint::kRound_Cap);
        p.setColor(SkColorSetARGB(0xFF, 0xFF, 0x40, 0x30));
        for (int i = 0; i < 12; ++i) {
          const float a = i * 0.53f;
          p.setStrokeWidth(i % 3 == 0 ? 12 : 2.5f);
          c->drawLine(48 + 10 * std::cos(a), 48 + 10 * std::sin(a), 48 + 44 * std::cos(a), 48 + 44 * std::sin(a), p);
        }
      },
      [](SkCanvas* c) {  // a filled and a stroked circle, half transparent
        SkPaint p;
        p.setAntiAlias(true);
        p.setColor(SkColorSetARGB(0x90, 0x20, 0x24, 0xC0));
        c->drawCircle(47.3f, 49.1f, 40.6f, p);
        p.setStyle(SkPaint::kStroke_Style);
        p.setStrokeWidth(4);
        p.setColor(SkColorSetARGB(0xFF, 0xB0, 0xB0, 0xB8));
        c->drawCircle(47.3f, 49.1f, 40.6f, p);
      },
      [](SkCanvas* c) {  // a gradient-filled oval, turned
        SkPaint p;
        p.setAntiAlias(true);
        const SkPoint pts[2] = {{10, 10}, {90, 80}};
        const SkColor colors[2] = {SK_ColorRED, SK_ColorBLUE};
        p.setShader(SkGradientShader::MakeLinear(pts, colors, nullptr, 2, SkTileMode::kClamp));
        c->save();
        c->rotate(17, 48, 48);
        c->drawOval(SkRect::MakeLTRB(8.5f, 20.25f, 88.75f, 70.5f), p);
        c->restore();
      },
  };
  // A tall strip, a wide strip, a box inside the surface, and a column one pixel wide, where both
  // sides of the clip fall next to the same pixels.
  const SkRect clips[] = {SkRect::MakeLTRB(20, 0, 61, 96), SkRect::MakeLTRB(0, 30, 96, 57),
                          SkRect::MakeLTRB(13, 27, 50, 80), SkRect::MakeLTRB(44, 5, 45, 90)};
  auto pixels = [](const sk_sp<SkSurface>& surface) {
    std::vector<uint8_t> px(96 * 96 * 4);
    EXPECT_TRUE(surface->readPixels(SkImageInfo::Make(96, 96, kRGBA_8888_SkColorType, kPremul_SkAlphaType), px.data(),
                                    96 * 4, 0, 0));
    return px;
  };
  for (size_t shape = 0; shape < std::size(shapes); ++shape) {
    sk_sp<SkSurface> whole = MakeSurface(96, 96);
    whole->getCanvas()->clear(SkColor4f{0.05f, 0.05f, 0.08f, 1});
    shapes[shape](whole->getCanvas());
    const std::vector<uint8_t> all = pixels(whole);
    for (const SkRect& clip : clips) {
      for (bool scaled : {false, true}) {
        sk_sp<SkSurface> part = MakeSurface(96, 96);
        SkCanvas* c = part->getCanvas();
        c->clear(SkColor4f{0.05f, 0.05f, 0.08f, 1});
        // Taken after the clear and before the shape, this is what every pixel outside the clip
        // must still hold afterwards.
        const std::vector<uint8_t> before = pixels(part);
        c->save();
        if (scaled) {
          // The same device rectangle through a matrix that scales and moves.
          c->translate(clip.fLeft, clip.fTop);
          // The rectangle's size is adjusted to cancel the scale. For the clip from 20 to 61
          // across and 0 to 96 down, a rectangle of 82 by 48 becomes 41 by 96 again, moved to (20,
          // 0).
          c->scale(0.5f, 2);
          c->clipRect(SkRect::MakeWH(clip.width() * 2, clip.height() / 2));
          // A clip is held in device space once set, so resetting the matrix leaves it in place
          // and lets the shape be drawn exactly as in the reference.
          c->resetMatrix();
        } else {
          c->clipRect(clip, true);
        }
        shapes[shape](c);
        c->restore();
        const std::vector<uint8_t> got = pixels(part);
        int wrong = 0;
        for (int y = 0; y < 96; ++y) {
          for (int x = 0; x < 96; ++x) {
            // Testing the pixel's centre avoids ties at the edges: with a right side of 61, pixel
            // 60 has its centre at 60.5 and is inside, while pixel 61 at 61.5 is outside.
            const bool inside = clip.contains(x + 0.5f, y + 0.5f);
            const size_t i = (static_cast<size_t>(y) * 96 + x) * 4;
            if (std::memcmp(&got[i], inside ? &all[i] : &before[i], 4) != 0) ++wrong;
          }
        }
        EXPECT_EQ(wrong, 0) << "shape " << shape << " clip " << clip.fLeft << "," << clip.fTop << " " << clip.fRight
                            << "," << clip.fBottom << (scaled ? " scaled" : "");
      }
    }
  }
}

// An image of a circle on a coloured ground, in the given layout.
sk_sp<SkImage> Picture(int w, int h, SkColorType type) {
  sk_sp<SkSurface> from = SkSurfaces::Raster(SkImageInfo::Make(w, h, type, kPremul_SkAlphaType));
  from->getCanvas()->clear(SkColorSetARGB(0xC0, 0xF0, 0x80, 0x10));
  SkPaint p;
  p.setAntiAlias(true);
  p.setColor(SkColorSetARGB(0xFF, 0x30, 0x70, 0xF0));
  from->getCanvas()->drawCircle(w / 2.0f, h / 2.0f, h / 2.5f, p);
  return from->makeImageSnapshot();
}

// Draws on a surface of premultiplied RGBA pixels paint what the same draws
// paint on BGRA pixels, red and blue swapped, whether the surface owns its
// pixels or draws into the caller's; the common draws bring no pixel to
// cairo's layout and back, the others only as they must.
TEST(Raster, RgbaSurfacesArePaintedInTheirOwnLayout) {
  sk_sp<SkTypeface> face = SkFontMgr_New_Custom_Empty()->makeFromFile(kFont);
  ASSERT_TRUE(face);
  SkFont font(face, 17);
  SkGlyphID glyphs[7];
  ASSERT_EQ(font.textToGlyphs("Wave 42", 7, SkTextEncoding::kUTF8, glyphs, 7), 7);
  SkScalar widths[7];
  font.getWidths(glyphs, 7, widths);
  SkTextBlobBuilder builder;
  const auto& run = builder.allocRunPos(font, 7);
  for (int i = 0; i < 7; ++i) {
    run.glyphs[i] = glyphs[i];
    run.points()[i] = {i == 0 ? 0 : run.points()[i - 1].fX + widths[i - 1], 0};
  }
  sk_sp<SkTextBlob> text = builder.make();
  ASSERT_TRUE(text);
  auto paint = [](SkColor color, SkPaint::Style style = SkPaint::kFill_Style, float width = 0) {
    SkPaint p;
    p.setAntiAlias(true);
    p.setColor(color);
    p.setStyle(style);
    p.setStrokeWidth(width);
    return p;
  };
  const SkColor translucent = SkColorSetARGB(0x9C, 0xE0, 0x50, 0x18);
  const SkColor bluish = SkColorSetARGB(0xFF, 0x30, 0x70, 0xF0);
  SkPath star;
  for (int i = 0; i < 10; ++i) {
    // Ten points about 36 degrees apart with radii alternating between 30 and 13 form a
    // five-pointed outline that does not cross itself, unlike a star drawn point to point.
    const float a = i * 0.6283f, r = i % 2 == 0 ? 30.0f : 13.0f;
    const SkPoint at = {40.3f + r * std::cos(a), 36.7f + r * std::sin(a)};
    if (i == 0) {
      star.moveTo(at);
    } else {
      star.lineTo(at);
    }
  }
  star.close();
  SkPath hexagon;
  for (int i = 0; i < 6; ++i) {
    // The extra 0.2 radians turn the hexagon so that none of its sides runs along a pixel row or
    // column.
    const SkPoint at = {41 + 24 * std::cos(i * 1.0472f + 0.2f), 37 + 24 * std::sin(i * 1.0472f + 0.2f)};
    if (i == 0) {
      hexagon.moveTo(at);
    } else {
      hexagon.lineTo(at);
    }
  }
  hexagon.close();
  const SkPoint ends[2] = {{6, 4}, {70, 66}};
  const SkColor ramp[3] = {SK_ColorRED, SkColorSetARGB(0xC0, 0x20, 0xF0, 0x40), SK_ColorBLUE};
  struct Case {
    const char* name;
    bool converts;  // cairo has to draw it over pixels in its layout
    std::function<void(SkCanvas*)> draw;
  } const cases[] = {
      {"clear", false, [](SkCanvas* c) { c->clear(SkColorSetARGB(0xFF, 0x20, 0x40, 0x60)); }},
      {"clear of a clipped part", false,
       [](SkCanvas* c) {
         c->clipRect(SkRect::MakeLTRB(10, 6, 50, 30));
         c->clear(SkColorSetARGB(0x80, 0x60, 0x10, 0x30));
         // The second clip is intersected with the first and has sides between pixels, so this
         // clear covers its border pixels only in part.
         c->clipRect(SkRect::MakeLTRB(20.5f, 9.3f, 44.6f, 27.7f), true);
         c->clear(SkColorSetARGB(0xE0, 0x10, 0x90, 0xF0));
       }},
      {"translucent oval", false,
       [&](SkCanvas* c) { c->drawOval(SkRect::MakeLTRB(7.3f, 9.6f, 71.2f, 60.4f), paint(translucent)); }},
      {"segment with round caps", false,
       [&](SkCanvas* c) {
         SkPaint p = paint(bluish, SkPaint::kStroke_Style, 7);
         p.setStrokeCap(SkPaint::kRound_Cap);
         c->drawLine(9.2f, 58.5f, 66.1f, 12.7f, p);
       }},
      {"circle outline", false,
       [&](SkCanvas* c) { c->drawCircle(39.5f, 36.2f, 25.3f, paint(translucent, SkPaint::kStroke_Style, 3.5f)); }},
      {"stroked star, miter joins", false,
       [&](SkCanvas* c) { c->drawPath(star, paint(bluish, SkPaint::kStroke_Style, 2.5f)); }},
      {"rectangle between pixels", false,
       [&](SkCanvas* c) { c->drawRect(SkRect::MakeLTRB(5.25f, 7.5f, 61.75f, 49.1f), paint(translucent)); }},
      {"rounded rectangle, filled and stroked", false,
       [&](SkCanvas* c) {
         const SkRRect r = SkRRect::MakeRectXY(SkRect::MakeLTRB(8.5f, 6.5f, 70.5f, 64.5f), 11, 8);
         c->drawRRect(r, paint(bluish));
         c->drawRRect(r, paint(translucent, SkPaint::kStroke_Style, 4));
       }},
      {"curve stroked without anti-aliasing", false,
       [&](SkCanvas* c) {
         SkPaint p = paint(translucent, SkPaint::kStroke_Style, 5);
         // Without anti-aliasing a pixel is either covered wholly or not at all, so the edges here
         // take no partial coverage.
         p.setAntiAlias(false);
         c->drawCircle(38.4f, 35.1f, 22.2f, p);
       }},
      {"even-odd star", false,
       [&](SkCanvas* c) {
         SkPath p = star;
         p.setFillType(SkPathFillType::kEvenOdd);
         c->drawPath(p, paint(translucent));
       }},
      {"gradient oval and rectangle", false,
       [&](SkCanvas* c) {
         // With a shader set, the paint's colour contributes only its alpha. Black is opaque, so
         // the gradient appears at full strength.
         SkPaint p = paint(SK_ColorBLACK);
         p.setShader(SkGradientShader::MakeLinear(ends, ramp, nullptr, 3, SkTileMode::kClamp));
         c->drawOval(SkRect::MakeLTRB(4.5f, 8.2f, 52.7f, 61.9f), p);
         c->drawRect(SkRect::MakeLTRB(40.5f, 3.25f, 76.5f, 40.75f), p);
       }},
      {"radial gradient stroke of a hexagon", false,
       [&](SkCanvas* c) {
         SkPaint p = paint(SK_ColorBLACK, SkPaint::kStroke_Style, 6);
         p.setShader(SkGradientShader::MakeRadial({40, 36}, 30, ramp, nullptr, 3, SkTileMode::kClamp));
         c->drawPath(hexagon, p);
       }},
      {"text, drawn twice", false,
       [&](SkCanvas* c) {
         c->drawTextBlob(text, 4.4f, 30.3f, paint(bluish));
         // The same glyphs at the same place in another colour: the first call draws this text
         // anew, the second repeats it, and both must agree between the layouts.
         c->drawTextBlob(text, 4.4f, 30.3f, paint(translucent));
       }},
      {"shapes under a clip on whole pixels", false,
       [&](SkCanvas* c) {
         c->clipRect(SkRect::MakeLTRB(17, 11, 53, 58));
         c->drawCircle(30.5f, 33.3f, 24.1f, paint(translucent, SkPaint::kStroke_Style, 6));
         c->drawRect(SkRect::MakeLTRB(5.5f, 20.5f, 70.25f, 47.5f), paint(bluish));
         c->drawTextBlob(text, 2.2f, 40.7f, paint(SK_ColorWHITE));
       }},
      {"shapes under a clip between pixels", false,
       [&](SkCanvas* c) {
         c->clipRect(SkRect::MakeLTRB(12.4f, 9.7f, 55.2f, 61.5f), true);
         c->drawCircle(30.5f, 33.3f, 24.1f, paint(translucent, SkPaint::kStroke_Style, 6));
         c->drawRect(SkRect::MakeLTRB(5.5f, 20.5f, 70.25f, 47.5f), paint(bluish));
         c->drawTextBlob(text, 2.2f, 44.7f, paint(SK_ColorWHITE));
       }},
      {"multiply blend", false,
       [&](SkCanvas* c) {
         SkPaint p = paint(translucent);
         p.setBlendMode(SkBlendMode::kMultiply);
         c->drawOval(SkRect::MakeLTRB(10.5f, 10.5f, 60.5f, 55.5f), p);
       }},
      {"gradient stroke of a curve", false,
       [&](SkCanvas* c) {
         SkPaint p = paint(SK_ColorBLACK, SkPaint::kStroke_Style, 5);
         p.setShader(SkGradientShader::MakeLinear(ends, ramp, nullptr, 3, SkTileMode::kClamp));
         c->drawCircle(40.2f, 35.8f, 24.5f, p);
       }},
      {"repeated and conical gradients under a clip between pixels", false,
       [&](SkCanvas* c) {
         c->clipRect(SkRect::MakeLTRB(6.6f, 4.3f, 71.5f, 63.2f), true);
         SkPaint p = paint(SK_ColorBLACK);
         p.setShader(SkGradientShader::MakeLinear(ends, ramp, nullptr, 3, SkTileMode::kMirror));
         p.setAlphaf(0.7f);
         c->drawRect(SkRect::MakeLTRB(2.5f, 2.5f, 60.5f, 50.5f), p);
         p.setShader(
             SkGradientShader::MakeTwoPointConical({30, 30}, 4, {44, 38}, 26, ramp, nullptr, 3, SkTileMode::kClamp));
         p.setAlphaf(1);
         c->drawOval(SkRect::MakeLTRB(18.2f, 14.9f, 70.1f, 66.3f), p);
       }},
      {"image scaled, and an alpha-only one", false,
       [&](SkCanvas* c) {
         c->drawImageRect(Picture(16, 12, kBGRA_8888_SkColorType), SkRect::MakeLTRB(6.5f, 5.5f, 70.5f, 60.5f),
                          SkSamplingOptions(SkFilterMode::kLinear));
         // An alpha-only image has no colour of its own and takes the paint's, so this paint has
         // to be passed along with it.
         SkPaint p = paint(translucent);
         c->drawImageRect(Picture(10, 10, kAlpha_8_SkColorType), SkRect::MakeLTRB(30.5f, 20.25f, 75.5f, 68.5f),
                          SkSamplingOptions(SkFilterMode::kLinear), &p);
       }},
      // Left to cairo over pixels in its layout.
      {"image shader", true,
       [&](SkCanvas* c) {
         SkPaint p = paint(SK_ColorBLACK);
         // The 16 by 12 image is repeated in both directions to fill an oval of 61 by 58, so the
         // tiling is visible many times over.
         p.setShader(Picture(16, 12, kBGRA_8888_SkColorType)
                         ->makeShader(SkTileMode::kRepeat, SkTileMode::kRepeat, SkSamplingOptions()));
         c->drawOval(SkRect::MakeLTRB(5.5f, 4.5f, 66.5f, 62.5f), p);
       }},
      {"large image made small", true,
       [&](SkCanvas* c) {
         // The image shrinks tenfold each way, from 200 by 160 to 20 by 16. This is one of the two
         // cases expected to raise the conversion count.
         c->drawImageRect(Picture(200, 160, kBGRA_8888_SkColorType), SkRect::MakeLTRB(10, 10, 30, 26),
                          SkSamplingOptions(SkFilterMode::kLinear));
       }},
  };
  constexpr int kW = 80, kH = 72;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool wrapped : {false, true}) {
      SCOPED_TRACE(wrapped ? "the caller's pixels" : "the surface's own pixels");
      // Declared before the surfaces so that it is destroyed after them: wrapped surfaces draw
      // straight into these buffers. For the same reason a buffer must not be resized once it has
      // been wrapped.
      std::vector<uint8_t> store[2];
      sk_sp<SkSurface> surfaces[2];
      // RGBA first: text drawn there for the first time is covered by cairo.
      const SkColorType types[2] = {kRGBA_8888_SkColorType, kBGRA_8888_SkColorType};
      for (int i = 0; i < 2; ++i) {
        store[i].assign(kW * kH * 4, 0);
        const SkImageInfo info = SkImageInfo::Make(kW, kH, types[i], kPremul_SkAlphaType);
        surfaces[i] = wrapped ? SkSurfaces::WrapPixels(info, store[i].data(), kW * 4) : SkSurfaces::Raster(info);
        ASSERT_TRUE(surfaces[i]);
        SkCanvas* canvas = surfaces[i]->getCanvas();
        // A background that is not the same in red and blue.
        canvas->clear(SkColorSetARGB(0xFF, 0x18, 0x60, 0xA8));
        // Read after the background has been cleared, so that the difference taken below counts
        // only what the case itself caused.
        const uint64_t conversions = surfaces[i]->impl()->backing.conversions;
        // Some cases set clips and leave them in place; the save and restore around the call
        // confine them to the case.
        canvas->save();
        c.draw(canvas);
        canvas->restore();
        if (types[i] == kRGBA_8888_SkColorType) {
          const uint64_t converted = surfaces[i]->impl()->backing.conversions - conversions;
          if (c.converts) {
            EXPECT_GT(converted, 0u);
          } else {
            EXPECT_EQ(converted, 0u);
          }
        }
      }
      SkPixmap rgba, bgra;
      // peekPixels exposes the stored bytes in the surface's own channel order. Reading through a
      // common format would hide the swap that the comparison below is about.
      ASSERT_TRUE(surfaces[0]->peekPixels(&rgba));
      ASSERT_TRUE(surfaces[1]->peekPixels(&bgra));
      int wrong = 0, changed = 0;
      for (int y = 0; y < kH; ++y) {
        const auto* b = static_cast<const uint8_t*>(bgra.addr(0, y));
        const auto* r = static_cast<const uint8_t*>(rgba.addr(0, y));
        for (int x = 0; x < kW * 4; x += 4) {
          // x counts bytes in steps of four. Byte 0 of a BGRA pixel is matched with byte 2 of the
          // RGBA one and the other way round, while green and alpha keep their places.
          wrong += b[x] != r[x + 2] || b[x + 1] != r[x + 1] || b[x + 2] != r[x] || b[x + 3] != r[x + 3];
          // The background (0x18, 0x60, 0xA8) is stored as 0xA8, 0x60, 0x18 in BGRA. Requiring
          // more than 40 changed pixels keeps a case that draws nothing from passing.
          changed += b[x] != 0xA8 || b[x + 1] != 0x60 || b[x + 2] != 0x18;
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(changed, 40);
    }
  }
}

}  // namespace
