// Stand-ins for the services of view_services.h whose modules are not built
// yet: each does the part the event loop relies on, and answers 95 where
// real work (drawing, animation, frame rendering) would be needed. Remove a
// function here when its module provides it.
#include "event/view_services.h"

#include "event/event_context.h"
#include "event/event_loop.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml.h"

extern "C" {

svgml* find_topmost_visible_svgml(svgml* view) {
  for (; view != nullptr; view = view->prev) {
    if ((view->state_flags & SVGML_STATE_VISIBLE) != 0 &&
        (view->view_flags & (SVGML_VIEW_DELETED | SVGML_VIEW_BEING_DESTROYED)) == 0) {
      return view;
    }
  }
  return nullptr;
}

int animate_one_svgml(svgml* view, int64_t time, uint32_t first, uint32_t end) {
  (void)time, (void)first, (void)end;
  // The document model has no animation elements yet: nothing moves.
  return view == nullptr ? PRULI_REPORT(kPruliInvalid) : 0;
}

int draw_svgml(svgml* views) {
  if (views == nullptr) return 0;  // nothing to draw
  return PRULI_FATAL(kPruliNotSupported, "Not supported yet", "view drawing", nullptr);
}

int collect_svgml_aria_labels(svgml* views) {
  (void)views;
  return 0;
}

int get_svgml_partial_area(svgml* views, int* x, int* y, int* width, int* height) {
  (void)views, (void)x, (void)y, (void)width, (void)height;
  return 0;  // the whole window, as given
}

int start_svgml_animation(svgml* view, uint32_t element, uint32_t time_low, uint32_t time_high, uint32_t event,
                          int animation_flag) {
  (void)element, (void)time_low, (void)time_high, (void)event, (void)animation_flag;
  return view == nullptr ? PRULI_REPORT(kPruliInvalid) : 0;
}

int read_svgml_view(svgml* view, int mode) {
  (void)mode;
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = read_svgml(view, 0);
  update_svgml_state(view);
  if (result != 0) return result;
  return send_system_event(view, view->first_offset, EVENT_TIME_NOW, kMarkupLoad, PRULI_UNDEFINED, PRULI_UNDEFINED,
                           PRULI_UNDEFINED, 0);
}

int finish_svgml_view_implementation(svgml* view, int send_finish) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if ((view->view_flags & SVGML_VIEW_DELETED) != 0) return 0;
  if (send_finish && (view->view_flags & SVGML_VIEW_HANDLERS_RUN) != 0) {
    call_event_handler(view, view->first_offset, kEventView, EVENT_TIME_NOW, kMarkupFinish, PRULI_UNDEFINED,
                       PRULI_UNDEFINED, PRULI_UNDEFINED);
  }
  if ((view->view_flags & SVGML_VIEW_FINISHING) != 0) {
    view->view_flags |= SVGML_VIEW_DELETED;
  } else {
    view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_UNLOADED | SVGML_VIEW_FINISHING);
  }
  return update_svgml_state(view);
}

int process_trove_changes_callback(trove* store, const char* name, int id, const trove_value* value, int reserved,
                                   int64_t time, void* user) {
  (void)store, (void)name, (void)id, (void)value, (void)reserved, (void)time, (void)user;
  return 0;  // no data bindings yet
}

int propagate_trove_changes_to_svgml_expressions(svgml* view, const trove_id_set* changed) {
  (void)view, (void)changed;
  return 0;  // no attribute expressions yet
}

int set_data_binding_callback(trove* store, const char* name, int id, const trove_value* value, int reserved,
                              int64_t time, void* user) {
  (void)store, (void)name, (void)id, (void)value, (void)reserved, (void)time, (void)user;
  return 0;  // no data bindings yet
}

int glueRequestRedraw(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->redraw_request_count++;
  return 0;
}

int gluePostRedraw(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (ctx->redraw_request_count <= 0 && !glueIsEnabled(ctx, 38)) return 0;
  ctx->redraw_request_count = 0;
  if (ctx->redraw_posted_time > 0) return 0;
  ctx->redraw_posted_time = glueMonotonicTime(ctx);
  return gluePostRedisplay(ctx);
}

int glueResetRedraw(gluecontext* ctx, int64_t* out_posted_time, int* out_count) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (out_posted_time != nullptr) *out_posted_time = ctx->redraw_posted_time;
  if (out_count != nullptr) *out_count = ctx->redraw_request_count;
  ctx->redraw_posted_time = 0;
  ctx->redraw_request_count = 0;
  return 0;
}

int begin_canvas_drawing(void* canvas) {
  (void)canvas;
  return 0;
}

int end_canvas_drawing(void* canvas) {
  (void)canvas;
  return 0;
}

int set_canvas_viewport(void* canvas, int width, int height, int32_t a, int32_t b, int32_t c) {
  (void)width, (void)height, (void)a, (void)b, (void)c;
  return canvas == nullptr ? PRULI_REPORT(kPruliInvalid) : 0;
}

int display_event(gluecontext* ctx, int64_t time) {
  (void)time;
  if (glueGetGfx(ctx) == nullptr) return 0;  // nothing to draw
  return PRULI_FATAL(kPruliNotSupported, "Not supported yet", "frame rendering", nullptr);
}

int draw_callback(gluecontext* ctx, int64_t time) { return display_callback(ctx, time); }

}  // extern "C"
