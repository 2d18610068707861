/*
 * Holds the drawing settings as plain values beside two counted references, the shader and the
 * colour filter, so copying a paint copies the values and shares those two objects. Some setters
 * filter their input before storing it: alpha is clamped, and negative widths and miters are
 * dropped. Alpha lives inside the colour, so setting a colour after an alpha replaces that alpha.
 */
#pragma once

#include <optional>

#include "include/core/SkBlendMode.h"
#include "include/core/SkColor.h"
#include "include/core/SkColorFilter.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkShader.h"
#include "include/core/SkTypes.h"

class SkColorSpace;

// How a draw looks: colour or shader, alpha, anti-aliasing, fill or stroke
// with its width, caps and joins, and the blend mode.
class SkPaint {
 public:
  enum Style : uint8_t { kFill_Style, kStroke_Style, kStrokeAndFill_Style };
  enum Cap { kButt_Cap, kRound_Cap, kSquare_Cap, kLast_Cap = kSquare_Cap, kDefault_Cap = kButt_Cap };
  enum Join : uint8_t { kMiter_Join, kRound_Join, kBevel_Join, kLast_Join = kBevel_Join, kDefault_Join = kMiter_Join };

  SkPaint() = default;
  explicit SkPaint(const SkColor4f& color, SkColorSpace* colorSpace = nullptr) : fColor(color) {}

  // Assigning a fresh paint also drops the references to the shader and the colour filter.
  void reset() { *this = SkPaint(); }

  bool isAntiAlias() const { return fAntiAlias; }
  void setAntiAlias(bool aa) { fAntiAlias = aa; }
  bool isDither() const { return fDither; }
  void setDither(bool dither) { fDither = dither; }

  Style getStyle() const { return fStyle; }
  void setStyle(Style style) { fStyle = style; }
  // Both results overwrite the style, so a paint set to kStrokeAndFill_Style loses that setting
  // whichever value is passed.
  void setStroke(bool stroke) { fStyle = stroke ? kStroke_Style : kFill_Style; }

  SkColor getColor() const { return fColor.toSkColor(); }
  SkColor4f getColor4f() const { return fColor; }
  void setColor(SkColor color) { fColor = SkColor4f::FromColor(color); }
  void setColor(const SkColor4f& color, SkColorSpace* colorSpace = nullptr) { fColor = color; }
  void setColor4f(const SkColor4f& color, SkColorSpace* colorSpace = nullptr) { fColor = color; }
  float getAlphaf() const { return fColor.fA; }
  uint8_t getAlpha() const;
  void setAlphaf(float a) { fColor.fA = a < 0 ? 0 : a > 1 ? 1 : a; }
  // Only the low eight bits count: 255 gives 1, 128 gives about 0.502, and 256 wraps to 0.
  void setAlpha(U8CPU a) { setAlphaf(static_cast<float>(a & 0xFF) / 255.0f); }
  void setARGB(U8CPU a, U8CPU r, U8CPU g, U8CPU b);

  SkScalar getStrokeWidth() const { return fWidth; }
  // Negative widths are ignored.
  void setStrokeWidth(SkScalar width) {
    // NaN fails this test as well, so the earlier width stays; zero passes.
    if (width >= 0) fWidth = width;
  }
  SkScalar getStrokeMiter() const { return fMiter; }
  void setStrokeMiter(SkScalar miter) {
    if (miter >= 0) fMiter = miter;
  }
  Cap getStrokeCap() const { return fCap; }
  void setStrokeCap(Cap cap) { fCap = cap; }
  Join getStrokeJoin() const { return fJoin; }
  void setStrokeJoin(Join join) { fJoin = join; }

  // The paint keeps its reference; a caller that needs the shader beyond the paint's hold on it
  // takes refShader() instead.
  SkShader* getShader() const { return fShader.get(); }
  sk_sp<SkShader> refShader() const { return fShader; }
  void setShader(sk_sp<SkShader> shader) { fShader = std::move(shader); }

  SkColorFilter* getColorFilter() const { return fColorFilter.get(); }
  sk_sp<SkColorFilter> refColorFilter() const { return fColorFilter; }
  void setColorFilter(sk_sp<SkColorFilter> filter) { fColorFilter = std::move(filter); }

  // A mode is always stored, so this optional is never empty, and getBlendMode_or() has no case in
  // which it returns its default.
  std::optional<SkBlendMode> asBlendMode() const { return fBlendMode; }
  SkBlendMode getBlendMode_or(SkBlendMode defaultMode) const { return fBlendMode; }
  bool isSrcOver() const { return fBlendMode == SkBlendMode::kSrcOver; }
  void setBlendMode(SkBlendMode mode) { fBlendMode = mode; }

  bool nothingToDraw() const;

 private:
  SkColor4f fColor = {0, 0, 0, 1};
  sk_sp<SkShader> fShader;
  sk_sp<SkColorFilter> fColorFilter;
  SkScalar fWidth = 0;
  SkScalar fMiter = 4;
  Cap fCap = kButt_Cap;
  Join fJoin = kMiter_Join;
  Style fStyle = kFill_Style;
  SkBlendMode fBlendMode = SkBlendMode::kSrcOver;
  bool fAntiAlias = false;
  bool fDither = false;
};
