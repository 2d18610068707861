// Pixel format words of the asset cache as engine texture formats.
#include "graphics/graphics.h"
#include "log/log.h"

// Splits a format word into the colour, alpha and encoding that make up an engine texture format.
// The low 28 bits name the pixel layout, bits 28 and 29 the compression and bit 30 premultiplied
// alpha; bit 31 is not read.
extern "C" void graphics_format_function(void) {}

namespace {
constexpr uint32_t kLayoutMask = 0x0FFFFFFFu;
}  // namespace

extern "C" {

// An unlisted layout gives GfxColorFormatUnknown and no error, so callers must check for support
// themselves.
int get_color_format(uint32_t word) {
  switch (word & kLayoutMask) {
    case 0x80008:
      return GfxColorFormatA8;
    case 0x208888:
      return GfxColorFormatRGBA32;
    case 0x1208888:
      return GfxColorFormatBGRA32;
    case 0x1100565:
      return GfxColorFormatRGB565;
    case 0x100565:
      return GfxColorFormatBGR565;
    case 0x104444:
      return GfxColorFormatRGBA4444;
    case 0x2104444:
      return GfxColorFormatARGB4444;
    case 0x180888:
      return GfxColorFormatRGB888;
    default:
      return GfxColorFormatUnknown;
  }
}

// Layouts holding only alpha count as premultiplied even without bit 30.
int get_alpha_format(uint32_t word) {
  uint32_t layout = word & kLayoutMask;
  bool alpha_only =
      layout == 0x10001 || layout == 0x20002 || layout == 0x40004 || layout == 0x80008;
  return (word & 0x40000000u) != 0 || alpha_only ? GfxAlphaFormatPremult : GfxAlphaFormatDirect;
}

int get_compression(uint32_t word) {
  return ((word >> 28) & 3u) == 1 ? GfxEncodingRLE : GfxEncodingNone;
}

// For example, 0x50208888 gives RGBA32, premultiplied, RLE.
int get_graphics_texture_format(GfxTextureFormat* out_format, uint32_t word) {
  if (out_format == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_format =
      GfxTextureFormat{get_color_format(word), get_alpha_format(word), get_compression(word)};
  return 0;
}

}  // extern "C"
