// Host signals: small integers through which any thread asks the engine's
// main thread for global work (restart, reload, redraw, trove changes,
// power and audio modes, values for the views).
#include <math.h>

#include "cache/cache.h"
#include "canvas/canvas.h"
#include "event/event_context.h"
#include "event/event_loop.h"
#include "event/view_services.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "text/text.h"
#include "trove/trove.h"
#include "view/view_assets.h"

// Turns a signal number into work on the engine's stack of views. set_event_signal hands a few
// signals over to the main thread, while signal_event_callback enters the engine and runs
// glue_signal, which picks the work. A restart unloads views from the top down, drops shared
// state, then reads or deletes them from the bottom up. Other known signals send events to views,
// pass on trove changes or ask for a redraw. A number without a case of its own is passed to the
// views as an event and is no error.
extern "C" void event_signal_function(void) {}

namespace {

// Numbers not listed here, such as 8, 9 and 12, reach the views through the default case of
// glue_signal. Giving one a case there takes it away from the views.
enum {
  kSignalRestart = 1,
  kSignalInspector = 2,
  kSignalReload = 3,
  kSignalRedraw = 4,
  kSignalRestartCached = 5,
  kSignalRestartKeepText = 6,
  kSignalTrove = 7,
  kSignalHipower = 10,
  kSignalLopower = 11,
  kSignalListen = 13,
  kSignalUnlisten = 14,
};

// Sizes closer than this are the same.
constexpr float kSizeTolerance = 1e-5f;

// True when at least one of the given bits is set, not only when all are.
bool Has(const svgml* view, uint32_t bits) { return (view->view_flags & bits) != 0; }

// Every view that is not being destroyed, from the top down.
template <typename F>
void ForEachViewFromTop(gluecontext* ctx, F f) {
  for (svgml* view = event_top_view(ctx); view != nullptr;) {
    // The next view is read before f runs, so the walk does not depend on this view's links
    // afterwards.
    svgml* below = view->prev;
    if (!Has(view, SVGML_VIEW_BEING_DESTROYED)) f(view);
    view = below;
  }
}

void SendToEveryView(gluecontext* ctx, int64_t time, uint32_t event) {
  ForEachViewFromTop(ctx, [&](svgml* view) {
    send_system_event(view, view->first_offset, time, event, PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED, 0);
  });
}

// Power and audio modes: logged, then told to every view.
int ModeSignal(gluecontext* ctx, int64_t time, const char* message, uint32_t event) {
  glueLogPrint(__FILE__, __LINE__, 0, "event_loop", "%s", message);
  SendToEveryView(ctx, time, event);
  return 0;
}

// A view without a path has nothing to be read from again, so Restart leaves it alone in both of
// its passes.
bool HasFile(const svgml* view) { return view->record != nullptr && view->record->path[0] != '\0'; }

int Restart(gluecontext* ctx, int64_t time, int signal) {
  // Signals 1, 2, 5 and 6 become read modes 5, 6, 7 and 8. The last branch stands for 6 only
  // because glue_signal passes no other signal here.
  int mode = signal == kSignalRestart ? 5 : signal == kSignalInspector ? 6 : signal == kSignalRestartCached ? 7 : 8;
  glueSetTopmostSVGML(ctx, nullptr);
  // Stays on for the whole restart. Each later return has to switch it off, as the one for a
  // missing canvas does.
  glueEnable(ctx, kGlueFeatureRestarting, 1);
  ForEachViewFromTop(ctx, [&](svgml* view) {
    if (Has(view, SVGML_VIEW_TRANSIENT) || !HasFile(view)) return;
    // The unload event goes out before the view is finished and reset, while its handlers still
    // have their state.
    send_system_event(view, view->first_offset, time, kMarkupUnload, PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED,
                      0);
    finish_svgml_view_implementation(view, 1);
    reset_svgml(view);
  });
  // The data bindings start again with the views.
  if (void* data = glueGetDataContext(ctx)) {
    // The engine's pointer is cleared before the memory is freed, so the context never refers to a
    // freed block.
    glueSetDataContext(ctx, nullptr);
    glueFreeMemory(ctx, data);
  }
  // kSignalRestartKeepText skips this whole block: besides the text and glyphs, the fonts and the
  // file cache survive as well.
  if (signal != kSignalRestartKeepText) {
    if (void* blob = glueGetTextBlob(ctx)) textblob_reset(blob);
    if (void* collect = glueGetGlyphCollect(ctx)) {
      // The subset files are closed while the collection still knows them; the reset comes after.
      glyph_collect_close_font_subset_files(collect, ctx);
      glyph_collect_reset(collect);
    }
    // Fonts hold their cache files open: they go before the cache is
    // emptied.
    delete_engine_fonts(ctx);
    if (auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx))) reset_cache(cache, 0);
  }
  int32_t width = glueGetValue(ctx, GLUE_INIT_WIDTH);
  int32_t height = glueGetValue(ctx, GLUE_INIT_HEIGHT);
  void* canvas = glueGetCanvas(ctx);
  if (canvas == nullptr) {
    glueEnable(ctx, kGlueFeatureRestarting, 0);
    return kPruliInvalid;
  }
  float canvas_width = 0.0f, canvas_height = 0.0f;
  // Reshapes only when a side differs by at least the tolerance. If the canvas cannot tell its
  // size, the window is left as it is.
  if (get_canvas_size(canvas, &canvas_width, &canvas_height) == 0 &&
      (fabsf(canvas_width - static_cast<float>(width)) >= kSizeTolerance ||
       fabsf(canvas_height - static_cast<float>(height)) >= kSizeTolerance)) {
    glueReshapeWindow(ctx, width, height);
  }
  // Read before the next line overwrites it. File caching stays on only for kSignalRestartCached
  // and only if it was on before; the other three restarts turn it off.
  bool cached = glueIsEnabled(ctx, kGlueFeatureCacheFiles) != 0;
  glueEnable(ctx, kGlueFeatureCacheFiles, signal == kSignalRestartCached && cached ? 1 : 0);
  if (glueIsEnabled(ctx, kGlueFeatureInspector) && glueIsEnabled(ctx, kGlueFeatureReloadDropsInspector)) {
    glueEnable(ctx, kGlueFeatureInspector, 0);
  }
  for (svgml* view = event_bottom_view(ctx); view != nullptr; view = view->next) {
    view->record->view_width = width;
    view->record->view_height = height;
    if (Has(view, SVGML_VIEW_TRANSIENT) || !HasFile(view)) continue;
    // A plain restart reads only persistent views again and marks the others deleted. The other
    // three signals read every view that passed the test above.
    if (signal == kSignalRestart && !Has(view, SVGML_VIEW_PERSISTENT)) {
      view->view_flags |= SVGML_VIEW_DELETED;
      update_svgml_state(view);
    } else {
      read_svgml_view(view, mode);
    }
  }
  glueEnable(ctx, kGlueFeatureCacheFiles, signal == kSignalRestartCached && cached ? 1 : 0);
  glueEnable(ctx, kGlueFeatureRestarting, 0);
  return 0;
}

int TroveChanges(gluecontext* ctx, int64_t time) {
  svgml* views = event_bottom_view(ctx);
  // With no views the store is not asked at all, so no changes are collected.
  if (views == nullptr) return 0;
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  if (store == nullptr) return kPruliInvalid;
  trove_id_set changed{};
  // Does two things in one pass: the callback handles changes for the views, and the ids that
  // changed are gathered in the set. Expressions are worked out again only if some word of that
  // set is not zero.
  get_trove_changes(store, process_trove_changes_callback, time, views, &changed);
  bool any = false;
  for (uint32_t word : changed.words) any = any || word != 0;
  if (any && propagate_trove_changes_to_svgml_expressions(views, &changed) != 0) return kPruliInvalid;
  return 0;
}

}  // namespace

extern "C" {

int glue_signal(gluecontext* ctx, int64_t time, int signal) {
  if (glueGetEventContext(ctx) == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Resolved once, so all events sent for one signal carry the same time.
  time = event_resolve_time(ctx, time);
  switch (signal) {
    case kSignalRestart:
    case kSignalInspector:
    case kSignalRestartCached:
    case kSignalRestartKeepText:
      return Restart(ctx, time, signal);
    case kSignalReload: {
      // From the topmost visible view down to the first covering one.
      for (svgml* view = find_topmost_visible_svgml(event_top_view(ctx)); view != nullptr; view = view->prev) {
        if ((view->state_flags & SVGML_STATE_LOADED) != 0 && !Has(view, SVGML_VIEW_BEING_DESTROYED)) {
          send_system_event(view, view->first_offset, time, kMarkupReload, PRULI_UNDEFINED, PRULI_UNDEFINED,
                            PRULI_UNDEFINED, 0);
        }
        // Stands outside the test above on purpose: a covering view ends the walk even when it was
        // not loaded and got no event itself.
        if (Has(view, SVGML_VIEW_COVERING)) break;
      }
      return 0;
    }
    case kSignalRedraw:
      // The cache's reload threads signal this when a file is loaded again:
      // its loaded hook runs here, on the engine's thread.
      if (run_deferred_cache_loaded(ctx) != 0) PRULI_REPORT(kPruliInvalid);
      // A failure in the loaded hooks is reported but does not hold back the redraw.
      return glueRequestRedraw(ctx);
    case kSignalTrove:
      return TroveChanges(ctx, time);
    case kSignalHipower:
      return ModeSignal(ctx, time, "Entering HIPOWER mode", kMarkupHipower);
    case kSignalLopower:
      return ModeSignal(ctx, time, "Entering LOPOWER mode", kMarkupLopower);
    case kSignalListen:
      return ModeSignal(ctx, time, "Audio listening state", kMarkupListen);
    case kSignalUnlisten:
      return ModeSignal(ctx, time, "Audio not listening state", kMarkupUnlisten);
    default: {
      // Counts from the top and skips views being destroyed. For signal 20 with three live views,
      // each handler gets 20 as the first value and 0, 1 or 2 as the last.
      int32_t position = 0;
      ForEachViewFromTop(ctx, [&](svgml* view) {
        call_event_handler(view, kEventSystem, kEventView, time, kMarkupSignal, signal, PRULI_UNDEFINED, position++);
      });
      return 0;
    }
  }
}

// The signal travels as the user pointer of a work item on this stack frame, so Work must not keep
// that pointer.
int signal_event_callback(gluecontext* ctx, int64_t time, int signal) {
  struct Signal {
    int signal;
    static int Work(gluecontext* ctx, event_context*, int64_t time, void* user) {
      // Without an offload link every signal is accepted at once.
      int result = glue_signal(ctx, time, static_cast<Signal*>(user)->signal);
      if (result != 0) PRULI_REPORT(result);
      return result;
    }
  } work{signal};
  return run_event_entry(ctx, time, Signal::Work, &work);
}

// Accepts only 1, 2 and 4; 3 or 7, for instance, gives kPruliInvalid. The work is not done here,
// so a result of 0 speaks for the handover and not for the restart or redraw itself.
int set_event_signal(gluecontext* ctx, int signal) {
  if (signal != kSignalRestart && signal != kSignalInspector && signal != kSignalRedraw) {
    return PRULI_REPORT(kPruliInvalid);
  }
  return glueSignalMainThread(ctx, signal);
}

}  // extern "C"
