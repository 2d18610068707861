#pragma once

#include <cstddef>

#include "include/core/SkColor.h"
#include "include/core/SkImageInfo.h"

// Pixels somebody else owns, with their layout.
class SkPixmap {
 public:
  SkPixmap() = default;
  SkPixmap(const SkImageInfo& info, const void* addr, size_t rowBytes)
      : fInfo(info), fPixels(addr), fRowBytes(rowBytes) {}

  void reset() { *this = SkPixmap(); }
  void reset(const SkImageInfo& info, const void* addr, size_t rowBytes) { *this = SkPixmap(info, addr, rowBytes); }

  const SkImageInfo& info() const { return fInfo; }
  size_t rowBytes() const { return fRowBytes; }
  const void* addr() const { return fPixels; }
  void* writable_addr() const { return const_cast<void*>(fPixels); }
  const void* addr(int x, int y) const {
    return static_cast<const char*>(fPixels) + static_cast<size_t>(y) * fRowBytes +
           static_cast<size_t>(x) * fInfo.bytesPerPixel();
  }
  int width() const { return fInfo.width(); }
  int height() const { return fInfo.height(); }
  SkISize dimensions() const { return fInfo.dimensions(); }
  SkIRect bounds() const { return fInfo.bounds(); }
  SkColorType colorType() const { return fInfo.colorType(); }
  SkAlphaType alphaType() const { return fInfo.alphaType(); }
  size_t computeByteSize() const { return fInfo.computeByteSize(fRowBytes); }

  // Converts the rectangle at (srcX, srcY) into dst's layout; false when a
  // layout is not supported, the row bytes are too small or the rectangle
  // does not meet the pixels.
  bool readPixels(const SkPixmap& dst, int srcX = 0, int srcY = 0) const;
  bool readPixels(const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX = 0, int srcY = 0) const {
    return readPixels(SkPixmap(dstInfo, dstPixels, dstRowBytes), srcX, srcY);
  }
  // The unpremultiplied colour of one pixel.
  SkColor4f getColor4f(int x, int y) const;
  SkColor getColor(int x, int y) const { return getColor4f(x, y).toSkColor(); }
  // Sets every pixel to the colour.
  bool erase(const SkColor4f& color) const;

 private:
  SkImageInfo fInfo;
  const void* fPixels = nullptr;
  size_t fRowBytes = 0;
};
