// Writes the seed corpus of skia_picture_fuzz: pictures recorded with
// SkPictureRecorder and serialized by SkPicture::serialize, each using other
// ops, paints, shaders, paths, images and text runs.
//
// Regenerate (from a host build):
//   build/host/platform/skia/skia_picture_seeds platform/skia/tests/picture_corpus
// It writes gen-* and leaves the other files (hand-made and regression
// inputs) alone.
#include <cstdio>
#include <string>

#include "include/core/SkCanvas.h"
#include "include/core/SkFont.h"
#include "include/core/SkImage.h"
#include "include/core/SkPath.h"
#include "include/core/SkPicture.h"
#include "include/core/SkPictureRecorder.h"
#include "include/core/SkRRect.h"
#include "include/core/SkShader.h"
#include "include/core/SkTextBlob.h"
#include "include/effects/SkGradientShader.h"

namespace {

// A 2 by 2 image with black on one diagonal and yellow on the other. The array is static so that
// the bytes outlive any image that refers to them, as no release callback is given; 8 is the row
// size, 2 pixels of 4 bytes.
sk_sp<SkImage> Checker() {
  static uint8_t rgba[2 * 2 * 4] = {0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255};
  return SkImages::RasterFromPixmap(
      SkPixmap(SkImageInfo::Make(2, 2, kRGBA_8888_SkColorType, kPremul_SkAlphaType), rgba, 8), nullptr, nullptr);
}

SkPaint Paint(SkColor color, SkPaint::Style style = SkPaint::kFill_Style) {
  SkPaint p;
  p.setColor(color);
  p.setAntiAlias(true);
  p.setStyle(style);
  return p;
}

// The translation comes before the clip, so the clip covers 2 to 22 on the canvas and cuts the red
// square to 2 to 12. restore() then lifts both for the shapes that follow.
void Shapes(SkCanvas* c) {
  c->clear(SK_ColorWHITE);
  c->save();
  c->translate(2, 2);
  c->clipRect(SkRect::MakeLTRB(0, 0, 20, 20), SkClipOp::kIntersect, true);
  c->drawRect(SkRect::MakeLTRB(-5, -5, 10, 10), Paint(SK_ColorRED));
  c->restore();
  SkPaint stroke = Paint(SK_ColorBLUE, SkPaint::kStroke_Style);
  stroke.setStrokeWidth(3);
  stroke.setStrokeCap(SkPaint::kRound_Cap);
  stroke.setStrokeJoin(SkPaint::kBevel_Join);
  c->drawCircle(20, 20, 6, stroke);
  c->drawRRect(SkRRect::MakeRectXY(SkRect::MakeLTRB(1, 1, 12, 9), 2, 3), Paint(SK_ColorGREEN));
  SkPaint both = Paint(0x80FF00FF, SkPaint::kStrokeAndFill_Style);
  both.setStrokeCap(SkPaint::kSquare_Cap);
  both.setStrokeMiter(2);
  c->drawArc(SkRect::MakeLTRB(4, 4, 28, 28), 30, 200, true, both);
}

// The first contour uses line, quad, conic and cubic segments in turn, and the second adds a
// triangle, so that the even-odd rule has two contours to work on.
void Paths(SkCanvas* c) {
  SkPath path;
  path.moveTo(1, 1).lineTo(30, 2).quadTo(31, 16, 16, 30).conicTo(2, 30, 2, 16, 0.7f).cubicTo(2, 8, 8, 2, 16, 4);
  path.close();
  path.moveTo(10, 10).lineTo(20, 10).lineTo(15, 20).close();
  path.setFillType(SkPathFillType::kEvenOdd);
  SkPaint paint = Paint(SK_ColorBLACK);
  paint.setBlendMode(SkBlendMode::kMultiply);
  // Skews what follows, the clip included: the point (10, 10) lands at x = 10 + 0.2 * 10 = 12 and
  // y = 0.1 * 10 + 10 = 11.
  c->concat(SkMatrix::MakeAll(1, 0.2f, 0, 0.1f, 1, 0, 0, 0, 1));
  c->drawPath(path, paint);
  // A difference clip keeps what lies outside the rectangle, so the drawPaint below leaves a hole
  // there.
  c->clipRect(SkRect::MakeLTRB(8, 8, 24, 24), SkClipOp::kDifference, false);
  c->drawPaint(Paint(0x4000FF00));
}

void Shaders(SkCanvas* c) {
  const SkPoint points[2] = {{0, 0}, {32, 32}};
  const SkColor colors[3] = {SK_ColorRED, SK_ColorGREEN, SK_ColorBLUE};
  const SkScalar positions[3] = {0, 0.3f, 1};
  SkPaint linear;
  // The gradient runs along the canvas diagonal, where t = (x + y) / 64. The rectangle's far
  // corner at (32, 16) therefore reaches t = 0.75.
  linear.setShader(SkGradientShader::MakeLinear(points, colors, positions, 3, SkTileMode::kMirror));
  c->drawRect(SkRect::MakeWH(32, 16), linear);
  SkPaint radial;
  SkMatrix local = SkMatrix::MakeAll(2, 0, 1, 0, 1, 0, 0, 0, 1);
  // Null positions spread the three colours evenly at 0, 0.5 and 1. The local matrix moves the
  // centre from x = 16 to 2 * 16 + 1 = 33 and stretches the circle to twice its width.
  radial.setShader(SkGradientShader::MakeRadial({16, 24}, 10, colors, nullptr, 3, SkTileMode::kRepeat, 0, &local));
  c->drawRect(SkRect::MakeLTRB(0, 16, 32, 32), radial);
  SkPaint image;
  // Scaled by 4, the image covers 8 by 8 pixels. It repeats sideways, but kDecal makes it
  // transparent outside its height, so the oval's part well below y = 8 stays unpainted.
  image.setShader(SkShader::MakeImage(Checker(), SkTileMode::kRepeat, SkTileMode::kDecal,
                                      SkSamplingOptions(SkFilterMode::kLinear),
                                      SkMatrix::MakeAll(4, 0, 0, 0, 4, 0, 0, 0, 1)));
  c->drawOval(SkRect::MakeLTRB(4, 4, 28, 20), image);
  SkPaint color;
  color.setShader(SkShader::MakeColor({0.2f, 0.4f, 0.6f, 0.5f}));
  c->drawCircle(8, 8, 4, color);
}

void Images(SkCanvas* c) {
  sk_sp<SkImage> image = Checker();
  c->drawImageRect(image, SkRect::MakeLTRB(0, 0, 2, 1), SkRect::MakeLTRB(0, 0, 16, 8),
                   SkSamplingOptions(SkFilterMode::kNearest), nullptr, SkCanvas::kStrict_SrcRectConstraint);
  SkPaint alpha = Paint(0x80FFFFFF);
  c->drawImageRect(image, SkRect::MakeLTRB(16, 0, 32, 16),
                   SkSamplingOptions(SkFilterMode::kLinear, SkMipmapMode::kNearest), &alpha);
  // The first sprite is only moved; the second is also turned by 45 degrees, as its cosine and
  // sine terms are both 0.7.
  const SkRSXform xforms[2] = {{1, 0, 0, 20}, {0.7f, 0.7f, 16, 20}};
  const SkRect tex[2] = {SkRect::MakeWH(1, 1), SkRect::MakeLTRB(1, 1, 2, 2)};
  const SkColor tints[2] = {SK_ColorRED, SK_ColorCYAN};
  c->drawAtlas(image.get(), xforms, tex, tints, 2, SkBlendMode::kModulate, SkSamplingOptions(), nullptr, nullptr);
  // Draws the same sprites without tints but with a paint, so the optional arguments are recorded
  // both present and absent.
  c->drawAtlas(image.get(), xforms, tex, nullptr, 2, SkBlendMode::kSrc, SkSamplingOptions(), nullptr, &alpha);
}

// Glyph ids are given directly, so no character lookup is involved. Each run is filled before the
// next is allocated, because another allocation may invalidate the earlier run's pointers.
void Text(SkCanvas* c) {
  SkTextBlobBuilder builder;
  SkFont font(nullptr, 12);
  const auto& run = builder.allocRunPos(font, 3);
  for (int i = 0; i < 3; ++i) {
    run.glyphs[i] = static_cast<SkGlyphID>(36 + i);
    run.points()[i] = {4.0f + 8 * i, 12};
  }
  const auto& turned = builder.allocRunRSXform(font, 2);
  for (int i = 0; i < 2; ++i) {
    turned.glyphs[i] = static_cast<SkGlyphID>(40 + i);
    // Cosine 0 and sine 1 turn each glyph by a quarter; the two sit at x = 8 and x = 16.
    turned.xforms()[i] = {0, 1, 8.0f + 8 * i, 24};
  }
  c->drawTextBlob(builder.make(), 0, 0, Paint(SK_ColorBLACK));
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first failure, leaving seeds already written in place.
// The target directory has to exist, since fopen doesn't create it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <picture_corpus>\n", argv[0]);
    return 2;
  }
  const struct {
    const char* name;
    void (*draw)(SkCanvas*);
  } kScenes[] = {{"shapes", Shapes}, {"paths", Paths}, {"shaders", Shaders}, {"images", Images}, {"text", Text}};
  int written = 0;
  for (const auto& scene : kScenes) {
    SkPictureRecorder recorder;
    scene.draw(recorder.beginRecording(32, 32));
    sk_sp<SkData> bytes = recorder.finishRecordingAsPicture()->serialize();
    // A seed has to read back before it is written, so a picture that the reader rejects stops the
    // run.
    if (!bytes || !SkPicture::MakeFromData(bytes.get())) return 1;
    std::string path = std::string(argv[1]) + "/gen-" + scene.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    // fclose is evaluated first so that the file is closed even after a short write, and its
    // result catches buffered data that couldn't be written out.
    if (std::fclose(f) != 0 || !ok) return 1;
    written++;
  }
  std::printf("wrote %d seeds under %s\n", written, argv[1]);
  return 0;
}
