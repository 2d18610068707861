// The drawing layer's record: its context and extents.
#include "graphics/graphics.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"

extern "C" void graphics_function(void) {}

namespace {
struct Graphics {
  gluecontext* ctx;
  int width, height, depth, x, y;
};
}  // namespace

extern "C" {

void* create_graphics(gluecontext* ctx, int width, int height, int depth, int x, int y) {
  auto* g = glue_new_record<Graphics>(ctx);
  if (g == nullptr) return nullptr;
  *g = Graphics{ctx, width, height, depth, x, y};
  return g;
}

void delete_graphics(void* graphics) {
  if (graphics == nullptr) return;
  auto* g = static_cast<Graphics*>(graphics);
  glueFreeMemory(g->ctx, g);
}

}  // extern "C"
