/*
 * Carries a flags word and a pixel geometry, with getters but no setters; the defaults are no
 * flags and an unknown geometry.
 */
#pragma once

#include <cstdint>

enum SkPixelGeometry { kUnknown_SkPixelGeometry, kRGB_H_SkPixelGeometry, kBGR_H_SkPixelGeometry };

class SkSurfaceProps {
 public:
  SkSurfaceProps() = default;
  SkSurfaceProps(uint32_t flags, SkPixelGeometry geometry) : fFlags(flags), fGeometry(geometry) {}
  uint32_t flags() const { return fFlags; }
  SkPixelGeometry pixelGeometry() const { return fGeometry; }

 private:
  uint32_t fFlags = 0;
  SkPixelGeometry fGeometry = kUnknown_SkPixelGeometry;
};
