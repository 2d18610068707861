// The renderer's paints as Skia paints.
#include <gtest/gtest.h>

#include "lumet/paint.h"

namespace lumet {
namespace {

TEST(ConversionsTest, PaintFlagsBecomeSkiaPaintState) {
  const struct {
    uint32_t blendBits;
    SkBlendMode mode;
  } cases[] = {{0, SkBlendMode::kSrc},      {1, SkBlendMode::kSrcOver}, {2, SkBlendMode::kDstOver},
               {3, SkBlendMode::kSrcIn},    {4, SkBlendMode::kDstIn},   {5, SkBlendMode::kScreen},
               {7, SkBlendMode::kSrc}};
  for (const auto& c : cases) {
    SkPaint paint;
    paint.flags = c.blendBits << 6;
    EXPECT_EQ(SkiaConversions::PaintToSkPaint(paint).getBlendMode_or(SkBlendMode::kClear), c.mode) << c.blendBits;
  }
  SkPaint paint;
  paint.color = 0x80FF2010u;  // red 0x10 in the low byte
  paint.flags = 1u | (1u << 1) | (2u << 3) | (1u << 5);
  paint.strokeWidth = 3;
  ::SkPaint sk = SkiaConversions::PaintToSkPaint(paint);
  EXPECT_EQ(sk.getColor(), SkColorSetARGB(0x80, 0x10, 0x20, 0xFF));
  EXPECT_TRUE(sk.isAntiAlias());
  EXPECT_EQ(sk.getStrokeCap(), ::SkPaint::kRound_Cap);
  EXPECT_EQ(sk.getStrokeJoin(), ::SkPaint::kRound_Join);
  EXPECT_EQ(sk.getStyle(), ::SkPaint::kStroke_Style);
  EXPECT_EQ(sk.getStrokeWidth(), 3);
  float m[9] = {1, 2, 3, 4, 5, 6, 0, 0, 1}, back[9];
  SkiaConversions::SkMatrixToMatrix3(SkiaConversions::Matrix3ToSkMatrix(m), back);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(back[i], m[i]);
}

}  // namespace
}  // namespace lumet

#include "include/core/SkCanvas.h"
#include "include/core/SkSurface.h"
#include "lumet/canvas.h"

namespace lumet {
namespace {

TEST(WrappedCanvasTest, CallsReplayOnSkiaAndTheMatrixFollowsRestore) {
  sk_sp<SkSurface> surface =
      SkSurfaces::Raster(::SkImageInfo::Make(40, 40, kRGBA_8888_SkColorType, kPremul_SkAlphaType));
  SkWrappedCanvas canvas(surface->getCanvas());
  EXPECT_EQ(canvas.imageInfo().width, 40);
  EXPECT_EQ(canvas.imageInfo().colorType, 4);
  SkPaint red;
  red.color = 0xFF0000FFu;
  red.flags = 1u << 6;  // source-over
  canvas.save();
  canvas.translate(20, 0);
  EXPECT_EQ(surface->getCanvas()->getTotalMatrix().getTranslateX(), 20);
  canvas.drawRect({2, 2, 12, 12}, red);
  canvas.drawArc({0, 20, 20, 40}, 0, 0, true, red);   // no sweep
  canvas.drawArc({20, 20, 20, 40}, 0, 90, true, red);  // empty oval
  canvas.restore();
  EXPECT_EQ(canvas.matrix()[2], 0) << "the Skia matrix after restore";
  uint8_t px[4];
  ::SkImageInfo one = ::SkImageInfo::Make(1, 1, kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  ASSERT_TRUE(surface->readPixels(one, px, 4, 27, 7));
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[3], 255);
  ASSERT_TRUE(surface->readPixels(one, px, 4, 7, 7));
  EXPECT_EQ(px[3], 0);
  ASSERT_TRUE(surface->readPixels(one, px, 4, 12, 32));
  EXPECT_EQ(px[3], 0) << "arcs without sweep or area draw nothing";
}

}  // namespace
}  // namespace lumet
