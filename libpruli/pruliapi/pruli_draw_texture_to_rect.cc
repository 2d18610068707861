// pruliDrawTextureToRect: draws nothing (textures are not drawn by contexts).
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_draw_texture_to_rect_function(void) {}

extern "C" {

int pruliDrawTextureToRect(svgml_drawing* context, const void* texture, float x, float y,
                           float width, float height) {
  static constexpr char kFunction[] = "pruliDrawTextureToRect";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  (void)texture, (void)x, (void)y, (void)width, (void)height;
  return 0;
}

}  // extern "C"
