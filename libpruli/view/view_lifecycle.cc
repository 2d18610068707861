// The view lifecycle: loading, reading, unloading, resetting, reloading,
// moving, closing and finishing views.
#include "view/view_lifecycle.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_style_cache.h"
#include "svgml/view_data.h"
#include "view/view_events.h"
#include "view/view_state.h"

extern "C" void view_lifecycle_function(void) {}

using namespace svgml_detail;

namespace {

constexpr uint32_t kLoadViewRefusedFlags = 0xFE20FFC8u;
constexpr uint32_t kOpenViewRefusedFlags = 0xFFEDFFCBu;
constexpr int kErrorReadFailed = 1;
constexpr int kErrorLoadFailed = 2;

bool Has(const svgml* view, uint32_t marks) { return (view->view_flags & marks) != 0; }

int64_t Now(const svgml* view) { return glueMonotonicTime(view->ctx); }

void Drain(gluecontext* ctx) {
  auto* events = static_cast<event_context*>(glueGetEventContext(ctx));
  if (events != nullptr) flush_event_queue(events);
}

svgml* Top(svgml* view) {
  while (view->next != nullptr) view = view->next;
  return view;
}

// Delivers a lifecycle event to the view's root as a system event, with the
// last pointer position.
int SendToRoot(svgml* view, int event, int64_t time) {
  int32_t x = 0, y = 0;
  if (auto* events = static_cast<event_context*>(glueGetEventContext(view->ctx))) {
    x = events->pointer_x;
    y = events->pointer_y;
  }
  return send_system_event(view, view->first_offset, time, event, x, y, PRULI_UNDEFINED, 0);
}

bool EmptyPath(const char* path) { return path == nullptr || path[0] == '\0'; }

// Initial views.
constexpr const char* kBaseViewName = "no widget.defs";
constexpr uint32_t kBaseViewFlags = 47;
constexpr uint32_t kDefinitionViewFlags = 39;
constexpr uint32_t kInitialViewFlags = SVGML_LOAD_PERSISTENT;

bool EndsWith(const char* text, const char* end) {
  int n = pruli_strlen(text), m = pruli_strlen(end);
  return n >= m && pruli_strcmp(text + n - m, end) == 0;
}

// A widget definition file: "*.defs" (at least 7 characters) or
// "*.defs.cache" (at least 13).
bool IsDefinitionFile(const char* path) {
  if (EmptyPath(path)) return false;
  int n = pruli_strlen(path);
  return (n >= 7 && EndsWith(path, ".defs")) || (n >= 13 && EndsWith(path, ".defs.cache"));
}

// Link elements ("a"): path, activation event, the handle of the view they
// opened and the target keyword.
constexpr uint32_t kLinkType = 0x21401;
constexpr uint32_t kLinkPathOffset = 32;
constexpr uint32_t kLinkPathSize = 128;
constexpr uint32_t kLinkEventOffset = 160;
constexpr uint32_t kLinkOpenedOffset = 164;
constexpr uint32_t kLinkTargetOffset = 168;
constexpr uint32_t kEventClick = 10;
enum LinkTarget {
  kTargetReplace = 51,
  kTargetSelf = 52,
  kTargetParent = 53,
  kTargetGrandparent = 54,
  kTargetTop = 55,
  kTargetBlank = 56,
  kTargetReuse = 57,
  kTargetOverlay = 58,
};

bool IsLink(const svgelement* element) {
  return (element->type & SVGML_ELEM_TYPE_MASK) == kLinkType;
}

uint32_t LinkEvent(const svgelement* link) {
  // Unset fields hold undefined values (high bit set).
  uint32_t event = Read32(link, kLinkEventOffset);
  return (event & 0x80000000u) != 0 ? kEventClick : event;
}

// The link's path, bounded by its field.
void LinkPath(const svgelement* link, char* out) {
  const auto* field = reinterpret_cast<const char*>(link) + kLinkPathOffset;
  uint32_t n = 0;
  while (n < kLinkPathSize - 1 && field[n] != '\0') {
    out[n] = field[n];
    ++n;
  }
  out[n] = '\0';
}

// How many views along the opener chain a target unloads.
int UnloadCount(int target) {
  switch (target) {
    case kTargetReplace:
      return 1;
    case kTargetParent:
      return 2;
    case kTargetGrandparent:
      return 3;
    case kTargetTop:
      return 32767;
    default:
      return 0;
  }
}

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
    view->view_flags |= SVGML_VIEW_BEING_DESTROYED;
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

int load_views(gluecontext* ctx, int width, int height, void* app_context,
               const svgml_view_list* definition) {
  if (definition == nullptr || definition->count <= 0 || definition->entries == nullptr) return 0;
  const svgml_view_entry* entries = definition->entries;
  for (int i = 0; i < definition->count; ++i) {
    if (entries[i].callback == nullptr)
      return PRULI_FATAL(kPruliInvalid, "View without event callback", nullptr, nullptr);
  }
  svgml* previous = nullptr;
  if (!IsDefinitionFile(entries[0].path)) {
    previous =
        construct_svgml(nullptr, ctx, kBaseViewName, width, height, kBaseViewFlags, app_context,
                        entries[0].callback, entries[0].script_callback, post_event_handler);
    if (previous == nullptr)
      return PRULI_FATAL(kPruliNotFound, "Cannot build the base view", kBaseViewName, nullptr);
  }
  for (int i = 0; i < definition->count; ++i) {
    const svgml_view_entry& entry = entries[i];
    svgml* view;
    if (EmptyPath(entry.path)) {
      view = create_root_svgml(previous, ctx, width, height, kInitialViewFlags, app_context,
                               entry.callback, entry.script_callback, post_event_handler);
    } else {
      char path[kSvgmlPathSize];
      int result = make_assets_path(ctx, entry.path, path, sizeof(path));
      if (result != 0) return result;
      uint32_t flags = IsDefinitionFile(entry.path) ? kDefinitionViewFlags : kInitialViewFlags;
      view = construct_svgml(previous, ctx, path, width, height, flags, app_context, entry.callback,
                             entry.script_callback, post_event_handler);
    }
    if (view == nullptr)
      return PRULI_FATAL(kPruliNotFound, "Cannot build an initial view", entry.path, nullptr);
    previous = view;
  }

  // Bottom up: persistent views with a document are read, the others are
  // told at once that they are loaded.
  for (auto* view = static_cast<svgml*>(glueGetSVGML(ctx)); view != nullptr; view = view->next) {
    bool read = (view->load_flags & SVGML_LOAD_PERSISTENT) != 0 &&
                (view->load_flags & SVGML_LOAD_TRANSIENT) == 0 && view->record->path[0] != '\0';
    if (read) {
      read_svgml_view(view, kReadInitial);
    } else {
      view->view_flags |= SVGML_VIEW_HANDLERS_RUN;
      SendToRoot(view, kMarkupLoad, Now(view));
    }
  }
  return 0;
}

int read_svgml_view(svgml* view, int mode) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  int z = 0;
  int result = read_svgml(view, view->load_flags & SVGML_LOAD_READ_OPTIONS);
  if (result != 0) {
    const char* opener = IsView(view->definition) ? view->definition->record->path : "(null)";
    write_log_entry(__FILE__, __LINE__, result, "Failed to read SVGML", view->record->path, opener,
                    result);
    z = kErrorReadFailed;
  } else {
    view->view_flags |= SVGML_VIEW_HANDLERS_RUN;
    result = SendToRoot(view, kMarkupLoad, Now(view));
    if (result != 0) z = kErrorLoadFailed;
  }
  if (mode != 0 && result != 0) {
    send_error_event(view, EVENT_UNDEFINED, Now(view), kMarkupError, result, mode, z, 0);
  }
  return result;
}

int load_svgml_view3(svgml* opener, void* user_data, svgml_view_callback callback,
                     svgml_script_event_callback script_callback, const char* path, uint32_t flags,
                     svgml** out_view) {
  if (out_view != nullptr) *out_view = nullptr;
  if (!IsView(opener) || EmptyPath(path) || out_view == nullptr ||
      (flags & kLoadViewRefusedFlags) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  svgml_record* from = opener->record;
  if (user_data == nullptr) user_data = from->user_data;
  if (callback == nullptr) callback = from->view_callback;
  if (script_callback == nullptr) script_callback = from->script_event_callback;
  Drain(opener->ctx);
  svgml* view =
      construct_svgml(opener, opener->ctx, path, from->view_width, from->view_height, flags,
                      user_data, callback, script_callback, from->post_event_handler);
  if (view == nullptr) return kPruliInvalid;
  view->view_flags |=
      (flags & SVGML_LOAD_DEFERRED) != 0 ? SVGML_VIEW_DEFERRED_READ : SVGML_VIEW_READ_PENDING;
  *out_view = view;
  return 0;
}

int load_svgml_view(svgml* opener, void* user_data, svgml_view_callback callback,
                    svgml_script_event_callback script_callback, const char* path, uint32_t flags) {
  svgml* view = nullptr;
  return load_svgml_view3(opener, user_data, callback, script_callback, path, flags, &view);
}

svgml* open_svgml_view(svgml* opener, void* user_data, svgml_view_callback callback,
                       const char* path, uint32_t flags) {
  if (!IsView(opener) || EmptyPath(path) || (flags & kOpenViewRefusedFlags) != 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  Drain(opener->ctx);
  svgml_record* from = opener->record;
  return load_svgml(opener, opener->ctx, path, from->view_width, from->view_height,
                    flags | SVGML_LOAD_OPENED, user_data, callback, from->script_event_callback,
                    from->post_event_handler);
}

int unload_svgml_view(svgml* view, uint32_t flags) {
  if (!IsView(view) || (flags != 0 && flags != SVGML_LOAD_UNLOADED))
    return PRULI_REPORT(kPruliInvalid);
  if (Has(view, SVGML_VIEW_FINISHING)) return 0;
  if ((view->load_flags & SVGML_LOAD_OPENED) != 0) {
    return PRULI_FATAL(kPruliBadNumber, "An opened view cannot be unloaded", view->record->path,
                       nullptr);
  }
  if (Has(view, SVGML_VIEW_READ_PENDING | SVGML_VIEW_DEFERRED_READ)) {
    view->view_flags = (view->view_flags & ~(SVGML_VIEW_READ_PENDING | SVGML_VIEW_DEFERRED_READ)) |
                       SVGML_VIEW_DELETED;
    view->load_flags &= ~static_cast<uint32_t>(SVGML_LOAD_OPENED);
    return update_svgml_state(view);
  }
  SendToRoot(view, kMarkupUnload, Now(view));
  Drain(view->ctx);
  return unload_svgml(view, flags);
}

int close_svgml_view(svgml* view) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  view->view_flags |= SVGML_VIEW_DELETED | SVGML_VIEW_ALREADY_CLOSED;
  reset_svgml(view);
  view->next_animation_time = 0;
  view->finish_deadline = 0;
  update_svgml_state(view);
  Drain(view->ctx);
  cancel_event_timers(view);
  cancel_event_pointer_captures(view);
  return 0;
}

int reset_svgml_view(svgml* view) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  if (!Has(view, SVGML_VIEW_FINISHING)) view->view_flags |= SVGML_VIEW_RESET_REQUESTED;
  return 0;
}

int reload_visible_svgml_views(svgml* view, int64_t time) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  for (svgml* v = find_topmost_visible_svgml(view); v != nullptr;
       v = find_previous_visible_svgml(v)) {
    if ((v->state_flags & SVGML_STATE_LOADED) != 0) SendToRoot(v, kMarkupReload, time);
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
    if (send_finish != 0 && Has(view, SVGML_VIEW_HANDLERS_RUN)) {
      call_event_handler(view, view->first_offset, kEventView, Now(view), kMarkupFinish,
                         PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
    }
    if (Has(view, SVGML_VIEW_FINISHING)) {
      view->view_flags = (view->view_flags & ~SVGML_VIEW_FINISHING) | SVGML_VIEW_DELETED;
    } else {
      view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_UNLOADED);
    }
    unload_svgml_element_cache(view, 0);
    update_svgml_state(view);
  }
  if (record->data_heap != nullptr) delete_view_data(view);
  style_cache_reset(view);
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

int load_link(svgml* view, uint32_t element, uint32_t event, int32_t x, int32_t y, void* user_data,
              svgml_view_callback callback, int follow) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  if ((view->state_flags & SVGML_STATE_LOADED) == 0 || element == SVGML_NO_OFFSET) return 0;

  // 2. The first link on the way to the root that the event activates.
  uint32_t at = element;
  svgelement* link = nullptr;
  while (at != SVGML_NO_OFFSET) {
    svgelement* candidate = get_svgml_elem(view, at, 0);
    if (candidate == nullptr) return PRULI_REPORT(kPruliInvalid);
    if (IsLink(candidate) && LinkEvent(candidate) == event) {
      link = candidate;
      break;
    }
    at = candidate->parent;
  }
  if (link == nullptr) return 0;
  uint32_t link_offset = at;

  // 3.
  if (follow == 1 && link->id > 1) {
    uint32_t parent =
        link->parent != SVGML_NO_OFFSET ? link->parent : static_cast<uint32_t>(kEventView);
    call_event_handler(view, link_offset, parent, Now(view), kMarkupActivate, x, y,
                       PRULI_UNDEFINED);
    // The handler may have edited the tree.
    link = get_svgml_elem(view, link_offset, 0);
    if (link == nullptr || !IsLink(link)) return 0;
  }
  int target = static_cast<int8_t>(reinterpret_cast<const uint8_t*>(link)[kLinkTargetOffset]);
  char path[kLinkPathSize];
  LinkPath(link, path);

  // 4. A view already showing the path comes to the top.
  if (target == kTargetReuse || target == kTargetOverlay) {
    Drain(view->ctx);
    if (!EmptyPath(path)) {
      svgml* existing = find_svgml_by_path(view, path);
      if (existing != nullptr) return move_svgml_view(existing, nullptr);
    }
  }

  // 5. Views along the opener chain make room.
  int count = UnloadCount(target);
  if (count > 0) {
    svgml* opener = view->definition;
    if (EmptyPath(path) && opener != nullptr && opener->definition == nullptr) return 0;
    for (svgml* v = view; v != nullptr && v->definition != nullptr && count > 0;
         v = v->definition) {
      if (Has(v, SVGML_VIEW_FINISHING)) continue;
      unload_svgml_view(v, 0);
      --count;
      if ((v->load_flags & SVGML_LOAD_PERSISTENT) != 0) break;
    }
  }

  // 6, 7. The view of the link's path.
  if (EmptyPath(path)) return 0;
  svgml* source = view;
  while (source->definition != nullptr && Has(source, SVGML_VIEW_FINISHING))
    source = source->definition;
  if (user_data == nullptr) user_data = source->record->user_data;
  if (callback == nullptr) callback = source->record->view_callback;
  Drain(view->ctx);
  svgml_record* from = view->record;
  svgml* opened =
      construct_svgml(view, view->ctx, path, from->view_width, from->view_height, 0, user_data,
                      callback, from->script_event_callback, from->post_event_handler);
  if (opened == nullptr) return PRULI_FATAL(kPruliInvalid, "Cannot follow link", path, nullptr);
  opened->view_flags |= SVGML_VIEW_READ_PENDING;
  link = get_svgml_elem(view, link_offset, 0);
  if (link != nullptr) Write32(link, kLinkOpenedOffset, get_svgml_handle(opened));
  return 0;
}

int unload_link(svgml* view, uint32_t element, uint32_t event) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  if ((view->state_flags & SVGML_STATE_LOADED) == 0 || element == SVGML_NO_OFFSET) return 0;
  svgelement* link = get_svgml_elem(view, element, 0);
  if (link == nullptr || !IsLink(link)) return 0;
  uint32_t handle = Read32(link, kLinkOpenedOffset);
  int target = static_cast<int8_t>(reinterpret_cast<const uint8_t*>(link)[kLinkTargetOffset]);
  if (target != kTargetOverlay || handle == 0 || (handle & 0x80000000u) != 0) return 0;
  if (get_event_opposite(LinkEvent(link)) != event) return 0;
  svgml* opened = find_svgml_by_handle(view, handle);
  if (opened != nullptr) unload_svgml(opened, 0);
  Write32(link, kLinkOpenedOffset, 0);
  return 0;
}

uint32_t get_element_offset(svgml* view, uint32_t element) {
  if (element == kEventSystem || element == kEventView) return element;
  if (element == 0) {
    PRULI_FATAL(kPruliInvalid, "No element", nullptr, nullptr);
    return SVGML_NO_OFFSET;
  }
  return get_xml_elem_offset(view, element);
}

int on_remove_app(gluecontext* ctx) { return RemoveViews(ctx, true); }

int on_finalize_event_context(gluecontext* ctx) { return RemoveViews(ctx, false); }

}  // extern "C"
