#pragma once

#include "include/core/SkBlendMode.h"
#include "include/core/SkColor.h"
#include "include/core/SkRefCnt.h"

// Changes the colour a draw produces before it is blended. The stand-in
// knows two filters: lighting (multiply, then add, per colour channel) and
// blending with a constant colour.
class SkColorFilter : public SkRefCnt {
 public:
  enum class Kind { kLighting, kBlend };

  Kind kind() const { return fKind; }
  // The filtered form of an unpremultiplied colour.
  SkColor4f filterColor4f(const SkColor4f& color) const;
  SkColor filterColor(SkColor color) const { return filterColor4f(SkColor4f::FromColor(color)).toSkColor(); }

 private:
  friend struct SkColorFilters;
  SkColorFilter() = default;

  Kind fKind = Kind::kLighting;
  SkColor fA = 0;  // lighting: multiply; blend: the colour
  SkColor fB = 0;  // lighting: add
  SkBlendMode fMode = SkBlendMode::kSrcOver;
};

struct SkColorFilters {
  // r' = r * mul.r / 255 + add.r / 255 (likewise g, b); alpha is kept.
  static sk_sp<SkColorFilter> Lighting(SkColor mul, SkColor add);
  // The colour (source) blended over the drawn colour (destination).
  static sk_sp<SkColorFilter> Blend(SkColor color, SkBlendMode mode);
};
