// The host's accessibility calls: forwarded to the table the host
// registered, nothing without one.
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"

extern "C" void glue_a11y_function(void) {}

namespace {

const glue_a11y_host* Host(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->a11y_host : nullptr; }

}  // namespace

extern "C" {

int glueSetA11yHost(gluecontext* ctx, const glue_a11y_host* host) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->a11y_host = host;
  return 0;
}

int glueA11yStart(gluecontext* ctx) {
  const glue_a11y_host* h = Host(ctx);
  return h != nullptr && h->start != nullptr ? h->start(h->user) : 0;
}
int glueA11yStartElement(gluecontext* ctx, void* view, uint32_t element, const char* id, int number, int is_root) {
  const glue_a11y_host* h = Host(ctx);
  return h != nullptr && h->start_element != nullptr ? h->start_element(h->user, view, element, id, number, is_root)
                                                     : 0;
}
int glueA11ySetClassId(gluecontext* ctx, uint32_t element, const char* tag) {
  const glue_a11y_host* h = Host(ctx);
  return h != nullptr && h->set_class_id != nullptr ? h->set_class_id(h->user, element, tag) : 0;
}
int glueA11ySetAriaLabel(gluecontext* ctx, uint32_t element, const char* label) {
  const glue_a11y_host* h = Host(ctx);
  return h != nullptr && h->set_aria_label != nullptr ? h->set_aria_label(h->user, element, label) : 0;
}
int glueA11ySetBoundingBox(gluecontext* ctx, uint32_t element, int left, int top, int right, int bottom) {
  const glue_a11y_host* h = Host(ctx);
  return h != nullptr && h->set_bounding_box != nullptr
             ? h->set_bounding_box(h->user, element, left, top, right, bottom)
             : 0;
}
int glueA11ySetIsEnabled(gluecontext* ctx, uint32_t element, int enabled) {
  const glue_a11y_host* h = Host(ctx);
  return h != nullptr && h->set_is_enabled != nullptr ? h->set_is_enabled(h->user, element, enabled) : 0;
}
int glueA11yEndElement(gluecontext* ctx, uint32_t element) {
  const glue_a11y_host* h = Host(ctx);
  return h != nullptr && h->end_element != nullptr ? h->end_element(h->user, element) : 0;
}
int glueA11yEnd(gluecontext* ctx) {
  const glue_a11y_host* h = Host(ctx);
  return h != nullptr && h->end != nullptr ? h->end(h->user) : 0;
}

}  // extern "C"
