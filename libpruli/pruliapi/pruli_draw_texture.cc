// pruliDrawTexture: draws nothing (textures are not drawn by contexts).
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_draw_texture_function(void) {}

extern "C" {

int pruliDrawTexture(svgml_drawing* context, const void* texture, float source_x, float source_y,
                     float source_width, float source_height, float x, float y, float width,
                     float height) {
  static constexpr char kFunction[] = "pruliDrawTexture";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  (void)texture, (void)source_x, (void)source_y, (void)source_width, (void)source_height;
  (void)x, (void)y, (void)width, (void)height;
  return 0;
}

}  // extern "C"
