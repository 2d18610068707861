// Values of the renderer in the GPU kit's terms.
#include "lumet/log.h"
#include "lumet/nema.h"

namespace lumet::NemaConversions {

// Translates colour types, sampling quality, colours, blend modes and bitmaps into kit values. The
// functions keep no state, and GetNemaImage() builds on the format and sampling lookups. Colour
// types index the format table, so its order must match the switch in GetSkColorType(); values
// above 7 fall back to RGBA8888.
uint32_t GetNemaTexFormat(uint8_t colorType) {
  static constexpr uint32_t kFormats[8] = {0xFFFFFFFFu,   NEMA_A8,       NEMA_RGB565,
                                           NEMA_BGRA8888, NEMA_RGBA8888, NEMA_BGRX8888,
                                           NEMA_RGBX8888, NEMA_ABGR8888};
  return colorType < 8 ? kFormats[colorType] : NEMA_RGBA8888;
}

// Inverse of GetNemaTexFormat() for types 1 to 7; other formats give 0.
uint8_t GetSkColorType(uint32_t format) {
  switch (format) {
    case NEMA_RGBX8888:
      return 6;
    case NEMA_RGBA8888:
      return 4;
    case NEMA_RGB565:
      return 2;
    case NEMA_BGRA8888:
      return 3;
    case NEMA_A8:
      return 1;
    case NEMA_BGRX8888:
      return 5;
    case NEMA_ABGR8888:
      return 7;
    default:
      return 0;
  }
}

uint32_t GetNemaSamplingMode(uint8_t quality) {
  return quality == 1 ? NEMA_FILTER_BL : NEMA_FILTER_PS;
}

void SetNemaColorVG(RGBA_8888 color, color_var_t* out) {
  const uint32_t a = color >> 24;
  auto channel = [a](uint32_t c) -> float {
    if (a == 255) return static_cast<float>(c);
    // Premultiplies by alpha, dividing by 255 with rounding and no division: c = 255, a = 128
    // gives v = 32768, then (32768 + 128) >> 8 = 128.
    const uint32_t v = c * a + 128;
    return static_cast<float>((v + (v >> 8)) >> 8);
  };
  out->r = channel(color & 0xFF);
  out->g = channel((color >> 8) & 0xFF);
  out->b = channel((color >> 16) & 0xFF);
  out->a = static_cast<float>(a);
}

uint32_t GetNemaBlendMode(uint32_t blendMode) {
  static constexpr uint32_t kWords[6] = {0x001, 0x501, 0x107, 0x006, 0x400, 0x301};
  // Indexed by blend mode. Modes from 6 up are logged and get the same word as mode 1.
  if (blendMode < 6) return kWords[blendMode];
  LogError("Unsupported blend mode");
  return 0x501;
}

nema_img_obj_t GetNemaImage(const SkBitmap& bitmap, uint8_t quality) {
  nema_img_obj_t image{};
  image.bo.size = static_cast<int32_t>(bitmap.rowBytes * bitmap.height);
  image.bo.base_virt = bitmap.pixels;
  // The CPU address doubles as the GPU address, so the pixels must lie in memory that both see at
  // the same address. The image borrows them and must not outlive the bitmap's storage.
  image.bo.base_phys = reinterpret_cast<uintptr_t>(bitmap.pixels);
  image.w = bitmap.width;
  image.h = bitmap.height;
  image.stride = static_cast<int32_t>(bitmap.rowBytes);
  image.format = static_cast<uint8_t>(bitmap.colorType > 7 ? NEMA_RGBA8888
                                                           : GetNemaTexFormat(bitmap.colorType));
  image.sampling_mode = static_cast<uint8_t>(GetNemaSamplingMode(quality));
  return image;
}

}  // namespace lumet::NemaConversions
