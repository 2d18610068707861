// Text sub-contexts of the engine context. The low-power engine's shaper
// is a bare record: it draws shaped text from the blob and never shapes.
// The application processor's HarfBuzz shaper is in text_shaper.cc.
#include "text/text.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"

extern "C" void text_function(void) {}

#ifndef VEK_HOST
namespace {
struct Shaper {
  gluecontext* ctx;
};
}  // namespace

extern "C" {

void* create_text_shaper(gluecontext* ctx) {
  auto* shaper = glue_new_record<Shaper>(ctx);
  if (shaper == nullptr) return nullptr;
  shaper->ctx = ctx;
  return shaper;
}

void delete_text_shaper(void* shaper) {
  if (shaper == nullptr) return;
  auto* s = static_cast<Shaper*>(shaper);
  glueFreeMemory(s->ctx, s);
}

void reset_text_shaper(void* shaper) {}

const struct tvx_services* text_expression_services(void) { return nullptr; }

}  // extern "C"
#endif
