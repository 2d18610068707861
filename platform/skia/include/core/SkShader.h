#pragma once

#include <vector>

#include "include/core/SkColor.h"
#include "include/core/SkMatrix.h"
#include "include/core/SkPoint.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkSamplingOptions.h"
#include "include/core/SkTileMode.h"

class SkImage;

// What paints the inside of a shape instead of the paint's colour: a colour,
// a gradient or an image, in the canvas's local coordinates (after the
// shader's own local matrix).
class SkShader : public SkRefCnt {
 public:
  // A two-point conical gradient runs from a point (radius 0) to a circle.
  enum class Kind { kColor, kLinearGradient, kRadialGradient, kImage, kTwoPointConical };

  ~SkShader() override;

  sk_sp<SkShader> makeWithLocalMatrix(const SkMatrix& matrix) const;
  bool isOpaque() const;

  // The description the stand-in's rasterizer and picture writer read.
  Kind kind() const { return fKind; }
  const SkMatrix& localMatrix() const { return fLocalMatrix; }
  const SkColor4f& color() const { return fColor; }
  // Gradients: two points (linear), a centre and radius (radial) or a start
  // point and the end circle's centre and radius (two-point conical), stops.
  const SkPoint* points() const { return fPoints; }
  SkScalar radius() const { return fRadius; }
  const std::vector<SkColor4f>& colors() const { return fColors; }
  const std::vector<SkScalar>& positions() const { return fPositions; }
  SkTileMode tileX() const { return fTileX; }
  SkTileMode tileY() const { return fTileY; }
  // Image shaders.
  const sk_sp<SkImage>& image() const { return fImage; }
  const SkSamplingOptions& sampling() const { return fSampling; }

  static sk_sp<SkShader> MakeColor(const SkColor4f& color);
  static sk_sp<SkShader> MakeLinear(const SkPoint pts[2], std::vector<SkColor4f> colors,
                                    std::vector<SkScalar> positions, SkTileMode mode, const SkMatrix& local);
  static sk_sp<SkShader> MakeRadial(SkPoint center, SkScalar radius, std::vector<SkColor4f> colors,
                                    std::vector<SkScalar> positions, SkTileMode mode, const SkMatrix& local);
  static sk_sp<SkShader> MakeTwoPointConical(SkPoint start, SkPoint end, SkScalar endRadius,
                                             std::vector<SkColor4f> colors, std::vector<SkScalar> positions,
                                             SkTileMode mode, const SkMatrix& local);
  static sk_sp<SkShader> MakeImage(sk_sp<SkImage> image, SkTileMode tmx, SkTileMode tmy,
                                   const SkSamplingOptions& sampling, const SkMatrix& local);

 private:
  SkShader() = default;

  Kind fKind = Kind::kColor;
  SkMatrix fLocalMatrix;
  SkColor4f fColor = {0, 0, 0, 0};
  SkPoint fPoints[2] = {{0, 0}, {0, 0}};
  SkScalar fRadius = 0;
  std::vector<SkColor4f> fColors;
  std::vector<SkScalar> fPositions;
  SkTileMode fTileX = SkTileMode::kClamp;
  SkTileMode fTileY = SkTileMode::kClamp;
  sk_sp<SkImage> fImage;
  SkSamplingOptions fSampling;
};

namespace SkShaders {
inline sk_sp<SkShader> Color(SkColor color) { return SkShader::MakeColor(SkColor4f::FromColor(color)); }
inline sk_sp<SkShader> Color(const SkColor4f& color) { return SkShader::MakeColor(color); }
}  // namespace SkShaders
