// The renderer's records as Skia values.
#include "lumet/skia_conversions.h"

#include <vector>

#include "include/core/SkData.h"
#include "include/core/SkFontArguments.h"
#include "include/core/SkPixmap.h"
#include "include/effects/SkGradientShader.h"
#include "include/ports/SkFontMgr_empty.h"
#include "lumet/log.h"

namespace lumet::SkiaConversions {

namespace {

// Gradient stops as Skia colours.
std::vector<SkColor> Colors(const SkShaderInfo& info) {
  std::vector<SkColor> out;
  for (int i = 0; i < info.count; ++i) out.push_back(ColorToSkColor(info.colors[i]));
  return out;
}

}  // namespace

SkColorType GetSkColorType(uint8_t colorType) {
  switch (colorType) {
    case 1:
      return kAlpha_8_SkColorType;
    case 2:
      return kRGB_565_SkColorType;
    case 4:
    case 6:
      return kRGBA_8888_SkColorType;
    default:
      return kBGRA_8888_SkColorType;  // 3, 5 and anything else
  }
}

SkAlphaType GetSkAlphaType(uint8_t alphaType) {
  switch (alphaType) {
    case 0:
      return kPremul_SkAlphaType;
    case 1:
      return kUnpremul_SkAlphaType;
    default:
      return kUnknown_SkAlphaType;
  }
}

uint8_t FromSkColorType(SkColorType type) {
  switch (type) {
    case kAlpha_8_SkColorType:
      return 1;
    case kRGB_565_SkColorType:
      return 2;
    case kRGBA_8888_SkColorType:
    case kRGB_888x_SkColorType:
      return 4;
    default:
      return 5;  // ARGB 4444 and anything else
  }
}

SkColor ColorToSkColor(RGBA_8888 c) {
  return SkColorSetARGB((c >> 24) & 0xFF, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

SkColor4f ColorToSkColor4f(RGBA_8888 c) { return SkColor4f::FromColor(ColorToSkColor(c)); }

::SkRect IRectToSkRect(const SkIRect& r) {
  return ::SkRect::MakeLTRB(static_cast<float>(r.fLeft), static_cast<float>(r.fTop),
                            static_cast<float>(r.fRight), static_cast<float>(r.fBottom));
}

::SkPaint::Join JoinToSkJoin(int join) {
  switch (join) {
    case 1:
      return ::SkPaint::kBevel_Join;
    case 2:
      return ::SkPaint::kRound_Join;
    default:
      return ::SkPaint::kMiter_Join;
  }
}

::SkPathFillType FillTypeToFillType(int fillType) {
  return fillType == kEvenOdd ? ::SkPathFillType::kEvenOdd : ::SkPathFillType::kWinding;
}

SkFilterMode FilterQualityToFilterMode(int quality) {
  return quality == 1 ? SkFilterMode::kLinear : SkFilterMode::kNearest;
}

::SkSamplingOptions OptionsToSkSamplingOptions(const SkSamplingOptions& options) {
  return ::SkSamplingOptions(FilterQualityToFilterMode(options.mode), SkMipmapMode::kNone);
}

::SkTextEncoding TextEncodingToSkTextEncoding(SkTextEncoding encoding) {
  switch (encoding) {
    case SkTextEncoding::kUTF16:
      return ::SkTextEncoding::kUTF16;
    case SkTextEncoding::kUTF32:
      return ::SkTextEncoding::kUTF32;
    case SkTextEncoding::kGlyphID:
      return ::SkTextEncoding::kGlyphID;
    default:
      return ::SkTextEncoding::kUTF8;
  }
}

SkBlendMode BlendToSkBlendMode(int blend) {
  switch (blend) {
    case 1:
      return SkBlendMode::kSrcOver;
    case 2:
      return SkBlendMode::kDstOver;
    case 3:
      return SkBlendMode::kSrcIn;
    case 4:
      return SkBlendMode::kDstIn;
    case 5:
      return SkBlendMode::kScreen;
    default:
      return SkBlendMode::kSrc;
  }
}

::SkMatrix Matrix3ToSkMatrix(const float m[9]) {
  return ::SkMatrix::MakeAll(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

void SkMatrixToMatrix3(const ::SkMatrix& matrix, float m[9]) {
  for (int i = 0; i < 9; ++i) m[i] = matrix[i];
}

sk_sp<SkImage> BitmapToSkImage(const SkBitmap& bitmap) {
  if (bitmap.pixels == nullptr || bitmap.width == 0 || bitmap.height == 0) return nullptr;
  ::SkImageInfo info =
      ::SkImageInfo::Make(bitmap.width, bitmap.height, GetSkColorType(bitmap.colorType),
                          GetSkAlphaType(bitmap.alphaType));
  return SkImages::RasterFromPixmap(SkPixmap(info, bitmap.pixels, bitmap.rowBytes), nullptr,
                                    nullptr);
}

::SkPaint PaintToSkPaint(const SkPaint& paint) {
  ::SkPaint out;
  out.setColor(ColorToSkColor(paint.color));
  out.setAntiAlias((paint.flags & 1) != 0);
  int cap = (paint.flags >> 1) & 3;
  out.setStrokeCap(cap == 1   ? ::SkPaint::kRound_Cap
                   : cap == 2 ? ::SkPaint::kSquare_Cap
                              : ::SkPaint::kButt_Cap);
  out.setStrokeJoin(JoinToSkJoin((paint.flags >> 3) & 3));
  out.setStyle((paint.flags & (1u << 5)) != 0 ? ::SkPaint::kStroke_Style : ::SkPaint::kFill_Style);
  out.setStrokeWidth(paint.strokeWidth);
  out.setStrokeMiter(paint.miterLimit);
  out.setBlendMode(BlendToSkBlendMode((paint.flags >> 6) & 7));
  if (paint.shader != nullptr) out.setShader(ShaderToSkShader(*paint.shader));
  return out;
}

::SkPath PathToSkPath(const SkPath& path) {
  ::SkPath out;
  out.setFillType(FillTypeToFillType(path.fillType()));
  SkPath::Iter it(path);
  SkPoint p[4];
  for (int v = it.next(p); v != kDone; v = it.next(p)) {
    switch (v) {
      case kMove:
        out.moveTo(p[0].fX, p[0].fY);
        break;
      case kLine:
        out.lineTo(p[1].fX, p[1].fY);
        break;
      case kQuad:
        out.quadTo(p[1].fX, p[1].fY, p[2].fX, p[2].fY);
        break;
      case kCubic:
        out.cubicTo(p[1].fX, p[1].fY, p[2].fX, p[2].fY, p[3].fX, p[3].fY);
        break;
      case kClose:
        out.close();
        break;
      default:
        break;  // conics are dropped
    }
  }
  return out;
}

sk_sp<::SkShader> ShaderToSkShader(const SkShader& shader) {
  SkShaderInfo info{};
  int kind = shader.getInfo(&info);
  ::SkMatrix local = Matrix3ToSkMatrix(info.matrix);
  switch (kind) {
    case kShaderLinear: {
      const ::SkPoint pts[2] = {PointToSkPoint(info.points[0]), PointToSkPoint(info.points[1])};
      std::vector<SkColor> colors = Colors(info);
      return SkGradientShader::MakeLinear(pts, colors.data(), info.positions, info.count,
                                          SkTileMode::kClamp, 0, &local);
    }
    case kShaderRadial: {
      std::vector<SkColor> colors = Colors(info);
      if (info.points[0].fX == info.points[1].fX && info.points[0].fY == info.points[1].fY) {
        return SkGradientShader::MakeRadial(PointToSkPoint(info.points[0]), info.radius,
                                            colors.data(), info.positions, info.count,
                                            SkTileMode::kClamp, 0, &local);
      }
      return SkGradientShader::MakeTwoPointConical(
          PointToSkPoint(info.points[0]), 0, PointToSkPoint(info.points[1]), info.radius,
          colors.data(), info.positions, info.count, SkTileMode::kClamp, 0, &local);
    }
    case kShaderBitmap: {
      sk_sp<SkImage> image = info.bitmap != nullptr ? BitmapToSkImage(*info.bitmap) : nullptr;
      if (!image) return nullptr;
      return image->makeShader(SkTileMode::kClamp, SkTileMode::kClamp,
                               ::SkSamplingOptions(FilterQualityToFilterMode(info.filter)), &local);
    }
    default:
      AssertFailed("Unknown shader type requested in SkiaConversions::ShaderToSkShader()");
  }
}

::SkFont FontToSkFont(const SkFont& font) {
  const SkTypeface* typeface = font.typeface();
  const void* bytes = nullptr;
  size_t size = 0;
  if (typeface != nullptr && typeface->ttfData() != nullptr) {
    bytes = typeface->ttfData();
    size = typeface->ttfSize();
  } else if (typeface != nullptr && typeface->nativeFace() != nullptr &&
             typeface->nativeFace()->stream != nullptr &&
             typeface->nativeFace()->stream->base != nullptr) {
    bytes = typeface->nativeFace()->stream->base;
    size = typeface->nativeFace()->stream->size;
  }
  if (bytes == nullptr) AssertFailed("Cannot create typeface without TTF data or native ptr");

  static sk_sp<SkFontMgr> manager = SkFontMgr_New_Custom_Empty();
  const SkFontArguments::VariationPosition::Coordinate coordinates[] = {
      {SkSetFourByteTag('w', 'g', 'h', 't'), static_cast<float>(font.weight())},
      {SkSetFourByteTag('w', 'd', 't', 'h'), static_cast<float>(font.width())},
      {SkSetFourByteTag('R', 'O', 'N', 'D'), static_cast<float>(font.roundness())},
      {SkSetFourByteTag('o', 'p', 's', 'z'), static_cast<float>(font.opticalSize())}};
  SkFontArguments args;
  args.setCollectionIndex(typeface->faceIndex()).setVariationDesignPosition({coordinates, 4});
  ::SkFont out(manager->makeFromData(SkData::MakeWithoutCopy(bytes, size), args), font.size());
  out.setEdging(static_cast<::SkFont::Edging>(
      static_cast<int>(font.edging()) <= 2 ? static_cast<int>(font.edging()) : 1));
  out.setHinting(font.hinting() == SkFont::kHintingNormal ? SkFontHinting::kNormal
                                                          : SkFontHinting::kNone);
  out.setSubpixel(font.isSubpixel());
  out.setBaselineSnap(false);
  return out;
}

sk_sp<::SkTextBlob> TextBlobToSkTextBlob(const SkTextBlob& blob) {
  int count = SkTextBlobPriv::NumGlyphIds(blob);
  const SkGlyphID* glyphs = SkTextBlobPriv::GlyphIds(blob);
  if (count <= 0 || glyphs == nullptr) return nullptr;
  ::SkFont font = FontToSkFont(SkTextBlobPriv::Font(blob));
  SkTextBlobBuilder builder;
  if (SkTextBlobPriv::UsesTransforms(blob)) {
    const SkRSXform* xforms = SkTextBlobPriv::RSXforms(blob);
    if (xforms == nullptr) return nullptr;
    const auto& run = builder.allocRunRSXform(font, count);
    for (int i = 0; i < count; ++i) {
      run.glyphs[i] = glyphs[i];
      run.xforms()[i] =
          ::SkRSXform::Make(xforms[i].fSCos, xforms[i].fSSin, xforms[i].fTx, xforms[i].fTy);
    }
  } else {
    const SkPoint* positions = SkTextBlobPriv::Positions(blob);
    if (positions == nullptr) return nullptr;
    const auto& run = builder.allocRunPos(font, count);
    for (int i = 0; i < count; ++i) {
      run.glyphs[i] = glyphs[i];
      run.points()[i] = PointToSkPoint(positions[i]);
    }
  }
  return builder.make();
}

}  // namespace lumet::SkiaConversions
