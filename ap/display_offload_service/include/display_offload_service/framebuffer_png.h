#pragma once

// Writes a read-back framebuffer (an R8G8B8X8 hardware buffer) as an RGB PNG
// file (read back with ReadRgbPng).

#include <android/hardware_buffer.h>

#include <string>

#include "display_offload_service/rgb_png.h"

namespace vendor::norvale_hathwick::displayoffload3 {

// False (with `error` set) when the buffer cannot be read or the file written.
bool WriteFramebufferPng(AHardwareBuffer* buffer, const std::string& path, std::string* error);

}  // namespace vendor::norvale_hathwick::displayoffload3
