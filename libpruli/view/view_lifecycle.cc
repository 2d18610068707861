// The view lifecycle: loading, reading, unloading, resetting, reloading,
// moving, closing and finishing views.
#include "view/view_lifecycle.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/view_data.h"
#include "view/view_events.h"
#include "view/view_state.h"

extern "C" void view_lifecycle_function(void) {}

namespace {

constexpr uint32_t kLoadViewRefusedFlags = 0xFE20FFC8u;
constexpr uint32_t kOpenViewRefusedFlags = 0xFFEDFFCBu;
constexpr int kErrorReadFailed = 1;
constexpr int kErrorLoadFailed = 2;

bool IsView(const svgml* view) { return view != nullptr && view->ctx != nullptr && view->record != nullptr; }

bool Has(const svgml* view, uint32_t marks) { return (view->record->lifecycle & marks) != 0; }

int64_t Now(const svgml* view) { return glueMonotonicTime(view->ctx); }

void Drain(gluecontext* ctx) { flush_event_queue(glueGetEventContext(ctx)); }

svgml* Top(svgml* view) {
  while (view->next != nullptr) view = view->next;
  return view;
}

// Sends a lifecycle event from the engine to the view's root with the last
// pointer position.
int SendToRoot(svgml* view, int event, int64_t time) {
  int32_t x = 0, y = 0;
  get_event_pointer_position(view->ctx, &x, &y);
  return call_event_handler(view, kEventFromEngine, static_cast<int32_t>(view->first_offset), time, event, x, y,
                            PRULI_UNDEFINED);
}

bool EmptyPath(const char* path) { return path == nullptr || path[0] == '\0'; }

// Removes every view from the bottom up; `close_opened` closes opened views
// instead of unloading them.
int RemoveViews(gluecontext* ctx, bool close_opened) {
  while (glueGetSVGML(ctx) != nullptr) {
    auto* view = static_cast<svgml*>(glueGetSVGML(ctx));
    if (IsView(view) && !Has(view, SVGML_VIEW_ALREADY_CLOSED)) {
      if (Has(view, SVGML_VIEW_FINISHING)) {
        finish_svgml_view(view);
      } else if (close_opened && (view->load_flags & SVGML_LOAD_OPENED) != 0) {
        close_svgml_view(view);
      } else if ((view->load_flags & SVGML_LOAD_OPENED) == 0) {
        unload_svgml_view(view, 0);
      }
    }
    if (delete_svgml(view) != 0 || glueGetSVGML(ctx) == view) {
      // A view that will not go would hold the loop forever.
      return PRULI_FATAL(kPruliInvalid, "Cannot delete view", nullptr, nullptr);
    }
  }
  glueSetTopmostSVGML(ctx, nullptr);
  return 0;
}

}  // namespace

extern "C" {

int read_svgml_view(svgml* view, int mode) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  int z = 0;
  int result = read_svgml(view, view->load_flags & SVGML_LOAD_READ_OPTIONS);
  if (result != 0) {
    const char* opener = IsView(view->definition) ? view->definition->record->path : "(null)";
    write_log_entry(__FILE__, __LINE__, result, "Failed to read SVGML", view->record->path, opener, result);
    z = kErrorReadFailed;
  } else {
    view->record->lifecycle |= SVGML_VIEW_HAS_RUN_HANDLERS;
    result = SendToRoot(view, kEventLoad, Now(view));
    if (result != 0) z = kErrorLoadFailed;
  }
  if (mode != 0 && result != 0) {
    send_error_event(view, PRULI_UNDEFINED, Now(view), kEventError, result, mode, z, 0);
  }
  return result;
}

int load_svgml_view3(svgml* opener, void* user_data, svgml_view_callback callback,
                     svgml_script_event_callback script_callback, const char* path, uint32_t flags,
                     svgml** out_view) {
  if (out_view != nullptr) *out_view = nullptr;
  if (!IsView(opener) || EmptyPath(path) || out_view == nullptr || (flags & kLoadViewRefusedFlags) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  svgml_record* from = opener->record;
  if (user_data == nullptr) user_data = from->user_data;
  if (callback == nullptr) callback = from->view_callback;
  if (script_callback == nullptr) script_callback = from->script_event_callback;
  Drain(opener->ctx);
  svgml* view = construct_svgml(opener, opener->ctx, path, from->view_width, from->view_height, flags, user_data,
                                callback, script_callback, from->post_event_handler);
  if (view == nullptr) return kPruliInvalid;
  view->record->lifecycle |= (flags & SVGML_LOAD_DEFERRED) != 0 ? SVGML_VIEW_DEFERRED_READ : SVGML_VIEW_READ_PENDING;
  *out_view = view;
  return 0;
}

int load_svgml_view(svgml* opener, void* user_data, svgml_view_callback callback,
                    svgml_script_event_callback script_callback, const char* path, uint32_t flags) {
  svgml* view = nullptr;
  return load_svgml_view3(opener, user_data, callback, script_callback, path, flags, &view);
}

svgml* open_svgml_view(svgml* opener, void* user_data, svgml_view_callback callback, const char* path,
                       uint32_t flags) {
  if (!IsView(opener) || EmptyPath(path) || (flags & kOpenViewRefusedFlags) != 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  Drain(opener->ctx);
  svgml_record* from = opener->record;
  return load_svgml(opener, opener->ctx, path, from->view_width, from->view_height, flags | SVGML_LOAD_OPENED,
                    user_data, callback, from->script_event_callback, from->post_event_handler);
}

int unload_svgml_view(svgml* view, uint32_t flags) {
  if (!IsView(view) || (flags != 0 && flags != SVGML_LOAD_UNLOADED)) return PRULI_REPORT(kPruliInvalid);
  if (Has(view, SVGML_VIEW_FINISHING)) return 0;
  if ((view->load_flags & SVGML_LOAD_OPENED) != 0) {
    return PRULI_FATAL(kPruliBadNumber, "An opened view cannot be unloaded", view->record->path, nullptr);
  }
  if (Has(view, SVGML_VIEW_READ_PENDING | SVGML_VIEW_DEFERRED_READ)) {
    view->record->lifecycle =
        (view->record->lifecycle & ~(SVGML_VIEW_READ_PENDING | SVGML_VIEW_DEFERRED_READ)) | SVGML_VIEW_DELETED;
    view->load_flags &= ~static_cast<uint32_t>(SVGML_LOAD_OPENED);
    return update_svgml_state(view);
  }
  SendToRoot(view, kEventUnload, Now(view));
  Drain(view->ctx);
  return unload_svgml(view, flags);
}

int close_svgml_view(svgml* view) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  svgml_record* record = view->record;
  record->lifecycle |= SVGML_VIEW_DELETED | SVGML_VIEW_ALREADY_CLOSED;
  reset_svgml(view);
  record->next_animation_time = 0;
  record->finish_deadline = 0;
  update_svgml_state(view);
  Drain(view->ctx);
  cancel_event_timers(view);
  cancel_event_pointer_captures(view);
  return 0;
}

int reset_svgml_view(svgml* view) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  if (!Has(view, SVGML_VIEW_FINISHING)) view->record->lifecycle |= SVGML_VIEW_RESET_REQUESTED;
  return 0;
}

int reload_visible_svgml_views(svgml* view, int64_t time) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  for (svgml* v = find_topmost_visible_svgml(view); v != nullptr; v = find_previous_visible_svgml(v)) {
    if ((v->state_flags & SVGML_STATE_LOADED) != 0) SendToRoot(v, kEventReload, time);
  }
  return 0;
}

int move_svgml_view(svgml* view, svgml* target) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  if (target == nullptr) target = Top(view);
  if (target == view) return 0;
  return move_svgml(view, target);
}

int finish_svgml_view_implementation(svgml* view, int send_finish) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  svgml_record* record = view->record;
  if (!Has(view, SVGML_VIEW_DELETED | SVGML_VIEW_NO_FINISH)) {
    if (send_finish != 0 && Has(view, SVGML_VIEW_HAS_RUN_HANDLERS)) {
      call_event_handler(view, static_cast<int32_t>(view->first_offset), kEventToView, Now(view), kEventFinish,
                         PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
    }
    if (Has(view, SVGML_VIEW_FINISHING)) {
      record->lifecycle = (record->lifecycle & ~SVGML_VIEW_FINISHING) | SVGML_VIEW_DELETED;
    } else {
      view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_UNLOADED);
    }
    unload_svgml_element_cache(view, 0);
    update_svgml_state(view);
  }
  if (record->data_heap != nullptr) delete_view_data(view);
  cancel_event_timers(view);
  cancel_event_pointer_captures(view);
  return 0;
}

int finish_svgml_view(svgml* view) {
  int result = finish_svgml_view_implementation(view, 1);
  return result != 0 ? PRULI_REPORT(result) : 0;
}

int finish_svgml_view_without_event(svgml* view) {
  int result = finish_svgml_view_implementation(view, 0);
  return result != 0 ? PRULI_REPORT(result) : 0;
}

int on_remove_app(gluecontext* ctx) { return RemoveViews(ctx, true); }

int on_finalize_event_context(gluecontext* ctx) { return RemoveViews(ctx, false); }

}  // extern "C"
