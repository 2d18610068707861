// Shaders and paints.
#include "include/core/SkShader.h"

#include <cmath>

#include "include/core/SkImage.h"
#include "include/core/SkPaint.h"
#include "include/effects/SkGradientShader.h"

// Turns colours, gradients and images into shader records that only describe the fill, and answers
// questions about coverage and alpha. Gradient requests enter through SkGradientShader, which
// checks geometry, normalises the stops with Stops() and passes them to the SkShader factory of
// the same name; those factories store what they get unchecked. Each factory sets a kind that
// tells which fields count, and isOpaque() branches on it. The SkPaint methods at the end work
// from the paint's colour and blend mode alone, without looking at a shader.
SkShader::~SkShader() = default;

sk_sp<SkShader> SkShader::makeWithLocalMatrix(const SkMatrix& matrix) const {
  // The copy is made field by field, so a field added to SkShader must be added here too or it is
  // silently lost. The image is shared by reference, while the colour and position lists are
  // duplicated. As an example of the matrix order, with an own scale of 2 and a new translation by
  // (10, 0), the point (3, 0) goes to (6, 0) and then to (16, 0).
  sk_sp<SkShader> s(new SkShader());
  s->fKind = fKind;
  s->fColor = fColor;
  s->fPoints[0] = fPoints[0];
  s->fPoints[1] = fPoints[1];
  s->fRadius = fRadius;
  s->fColors = fColors;
  s->fPositions = fPositions;
  s->fTileX = fTileX;
  s->fTileY = fTileY;
  s->fImage = fImage;
  s->fSampling = fSampling;
  // The new matrix applies to the shader's space after its own.
  s->fLocalMatrix = SkMatrix::Concat(matrix, fLocalMatrix);
  return s;
}

bool SkShader::isOpaque() const {
  switch (fKind) {
    case Kind::kColor:
      return fColor.fA >= 1;
    case Kind::kLinearGradient:
    case Kind::kRadialGradient:
    case Kind::kTwoPointConical:
      // Decal leaves the area beyond the gradient's ends transparent, so opaque stops alone are
      // not enough. Looking at fTileX is sufficient because the gradient factories set both tile
      // modes to the same value.
      if (fTileX == SkTileMode::kDecal) return false;
      for (const SkColor4f& c : fColors) {
        if (c.fA < 1) return false;
      }
      return true;
    case Kind::kImage:
      return fImage && fImage->isOpaque() && fTileX != SkTileMode::kDecal && fTileY != SkTileMode::kDecal;
  }
  return false;
}

sk_sp<SkShader> SkShader::MakeColor(const SkColor4f& color) {
  sk_sp<SkShader> s(new SkShader());
  s->fKind = Kind::kColor;
  s->fColor = color;
  return s;
}

// Reads both elements of pts without a null check; SkGradientShader::MakeLinear() rejects null and
// non-finite points before it calls this. An empty position list is legal and means that the
// caller gave none.
sk_sp<SkShader> SkShader::MakeLinear(const SkPoint pts[2], std::vector<SkColor4f> colors,
                                     std::vector<SkScalar> positions, SkTileMode mode, const SkMatrix& local) {
  sk_sp<SkShader> s(new SkShader());
  s->fKind = Kind::kLinearGradient;
  s->fPoints[0] = pts[0];
  s->fPoints[1] = pts[1];
  s->fColors = std::move(colors);
  s->fPositions = std::move(positions);
  s->fTileX = s->fTileY = mode;
  s->fLocalMatrix = local;
  return s;
}

sk_sp<SkShader> SkShader::MakeRadial(SkPoint center, SkScalar radius, std::vector<SkColor4f> colors,
                                     std::vector<SkScalar> positions, SkTileMode mode, const SkMatrix& local) {
  sk_sp<SkShader> s(new SkShader());
  s->fKind = Kind::kRadialGradient;
  s->fPoints[0] = center;
  s->fRadius = radius;
  s->fColors = std::move(colors);
  s->fPositions = std::move(positions);
  s->fTileX = s->fTileY = mode;
  s->fLocalMatrix = local;
  return s;
}

sk_sp<SkShader> SkShader::MakeTwoPointConical(SkPoint start, SkPoint end, SkScalar endRadius,
                                              std::vector<SkColor4f> colors, std::vector<SkScalar> positions,
                                              SkTileMode mode, const SkMatrix& local) {
  sk_sp<SkShader> s(new SkShader());
  s->fKind = Kind::kTwoPointConical;
  s->fPoints[0] = start;
  s->fPoints[1] = end;
  s->fRadius = endRadius;
  s->fColors = std::move(colors);
  s->fPositions = std::move(positions);
  s->fTileX = s->fTileY = mode;
  s->fLocalMatrix = local;
  return s;
}

// Unlike gradients, an image has a tile mode for each axis, and isOpaque() needs both to be other
// than decal.
sk_sp<SkShader> SkShader::MakeImage(sk_sp<SkImage> image, SkTileMode tmx, SkTileMode tmy,
                                    const SkSamplingOptions& sampling, const SkMatrix& local) {
  if (!image) return nullptr;
  sk_sp<SkShader> s(new SkShader());
  s->fKind = Kind::kImage;
  s->fImage = std::move(image);
  s->fTileX = tmx;
  s->fTileY = tmy;
  s->fSampling = sampling;
  s->fLocalMatrix = local;
  return s;
}

namespace {

// Fills outColors with one entry per stop, and outPositions either with as many or, when pos is
// null, with none. A false return may leave both partly filled, so callers drop them.
bool Stops(const SkColor colors[], const SkScalar pos[], int count, std::vector<SkColor4f>* outColors,
           std::vector<SkScalar>* outPositions) {
  if (colors == nullptr || count < 2) return false;
  for (int i = 0; i < count; ++i) {
    outColors->push_back(SkColor4f::FromColor(colors[i]));
    if (pos != nullptr) {
      // Must come before the clamp: NaN fails both comparisons there and would pass through
      // unchanged.
      if (!std::isfinite(pos[i])) return false;
      // Positions are clamped to 0..1 and kept in order.
      float p = pos[i] < 0 ? 0 : pos[i] > 1 ? 1 : pos[i];
      // A position that goes backwards is raised to the one before it. The input -0.2, 0.7, 0.4,
      // 1.5 becomes 0, 0.7, 0.7, 1.
      if (!outPositions->empty() && p < outPositions->back()) p = outPositions->back();
      outPositions->push_back(p);
    }
  }
  return true;
}

}  // namespace

sk_sp<SkShader> SkGradientShader::MakeLinear(const SkPoint pts[2], const SkColor colors[], const SkScalar pos[],
                                             int count, SkTileMode mode, uint32_t, const SkMatrix* localMatrix) {
  if (pts == nullptr || !pts[0].isFinite() || !pts[1].isFinite()) return nullptr;
  std::vector<SkColor4f> c;
  std::vector<SkScalar> p;
  if (!Stops(colors, pos, count, &c, &p)) return nullptr;
  return SkShader::MakeLinear(pts, std::move(c), std::move(p), mode, localMatrix ? *localMatrix : SkMatrix());
}

sk_sp<SkShader> SkGradientShader::MakeRadial(const SkPoint& center, SkScalar radius, const SkColor colors[],
                                             const SkScalar pos[], int count, SkTileMode mode, uint32_t,
                                             const SkMatrix* localMatrix) {
  if (!center.isFinite() || !std::isfinite(radius) || radius < 0) return nullptr;
  std::vector<SkColor4f> c;
  std::vector<SkScalar> p;
  if (!Stops(colors, pos, count, &c, &p)) return nullptr;
  return SkShader::MakeRadial(center, radius, std::move(c), std::move(p), mode,
                              localMatrix ? *localMatrix : SkMatrix());
}

sk_sp<SkShader> SkGradientShader::MakeTwoPointConical(const SkPoint& start, SkScalar startRadius, const SkPoint& end,
                                                      SkScalar endRadius, const SkColor colors[], const SkScalar pos[],
                                                      int count, SkTileMode mode, uint32_t,
                                                      const SkMatrix* localMatrix) {
  // Only cones that start from a point are supported. The start radius must be exactly 0, which is
  // why it is not handed on to SkShader.
  if (!start.isFinite() || !end.isFinite() || startRadius != 0 || !std::isfinite(endRadius) || endRadius < 0) {
    return nullptr;
  }
  std::vector<SkColor4f> c;
  std::vector<SkScalar> p;
  if (!Stops(colors, pos, count, &c, &p)) return nullptr;
  return SkShader::MakeTwoPointConical(start, end, endRadius, std::move(c), std::move(p), mode,
                                       localMatrix ? *localMatrix : SkMatrix());
}

uint8_t SkPaint::getAlpha() const {
  float a = fColor.fA;
  // Clamps to 0..1 and then rounds to nearest by adding a half before truncation: 0.5 gives 127.5
  // + 0.5 = 128. NaN fails the first comparison and gives 0.
  return static_cast<uint8_t>((a > 0 ? (a < 1 ? a : 1) : 0) * 255.0f + 0.5f);
}

void SkPaint::setARGB(U8CPU a, U8CPU r, U8CPU g, U8CPU b) { setColor(SkColorSetARGB(a, r, g, b)); }

// In the first group of modes a source with zero alpha leaves the destination as it is, and kDst
// ignores the source altogether. Other modes answer false because some of them, such as kSrc and
// kClear, change the destination even when the source is transparent.
bool SkPaint::nothingToDraw() const {
  switch (fBlendMode) {
    case SkBlendMode::kSrcOver:
    case SkBlendMode::kSrcATop:
    case SkBlendMode::kDstOut:
    case SkBlendMode::kDstOver:
    case SkBlendMode::kPlus:
      return fColor.fA <= 0;
    case SkBlendMode::kDst:
      return true;
    default:
      return false;
  }
}
