#include "display_offload_service/framebuffer_png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace vendor::norvale_hathwick::displayoffload3 {

bool WriteFramebufferPng(AHardwareBuffer* buffer, const std::string& path, std::string* error) {
  if (buffer == nullptr) {
    *error = "no buffer";
    return false;
  }
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  if (desc.format != AHARDWAREBUFFER_FORMAT_R8G8B8X8_UNORM &&
      desc.format != AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM) {
    *error = "buffer format " + std::to_string(desc.format) + " is not four bytes a pixel";
    return false;
  }
  void* address = nullptr;
  if (AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_RARELY, -1, nullptr, &address) !=
      0) {
    *error = "cannot lock the buffer";
    return false;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(desc.width) * desc.height * 3);
  const auto* in = static_cast<const uint8_t*>(address);
  for (uint32_t y = 0; y < desc.height; ++y) {
    for (uint32_t x = 0; x < desc.width; ++x) {
      const uint8_t* pixel = in + (static_cast<size_t>(y) * desc.stride + x) * 4;
      uint8_t* out = rgb.data() + (static_cast<size_t>(y) * desc.width + x) * 3;
      out[0] = pixel[0];
      out[1] = pixel[1];
      out[2] = pixel[2];
    }
  }
  AHardwareBuffer_unlock(buffer, nullptr);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = desc.width;
  image.height = desc.height;
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    *error = std::string("cannot write ") + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace vendor::norvale_hathwick::displayoffload3
