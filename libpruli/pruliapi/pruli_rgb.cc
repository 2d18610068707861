// pruliRGB: a colour word 0x00BBGGRR from channels clamped to 0..255.
#include "pruliapi/frame.h"

extern "C" void pruli_rgb_function(void) {}

extern "C" {

uint32_t pruliRGB(svgml* view, int red, int green, int blue) {
  (void)view;
  auto clamp = [](int channel) {
    return static_cast<uint32_t>(channel < 0 ? 0 : channel > 255 ? 255 : channel);
  };
  return clamp(red) | clamp(green) << 8 | clamp(blue) << 16;
}

}  // extern "C"
