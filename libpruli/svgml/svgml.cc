// The markup model's sub-contexts of the engine context and its event
// numbering.
#include "svgml/svgml.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"

extern "C" void svgml_function(void) {}

namespace {

struct HandleContext {
  gluecontext* ctx;
  int capacity;
};

struct Inspector {
  gluecontext* ctx;
  int enabled;
};

// Engine numbers of the markup events 0-69.
const int8_t kEngineEvents[70] = {
    0,  35, 26, 27, 28, 12, 13, 14, 15, 16, 19, 22, 66, 67, 58, 59, 60, 45, 24, 25, 46, 47, 40, 41,
    38, 39, 36, 37, 42, 43, 44, 64, 65, 5,  6,  8,  9,  10, 11, 23, 2,  3,  68, 69, 71, 72, 29, 30,
    31, 0,  1,  4,  34, 7,  33, 0,  0,  48, 51, 52, 53, 54, 55, 56, 49, 50, 61, 70, 62, 63,
};

}  // namespace

extern "C" {

void* create_handle_context(gluecontext* ctx) {
  int capacity = glueGetValue(ctx, GLUE_ELEMENT_HANDLE_CAPACITY);
  if (capacity <= 0) {
    PRULI_FATAL(kPruliInvalid, "Invalid element handle capacity", nullptr, nullptr);
    return nullptr;
  }
  auto* handles = glue_new_record<HandleContext>(ctx);
  if (handles == nullptr) return nullptr;
  *handles = HandleContext{ctx, capacity};
  return handles;
}

void delete_handle_context(void* handles) {
  if (handles == nullptr) return;
  auto* h = static_cast<HandleContext*>(handles);
  glueFreeMemory(h->ctx, h);
}

void* create_inspector(gluecontext* ctx) {
  auto* inspector = glue_new_record<Inspector>(ctx);
  if (inspector == nullptr) return nullptr;
  *inspector = Inspector{ctx, 0};
  return inspector;
}

int enable_inspector(gluecontext* ctx, int on) {
  auto* inspector = static_cast<Inspector*>(glueGetInspector(ctx));
  if (inspector == nullptr) return PRULI_REPORT(kPruliInvalid);
  inspector->enabled = on != 0 ? 1 : 0;
  return 0;
}

int is_inspector_enabled(gluecontext* ctx) {
  auto* inspector = static_cast<Inspector*>(glueGetInspector(ctx));
  return inspector != nullptr ? inspector->enabled : 0;
}

void delete_inspector(gluecontext* ctx, void* inspector) {
  if (inspector != nullptr) glueFreeMemory(ctx, inspector);
}

int delete_svgml(svgml* view) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Views are built by the markup model; only unlinking is known here.
  if (glueGetSVGML(view->ctx) == view) glueSetSVGML(view->ctx, view->next);
  if (glueGetTopmostSVGML(view->ctx) == view) glueSetTopmostSVGML(view->ctx, nullptr);
  return 0;
}

int map_xml_event_to_pruli_event(int event) {
  if (event >= 0 && event < static_cast<int>(sizeof(kEngineEvents))) return kEngineEvents[event];
  if (event >= 224 && event <= 255) return event;
  if (event == static_cast<int16_t>(0x8000) || event == 0x8000) return static_cast<int16_t>(0x8000);
  PRULI_REPORT(kPruliInvalid);
  return 0;
}

}  // extern "C"
