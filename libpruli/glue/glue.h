#pragma once

// The engine context (gluecontext): one per engine instance. It holds the
// window geometry, every sub-context, the callback table through which the
// host drives the engine, the numbered settings and feature flags, the timer
// table and the multithreading mutex. Every accessor checks the context's
// tag first and reports 22 for a null or foreign pointer.

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GLUE_CONTEXT_TAG 0x20000278u

// Graphics engine ids.
enum {
  kGlueGraphicsDefault = 0,
  kGlueGraphicsSkia = 2,
  kGlueGraphicsNone = 8,
};

// Allocation kinds of the runtime.
enum {
  kGlueAllocMutex = 0,
  kGlueAllocTable = 1,
  kGlueAllocContext = 6,
  kGlueAllocFile = 18,
};

// The engine's feature flags (glueEnable, glueIsEnabled): flag n is bit
// n % 32 of word n / 32, for n from 0 to kGlueFeatureCount - 1. Flags not
// listed have no meaning.
enum GlueFeature {
  // View callbacks receive engine event numbers; events to a preloading view
  // wait, except "preload".
  kGlueFeatureEngineEvents = 2,
  kGlueFeatureDebuggerOff = 5,           // the script compiler emits no debugger instruction
  kGlueFeatureGpuFormats = 6,            // the asset cache maps formats to this processor's GPU
  kGlueFeaturePeerFormats = 7,           // ... to the low-power peer's GPU
  kGlueFeatureReloadDropsInspector = 8,  // reloading all views turns the inspector off
  kGlueFeatureCacheFiles = 11,           // compiled cache files for markup and assets
  kGlueFeaturePrintFps = 12,             // a frame-rate measurement runs
  kGlueFeatureUnnamedTopLevel = 14,
  kGlueFeatureGrid = 18,       // view drawing goes on past the base layer
  kGlueFeatureInspector = 19,  // the live markup inspector
  kGlueFeatureAutotest = 22,
  kGlueFeatureCiTest = 24,
  kGlueFeaturePremultiplyAlpha = 25,
  kGlueFeatureAlignRomFiles16Pixels = 26,
  kGlueFeatureTurnedDisplay = 27,  // frames are drawn turned by 180 degrees
  kGlueFeatureRestarting = 29,     // views are being restarted
  kGlueFeatureLowPowerRole = 36,   // the engine runs as the low-power peer
  kGlueFeatureCreateViewInfo = 37,
  kGlueFeatureForceRedisplay = 38,  // redisplay even with no redraw requested
  kGlueFeatureOffloadDisabled = 40,
  kGlueFeaturePartialUpdate = 41,  // also: attribute changes count relatively placed siblings
  kGlueFeatureBenchmark = 43,
  kGlueFeatureBreakOnIncompleteFrame = 44,
  kGlueFeatureCount = 64,
};

// Settings block shared with the peer engine.
enum { kGlueSettingsSize = 28 };

// Numbered values.
enum {
  GLUE_WINDOW_X = 1,
  GLUE_WINDOW_Y = 2,
  GLUE_WINDOW_WIDTH = 3,
  GLUE_WINDOW_HEIGHT = 4,
  GLUE_WINDOW_FULLSCREEN = 5,
  GLUE_WINDOW_WIDTH_READ = 6,
  GLUE_WINDOW_HEIGHT_READ = 7,
  GLUE_WINDOW_DEPTH = 8,
  GLUE_INIT_WIDTH = 9,
  GLUE_INIT_HEIGHT = 10,
  GLUE_ELEMENT_HANDLE_CAPACITY = 13,
  GLUE_ZERO_VALUE = 14,
  GLUE_DEVICE_PIXEL_SCALE = 15,
  GLUE_SETTINGS_CLOCK_TYPE = 16,
  GLUE_SETTINGS_VOICE_OVER_ENABLED = 17,
  GLUE_ANIMATION_DURATION_SCALE = 18,
  GLUE_GRAPHICS_ENGINE = 19,
  GLUE_SETTINGS_FONT_SCALE = 20,
  GLUE_SETTINGS_FONT_WEIGHT = 21,
  GLUE_SETTINGS_OFFLOAD_PREFETCH_ENABLED = 22,
  GLUE_SETTINGS_TEXTBLOB_TVX_AND_LOCALE_STRINGS_ENABLED = 23,
  GLUE_SETTINGS_DECIMAL_SEPARATOR = 24,
  GLUE_SETTINGS_GROUPING_SEPARATOR = 25,
  GLUE_DEOFFLOAD_CONTENT_VIEW = 26,
  GLUE_DEOFFLOAD_CONTENT_TROVE = 27,
};
enum {
  GLUE_CLOCK_TYPE_DEFAULT = 0,
  GLUE_CLOCK_TYPE_12H = 12,
  GLUE_CLOCK_TYPE_24H = 24,
  MAX_ELEM_HANDLES = 1500,
};

// Hooks of the callback table (each receives the context first).
typedef int (*glue_draw_func)(gluecontext* ctx, int64_t time);
typedef int (*glue_void_func)(gluecontext* ctx);
typedef int (*glue_window_text_func)(gluecontext* ctx, const char** out_text);
typedef int (*glue_exit_func)(gluecontext* ctx, int64_t time);
typedef int (*glue_signal_func)(gluecontext* ctx, int64_t time, int signal);
typedef int (*glue_display_func)(gluecontext* ctx, int64_t time);
typedef int (*glue_key_func)(gluecontext* ctx, int64_t time, int key, int x, int y);
typedef int (*glue_mouse_func)(gluecontext* ctx, int64_t time, int button, int state, int x, int y);
typedef int (*glue_motion_func)(gluecontext* ctx, int64_t time, int x, int y);
typedef int (*glue_rotate_func)(gluecontext* ctx, int64_t time, int x, int y, int rotation);
typedef int (*glue_scale_func)(gluecontext* ctx, int64_t time, int x, int y, int scale);
typedef int (*glue_wheel_func)(gluecontext* ctx, int64_t time, int delta);
typedef int (*glue_reshape_func)(gluecontext* ctx, int64_t time, int width, int height);
typedef int (*glue_orientation_func)(gluecontext* ctx, int64_t time, int orientation);
typedef int (*glue_execute_function)(gluecontext* ctx, int64_t time, void* user);
typedef int (*glue_execute_func)(gluecontext* ctx, int64_t time, glue_execute_function function, void* user);
typedef int (*glue_partial_area_func)(gluecontext* ctx, int* x, int* y, int* width, int* height);
typedef int (*glue_trove_value_func)(gluecontext* ctx, const char* name, const void* value, int type, int mode,
                                     uint64_t reserved);
typedef int (*glue_trove_permission_func)(gluecontext* ctx, const char* name);
typedef int (*glue_widget_by_handle_func)(void* view, uint32_t handle, const void** out_definition);
typedef int (*glue_widget_by_string_func)(gluecontext* ctx, const char* name, uint32_t* out_handle,
                                          const void** out_definition);
typedef int (*glue_widget_version_func)(gluecontext* ctx, const void* definition, uint32_t* out_version);
typedef int (*glue_widget_checksum_func)(gluecontext* ctx, uint32_t* out_checksum);
typedef struct glue_custom_color glue_custom_color;
typedef int (*glue_colour_update_func)(gluecontext* ctx, const glue_custom_color* old_table, int old_count,
                                       const glue_custom_color* new_entries, int new_count);
typedef int (*glue_cache_file_loaded_func)(gluecontext* ctx, void* cache_file);
typedef int (*glue_shell_command_func)(gluecontext* ctx, const void* sink, const char* command, int remote,
                                       int integer_count, int string_count, const int32_t* integers,
                                       const char* const* strings);
typedef int (*glue_dumpsys_func)(gluecontext* ctx, const void* sink, int argc, const char* const* args);
typedef int (*glue_ambient_mode_func)(gluecontext* ctx, int64_t time, int mode);
typedef int (*glue_version_func)(gluecontext* ctx);
// The cache's hook for a file this engine does not hold (the low-power
// engine asks its peer for it): the cache file that will take the data, its
// path and the loader argument (an image format, or 0). 2 when the file was
// asked for and comes later; anything else fails the open.
typedef int (*glue_load_remote_file_func)(gluecontext* ctx, void* cache_file, const char* path, uint32_t request_flags);
typedef int (*glue_reload_graphics_func)(gluecontext* ctx, int old_id, int new_id);
typedef int (*glue_add_text_func)(gluecontext* ctx, int reserved, const char* text, int length);
// The host's system event callback: (view context, source, target, system
// context, time, engine event, x, y, z). y and z are pointer-wide: a key
// event brings the key reference in z.
typedef int (*glue_system_callback)(glueviewcontext* view, int source, int target, void* system_context, int64_t time,
                                    int event, int32_t x, intptr_t y, intptr_t z);
typedef int (*glue_app_start_callback)(glueviewcontext* view, int argc, char** argv);
typedef int (*glue_app_exit_callback)(glueviewcontext* view);
typedef int (*glue_autotest_callback)(glueviewcontext* view);
typedef int (*glue_paint_event_handler)(gluecontext* ctx, int64_t time);
typedef int (*glue_timer_callback)(gluecontext* ctx, int64_t now, uint64_t value);

// Creation, start-up and teardown.
gluecontext* glueCreate(void* system_context);
int glueDelete(gluecontext* ctx);
int glue_main_init(gluecontext* ctx, int argc, char** argv);
int glueMain(gluecontext* ctx, int argc, char** argv);
int exit_callback(gluecontext* ctx, int64_t time);
int pruli_getapp_mapper(glueviewcontext* view);
int window_text_callback(gluecontext* ctx, const char** out_text);

// Setters of the callback table.
int glueSetDrawFunc(gluecontext* ctx, glue_draw_func hook);
int glueSetBeginDrawFunc(gluecontext* ctx, glue_void_func hook);
int glueSetEndDrawFunc(gluecontext* ctx, glue_void_func hook);
int glueSetWindowTextFunc(gluecontext* ctx, glue_window_text_func hook);
int glueSetExitFunc(gluecontext* ctx, glue_exit_func hook);
int glueSetSignalFunc(gluecontext* ctx, glue_signal_func hook);
int glueSetDisplayFunc(gluecontext* ctx, glue_display_func hook);
int glueSetKeyboardDownFunc(gluecontext* ctx, glue_key_func hook);
int glueSetKeyboardUpFunc(gluecontext* ctx, glue_key_func hook);
int glueSetSpecialDownFunc(gluecontext* ctx, glue_key_func hook);
int glueSetSpecialUpFunc(gluecontext* ctx, glue_key_func hook);
int glueSetMouseFunc(gluecontext* ctx, glue_mouse_func hook);
int glueSetMotionFunc(gluecontext* ctx, glue_motion_func hook);
int glueSetPassiveMotionFunc(gluecontext* ctx, glue_motion_func hook);
int glueSetRotateFunc(gluecontext* ctx, glue_rotate_func hook);
int glueSetScaleFunc(gluecontext* ctx, glue_scale_func hook);
int glueSetWheelFunc(gluecontext* ctx, glue_wheel_func hook);
int glueSetReshapeFunc(gluecontext* ctx, glue_reshape_func hook);
int glueSetOrientationFunc(gluecontext* ctx, glue_orientation_func hook);
int glueSetExecuteFunc(gluecontext* ctx, glue_execute_func hook);
int glueSetPartialAreaFunc(gluecontext* ctx, glue_partial_area_func hook);
int glueSetTroveCallback(gluecontext* ctx, glue_trove_value_func hook);
int glueSetTrovePermissionCallback(gluecontext* ctx, glue_trove_permission_func hook);
glue_trove_permission_func glueGetTrovePermissionCallback(gluecontext* ctx);
int glueSetTypeHandleToWidgetDefinitionCallback(gluecontext* ctx, glue_widget_by_handle_func hook);
int glueSetTypeStringToWidgetDefinitionCallback(gluecontext* ctx, glue_widget_by_string_func hook);
int glueSetWidgetVersionCallback(gluecontext* ctx, glue_widget_version_func hook);
int glueSetWidgetSetChecksumCallback(gluecontext* ctx, glue_widget_checksum_func hook);
int glueSetColorUpdateCallback(gluecontext* ctx, glue_colour_update_func hook);
int glueSetCacheFileLoadedCallback(gluecontext* ctx, glue_cache_file_loaded_func hook);
int glueSetShellCommandCallback(gluecontext* ctx, glue_shell_command_func hook);
int glueSetDumpsysCallback(gluecontext* ctx, glue_dumpsys_func hook);
int glueSetAmbientModeCallback(gluecontext* ctx, glue_ambient_mode_func hook);
int glueSetVersionCallback(gluecontext* ctx, glue_version_func hook);
int glueSetLoadRemoteFileCallback(gluecontext* ctx, glue_load_remote_file_func hook);
int glueSetReloadGraphicsCallback(gluecontext* ctx, glue_reload_graphics_func hook);
int glueSetAddTextCallback(gluecontext* ctx, glue_add_text_func hook);
glue_widget_by_handle_func glueGetTypeHandleToWidgetDefinitionCallback(gluecontext* ctx);
glue_widget_by_string_func glueGetTypeStringToWidgetDefinitionCallback(gluecontext* ctx);
glue_widget_version_func glueGetWidgetVersionCallback(gluecontext* ctx);
glue_widget_checksum_func glueGetWidgetSetChecksumCallback(gluecontext* ctx);
glue_colour_update_func glueGetColorUpdateCallback(gluecontext* ctx);
glue_cache_file_loaded_func glueGetCacheFileLoadedCallback(gluecontext* ctx);
glue_shell_command_func glueGetShellCommandCallback(gluecontext* ctx);
glue_dumpsys_func glueGetDumpsysCallback(gluecontext* ctx);
glue_ambient_mode_func glueGetAmbientModeCallback(gluecontext* ctx);
glue_version_func glueGetVersionCallback(gluecontext* ctx);
glue_load_remote_file_func glueGetLoadRemoteFileCallback(gluecontext* ctx);
glue_reload_graphics_func glueGetReloadGraphicsCallback(gluecontext* ctx);
glue_add_text_func glueGetAddTextCallback(gluecontext* ctx);
glue_trove_value_func glueGetTroveCallback(gluecontext* ctx);

// Event entry points of the host.
int glueDisplayEvent(gluecontext* ctx, int64_t time);
int glueCloseEvent(gluecontext* ctx, int64_t time);
int glueSignalEvent(gluecontext* ctx, int64_t time, int signal);
int glueKeyboardDownEvent(gluecontext* ctx, int64_t time, int key, int x, int y);
int glueKeyboardUpEvent(gluecontext* ctx, int64_t time, int key, int x, int y);
int glueSpecialDownEvent(gluecontext* ctx, int64_t time, int key, int x, int y);
int glueSpecialUpEvent(gluecontext* ctx, int64_t time, int key, int x, int y);
int glueMouseEvent(gluecontext* ctx, int64_t time, int button, int state, int x, int y);
int glueMotionEvent(gluecontext* ctx, int64_t time, int x, int y);
int gluePassiveMotionEvent(gluecontext* ctx, int64_t time, int x, int y);
int glueRotateEvent(gluecontext* ctx, int64_t time, int x, int y, int rotation);
int glueScaleEvent(gluecontext* ctx, int64_t time, int x, int y, int scale);
int glueWheelEvent(gluecontext* ctx, int64_t time, int delta);
int glueReshapeEvent(gluecontext* ctx, int64_t time, int width, int height);
int glueOrientationEvent(gluecontext* ctx, int64_t time, int orientation);
int glueDraw(gluecontext* ctx, int64_t time);
int glueBeginDraw(gluecontext* ctx);
int glueEndDraw(gluecontext* ctx);
int glueProcessKeyboardEvent(gluecontext* ctx);
int glueGetPartialArea(gluecontext* ctx, int* x, int* y, int* width, int* height);
// 1 while the frame being drawn is limited to the area given (window pixels,
// which are the views' own when no viewport is set), else 0: the frame is
// drawn whole.
int glueGetFrameArea(gluecontext* ctx, int* x, int* y, int* width, int* height);

// Sub-context slots. The gfx, math, canvas and graphics slots are set once:
// a second non-null value is refused (22); null always clears.
#define GLUE_SLOT(Name, Type)           \
  Type glueGet##Name(gluecontext* ctx); \
  int glueSet##Name(gluecontext* ctx, Type value);
GLUE_SLOT(Gfx, void*)
GLUE_SLOT(Math, void*)
GLUE_SLOT(CacheContext, void*)
GLUE_SLOT(Canvas, void*)
GLUE_SLOT(Graphics, void*)
GLUE_SLOT(HandleContext, void*)
GLUE_SLOT(DataContext, void*)
GLUE_SLOT(RamfsContext, void*)
GLUE_SLOT(RomfsContext, void*)
GLUE_SLOT(FlashfsContext, void*)
GLUE_SLOT(ThreadContext, void*)
GLUE_SLOT(EventContext, void*)
GLUE_SLOT(Trove, void*)
GLUE_SLOT(FontManager, void*)
GLUE_SLOT(ShaperContext, void*)
GLUE_SLOT(TextMetricsCache, void*)
GLUE_SLOT(TextBlob, void*)
GLUE_SLOT(GlyphCollect, void*)
GLUE_SLOT(GlyphMap, void*)
GLUE_SLOT(Inspector, void*)
GLUE_SLOT(SVGML, void*)
GLUE_SLOT(TopmostSVGML, void*)
GLUE_SLOT(ApplicationDefinition, void*)
GLUE_SLOT(AppContext, void*)
GLUE_SLOT(AttributeProcedures, uintptr_t)
GLUE_SLOT(SystemCallback, glue_system_callback)
GLUE_SLOT(SystemContext, void*)
GLUE_SLOT(ApplicationContext, uintptr_t)
GLUE_SLOT(ApplicationSetup, uintptr_t)
GLUE_SLOT(AutotestSetupCallback, glue_autotest_callback)
GLUE_SLOT(ApplicationExitCallback, glue_app_exit_callback)
GLUE_SLOT(ApplicationStartCallback, glue_app_start_callback)
GLUE_SLOT(TraceHandler, void*)
GLUE_SLOT(Offload, void*)
GLUE_SLOT(Pipe, uintptr_t)
GLUE_SLOT(PipeTest, uintptr_t)
GLUE_SLOT(LopowerPipe, uintptr_t)
GLUE_SLOT(IncomingMessageBuffer, uintptr_t)
GLUE_SLOT(SegmentedOffloadData, uintptr_t)
GLUE_SLOT(PaintEventHandler, glue_paint_event_handler)
#undef GLUE_SLOT

// The offload link's entry points that the host bridge calls (none until the
// link registers them).
typedef int (*glue_offload_message_func)(gluecontext* ctx, const uint8_t* header, int header_length, uint8_t* payload,
                                         int payload_length);
typedef int (*glue_offload_event_func)(gluecontext* ctx, int event);
typedef int (*glue_offload_get_state_func)(gluecontext* ctx);
typedef int (*glue_offload_render_status_func)(gluecontext* ctx, int* out_able);
typedef int (*glue_offload_timeout_func)(gluecontext* ctx);
// The engine's message pipe (the Pipe slot holds its address): the host
// stores one message's bytes and length in it and calls its callback; the
// bytes are valid only during that call.
typedef struct glue_message_pipe {
  const uint8_t* data;
  int length;
  int (*callback)(gluecontext* ctx);
} glue_message_pipe;
#define GLUE_OFFLOAD_CALLBACK(Name, Type)                \
  Type glueGetOffload##Name##Callback(gluecontext* ctx); \
  int glueSetOffload##Name##Callback(gluecontext* ctx, Type callback);
GLUE_OFFLOAD_CALLBACK(Message, glue_offload_message_func)
GLUE_OFFLOAD_CALLBACK(Event, glue_offload_event_func)
GLUE_OFFLOAD_CALLBACK(GetState, glue_offload_get_state_func)
GLUE_OFFLOAD_CALLBACK(RenderStatus, glue_offload_render_status_func)
GLUE_OFFLOAD_CALLBACK(Timeout, glue_offload_timeout_func)
#undef GLUE_OFFLOAD_CALLBACK

// Plain accessors.
int glueGetId(gluecontext* ctx);
int glueSetId(gluecontext* ctx, int id);
int glueGetZLevel(gluecontext* ctx);
int glueSetZLevel(gluecontext* ctx, int level);
int glueGetPermission(gluecontext* ctx);
int glueSetPermission(gluecontext* ctx, int permission);
int glueGetDrawPlanes(gluecontext* ctx);
int glueSetDrawPlanes(gluecontext* ctx, int planes);
uint32_t glueGetOffloadFlags(gluecontext* ctx);
int glueSetOffloadFlags(gluecontext* ctx, uint32_t flags);
uint32_t glueGetDebugFlags(gluecontext* ctx);
int glueSetDebugFlags(gluecontext* ctx, uint32_t flags);
int glueIsHeadless(gluecontext* ctx);
// Marks the whole display as changed.
int glueSetDirty(gluecontext* ctx);
int glueSetHeadless(gluecontext* ctx, int headless);
int glueIsOffloadable(gluecontext* ctx);
int glueSetOffloadable(gluecontext* ctx, int offloadable);
int glueGetLopowerMode(gluecontext* ctx);
int glueSetLopowerMode(gluecontext* ctx, int mode);
int glueGetListenMode(gluecontext* ctx);
int glueSetListenMode(gluecontext* ctx, int mode);
uint32_t glueGetLopowerStateFlags(gluecontext* ctx);
uint32_t glueGetLopowerState(gluecontext* ctx, uint32_t mask);
int glueSetLopowerFlags(gluecontext* ctx, uint32_t bits);
int glueResetLopowerFlags(gluecontext* ctx, uint32_t bits);
int glueSetCloseRequest(gluecontext* ctx, int status);
int glueGetExitFlag(gluecontext* ctx);
int glueGetExitStatus(gluecontext* ctx);
uint16_t glueGetUniqueMessageId(gluecontext* ctx);
int glueGetSettingsPtr(gluecontext* ctx, uint8_t** out_block, int* out_size);
int glueGetTouchEventHandled(gluecontext* ctx);
int glueSetTouchEventHandled(gluecontext* ctx, int handled);
uint32_t glueGetTraceFlags(gluecontext* ctx, int set);
int glueSetTraceFlags(gluecontext* ctx, int set, uint32_t value);
int glueGetTestOffloadCount(gluecontext* ctx);
int glueDecrementTestOffloadCount(gluecontext* ctx);
int glueGetRenderCount(gluecontext* ctx);
int glueIncrementRenderCount(gluecontext* ctx);
int glueResetRenderCount(gluecontext* ctx);
int glueGetIgnoredRenderCount(gluecontext* ctx);
int glueIncrementIgnoredRenderCount(gluecontext* ctx);
int glueResetIgnoredRenderCount(gluecontext* ctx);
int glueGetFailedRenderCount(gluecontext* ctx);
int glueIncrementFailedRenderCount(gluecontext* ctx);
int glueResetFailedRenderCount(gluecontext* ctx);
int64_t glueGetTimerOverdueAtRender(gluecontext* ctx);
int glueSetTimerOverdueAtRender(gluecontext* ctx, int64_t value);
int glueGetDrawError(gluecontext* ctx);
int glueSetDrawError(gluecontext* ctx, int error);
// Back to no draw error, for a failure its caller recovered from within
// the frame (the frame is drawn whole).
int glueClearDrawError(gluecontext* ctx);
uintptr_t glueGetMouseTrace(gluecontext* ctx);
int glueSetMouseTrace(gluecontext* ctx, uintptr_t trace);
int glueIsHttpMonitorRunning(gluecontext* ctx);
int glueSetHttpMonitorState(gluecontext* ctx, int running);
int glueGetFeaturePrintFpsCount(gluecontext* ctx);
int glueSetFeaturePrintFpsCount(gluecontext* ctx, int count);
int glueGetMultithreadingMutexCount(gluecontext* ctx);
int glueSetMultithreadingMutexCount(gluecontext* ctx, int count);
int glueGetWindowPosition(gluecontext* ctx, int* x, int* y);
int glueSetWindowPosition(gluecontext* ctx, int x, int y);
int glueGetWindowSize(gluecontext* ctx, int* width, int* height);
int glueSetWindowSize(gluecontext* ctx, int width, int height);
int glueGetInitialSize(gluecontext* ctx, int* width, int* height);
int glueSetInitialSize(gluecontext* ctx, int width, int height);
int glueGetViewport(gluecontext* ctx, int* x, int* y, int* width, int* height);
int glueSetViewport(gluecontext* ctx, int x, int y, int width, int height);
int glueSetWindowScale(gluecontext* ctx, float scale);
int glueSetFullscreen(gluecontext* ctx, int fullscreen);
int glueGetGraphicsEngine(gluecontext* ctx);
int glueGetDefaultGraphicsEngine(gluecontext* ctx);
int glueSetDefaultGraphicsEngine(gluecontext* ctx, int id);
int glueSetGraphicsEngine(gluecontext* ctx, int id);
void* glueCreateEngine(gluecontext* ctx, int width, int height);
void* glueCreateMath(gluecontext* ctx);
typedef int (*glue_delete_font_func)(void* font, void* user);
void* glueCreateFonts(gluecontext* ctx, glue_delete_font_func delete_font, void* user);
void* glueAlloc(int kind, uint32_t size, void* ctx);
void* glueRealloc(int kind, void* block, uint32_t size, void* ctx);
void glueFree(void* block, void* ctx);
void* glueGetSurface(void* ctx);
void logInfo(const char* tag, const char* text);
void logError(const char* tag, const char* text);
int gluePrintMemoryUsage(gluecontext* ctx);
int glueResetMemoryPoolUsed(gluecontext* ctx);
int glueResetErrorCode(gluecontext* ctx);
int glueGetErrorCode(gluecontext* ctx, int* out);
int glueGetErrorString(gluecontext* ctx, char* out, int size);
int glueGetStoragePath(gluecontext* ctx, char* out, int size);
void glueDebugbreak(void);

// The multithreading mutex (recursive, with the lock depth counted here).
int glueInitMultithreadingMutex(gluecontext* ctx);
int glueLockMultithreadingMutex(gluecontext* ctx);
int glueUnlockMultithreadingMutex(gluecontext* ctx);

// Command line, numbered values, feature flags and the settings block.
int glueEnable(gluecontext* ctx, int flag, int on);
int glueIsEnabled(gluecontext* ctx, int flag);
int glueSetValue(gluecontext* ctx, int number, int32_t value);
int32_t glueGetValue(gluecontext* ctx, int number);
int glueSetFloatValue(gluecontext* ctx, int number, float value);
float glueGetFloatValue(gluecontext* ctx, int number);
int glueGetValueAsString(gluecontext* ctx, int number, char* out, int size);
int glueIsVoiceOverEnabled(gluecontext* ctx);
int glueInitSettings(gluecontext* ctx);
int glueUpdateDecimalFormatSymbols(gluecontext* ctx);
int glue_set_decimal_separator(gluecontext* ctx);
int glue_set_grouping_separator(gluecontext* ctx);
int convert_unicode_char_to_utf8_string(uint32_t code_point, char* out, int size);
int get_unicode_utf8_size(uint32_t code_point);
int glueParseCommandLine(gluecontext* ctx, int* argc, char** argv);

// Timers and engine time.
int glueInitTimers(gluecontext* ctx);
int glueResetTimers(gluecontext* ctx);
void glueReleaseTimers(gluecontext* ctx);
int glueStartTimer(gluecontext* ctx, uint32_t delay, glue_timer_callback callback, uint64_t value);
int glueAddTimer(gluecontext* ctx, int64_t deadline, glue_timer_callback callback, uint64_t value);
int add_timer(gluecontext* ctx, int64_t deadline, glue_timer_callback callback, uint64_t value, int64_t* out_earliest);
int glueCancelTimer(gluecontext* ctx, glue_timer_callback callback, uint64_t value);
int64_t glueGetNextTimerDeadline(gluecontext* ctx);
int glueDispatchTimerEvents(gluecontext* ctx);
void glueDumpUsedTimers(gluecontext* ctx);
int64_t glueGetTime(gluecontext* ctx);
int glueSetTime(gluecontext* ctx, int64_t time);
int64_t glueSystemTime(gluecontext* ctx);
int glueSynchronizeClock(gluecontext* ctx);
int glueIsClockSynchronized(gluecontext* ctx);
int64_t glueGetTestTime(gluecontext* ctx);
int glueSetTestTime(gluecontext* ctx, int64_t seconds);
int glueResetTestTime(gluecontext* ctx);
int64_t glueGetDebugTime(gluecontext* ctx);
int glueSetDebugTimeDirect(gluecontext* ctx, int64_t time);
int64_t glueSetDebugTime(gluecontext* ctx, int steps);
// The context value that asks glueGetTime for plain wall-clock time.
#define GLUE_WALL_CLOCK_CONTEXT ((gluecontext*)(intptr_t)-1)

// Host tables: custom events, custom colours and locale texts.
typedef struct glue_custom_event {
  int32_t id;
  const char* name;
} glue_custom_event;
struct glue_custom_color {
  uint32_t color;
  const char* name;
};
typedef struct glue_locale_text {
  const char* key;
  const char* text;
} glue_locale_text;
enum {
  FIRST_CUSTOM_EVENT = 224,
  CUSTOM_EVENT_COUNT = 31,
};
int glueSetCustomEvents(gluecontext* ctx, const glue_custom_event* entries, int count);
int glueGetEventList(gluecontext* ctx, const glue_custom_event** out_entries, int* out_count);
const glue_custom_event* glueGetEventListRaw(gluecontext* ctx);
int glueSetEventListRaw(gluecontext* ctx, glue_custom_event* entries, int count);
int glueSetCustomColors(gluecontext* ctx, const glue_custom_color* entries, int count, int notify);
int glueGetCustomColors(gluecontext* ctx, const glue_custom_color** out_entries, int* out_count);
int glueSetLocaleTexts(gluecontext* ctx, const glue_locale_text* entries, int count);
int glueGetLocaleTexts(gluecontext* ctx, const glue_locale_text** out_entries, int* out_count);
const char* glueGetLocaleString(gluecontext* ctx, const char* key, int length);

// Trove writes of the host, forwarded to the trove callback. Types: 1 u8,
// 2 u16, 3 u32, 4 s32, 5 u64, 6 float.
int glueSetTroveValueUint8(gluecontext* ctx, const char* name, uint8_t value, int mode, uint64_t reserved);
int glueSetTroveValueUint16(gluecontext* ctx, const char* name, uint16_t value, int mode, uint64_t reserved);
int glueSetTroveValueUint32(gluecontext* ctx, const char* name, uint32_t value, int mode, uint64_t reserved);
int glueSetTroveValueInt32(gluecontext* ctx, const char* name, int32_t value, int mode, uint64_t reserved);
int glueSetTroveValueUint64(gluecontext* ctx, const char* name, uint64_t value, int mode, uint64_t reserved);
int glueSetTroveValueFloat(gluecontext* ctx, const char* name, float value, int mode, uint64_t reserved);
int glueSetTroveValue(gluecontext* ctx, void* ignored, const char* name, int32_t value, int mode);

// Resource paths.
int make_assets_path(gluecontext* ctx, const char* path, char* out, int size);
int get_resources_path(gluecontext* ctx, char* out, int size);
int make_font_path(gluecontext* ctx, const char* font_name, char* out, int size);

#ifdef __cplusplus
}
#endif
