#pragma once

// Writes a read-back framebuffer (an R8G8B8X8 hardware buffer) as an RGB PNG
// file, and reads such a file back.

#include <android/hardware_buffer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vendor::norvale_hathwick::displayoffload3 {

// False (with `error` set) when the buffer cannot be read or the file written.
bool WriteFramebufferPng(AHardwareBuffer* buffer, const std::string& path, std::string* error);

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // rows of width x 3 bytes
};

// An empty image when the file cannot be read.
RgbImage ReadRgbPng(const std::string& path);

}  // namespace vendor::norvale_hathwick::displayoffload3
