// The event loop's context as start-up and teardown use it, and the engine's
// host callbacks. Views, dispatch, rendering and the pending-work loop are
// not part of this build yet: the callbacks that need them answer 95.
#include "event/event_context.h"

#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"
#include "svgml/svgml.h"

extern "C" void event_context_function(void) {}

namespace {

struct EventContext {
  gluecontext* ctx;
  event_tick_callback tick;
  int in_event;
  int64_t started;
};

int NotSupported(const char* what) { return PRULI_FATAL(kPruliNotSupported, "Not supported yet", what, nullptr); }

}  // namespace

extern "C" {

void* create_event_context(gluecontext* ctx, event_tick_callback tick) {
  auto* events = glue_new_record<EventContext>(ctx);
  if (events == nullptr) return nullptr;
  *events = EventContext{ctx, tick, 0, 0};
  return events;
}

int start_event_context(void* events) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* e = static_cast<EventContext*>(events);
  e->started = glueMonotonicTime(e->ctx);
  return 0;
}

int event_enter_context(void* events, int64_t time, int* out_entered) {
  (void)time;
  if (events == nullptr || out_entered == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* e = static_cast<EventContext*>(events);
  *out_entered = e->in_event ? 0 : 1;
  e->in_event = 1;
  return 0;
}

int event_exit_context(void* events, int64_t time, int entered) {
  (void)time;
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* e = static_cast<EventContext*>(events);
  if (!e->in_event) return PRULI_REPORT(kPruliInvalid);
  if (entered) e->in_event = 0;
  return 0;
}

int finalize_event_context(gluecontext* ctx, void* events, int64_t time) {
  (void)time;
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  while (glueGetSVGML(ctx) != nullptr) {
    void* view = glueGetSVGML(ctx);
    if (delete_svgml(static_cast<svgml*>(view)) != 0 || glueGetSVGML(ctx) == view) break;
  }
  glueSetTopmostSVGML(ctx, nullptr);
  return 0;
}

int delete_event_context(gluecontext* ctx, void* events) {
  if (events == nullptr) {
    debugbreak(__FILE__, __LINE__);
    return PRULI_REPORT(kPruliInvalid);
  }
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  auto* e = static_cast<EventContext*>(events);
  e->in_event = 1;
  glueFreeMemory(ctx, e);
  glueUnlockMultithreadingMutex(ctx);
  return 0;
}

int load_initial_views(gluecontext* ctx, void* events, int width, int height, void* app_context,
                       const void* definition) {
  (void)ctx;
  (void)width;
  (void)height;
  (void)app_context;
  if (events == nullptr || definition == nullptr) return PRULI_REPORT(kPruliInvalid);
  // An application definition lists no initial views in this build.
  return 0;
}

int check_event_handlers(gluecontext* ctx) {
  (void)ctx;
  return 0;
}

int draw_callback(gluecontext* ctx, int64_t time) {
  (void)ctx;
  (void)time;
  return NotSupported("draw");
}

int signal_event_callback(gluecontext* ctx, int64_t time, int signal) {
  (void)ctx;
  (void)time;
  (void)signal;
  return NotSupported("signal");
}

int display_event(gluecontext* ctx, int64_t time) {
  (void)ctx;
  (void)time;
  return NotSupported("display");
}

int keyboard_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y) {
  (void)ctx, (void)time, (void)key, (void)x, (void)y;
  return NotSupported("keyboard");
}

int keyboard_up_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y) {
  (void)ctx, (void)time, (void)key, (void)x, (void)y;
  return NotSupported("keyboard up");
}

int special_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y) {
  (void)ctx, (void)time, (void)key, (void)x, (void)y;
  return NotSupported("special key");
}

int special_up_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y) {
  (void)ctx, (void)time, (void)key, (void)x, (void)y;
  return NotSupported("special key up");
}

int mouse_event_callback(gluecontext* ctx, int64_t time, int button, int state, int x, int y) {
  (void)ctx, (void)time, (void)button, (void)state, (void)x, (void)y;
  return NotSupported("mouse");
}

int motion_event_callback(gluecontext* ctx, int64_t time, int x, int y) {
  (void)ctx, (void)time, (void)x, (void)y;
  return NotSupported("motion");
}

int passive_motion_event_callback(gluecontext* ctx, int64_t time, int x, int y) {
  (void)ctx, (void)time, (void)x, (void)y;
  return NotSupported("passive motion");
}

int rotate_event_callback(gluecontext* ctx, int64_t time, int x, int y, int rotation) {
  (void)ctx, (void)time, (void)x, (void)y, (void)rotation;
  return NotSupported("rotate");
}

int scale_event_callback(gluecontext* ctx, int64_t time, int x, int y, int scale) {
  (void)ctx, (void)time, (void)x, (void)y, (void)scale;
  return NotSupported("scale");
}

int scrollwheel_event_callback(gluecontext* ctx, int64_t time, int delta) {
  (void)ctx, (void)time, (void)delta;
  return NotSupported("wheel");
}

int reshape_event_callback(gluecontext* ctx, int64_t time, int width, int height) {
  (void)ctx, (void)time, (void)width, (void)height;
  return NotSupported("reshape");
}

int orientation_event_callback(gluecontext* ctx, int64_t time, int orientation) {
  (void)ctx, (void)time, (void)orientation;
  return NotSupported("orientation");
}

int execute_event_callback(gluecontext* ctx, int64_t time, glue_execute_function function, void* user) {
  (void)ctx, (void)time, (void)function, (void)user;
  return NotSupported("execute");
}

int get_partial_area_callback(gluecontext* ctx, int* x, int* y, int* width, int* height) {
  (void)ctx, (void)x, (void)y, (void)width, (void)height;
  return NotSupported("partial area");
}

int get_widget_definition_from_handle(void* view, uint32_t handle, const void** out_definition) {
  (void)view;
  (void)handle;
  if (out_definition != nullptr) *out_definition = nullptr;
  return kPruliNotFound;  // no widget is registered
}

int get_widget_definition_from_string(gluecontext* ctx, const char* name, uint32_t* out_handle,
                                      const void** out_definition) {
  (void)ctx;
  (void)name;
  if (out_handle != nullptr) *out_handle = 0;
  if (out_definition != nullptr) *out_definition = nullptr;
  return kPruliNotFound;  // no widget is registered
}

int get_widget_version(gluecontext* ctx, const void* definition, uint32_t* out_version) {
  (void)ctx, (void)definition, (void)out_version;
  return NotSupported("widget version");
}

int get_svgml_widget_set_checksum(gluecontext* ctx, uint32_t* out_checksum) {
  (void)ctx, (void)out_checksum;
  return NotSupported("widget set checksum");
}

int update_custom_colors_callback(gluecontext* ctx, const glue_custom_color* old_table, int old_count,
                                  const glue_custom_color* new_entries, int new_count) {
  (void)old_table, (void)old_count, (void)new_entries, (void)new_count;
  // Only loaded views keep colours of their own, and none can be loaded yet.
  return glueGetSVGML(ctx) == nullptr ? 0 : NotSupported("colour update");
}

int cache_file_loaded_callback(gluecontext* ctx, void* cache_file) {
  (void)ctx, (void)cache_file;
  return NotSupported("cache file loaded");
}

int shell_command_event_callback(gluecontext* ctx, const void* sink, const char* command, int remote,
                                 int integer_count, int string_count, const int32_t* integers,
                                 const char* const* strings) {
  (void)ctx, (void)sink, (void)remote, (void)integer_count, (void)string_count, (void)integers, (void)strings;
  return NotSupported(command);
}

int dumpsys_event_callback(gluecontext* ctx, const void* sink, int argc, const char* const* args) {
  (void)ctx, (void)sink, (void)argc, (void)args;
  return NotSupported("dumpsys");
}

int on_event_ambient_mode(gluecontext* ctx, int64_t time, int mode) {
  (void)ctx, (void)time, (void)mode;
  return NotSupported("ambient mode");
}

int get_version_callback(gluecontext* ctx) {
  (void)ctx;
  return 0;  // no offload protocol yet
}

int reload_graphics(gluecontext* ctx, int old_id, int new_id) {
  (void)ctx, (void)old_id, (void)new_id;
  return NotSupported("reload graphics");
}

int delete_font_callback(void* font, void* ctx) {
  (void)ctx;
  if (font == nullptr) return PRULI_REPORT(kPruliInvalid);
  return 0;  // fonts hold no cache file yet
}

}  // extern "C"
