// Lifecycle marks of views, which views are visible, and unloading a view's
// document state.
#include "view/view_state.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_internal.h"

extern "C" void view_state_function(void) {}

using namespace svgml_detail;

namespace {

constexpr uint32_t kMarkupUnload = 36;
constexpr uint32_t kStateKeepsTextShapes = 0x800;
// How long an unloaded view with pending animations may still animate.
constexpr int64_t kUnloadAnimationGrace = 1000;

svgml* Top(svgml* view) {
  while (view->next != nullptr) view = view->next;
  return view;
}

// Views on their way out of the stack are no longer shown.
bool Visible(const svgml* view) {
  return (view->state_flags & SVGML_STATE_VISIBLE) != 0 &&
         (view->view_flags & (SVGML_VIEW_DELETED | SVGML_VIEW_BEING_DESTROYED)) == 0;
}
bool Opaque(const svgml* view) { return (view->state_flags & SVGML_STATE_OPAQUE) != 0; }

}  // namespace

extern "C" {

uint32_t get_svgml_lifecycle(const svgml* view) { return view != nullptr ? view->view_flags : 0; }

int is_svgml_lifecycle(const svgml* view, uint32_t marks) {
  return view != nullptr && (view->view_flags & marks) != 0 ? 1 : 0;
}

void set_svgml_lifecycle(svgml* view, uint32_t marks, int on) {
  if (view == nullptr) return;
  if (on != 0) {
    view->view_flags |= marks;
  } else {
    view->view_flags &= ~marks;
  }
}

svgml* find_bottommost_visible_svgml(svgml* view) {
  if (view == nullptr) return nullptr;
  svgml* answer = nullptr;
  for (svgml* v = Top(view); v != nullptr; v = v->prev) {
    if (!Visible(v)) continue;
    answer = v;
    if (Opaque(v)) break;
  }
  return answer;
}

svgml* find_topmost_visible_svgml(svgml* view) {
  if (view == nullptr) return nullptr;
  for (svgml* v = Top(view); v != nullptr; v = v->prev) {
    if (Visible(v)) return v;
  }
  return nullptr;
}

svgml* find_previous_visible_svgml(svgml* view) {
  if (view == nullptr || Opaque(view)) return nullptr;
  for (svgml* v = view->prev; v != nullptr; v = v->prev) {
    if (Visible(v)) return v;
  }
  return nullptr;
}

int is_svgml_visible(svgml* view) {
  if (view == nullptr || !Visible(view)) return 0;
  for (svgml* v = view->next; v != nullptr; v = v->next) {
    if (Visible(v) && Opaque(v)) return 0;
  }
  return 1;
}

int unload_svgml(svgml* view, uint32_t flags) {
  if (!IsView(view) || (flags != 0 && flags != SVGML_LOAD_UNLOADED))
    return PRULI_REPORT(kPruliInvalid);
  int64_t now = glueMonotonicTime(view->ctx);
  if (flags == SVGML_LOAD_UNLOADED || (view->load_flags & SVGML_LOAD_UNLOADED) != 0) {
    view->load_flags |= SVGML_LOAD_UNLOADED;
    view->next_animation_time = 0;
  } else if ((view->state_flags & SVGML_STATE_NOT_FOUND_BY_PATH) == 0 &&
             view->first_offset < view->end_offset) {
    // The animations that react to "unload" run once, on the first unload.
    start_svgml_animation(view, view->first_offset, now, kMarkupUnload, 0);
  }
  view->state_flags |= SVGML_STATE_NOT_FOUND_BY_PATH;
  // The view finishes once its animations are done, at the latest at its
  // unload time.
  view->finish_deadline = view->next_animation_time != 0 ? now + kUnloadAnimationGrace : now;
  view->view_flags |= SVGML_VIEW_FINISHING;
  return update_svgml_state(view);
}

int unload_svgml_element_cache(svgml* view, uint32_t flags) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  if ((view->state_flags & kStateKeepsTextShapes) != 0 ||
      glueIsEnabled(view->ctx, kGlueFeatureLowPowerRole))
    return 0;
  // Text elements keep no laid-out shapes in this build: nothing to drop.
  return 0;
}

}  // extern "C"
