/*
 * Describes how a block of pixels is laid out: its size, the format of a pixel and the meaning of
 * its alpha. The describing object holds no pixels, and its make methods return changed copies,
 * leaving the original alone. Buffer sizes follow from it in steps: bytes per pixel give the
 * smallest row, and the row length with the height gives the total.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/core/SkRect.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkSize.h"

// Only "no colour space" (null) is supported: pixels are taken as they are.
class SkColorSpace : public SkRefCnt {};

enum SkColorType : int {
  kUnknown_SkColorType,
  kAlpha_8_SkColorType,    // 8-bit alpha
  kRGB_565_SkColorType,    // 16-bit word: red in bits 11-15, green 5-10, blue 0-4
  kARGB_4444_SkColorType,  // 16-bit word: red 12-15, green 8-11, blue 4-7, alpha 0-3
  kRGBA_8888_SkColorType,  // bytes R, G, B, A
  kRGB_888x_SkColorType,   // bytes R, G, B, unused
  kBGRA_8888_SkColorType,  // bytes B, G, R, A
  kLastEnum_SkColorType = kBGRA_8888_SkColorType,
  // An alias with the same value as BGRA, so a switch cannot have a case for both names. Code that
  // writes N32 pixels must put blue in the first byte.
  kN32_SkColorType = kBGRA_8888_SkColorType,
};

enum SkAlphaType : int {
  kUnknown_SkAlphaType,
  kOpaque_SkAlphaType,
  kPremul_SkAlphaType,
  kUnpremul_SkAlphaType,
};

int SkColorTypeBytesPerPixel(SkColorType ct);
bool SkColorTypeIsAlwaysOpaque(SkColorType ct);

class SkImageInfo {
 public:
  SkImageInfo() = default;

  // The colour space argument is accepted but dropped; colorSpace() returns null whatever was
  // passed here. Dimensions are stored unchecked, so negative ones are possible and show up
  // through isEmpty().
  static SkImageInfo Make(int width, int height, SkColorType ct, SkAlphaType at, sk_sp<SkColorSpace> cs = nullptr) {
    return SkImageInfo(width, height, ct, at);
  }
  static SkImageInfo Make(SkISize size, SkColorType ct, SkAlphaType at, sk_sp<SkColorSpace> cs = nullptr) {
    return SkImageInfo(size.fWidth, size.fHeight, ct, at);
  }
  static SkImageInfo MakeN32Premul(int width, int height) {
    return SkImageInfo(width, height, kN32_SkColorType, kPremul_SkAlphaType);
  }
  static SkImageInfo MakeN32(int width, int height, SkAlphaType at) {
    return SkImageInfo(width, height, kN32_SkColorType, at);
  }
  static SkImageInfo MakeA8(int width, int height) {
    return SkImageInfo(width, height, kAlpha_8_SkColorType, kPremul_SkAlphaType);
  }
  static SkImageInfo MakeUnknown(int width, int height) {
    return SkImageInfo(width, height, kUnknown_SkColorType, kUnknown_SkAlphaType);
  }

  int width() const { return fWidth; }
  int height() const { return fHeight; }
  SkColorType colorType() const { return fColorType; }
  SkAlphaType alphaType() const { return fAlphaType; }
  SkColorSpace* colorSpace() const { return nullptr; }
  sk_sp<SkColorSpace> refColorSpace() const { return nullptr; }
  SkISize dimensions() const { return {fWidth, fHeight}; }
  SkIRect bounds() const { return SkIRect::MakeWH(fWidth, fHeight); }
  bool isEmpty() const { return fWidth <= 0 || fHeight <= 0; }
  // Either source is enough: a format that is always opaque counts as opaque even if the alpha
  // type says premultiplied.
  bool isOpaque() const { return fAlphaType == kOpaque_SkAlphaType || SkColorTypeIsAlwaysOpaque(fColorType); }
  int bytesPerPixel() const { return SkColorTypeBytesPerPixel(fColorType); }
  // A negative width counts as 0, as the cast would otherwise turn it into a huge number. Widening
  // before the multiplication keeps large rows exact: 1,073,741,824 pixels of 4 bytes need
  // 4,294,967,296 bytes, one more than 32 bits can hold.
  uint64_t minRowBytes64() const { return static_cast<uint64_t>(fWidth < 0 ? 0 : fWidth) * bytesPerPixel(); }
  size_t minRowBytes() const;
  // Bytes for `height` rows of `rowBytes`; SIZE_MAX when that overflows.
  size_t computeByteSize(size_t rowBytes) const;
  // The size for rows packed without padding. A buffer whose rows are padded needs
  // computeByteSize() with its real row length.
  size_t computeMinByteSize() const { return computeByteSize(minRowBytes()); }
  bool validRowBytes(size_t rowBytes) const;

  SkImageInfo makeWH(int width, int height) const { return SkImageInfo(width, height, fColorType, fAlphaType); }
  SkImageInfo makeDimensions(SkISize size) const { return makeWH(size.fWidth, size.fHeight); }
  SkImageInfo makeColorType(SkColorType ct) const { return SkImageInfo(fWidth, fHeight, ct, fAlphaType); }
  SkImageInfo makeAlphaType(SkAlphaType at) const { return SkImageInfo(fWidth, fHeight, fColorType, at); }
  // Returns an unchanged copy, since no colour space is stored.
  SkImageInfo makeColorSpace(sk_sp<SkColorSpace>) const { return *this; }

  // Compares all four stored fields, so two infos of equal size and format still differ if their
  // alpha types do.
  bool operator==(const SkImageInfo& o) const {
    return fWidth == o.fWidth && fHeight == o.fHeight && fColorType == o.fColorType && fAlphaType == o.fAlphaType;
  }
  bool operator!=(const SkImageInfo& o) const { return !(*this == o); }

 private:
  SkImageInfo(int w, int h, SkColorType ct, SkAlphaType at) : fWidth(w), fHeight(h), fColorType(ct), fAlphaType(at) {}

  int fWidth = 0;
  int fHeight = 0;
  SkColorType fColorType = kUnknown_SkColorType;
  SkAlphaType fAlphaType = kUnknown_SkAlphaType;
};
