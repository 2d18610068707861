#pragma once

// Reads and writes RGB PNG files, as the read-back tool writes them.

#include <cstdint>
#include <string>
#include <vector>

namespace vendor::norvale_hathwick::displayoffload3 {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // rows of width x 3 bytes
};

// An empty image when the file cannot be read.
RgbImage ReadRgbPng(const std::string& path);

// Writes the image as an RGB PNG file; false when it cannot be written or
// its rows do not hold width x height pixels.
bool WriteRgbPng(const std::string& path, const RgbImage& image);

}  // namespace vendor::norvale_hathwick::displayoffload3
