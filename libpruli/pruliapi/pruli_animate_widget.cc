// pruliAnimateWidget: starts the animations of an element that an event
// triggers.
#include "event/event_context.h"
#include "pruliapi/anim.h"
#include "pruliapi/frame.h"
#include "pruliapi/request.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_events.h"

// Resolves the element, translates the public event into its markup event and starts the matching
// animations at the current event time. AnimationTarget gets the function name for its report, so
// its failure is only passed on.
extern "C" void pruli_animate_widget_function(void) {}

extern "C" {

int pruliAnimateWidget(svgml* view, uint32_t element, int32_t event, int animate) {
  static constexpr char kFunction[] = "pruliAnimateWidget";
  pruliapi::Enter(view, kFunction);
  uint32_t offset = pruliapi::AnimationTarget(view, element, kFunction);
  if (offset == SVGML_NO_OFFSET) return kPruliInvalid;
  // Event 0 skips the mapping and goes on as markup 0; for other events a mapping to 0 means
  // unknown and is refused.
  uint32_t markup = event == 0 ? 0u : map_pruli_event_to_xml_event(event);
  if (event != 0 && markup == 0) return PRULI_API_FAIL(kPruliInvalid, "Unknown event", nullptr);
  int64_t now = event_resolve_time(view->ctx, EVENT_TIME_NOW);
  int flags = animate != 0 ? 0 : SVGML_START_NO_AUDIO | SVGML_START_RESTART;
  int result = start_svgml_animation(view, offset, now, markup, flags);
  if (result != 0)
    return PRULI_API_FAIL(result, "Failed to start animation", pruliapi::IdAt(view, offset));
  return 0;
}

}  // extern "C"
