/*
 * Packs four 8-bit channels into one 32-bit word, takes them apart again, and converts the word to
 * a float form. The named constants are built through the same packing function at compile time.
 * Neither form is premultiplied, so changing alpha leaves the colour channels as they were.
 */
#pragma once

#include <cstdint>

#include "include/core/SkTypes.h"

typedef uint8_t SkAlpha;
// Unpremultiplied 8-bit channels, alpha in the high byte: 0xAARRGGBB.
typedef uint32_t SkColor;

// Each argument is masked to its low byte, since a larger value would spill into the channel
// above: a green of 0x100 would otherwise set red's lowest bit. For example (0xFF, 0x44, 0x88,
// 0xCC) packs to 0xFF4488CC.
constexpr inline SkColor SkColorSetARGB(U8CPU a, U8CPU r, U8CPU g, U8CPU b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
constexpr inline SkColor SkColorSetRGB(U8CPU r, U8CPU g, U8CPU b) { return SkColorSetARGB(0xFF, r, g, b); }
constexpr inline U8CPU SkColorGetA(SkColor c) { return (c >> 24) & 0xFF; }
constexpr inline U8CPU SkColorGetR(SkColor c) { return (c >> 16) & 0xFF; }
constexpr inline U8CPU SkColorGetG(SkColor c) { return (c >> 8) & 0xFF; }
constexpr inline U8CPU SkColorGetB(SkColor c) { return c & 0xFF; }
constexpr inline SkColor SkColorSetA(SkColor c, U8CPU a) { return (c & 0x00FFFFFF) | ((a & 0xFF) << 24); }

constexpr SkAlpha SK_AlphaTRANSPARENT = 0x00;
constexpr SkAlpha SK_AlphaOPAQUE = 0xFF;
constexpr SkColor SK_ColorTRANSPARENT = SkColorSetARGB(0x00, 0x00, 0x00, 0x00);
constexpr SkColor SK_ColorBLACK = SkColorSetARGB(0xFF, 0x00, 0x00, 0x00);
constexpr SkColor SK_ColorDKGRAY = SkColorSetARGB(0xFF, 0x44, 0x44, 0x44);
constexpr SkColor SK_ColorGRAY = SkColorSetARGB(0xFF, 0x88, 0x88, 0x88);
constexpr SkColor SK_ColorLTGRAY = SkColorSetARGB(0xFF, 0xCC, 0xCC, 0xCC);
constexpr SkColor SK_ColorWHITE = SkColorSetARGB(0xFF, 0xFF, 0xFF, 0xFF);
constexpr SkColor SK_ColorRED = SkColorSetARGB(0xFF, 0xFF, 0x00, 0x00);
constexpr SkColor SK_ColorGREEN = SkColorSetARGB(0xFF, 0x00, 0xFF, 0x00);
constexpr SkColor SK_ColorBLUE = SkColorSetARGB(0xFF, 0x00, 0x00, 0xFF);
constexpr SkColor SK_ColorYELLOW = SkColorSetARGB(0xFF, 0xFF, 0xFF, 0x00);
constexpr SkColor SK_ColorCYAN = SkColorSetARGB(0xFF, 0x00, 0xFF, 0xFF);
constexpr SkColor SK_ColorMAGENTA = SkColorSetARGB(0xFF, 0xFF, 0x00, 0xFF);

// Unpremultiplied float channels in 0..1.
struct SkColor4f {
  // The order is R, G, B, A, unlike the packed word, which has alpha first; aggregate initialisers
  // depend on it.
  float fR, fG, fB, fA;

  // For 0x80FF0000 this gives red 1.0, green and blue 0, and alpha 128/255, about 0.502.
  static SkColor4f FromColor(SkColor c) {
    return {SkColorGetR(c) / 255.0f, SkColorGetG(c) / 255.0f, SkColorGetB(c) / 255.0f, SkColorGetA(c) / 255.0f};
  }
  // Each channel clamped to 0..1 and rounded to 8 bits.
  SkColor toSkColor() const;
  // Exact float comparison, so colours that differ only by rounding are unequal and a NaN channel
  // makes a colour unequal even to itself.
  bool operator==(const SkColor4f& o) const { return fR == o.fR && fG == o.fG && fB == o.fB && fA == o.fA; }
  bool operator!=(const SkColor4f& o) const { return !(*this == o); }
  // An 8-bit alpha of 255 converts to exactly 1.0 and passes; 254 does not.
  bool isOpaque() const { return fA == 1.0f; }
  SkColor4f makeOpaque() const { return {fR, fG, fB, 1.0f}; }
};

namespace SkColors {
constexpr SkColor4f kTransparent = {0, 0, 0, 0};
constexpr SkColor4f kBlack = {0, 0, 0, 1};
constexpr SkColor4f kWhite = {1, 1, 1, 1};
constexpr SkColor4f kRed = {1, 0, 0, 1};
constexpr SkColor4f kGreen = {0, 1, 0, 1};
constexpr SkColor4f kBlue = {0, 0, 1, 1};
}  // namespace SkColors
