// Start-up and teardown of an engine context.
#include "cache/cache.h"
#include "canvas/canvas.h"
#include "event/event_context.h"
#include "gl/gfx.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/offload.h"
#include "pruliapi/pruliapi.h"
#include "romfs/romfs.h"
#include "svgml/svgml.h"
#include "text/text.h"
#include "text/text_cache_fonts.h"
#include "text/text_metrics_cache.h"
#include "trove/trove.h"
#include "tvx/tvx.h"

#if PRULI_WITH_LOTTIE
#include "lottie/lottie_engine.h"
#include "lottie/lottie_widget.h"
#endif

// The built-in widgets (widget/widget_bind.cc), when linked.
extern "C" int bind_builtin_widgets(void) __attribute__((weak));

// Brings an engine context up and takes it down again, both under the multithreading mutex.
// glue_main_init registers the callbacks, enters the event loop, asks the application for its
// definition, creates the sub-contexts and stores them in the context, then loads the first views
// and starts the loop. exit_callback, registered during start-up, works from those stored
// pointers: it stops offloading, tells the host and the application, deletes the views and then
// the services they use, with the graphics engine last. Both build a short-lived view record on
// the stack for the callbacks.
extern "C" void glue_main_function(void) {}

namespace {

// Markup events that start-up and teardown send to the host's system
// callback.
constexpr int kMarkupEventInit = 68;
constexpr int kMarkupEventExit = 69;
constexpr uint32_t kStartupTraceFlags = 0x1015;

// A context without a system callback is no error. The markup number is translated before it goes
// out, so the callback sees an engine event number rather than 68 or 69, and the event's three
// arguments are undefined.
void CallSystemCallback(gluecontext* ctx, glueviewcontext* view, int markup_event) {
  if (ctx->system_callback == nullptr) return;
  int64_t now = glueMonotonicTime(ctx);
  ctx->system_callback(view, 1, 1, ctx->system_context, now, map_xml_event_to_pruli_event(markup_event),
                       PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
}

}  // namespace

extern "C" {

// Copies what the application supplies into the context, where start-up later reads the definition
// for the window size and calls the start callback. The record starts zeroed, so fields that
// pruliGetApp leaves alone are passed on as null.
int pruli_getapp_mapper(glueviewcontext* view) {
  if (view == nullptr || !GLUE_CHECK(view->context)) return kPruliInvalid;
  gluecontext* ctx = view->context;
  pruli_application app{};
  if (pruliGetApp(view, 0, &app) != 0) return PRULI_REPORT(kPruliInvalid);
  if (glueSetApplicationStartCallback(ctx, app.start_callback) != 0 ||
      glueSetApplicationExitCallback(ctx, app.exit_callback) != 0 ||
      glueSetApplicationDefinition(ctx, app.definition) != 0 || glueSetAppContext(ctx, app.app_context) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

int window_text_callback(gluecontext* ctx, const char** out_text) {
  if (!GLUE_CHECK(ctx) || out_text == nullptr) return kPruliInvalid;
  auto* view = static_cast<const svgml*>(glueGetTopmostSVGML(ctx));
  // With no view loaded, or a view that has no record yet, the call still succeeds with a fixed
  // text, so the window has something to show.
  if (view == nullptr || view->record == nullptr) {
    *out_text = "No view";
    return 0;
  }
  *out_text = pruli_basename(view->record->path);
  return 0;
}

// Runs in numbered steps whose order matters: later steps read what earlier ones stored in the
// context. Returns 0 with the event loop started and the mutex free, or kPruliInvalid after the
// first required step that fails.
int glue_main_init(gluecontext* ctx, int argc, char** argv) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // 1. Host bridge and command line.
  int arguments = argc;
  // glueInit gets a copy of the count because it takes a pointer to it; the application's start
  // callback later receives the caller's own argc.
  if (glueInit(ctx, &arguments, argv) != 0) return kPruliInvalid;
  // 2. The mutex stays held for the whole start-up.
  if (glueInitMultithreadingMutex(ctx) != 0 || glueLockMultithreadingMutex(ctx) != 0) {
    // Returns directly instead of through fail, which would unlock a mutex that is not held here.
    return PRULI_REPORT(kPruliInvalid);
  }
  // Used only while the mutex is held. It reports the line of the failed step and unlocks, but
  // deletes nothing: sub-contexts already stored stay in the context, where exit_callback looks
  // for them.
  auto fail = [ctx](int line) {
    fatal_error(__FILE__, line, "Engine start-up failed", nullptr, nullptr, kPruliInvalid);
    glueUnlockMultithreadingMutex(ctx);
    return PRULI_REPORT(kPruliInvalid);
  };

  // 3. Settings block.
  if (glueInitSettings(ctx) != 0) return fail(__LINE__);

  // 4. The engine's callbacks.
  if (glueSetTroveCallback(ctx, set_trove_value_callback) != 0 ||
      glueSetTrovePermissionCallback(ctx, trove_permission_callback) != 0 || glueSetExitFunc(ctx, exit_callback) != 0 ||
      glueSetSignalFunc(ctx, signal_event_callback) != 0 || glueSetDisplayFunc(ctx, display_event) != 0 ||
      glueSetDrawFunc(ctx, draw_callback) != 0 || glueSetPartialAreaFunc(ctx, get_partial_area_callback) != 0 ||
      glueSetWindowTextFunc(ctx, window_text_callback) != 0 ||
      glueSetKeyboardDownFunc(ctx, keyboard_event_callback) != 0 ||
      glueSetKeyboardUpFunc(ctx, keyboard_up_event_callback) != 0 ||
      glueSetSpecialDownFunc(ctx, special_event_callback) != 0 ||
      glueSetSpecialUpFunc(ctx, special_up_event_callback) != 0 || glueSetMouseFunc(ctx, mouse_event_callback) != 0 ||
      glueSetMotionFunc(ctx, motion_event_callback) != 0 ||
      glueSetPassiveMotionFunc(ctx, passive_motion_event_callback) != 0 ||
      glueSetRotateFunc(ctx, rotate_event_callback) != 0 || glueSetScaleFunc(ctx, scale_event_callback) != 0 ||
      glueSetWheelFunc(ctx, scrollwheel_event_callback) != 0 || glueSetReshapeFunc(ctx, reshape_event_callback) != 0 ||
      glueSetOrientationFunc(ctx, orientation_event_callback) != 0 ||
      glueSetExecuteFunc(ctx, execute_event_callback) != 0 ||
      glueSetTypeHandleToWidgetDefinitionCallback(ctx, get_widget_definition_from_handle) != 0 ||
      glueSetTypeStringToWidgetDefinitionCallback(ctx, get_widget_definition_from_string) != 0 ||
      glueSetWidgetVersionCallback(ctx, get_widget_version) != 0 ||
      glueSetWidgetSetChecksumCallback(ctx, get_svgml_widget_set_checksum) != 0 ||
      glueSetColorUpdateCallback(ctx, update_custom_colors_callback) != 0 ||
      glueSetCacheFileLoadedCallback(ctx, cache_file_loaded_callback) != 0) {
    return fail(__LINE__);
  }
  // A refusal of one of the next four callbacks is reported and start-up goes on; the reload
  // callback after them is required again.
  int result;
  if ((result = glueSetShellCommandCallback(ctx, shell_command_event_callback)) != 0) PRULI_REPORT(result);
  if ((result = glueSetDumpsysCallback(ctx, dumpsys_event_callback)) != 0) PRULI_REPORT(result);
  if ((result = glueSetAmbientModeCallback(ctx, on_event_ambient_mode)) != 0) PRULI_REPORT(result);
  if ((result = glueSetVersionCallback(ctx, get_version_callback)) != 0) PRULI_REPORT(result);
  if (glueSetReloadGraphicsCallback(ctx, reload_graphics) != 0) return fail(__LINE__);

  // 5. Trace flags read by the offload link.
  glueSetTraceFlags(ctx, 1, kStartupTraceFlags);

  // 6. The record handed to the application and system callbacks.
  glueviewcontext view{ctx};

  // 7. Event loop and element handles.
  event_context* events = create_event_context(ctx, nullptr);
  if (events == nullptr || glueSetEventContext(ctx, events) != 0) return fail(__LINE__);
  void* handles = create_handle_context(ctx);
  if (handles == nullptr || glueSetHandleContext(ctx, handles) != 0) return fail(__LINE__);

  // 8. View callbacks receive engine event numbers.
  glueEnable(ctx, kGlueFeatureEngineEvents, 1);

  // 9. Inside the event loop from here on.
  int64_t now = glueMonotonicTime(ctx);
  // Filled in by event_enter_context and handed back to event_exit_context at the end of start-up,
  // so the two calls must stay paired.
  int entered = 0;
  if (event_enter_context(events, now, &entered) != 0) return fail(__LINE__);

  // 10. The application.
  if (pruli_getapp_mapper(&view) != 0) return fail(__LINE__);

  // 11. Size.
  auto* definition = static_cast<const pruli_app_definition*>(ctx->application_definition);
  // Each dimension is chosen on its own: a definition with width 320 and an undefined height gives
  // 320 and the window's current height. This has to follow pruli_getapp_mapper, which stores the
  // definition.
  int width = definition != nullptr && definition->width != PRULI_UNDEFINED ? definition->width
                                                                            : glueGetValue(ctx, GLUE_WINDOW_WIDTH_READ);
  int height = definition != nullptr && definition->height != PRULI_UNDEFINED
                   ? definition->height
                   : glueGetValue(ctx, GLUE_WINDOW_HEIGHT_READ);
  int depth = definition != nullptr && definition->depth != PRULI_UNDEFINED ? definition->depth
                                                                            : glueGetValue(ctx, GLUE_WINDOW_DEPTH);

  // 12. The host's window.
  glueInitWindowPosition(ctx, 0, 0);
  // Position and size are set before glueCreateWindow, so that the window is created with them.
  glueInitWindowSize(ctx, width, height);
  glueCreateWindow(ctx, nullptr);

  // 13. Sub-contexts. Graphics engine, math and fonts are legitimately
  // absent when the engine choice is "none".
  bool render_engine = gfxSelectRenderEngine(ctx->graphics_engine, ctx->default_graphics_engine) != kGlueGraphicsNone;
  // The two selections decide which null results below are failures: a missing engine fails only
  // when a render engine is chosen, missing math or fonts only when this second choice is not
  // "none".
  bool support_engine = gfxSelectEngine(ctx->graphics_engine, ctx->default_graphics_engine) != kGlueGraphicsNone;
  void* engine = glueCreateEngine(ctx, width, height);
  if (render_engine && engine == nullptr) return fail(__LINE__);
  // A null engine is passed on as well when no render engine is chosen. If the setter refuses, the
  // context does not hold the object and teardown could not find it, so it is deleted here; math,
  // fonts, graphics and canvas follow the same rule.
  if (glueSetGfx(ctx, engine) != 0) {
    gfxDelete(engine);
    return fail(__LINE__);
  }
  void* math = glueCreateMath(ctx);
  if (support_engine && math == nullptr) return fail(__LINE__);
  if (glueSetMath(ctx, math) != 0) {
    gfxDeleteMath(math);
    return fail(__LINE__);
  }
  void* fonts = glueCreateFonts(ctx, delete_font_callback, ctx);
  if (support_engine && fonts == nullptr) return fail(__LINE__);
  if (glueSetFontManager(ctx, fonts) != 0) {
    gfxDeleteFonts(fonts);
    return fail(__LINE__);
  }
  void* cache = create_cache(ctx);
  if (cache == nullptr || glueSetCacheContext(ctx, cache) != 0) return fail(__LINE__);
#if PRULI_WITH_LOTTIE
  // Lottie animations: the cache reads format 13 and the player widget is bound.
  lottie::InstallCacheHooks(static_cast<cachecontext*>(cache));
  if (lottie::BindLottieWidget() != 0) return fail(__LINE__);
#endif
  // The engine's built-in widgets fill their entries of the widget table
  // (in every program that links them: libostel links the whole engine).
  if (bind_builtin_widgets != nullptr && bind_builtin_widgets() != 0) return fail(__LINE__);
  void* store = create_trove(ctx);
  if (store == nullptr || glueSetTrove(ctx, store) != 0) return fail(__LINE__);
  void* shaper = create_text_shaper(ctx);
  if (shaper == nullptr || glueSetShaperContext(ctx, shaper) != 0) return fail(__LINE__);
  void* blob = textblob_create(ctx, 0x3000);
  if (blob == nullptr || glueSetTextBlob(ctx, blob) != 0) return fail(__LINE__);
#if !defined(VEK_HOST)
  // The firmware build remembers its text measurements.
  text_metrics_cache* metrics = create_text_metrics_cache(ctx);
  if (metrics == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return fail(__LINE__);
  }
  if (glueSetTextMetricsCache(ctx, metrics) != 0) {
    delete_text_metrics_cache(metrics);
    return fail(__LINE__);
  }
#endif
  // Expressions measure text with the text engine.
  tvx_set_services(text_expression_services());
  // In the low-power role no glyph map is made here, so code that reads it from the context must
  // accept null, as exit_callback does.
  if (!glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) {
    void* map = glyph_map_new(ctx);
    if (map == nullptr || glueSetGlyphMap(ctx, map) != 0) return fail(__LINE__);
  }
  void* collect = glyph_collect_new();
  if (collect == nullptr || glueSetGlyphCollect(ctx, collect) != 0) return fail(__LINE__);
  // The cache opens, checks and drops the blob's fonts through the text engine.
  cache_text_fonts text_fonts = text_cache_fonts(ctx);
  set_cache_text_fonts(static_cast<cachecontext*>(cache), &text_fonts);
  void* graphics = create_graphics(ctx, width, height, depth, 0, 0);
  if (graphics == nullptr) return fail(__LINE__);
  if (glueSetGraphics(ctx, graphics) != 0) {
    delete_graphics(graphics);
    return fail(__LINE__);
  }
  // The canvas gets the same width, height and depth as the graphics context above, so a change to
  // one call belongs in both.
  void* canvas = create_canvas(ctx, width, height, depth, 0, 0);
  if (canvas == nullptr) return fail(__LINE__);
  if (glueSetCanvas(ctx, canvas) != 0) {
    delete_canvas(canvas);
    return fail(__LINE__);
  }

  // 14. Offloading switched off on the command line.
  if (glueIsEnabled(ctx, kGlueFeatureOffloadDisabled)) ctx->offloadable = 0;

  // 15. Offload link.
  if (offload_create(ctx) != 0) return fail(__LINE__);

  // 16. Inspector.
  void* inspector = create_inspector(ctx);
  if (inspector == nullptr || glueSetInspector(ctx, inspector) != 0) return fail(__LINE__);
  // The inspector is created in either case and only switched on by the feature, so later code can
  // count on finding it after a successful start-up.
  if (glueIsEnabled(ctx, kGlueFeatureInspector)) enable_inspector(ctx, 1);

  // 17. The application starts and its initial views load.
  if (ctx->application_definition != nullptr) {
    // The view record lives on this stack frame, so its address is good only until start-up
    // returns. A non-zero result from the application ends start-up as a failure.
    if (ctx->application_start_callback != nullptr && ctx->application_start_callback(&view, argc, argv) != 0) {
      return fail(__LINE__);
    }
    // The start callback may already have asked to exit. Then no init event is sent and no view is
    // loaded, but start-up still completes normally, with the loop started and the mutex released.
    if (!ctx->exit_requested) {
      CallSystemCallback(ctx, &view, kMarkupEventInit);
      // Takes the window size from the context as it stands now, after the window was created and
      // the application started, not the width and height chosen above.
      if (load_initial_views(ctx, events, ctx->window_width, ctx->window_height, ctx->app_context,
                             ctx->application_definition) != 0) {
        return fail(__LINE__);
      }
      if (check_event_handlers(ctx) != 0) return fail(__LINE__);
    }
  }

  // 18. Out of the event loop; it runs from now on.
  event_exit_context(events, glueMonotonicTime(ctx), entered);
  start_event_context(events);
  // Released last, so a thread waiting for the mutex finds the views loaded and the event loop
  // started.
  glueUnlockMultithreadingMutex(ctx);
  return 0;
}

// The host drives the engine and glueMainLoop returns at once, so this returns after start-up, not
// when the engine ends. Its 0 is not the result of glue_main_init.
int glueMain(gluecontext* ctx, int argc, char** argv) {
  glue_main_init(ctx, argc, argv);
  glueMainLoop(ctx);
  return 0;
}

// Each pointer is set to null after its object is deleted, so nothing that runs later in the
// teardown finds a dead object through the context. The order follows use: views go before the
// handles, canvas and fonts they may need while being deleted.
int exit_callback(gluecontext* ctx, int64_t time) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  glue_app_exit_callback app_exit = ctx->application_exit_callback;
  auto* events = static_cast<event_context*>(ctx->event_context);
  // If the mutex cannot be taken nothing is torn down, and the context keeps all its objects.
  if (glueLockMultithreadingMutex(ctx) != 0) return PRULI_REPORT(kPruliInvalid);
  glueviewcontext view{ctx};

  // The offload link goes first, while the event context and the views still exist.
  offload_delete(ctx);

  if (events != nullptr) {
    finalize_event_context(ctx, events, time);
    int entered = 0;
    event_enter_context(events, time, &entered);
    // The host hears of the exit before the application does, and both calls run inside the event
    // context with the views still alive.
    CallSystemCallback(ctx, &view, kMarkupEventExit);
    if (app_exit != nullptr) {
      app_exit(&view);
      // Cleared so that another pass through teardown cannot call the application's exit callback
      // again.
      ctx->application_exit_callback = nullptr;
    }
    event_exit_context(events, time, entered);
    delete_event_context(ctx, events);
    ctx->event_context = nullptr;
  }
  ctx->application_definition = nullptr;

  // Views unlink themselves when deleted; stop if one does not.
  while (ctx->views != nullptr) {
    void* view_record = ctx->views;
    int deleted = delete_svgml(static_cast<svgml*>(view_record));
    // Deleting the head must bring up a new one: with views A and B, deleting A leaves B as head.
    // If A is still there, another round would meet the same view and the loop would not end.
    if (deleted != 0 || ctx->views == view_record) {
      PRULI_FATAL(kPruliInvalid, "View could not be deleted", nullptr, nullptr);
      break;
    }
  }

  if (ctx->handle_context != nullptr) delete_handle_context(static_cast<svgml_handle_context*>(ctx->handle_context));
  ctx->handle_context = nullptr;
  if (ctx->canvas != nullptr) delete_canvas(ctx->canvas);
  ctx->canvas = nullptr;
  if (ctx->graphics != nullptr) delete_graphics(ctx->graphics);
  ctx->graphics = nullptr;
  // The cache outlives the text engine: it no longer reaches its fonts.
  set_cache_text_fonts(static_cast<cachecontext*>(ctx->cache_context), nullptr);
  if (ctx->shaper_context != nullptr) delete_text_shaper(ctx->shaper_context);
  ctx->shaper_context = nullptr;
  if (ctx->glyph_collect != nullptr) {
    // The subset files are closed while the collector still exists, since it is the collector that
    // is asked to close them.
    glyph_collect_close_font_subset_files(ctx->glyph_collect, ctx);
    glyph_collect_delete(ctx->glyph_collect);
  }
  ctx->glyph_collect = nullptr;
  if (ctx->text_blob != nullptr) textblob_delete(ctx, ctx->text_blob);
  ctx->text_blob = nullptr;
  if (ctx->text_metrics_cache != nullptr) {
    delete_text_metrics_cache(static_cast<text_metrics_cache*>(ctx->text_metrics_cache));
  }
  ctx->text_metrics_cache = nullptr;
  if (ctx->glyph_map != nullptr) glyph_map_delete(ctx, ctx->glyph_map);
  ctx->glyph_map = nullptr;
  if (ctx->romfs_context != nullptr) delete_romfs_context(static_cast<romfs_context*>(ctx->romfs_context));
  ctx->romfs_context = nullptr;
  ctx->ramfs_context = nullptr;
  if (ctx->trove != nullptr) delete_trove(static_cast<trove*>(ctx->trove));
  ctx->trove = nullptr;
  if (ctx->inspector != nullptr) delete_inspector(ctx, ctx->inspector);
  ctx->inspector = nullptr;
  if (ctx->font_manager != nullptr) gfxDeleteFonts(ctx->font_manager);
  ctx->font_manager = nullptr;
  // Deleted only after the views, canvas, graphics and font manager are gone; its link to the text
  // engine's fonts was already cut above.
  if (ctx->cache_context != nullptr) delete_cache(ctx->cache_context);
  ctx->cache_context = nullptr;
  // A null table with a count of 0 drops the custom colors; events and locale texts are dropped
  // the same way.
  glueSetCustomColors(ctx, nullptr, 0, 0);
  glueSetCustomEvents(ctx, nullptr, 0);
  glueSetLocaleTexts(ctx, nullptr, 0);
  if (ctx->math != nullptr) gfxDeleteMath(ctx->math);
  ctx->math = nullptr;
  // The engine was the first sub-context created in step 13 and goes last, after the math, fonts,
  // canvas and graphics made later.
  if (ctx->gfx != nullptr) gfxDelete(ctx->gfx);
  ctx->gfx = nullptr;

  // Timers are reset before the mutex is released, so that no thread waiting for it finds old
  // timers on a context that is already empty.
  glueResetTimers(ctx);
  glueUnlockMultithreadingMutex(ctx);
  return 0;
}

}  // extern "C"
