// The engine context: creation and deletion, the callback table, the host's
// event entry points, sub-context slots, plain accessors, the multithreading
// mutex and the memory and log hooks handed to the graphics engine.
#include "glue/glue_context.h"

#include "gl/gfx.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "thread/thread.h"

extern "C" void glue_context_function(void) {}

bool glue_check_failed(const char* file, int line) {
  fatal_error(file, line, "Invalid context", nullptr, nullptr, kPruliInvalid);
  return false;
}

namespace {

void MarkDirty(gluecontext* ctx) { ctx->dirty = 1; }

template <typename T>
T Zero() {
  return T{};
}

// Set-once store: a second non-null value is refused with `conflict`.
template <typename T>
int SetOnce(gluecontext* ctx, T* slot, T value, int conflict, const char* file, int line) {
  if (!glue_check(ctx, file, line)) return kPruliInvalid;
  if (value != nullptr && *slot != nullptr) {
    return fatal_error(file, line, "Value already set", nullptr, nullptr, conflict);
  }
  *slot = value;
  return 0;
}

template <typename T>
int Overwrite(gluecontext* ctx, T* slot, T value, const char* file, int line) {
  if (!glue_check(ctx, file, line)) return kPruliInvalid;
  *slot = value;
  return 0;
}

// Maps a point of the host surface into the window.
void MapPoint(const gluecontext* ctx, int* x, int* y) {
  if (ctx->window_width > 0 && ctx->window_height > 0 && ctx->viewport_width != 0 && ctx->viewport_height != 0) {
    float sx = static_cast<float>(ctx->window_width) / static_cast<float>(ctx->viewport_width);
    float sy = static_cast<float>(ctx->window_height) / static_cast<float>(ctx->viewport_height);
    *x = static_cast<int>(sx * static_cast<float>(*x - ctx->viewport_x));
    *y = static_cast<int>(sy * static_cast<float>(*y - ctx->viewport_y));
  }
}

}  // namespace

#define SET_ONCE(slot, value) SetOnce(ctx, &ctx->slot, value, kPruliInvalid, __FILE__, __LINE__)
#define OVERWRITE(slot, value) Overwrite(ctx, &ctx->slot, value, __FILE__, __LINE__)

extern "C" {

gluecontext* glueCreate(void* system_context) {
  // The allocation already sees a valid context.
  gluecontext temporary{};
  temporary.tag = GLUE_CONTEXT_TAG;
  temporary.system_context = system_context;
  auto* ctx = static_cast<gluecontext*>(glueAllocMemory(&temporary, kGlueAllocContext, sizeof(gluecontext)));
  if (ctx == nullptr) glueExit(&temporary, kPruliNoMemory);
  *ctx = gluecontext{};
  ctx->tag = GLUE_CONTEXT_TAG;
  ctx->window_width = 400;
  ctx->window_height = 400;
  ctx->initial_width = 400;
  ctx->initial_height = 400;
  ctx->depth = 2048;
  ctx->element_handle_capacity = MAX_ELEM_HANDLES;
  ctx->instance_id = 1;
  ctx->permission = -1;
  ctx->draw_planes = -1;
  ctx->offloadable = 1;
  ctx->system_context = system_context;
  if (glueInitTimers(ctx) != 0) glueExit(ctx, kPruliNoMemory);
  return ctx;
}

int glueDelete(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  glueReleaseEnvironment(ctx);
  if (ctx->data_context != nullptr) {
    glueFreeMemory(ctx, ctx->data_context);
    ctx->data_context = nullptr;
  }
  glueReleaseTimers(ctx);
  struct {
    void* slot;
    const char* name;
    int line;
  } const slots[] = {
      {ctx->gfx, "gfx", __LINE__},
      {ctx->math, "math", __LINE__},
      {ctx->cache_context, "cache", __LINE__},
      {ctx->canvas, "canvas", __LINE__},
      {ctx->graphics, "graphics", __LINE__},
      {ctx->handle_context, "handle context", __LINE__},
      {ctx->data_context, "data context", __LINE__},
      {ctx->ramfs_context, "ramfs", __LINE__},
      {ctx->romfs_context, "romfs", __LINE__},
      {ctx->flashfs_context, "flashfs", __LINE__},
      {ctx->thread_context, "thread context", __LINE__},
      {ctx->reserved, "reserved", __LINE__},
      {ctx->event_context, "event context", __LINE__},
      {ctx->trove, "trove", __LINE__},
      {ctx->font_manager, "font manager", __LINE__},
      {ctx->shaper_context, "shaper", __LINE__},
      {ctx->text_metrics_cache, "text metrics cache", __LINE__},
      {ctx->text_blob, "text blob", __LINE__},
      {ctx->glyph_collect, "glyph collect", __LINE__},
      {ctx->glyph_map, "glyph map", __LINE__},
      {ctx->inspector, "inspector", __LINE__},
      {ctx->views, "views", __LINE__},
      {ctx->topmost_view, "topmost view", __LINE__},
      {ctx->application_definition, "application definition", __LINE__},
      {ctx->app_context, "app context", __LINE__},
  };
  for (const auto& s : slots) {
    if (s.slot != nullptr) {
      return fatal_error(__FILE__, s.line, "Sub-context not deleted", s.name, nullptr, kPruliInvalid);
    }
  }
  if (ctx->multithreading_mutex != nullptr) {
    delete_thread_mutex(ctx->multithreading_mutex);
    glueFreeMemory(ctx, ctx->multithreading_mutex);
    ctx->multithreading_mutex = nullptr;
  }
  ctx->tag = 0;
  glueFreeMemory(ctx, ctx);
  return 0;
}

// Callback table.
int glueSetDrawFunc(gluecontext* ctx, glue_draw_func hook) { return SET_ONCE(draw, hook); }
int glueSetBeginDrawFunc(gluecontext* ctx, glue_void_func hook) { return SET_ONCE(begin_draw, hook); }
int glueSetEndDrawFunc(gluecontext* ctx, glue_void_func hook) { return SET_ONCE(end_draw, hook); }
int glueSetWindowTextFunc(gluecontext* ctx, glue_window_text_func hook) { return SET_ONCE(window_text, hook); }
int glueSetExitFunc(gluecontext* ctx, glue_exit_func hook) { return SET_ONCE(exit, hook); }
int glueSetSignalFunc(gluecontext* ctx, glue_signal_func hook) { return OVERWRITE(signal, hook); }
int glueSetDisplayFunc(gluecontext* ctx, glue_display_func hook) { return SET_ONCE(display, hook); }
int glueSetKeyboardDownFunc(gluecontext* ctx, glue_key_func hook) { return SET_ONCE(keyboard_down, hook); }
int glueSetKeyboardUpFunc(gluecontext* ctx, glue_key_func hook) { return SET_ONCE(keyboard_up, hook); }
int glueSetSpecialDownFunc(gluecontext* ctx, glue_key_func hook) { return SET_ONCE(special_down, hook); }
int glueSetSpecialUpFunc(gluecontext* ctx, glue_key_func hook) { return SET_ONCE(special_up, hook); }
int glueSetMouseFunc(gluecontext* ctx, glue_mouse_func hook) { return SET_ONCE(mouse, hook); }
int glueSetMotionFunc(gluecontext* ctx, glue_motion_func hook) { return SET_ONCE(motion, hook); }
int glueSetPassiveMotionFunc(gluecontext* ctx, glue_motion_func hook) { return SET_ONCE(passive_motion, hook); }
int glueSetRotateFunc(gluecontext* ctx, glue_rotate_func hook) { return SET_ONCE(rotate, hook); }
int glueSetScaleFunc(gluecontext* ctx, glue_scale_func hook) { return SET_ONCE(scale, hook); }
int glueSetWheelFunc(gluecontext* ctx, glue_wheel_func hook) { return SET_ONCE(wheel, hook); }
int glueSetReshapeFunc(gluecontext* ctx, glue_reshape_func hook) { return SET_ONCE(reshape, hook); }
int glueSetOrientationFunc(gluecontext* ctx, glue_orientation_func hook) { return SET_ONCE(orientation, hook); }
int glueSetExecuteFunc(gluecontext* ctx, glue_execute_func hook) { return SET_ONCE(execute, hook); }
int glueSetPartialAreaFunc(gluecontext* ctx, glue_partial_area_func hook) { return OVERWRITE(partial_area, hook); }
int glueSetTroveCallback(gluecontext* ctx, glue_trove_value_func hook) { return OVERWRITE(trove_callback, hook); }
int glueSetTrovePermissionCallback(gluecontext* ctx, glue_trove_permission_func hook) {
  return OVERWRITE(trove_permission_callback, hook);
}
int glueSetTypeHandleToWidgetDefinitionCallback(gluecontext* ctx, glue_widget_by_handle_func hook) {
  return OVERWRITE(type_handle_to_widget_callback, hook);
}
int glueSetTypeStringToWidgetDefinitionCallback(gluecontext* ctx, glue_widget_by_string_func hook) {
  return OVERWRITE(type_string_to_widget_callback, hook);
}
int glueSetWidgetVersionCallback(gluecontext* ctx, glue_widget_version_func hook) {
  return OVERWRITE(widget_version_callback, hook);
}
int glueSetWidgetSetChecksumCallback(gluecontext* ctx, glue_widget_checksum_func hook) {
  return OVERWRITE(widget_set_checksum_callback, hook);
}
int glueSetColorUpdateCallback(gluecontext* ctx, glue_colour_update_func hook) {
  return OVERWRITE(colour_update_callback, hook);
}
int glueSetCacheFileLoadedCallback(gluecontext* ctx, glue_cache_file_loaded_func hook) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (hook == nullptr) return PRULI_REPORT(kPruliInvalid);
  ctx->cache_file_loaded_callback = hook;
  return 0;
}
int glueSetShellCommandCallback(gluecontext* ctx, glue_shell_command_func hook) {
  return OVERWRITE(shell_command_callback, hook);
}
int glueSetDumpsysCallback(gluecontext* ctx, glue_dumpsys_func hook) { return OVERWRITE(dumpsys_callback, hook); }
int glueSetAmbientModeCallback(gluecontext* ctx, glue_ambient_mode_func hook) {
  return OVERWRITE(ambient_mode_callback, hook);
}
int glueSetVersionCallback(gluecontext* ctx, glue_version_func hook) { return OVERWRITE(version_callback, hook); }
int glueSetLoadRemoteFileCallback(gluecontext* ctx, glue_load_remote_file_func hook) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (hook == nullptr) return PRULI_REPORT(kPruliInvalid);
  ctx->load_remote_file_callback = hook;
  return 0;
}
int glueSetReloadGraphicsCallback(gluecontext* ctx, glue_reload_graphics_func hook) {
  return OVERWRITE(reload_graphics_callback, hook);
}
int glueSetAddTextCallback(gluecontext* ctx, glue_add_text_func hook) { return OVERWRITE(add_text_callback, hook); }

#define GETTER(Type, Name, field)         \
  Type Name(gluecontext* ctx) {           \
    if (!GLUE_CHECK(ctx)) return nullptr; \
    return ctx->field;                    \
  }
GETTER(glue_trove_permission_func, glueGetTrovePermissionCallback, trove_permission_callback)
GETTER(glue_trove_value_func, glueGetTroveCallback, trove_callback)
GETTER(glue_widget_by_handle_func, glueGetTypeHandleToWidgetDefinitionCallback, type_handle_to_widget_callback)
GETTER(glue_widget_by_string_func, glueGetTypeStringToWidgetDefinitionCallback, type_string_to_widget_callback)
GETTER(glue_widget_version_func, glueGetWidgetVersionCallback, widget_version_callback)
GETTER(glue_widget_checksum_func, glueGetWidgetSetChecksumCallback, widget_set_checksum_callback)
GETTER(glue_colour_update_func, glueGetColorUpdateCallback, colour_update_callback)
GETTER(glue_cache_file_loaded_func, glueGetCacheFileLoadedCallback, cache_file_loaded_callback)
GETTER(glue_shell_command_func, glueGetShellCommandCallback, shell_command_callback)
GETTER(glue_dumpsys_func, glueGetDumpsysCallback, dumpsys_callback)
GETTER(glue_ambient_mode_func, glueGetAmbientModeCallback, ambient_mode_callback)
GETTER(glue_version_func, glueGetVersionCallback, version_callback)
GETTER(glue_load_remote_file_func, glueGetLoadRemoteFileCallback, load_remote_file_callback)
GETTER(glue_reload_graphics_func, glueGetReloadGraphicsCallback, reload_graphics_callback)
GETTER(glue_add_text_func, glueGetAddTextCallback, add_text_callback)
#undef GETTER

// Event entry points.
int glueDisplayEvent(gluecontext* ctx, int64_t time) {
  if (!GLUE_CHECK(ctx)) return 0;
  if (ctx->display == nullptr) return 0;
  int locked = glueLockMultithreadingMutex(ctx);
  if (locked != 0) return locked;
  ctx->draw_error = 0;
  int result = ctx->display(ctx, time);
  glueUnlockMultithreadingMutex(ctx);
  if (result != 0 && result != kPruliBusy) PRULI_REPORT(result);
  return result;
}

int glueCloseEvent(gluecontext* ctx, int64_t time) {
  if (!GLUE_CHECK(ctx)) return 0;
  if (ctx->exit != nullptr) ctx->exit(ctx, time);
  return 0;
}

int glueSignalEvent(gluecontext* ctx, int64_t time, int signal) {
  if (!GLUE_CHECK(ctx)) return 0;
  return ctx->signal != nullptr ? ctx->signal(ctx, time, signal) : 0;
}

static int KeyEvent(gluecontext* ctx, glue_key_func hook, int64_t time, int key, int x, int y) {
  if (hook == nullptr) return 0;
  MapPoint(ctx, &x, &y);
  return hook(ctx, time, key, x, y);
}

int glueKeyboardDownEvent(gluecontext* ctx, int64_t time, int key, int x, int y) {
  if (!GLUE_CHECK(ctx)) return 0;
  return KeyEvent(ctx, ctx->keyboard_down, time, key, x, y);
}
int glueKeyboardUpEvent(gluecontext* ctx, int64_t time, int key, int x, int y) {
  if (!GLUE_CHECK(ctx)) return 0;
  return KeyEvent(ctx, ctx->keyboard_up, time, key, x, y);
}
int glueSpecialDownEvent(gluecontext* ctx, int64_t time, int key, int x, int y) {
  if (!GLUE_CHECK(ctx)) return 0;
  return KeyEvent(ctx, ctx->special_down, time, key, x, y);
}
int glueSpecialUpEvent(gluecontext* ctx, int64_t time, int key, int x, int y) {
  if (!GLUE_CHECK(ctx)) return 0;
  return KeyEvent(ctx, ctx->special_up, time, key, x, y);
}

int glueMouseEvent(gluecontext* ctx, int64_t time, int button, int state, int x, int y) {
  if (!GLUE_CHECK(ctx) || ctx->mouse == nullptr) return 0;
  MapPoint(ctx, &x, &y);
  return ctx->mouse(ctx, time, button, state, x, y);
}

int glueMotionEvent(gluecontext* ctx, int64_t time, int x, int y) {
  if (!GLUE_CHECK(ctx) || ctx->motion == nullptr) return 0;
  MapPoint(ctx, &x, &y);
  return ctx->motion(ctx, time, x, y);
}

int gluePassiveMotionEvent(gluecontext* ctx, int64_t time, int x, int y) {
  if (!GLUE_CHECK(ctx) || ctx->passive_motion == nullptr) return 0;
  MapPoint(ctx, &x, &y);
  return ctx->passive_motion(ctx, time, x, y);
}

int glueRotateEvent(gluecontext* ctx, int64_t time, int x, int y, int rotation) {
  if (!GLUE_CHECK(ctx) || ctx->rotate == nullptr) return 0;
  MapPoint(ctx, &x, &y);
  return ctx->rotate(ctx, time, x, y, rotation);
}

int glueScaleEvent(gluecontext* ctx, int64_t time, int x, int y, int scale) {
  if (!GLUE_CHECK(ctx) || ctx->scale == nullptr) return 0;
  MapPoint(ctx, &x, &y);
  return ctx->scale(ctx, time, x, y, scale);
}

int glueWheelEvent(gluecontext* ctx, int64_t time, int delta) {
  if (!GLUE_CHECK(ctx) || ctx->wheel == nullptr) return 0;
  return ctx->wheel(ctx, time, delta);
}

int glueReshapeEvent(gluecontext* ctx, int64_t time, int width, int height) {
  if (!GLUE_CHECK(ctx) || ctx->reshape == nullptr) return 0;
  return ctx->reshape(ctx, time, width, height);
}

int glueOrientationEvent(gluecontext* ctx, int64_t time, int orientation) {
  if (!GLUE_CHECK(ctx) || ctx->orientation == nullptr) return 0;
  return ctx->orientation(ctx, time, orientation);
}

int glueDraw(gluecontext* ctx, int64_t time) {
  if (!GLUE_CHECK(ctx)) return 0;
  if (ctx->draw == nullptr) return PRULI_REPORT(kPruliInvalid);
  return ctx->draw(ctx, time);
}

int glueBeginDraw(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx) || ctx->begin_draw == nullptr) return 0;
  return ctx->begin_draw(ctx);
}

int glueEndDraw(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx) || ctx->end_draw == nullptr) return 0;
  return ctx->end_draw(ctx);
}

int glueProcessKeyboardEvent(gluecontext* ctx) {
  GLUE_CHECK(ctx);
  return 0;
}

// Sub-context slots.
#define SLOT_GETTER(Name, Type, field)         \
  Type glueGet##Name(gluecontext* ctx) {       \
    if (!GLUE_CHECK(ctx)) return Zero<Type>(); \
    return ctx->field;                         \
  }
#define SLOT_ONCE(Name, Type, field, conflict)                             \
  SLOT_GETTER(Name, Type, field)                                           \
  int glueSet##Name(gluecontext* ctx, Type value) {                        \
    return SetOnce(ctx, &ctx->field, value, conflict, __FILE__, __LINE__); \
  }
#define SLOT(Name, Type, field)  \
  SLOT_GETTER(Name, Type, field) \
  int glueSet##Name(gluecontext* ctx, Type value) { return OVERWRITE(field, value); }

SLOT_ONCE(Gfx, void*, gfx, kPruliInvalid)
SLOT_ONCE(Math, void*, math, kPruliInvalid)
SLOT(CacheContext, void*, cache_context)
SLOT_ONCE(Canvas, void*, canvas, kPruliInvalid)
SLOT_ONCE(Graphics, void*, graphics, kPruliInvalid)
SLOT(HandleContext, void*, handle_context)
SLOT(DataContext, void*, data_context)
SLOT(RamfsContext, void*, ramfs_context)
SLOT(RomfsContext, void*, romfs_context)
SLOT(FlashfsContext, void*, flashfs_context)
SLOT(ThreadContext, void*, thread_context)
SLOT(EventContext, void*, event_context)
SLOT(Trove, void*, trove)
SLOT(FontManager, void*, font_manager)
SLOT(ShaperContext, void*, shaper_context)
SLOT(TextMetricsCache, void*, text_metrics_cache)
SLOT(TextBlob, void*, text_blob)
SLOT(GlyphCollect, void*, glyph_collect)
SLOT(GlyphMap, void*, glyph_map)
SLOT(Inspector, void*, inspector)
SLOT(SVGML, void*, views)
SLOT_GETTER(TopmostSVGML, void*, topmost_view)
SLOT(ApplicationDefinition, void*, application_definition)
SLOT(AppContext, void*, app_context)
SLOT(AttributeProcedures, uintptr_t, attribute_procedures)
SLOT_ONCE(SystemCallback, glue_system_callback, system_callback, kPruliAlreadySet)
SLOT_ONCE(SystemContext, void*, system_context, kPruliAlreadySet)
SLOT(ApplicationContext, uintptr_t, application_context)
SLOT(ApplicationSetup, uintptr_t, application_setup)
SLOT(AutotestSetupCallback, glue_autotest_callback, autotest_setup_callback)
SLOT(ApplicationExitCallback, glue_app_exit_callback, application_exit_callback)
SLOT(ApplicationStartCallback, glue_app_start_callback, application_start_callback)
SLOT(TraceHandler, void*, trace_handler)
SLOT(Offload, void*, offload)
SLOT(Pipe, uintptr_t, pipe)
SLOT(PipeTest, uintptr_t, pipe_test)
SLOT(LopowerPipe, uintptr_t, lopower_pipe)
SLOT(IncomingMessageBuffer, uintptr_t, incoming_message_buffer)
SLOT(SegmentedOffloadData, uintptr_t, segmented_offload_data)
SLOT_ONCE(PaintEventHandler, glue_paint_event_handler, paint_event_handler, kPruliInvalid)

// The offload link's entry points (stored untyped in the record).
#define OFFLOAD_CALLBACK(Name, Type, field)                                \
  Type glueGetOffload##Name##Callback(gluecontext* ctx) {                  \
    return GLUE_CHECK(ctx) ? reinterpret_cast<Type>(ctx->field) : nullptr; \
  }                                                                        \
  int glueSetOffload##Name##Callback(gluecontext* ctx, Type callback) {    \
    if (!GLUE_CHECK(ctx)) return kPruliInvalid;                            \
    ctx->field = reinterpret_cast<void*>(callback);                        \
    return 0;                                                              \
  }
OFFLOAD_CALLBACK(Message, glue_offload_message_func, offload_message_callback)
OFFLOAD_CALLBACK(Event, glue_offload_event_func, offload_event_callback)
OFFLOAD_CALLBACK(GetState, glue_offload_get_state_func, offload_get_state_callback)
OFFLOAD_CALLBACK(RenderStatus, glue_offload_render_status_func, offload_render_status_callback)
OFFLOAD_CALLBACK(Timeout, glue_offload_timeout_func, offload_timeout_callback)
#undef OFFLOAD_CALLBACK

int glueSetTopmostSVGML(gluecontext* ctx, void* view) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  void* previous = ctx->topmost_view;
  ctx->topmost_view = view;
  if (ctx->window_text != nullptr && view != previous) {
    const char* title = nullptr;
    ctx->window_text(ctx, &title);
    if (title != nullptr) glueSetWindowTitle(ctx, title);
  }
  return 0;
}

// Plain accessors.
#define INT_ACCESSORS(GetName, SetName, field, bad_get) \
  int GetName(gluecontext* ctx) {                       \
    if (!GLUE_CHECK(ctx)) return bad_get;               \
    return ctx->field;                                  \
  }                                                     \
  int SetName(gluecontext* ctx, int value) {            \
    if (!GLUE_CHECK(ctx)) return kPruliInvalid;         \
    ctx->field = value;                                 \
    return 0;                                           \
  }
INT_ACCESSORS(glueGetId, glueSetId, instance_id, 0)
INT_ACCESSORS(glueGetZLevel, glueSetZLevel, z_level, kPruliInvalid)
INT_ACCESSORS(glueGetPermission, glueSetPermission, permission, 0)
INT_ACCESSORS(glueGetDrawPlanes, glueSetDrawPlanes, draw_planes, -1)
INT_ACCESSORS(glueGetTouchEventHandled, glueSetTouchEventHandled, touch_event_handled, kPruliInvalid)
INT_ACCESSORS(glueIsHttpMonitorRunning, glueSetHttpMonitorState, http_monitor_running, 0)
INT_ACCESSORS(glueGetFeaturePrintFpsCount, glueSetFeaturePrintFpsCount, print_fps_count, 0)
INT_ACCESSORS(glueGetMultithreadingMutexCount, glueSetMultithreadingMutexCount, mutex_depth, kPruliInvalid)
INT_ACCESSORS(glueIsOffloadable, glueSetOffloadable, offloadable, 0)
#undef INT_ACCESSORS

uint32_t glueGetOffloadFlags(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->offload_flags : 0; }
int glueSetOffloadFlags(gluecontext* ctx, uint32_t flags) { return OVERWRITE(offload_flags, flags); }
uint32_t glueGetDebugFlags(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->debug_flags : 0; }
int glueSetDebugFlags(gluecontext* ctx, uint32_t flags) { return OVERWRITE(debug_flags, flags); }

int glueSetDirty(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  MarkDirty(ctx);
  return 0;
}

int glueIsHeadless(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->headless : 1; }

int glueSetHeadless(gluecontext* ctx, int headless) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  uint8_t value = headless != 0 ? 1 : 0;
  if (value != ctx->headless) {
    ctx->headless = value;
    MarkDirty(ctx);
    ctx->redraw_request_count++;
  }
  return 0;
}

static int SetSwitch(gluecontext* ctx, uint8_t* field, int value, const char* file, int line) {
  if (!glue_check(ctx, file, line)) return kPruliInvalid;
  if (value != 0 && value != 1) return fatal_error(file, line, "Invalid argument", nullptr, nullptr, kPruliInvalid);
  *field = static_cast<uint8_t>(value);
  return 0;
}

int glueGetLopowerMode(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->lopower_mode : 0; }
int glueSetLopowerMode(gluecontext* ctx, int mode) {
  return SetSwitch(ctx, ctx != nullptr ? &ctx->lopower_mode : nullptr, mode, __FILE__, __LINE__);
}
int glueGetListenMode(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->listen_mode : 0; }
int glueSetListenMode(gluecontext* ctx, int mode) {
  return SetSwitch(ctx, ctx != nullptr ? &ctx->listen_mode : nullptr, mode, __FILE__, __LINE__);
}

uint32_t glueGetLopowerStateFlags(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->lopower_state_flags : 0; }
uint32_t glueGetLopowerState(gluecontext* ctx, uint32_t mask) {
  return GLUE_CHECK(ctx) ? ctx->lopower_state_flags & mask : 0;
}
int glueSetLopowerFlags(gluecontext* ctx, uint32_t bits) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->lopower_state_flags |= bits;
  return 0;
}
int glueResetLopowerFlags(gluecontext* ctx, uint32_t bits) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->lopower_state_flags &= ~bits;
  return 0;
}

int glueSetCloseRequest(gluecontext* ctx, int status) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->exit_status = status;
  ctx->exit_requested = 1;
  return 0;
}
int glueGetExitFlag(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->exit_requested : 0; }
int glueGetExitStatus(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->exit_status : 0; }

uint16_t glueGetUniqueMessageId(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return 0;
  uint16_t id = static_cast<uint16_t>(ctx->message_id + 1);
  if (id == 0) id = 1;
  ctx->message_id = id;
  return id;
}

int glueGetSettingsPtr(gluecontext* ctx, uint8_t** out_block, int* out_size) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (out_block != nullptr) *out_block = ctx->settings;
  if (out_size != nullptr) *out_size = kGlueSettingsSize;
  return 0;
}

uint32_t glueGetTraceFlags(gluecontext* ctx, int set) {
  if (!GLUE_CHECK(ctx)) return 0;
  return set == 1 ? ctx->trace_flags : 0;
}

int glueSetTraceFlags(gluecontext* ctx, int set, uint32_t value) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (set != 1) return PRULI_REPORT(kPruliInvalid);
  ctx->trace_flags = value;
  return 0;
}

int glueGetTestOffloadCount(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->test_offload_count : 0; }
int glueDecrementTestOffloadCount(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (ctx->test_offload_count > 0) ctx->test_offload_count--;
  return 0;
}

#define COUNTER(Get, Increment, Reset, field)                            \
  int Get(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->field : 0; } \
  int Increment(gluecontext* ctx) {                                      \
    if (!GLUE_CHECK(ctx)) return kPruliInvalid;                          \
    ctx->field++;                                                        \
    return 0;                                                            \
  }                                                                      \
  int Reset(gluecontext* ctx) {                                          \
    if (!GLUE_CHECK(ctx)) return kPruliInvalid;                          \
    ctx->field = 0;                                                      \
    return 0;                                                            \
  }
COUNTER(glueGetRenderCount, glueIncrementRenderCount, glueResetRenderCount, render_count)
COUNTER(glueGetIgnoredRenderCount, glueIncrementIgnoredRenderCount, glueResetIgnoredRenderCount, ignored_render_count)
COUNTER(glueGetFailedRenderCount, glueIncrementFailedRenderCount, glueResetFailedRenderCount, failed_render_count)
#undef COUNTER

int64_t glueGetTimerOverdueAtRender(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->timer_overdue_at_render : 0; }
int glueSetTimerOverdueAtRender(gluecontext* ctx, int64_t value) { return OVERWRITE(timer_overdue_at_render, value); }

int glueGetDrawError(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->draw_error : 0; }
int glueSetDrawError(gluecontext* ctx, int error) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (ctx->draw_error == 0) ctx->draw_error = error;
  return 0;
}
int glueClearDrawError(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->draw_error = 0;
  return 0;
}

uintptr_t glueGetMouseTrace(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->mouse_trace : 0; }
int glueSetMouseTrace(gluecontext* ctx, uintptr_t trace) { return OVERWRITE(mouse_trace, trace); }

int glueGetWindowPosition(gluecontext* ctx, int* x, int* y) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (x != nullptr) *x = ctx->window_x;
  if (y != nullptr) *y = ctx->window_y;
  return 0;
}
int glueSetWindowPosition(gluecontext* ctx, int x, int y) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->window_x = static_cast<int16_t>(x);
  ctx->window_y = static_cast<int16_t>(y);
  return 0;
}
int glueGetWindowSize(gluecontext* ctx, int* width, int* height) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (width != nullptr) *width = ctx->window_width;
  if (height != nullptr) *height = ctx->window_height;
  return 0;
}
int glueSetWindowSize(gluecontext* ctx, int width, int height) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->window_width = static_cast<int16_t>(width);
  ctx->window_height = static_cast<int16_t>(height);
  return 0;
}
int glueGetInitialSize(gluecontext* ctx, int* width, int* height) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (width != nullptr) *width = static_cast<int>(ctx->initial_width);
  if (height != nullptr) *height = static_cast<int>(ctx->initial_height);
  return 0;
}
int glueSetInitialSize(gluecontext* ctx, int width, int height) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->initial_width = static_cast<uint32_t>(width);
  ctx->initial_height = static_cast<uint32_t>(height);
  return 0;
}

int glueGetViewport(gluecontext* ctx, int* x, int* y, int* width, int* height) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (x != nullptr) *x = ctx->viewport_x;
  if (y != nullptr) *y = ctx->viewport_y;
  if (width != nullptr) *width = ctx->viewport_width;
  if (height != nullptr) *height = ctx->viewport_height;
  return 0;
}

int glueSetViewport(gluecontext* ctx, int x, int y, int width, int height) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (width < 0 || height < 0) return PRULI_REPORT(kPruliInvalid);
  ctx->viewport_x = x;
  ctx->viewport_y = y;
  ctx->viewport_width = width;
  ctx->viewport_height = height;
  MarkDirty(ctx);
  return 0;
}

int glueSetWindowScale(gluecontext* ctx, float scale) {
  (void)scale;
  return GLUE_CHECK(ctx) ? 0 : kPruliInvalid;
}

int glueSetFullscreen(gluecontext* ctx, int fullscreen) {
  (void)fullscreen;
  return GLUE_CHECK(ctx) ? 0 : kPruliInvalid;
}

int glueGetGraphicsEngine(gluecontext* ctx) {
  return GLUE_CHECK(ctx) ? static_cast<int>(ctx->graphics_engine) : static_cast<int>(kGlueGraphicsNone);
}
int glueGetDefaultGraphicsEngine(gluecontext* ctx) {
  return GLUE_CHECK(ctx) ? static_cast<int>(ctx->default_graphics_engine) : static_cast<int>(kGlueGraphicsNone);
}
int glueSetDefaultGraphicsEngine(gluecontext* ctx, int id) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->default_graphics_engine = static_cast<uint8_t>(id);
  return 0;
}

int glueSetGraphicsEngine(gluecontext* ctx, int id) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  int old_id = ctx->graphics_engine;
  if (old_id == id) return 0;
  ctx->graphics_engine = static_cast<uint8_t>(id);
  if (ctx->reload_graphics_callback != nullptr) {
    int result = ctx->reload_graphics_callback(ctx, old_id, id);
    if (result != 0) return PRULI_REPORT(result);
  }
  return 0;
}

void* glueAlloc(int kind, uint32_t size, void* ctx) {
  if (size > 0x7FFFFFFFu) return nullptr;
  return glueAllocMemory(static_cast<gluecontext*>(ctx), kind, static_cast<int>(size));
}

void* glueRealloc(int kind, void* block, uint32_t size, void* ctx) {
  if (size > 0x7FFFFFFFu) return nullptr;
  return glueReallocMemory(static_cast<gluecontext*>(ctx), kind, block, static_cast<int>(size));
}

void glueFree(void* block, void* ctx) { glueFreeMemory(static_cast<gluecontext*>(ctx), block); }

void* glueGetSurface(void* ctx) { return glueGetFrameBuffer(static_cast<gluecontext*>(ctx)); }

void logInfo(const char* tag, const char* text) { glueLogPrint(nullptr, 0, 1, tag, "%s", text); }

void logError(const char* tag, const char* text) { glueLogPrint(nullptr, 0, 3, tag, "%s", text); }

void* glueCreateEngine(gluecontext* ctx, int width, int height) {
  if (!GLUE_CHECK(ctx)) return nullptr;
  int id = gfxSelectRenderEngine(ctx->graphics_engine, ctx->default_graphics_engine);
  if (id == kGlueGraphicsNone) return nullptr;
  void* engine = gfxCreate(glueAlloc, glueRealloc, glueFree, glueGetSurface, logInfo, logError, ctx, id, width, height);
  if (engine == nullptr) PRULI_REPORT(kPruliInvalid);
  return engine;
}

void* glueCreateMath(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return nullptr;
  int id = gfxSelectEngine(ctx->graphics_engine, ctx->default_graphics_engine);
  if (id == kGlueGraphicsNone) return nullptr;
  void* math = gfxCreateMath(glueAlloc, glueRealloc, glueFree, glueGetSurface, nullptr, nullptr, ctx, id);
  if (math == nullptr) PRULI_REPORT(kPruliInvalid);
  return math;
}

void* glueCreateFonts(gluecontext* ctx, glue_delete_font_func delete_font, void* user) {
  if (!GLUE_CHECK(ctx)) return nullptr;
  int id = gfxSelectEngine(ctx->graphics_engine, ctx->default_graphics_engine);
  if (id == kGlueGraphicsNone) return nullptr;
  void* fonts =
      gfxCreateFonts(glueAlloc, glueRealloc, glueFree, glueGetSurface, logInfo, logError, ctx, id, delete_font, user);
  if (fonts == nullptr) PRULI_REPORT(kPruliInvalid);
  return fonts;
}

int gluePrintMemoryUsage(gluecontext* ctx) { return GLUE_CHECK(ctx) ? 0 : kPruliInvalid; }
int glueResetMemoryPoolUsed(gluecontext* ctx) { return GLUE_CHECK(ctx) ? 0 : kPruliInvalid; }
int glueResetErrorCode(gluecontext* ctx) { return GLUE_CHECK(ctx) ? 0 : kPruliInvalid; }

int glueGetErrorCode(gluecontext* ctx, int* out) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (out != nullptr) *out = 0;
  return 0;
}

int glueGetErrorString(gluecontext* ctx, char* out, int size) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (out != nullptr && size > 0) out[0] = '\0';
  return 0;
}

int glueGetStoragePath(gluecontext* ctx, char* out, int size) {
  (void)ctx;
  (void)out;
  (void)size;
  return kPruliNotSupported;
}

void glueDebugbreak(void) { debugbreak(__FILE__, __LINE__); }

// The multithreading mutex.
int glueInitMultithreadingMutex(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (ctx->multithreading_mutex != nullptr) return 0;
  auto* mutex = static_cast<thread_mutex*>(glueAllocMemory(ctx, kGlueAllocMutex, sizeof(thread_mutex)));
  if (mutex == nullptr) return PRULI_REPORT(kPruliNoMemory);
  int result = create_thread_mutex(mutex);
  if (result != 0) {
    glueFreeMemory(ctx, mutex);
    return PRULI_REPORT(result);
  }
  ctx->multithreading_mutex = mutex;
  ctx->mutex_depth = 0;
  return 0;
}

int glueLockMultithreadingMutex(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (ctx->multithreading_mutex == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = lock_thread_mutex(ctx->multithreading_mutex, kThreadLockBlocking);
  if (result != 0) return PRULI_REPORT(result);
  ctx->mutex_depth++;
  return 0;
}

int glueUnlockMultithreadingMutex(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (ctx->multithreading_mutex == nullptr || ctx->mutex_depth <= 0) return PRULI_REPORT(kPruliInvalid);
  ctx->mutex_depth--;
  int result = unlock_thread_mutex(ctx->multithreading_mutex);
  if (result != 0) {
    // Not released (not held by this thread): the depth stays as it was.
    ctx->mutex_depth++;
    return PRULI_REPORT(result);
  }
  return 0;
}

}  // extern "C"
