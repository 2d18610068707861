// The canvas record: its context and extents.
#include "canvas/canvas.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"

extern "C" void canvas_function(void) {}

namespace {
struct Canvas {
  gluecontext* ctx;
  int width, height, depth, x, y;
};
}  // namespace

extern "C" {

void* create_canvas(gluecontext* ctx, int width, int height, int depth, int x, int y) {
  auto* g = glue_new_record<Canvas>(ctx);
  if (g == nullptr) return nullptr;
  *g = Canvas{ctx, width, height, depth, x, y};
  return g;
}

void delete_canvas(void* canvas) {
  if (canvas == nullptr) return;
  auto* g = static_cast<Canvas*>(canvas);
  glueFreeMemory(g->ctx, g);
}

int get_canvas_size(void* canvas, float* out_width, float* out_height) {
  if (canvas == nullptr || out_width == nullptr || out_height == nullptr) return kPruliInvalid;
  auto* g = static_cast<Canvas*>(canvas);
  *out_width = static_cast<float>(g->width);
  *out_height = static_cast<float>(g->height);
  return 0;
}

}  // extern "C"
