#pragma once

// The display framebuffer's fixed description: size in picture elements and
// colour format (1: 4 bytes per picture element, 2: 3 bytes).

#include <cstdint>

namespace vek::mf_services::display {

struct StaticFramebufferInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t format = 0;

  uint32_t row_pixels() const { return width; }
  uint32_t bytes_per_pixel() const { return format == 1 ? 4 : format == 2 ? 3 : 0; }
  uint32_t row_bytes() const { return row_pixels() * bytes_per_pixel(); }
};

}  // namespace vek::mf_services::display
