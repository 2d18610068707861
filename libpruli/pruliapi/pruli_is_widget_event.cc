// pruliIsWidgetEvent: whether a public event is a widget event.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

// Maps a known public event to its engine number and tests it against the range 17 to 30.
extern "C" void pruli_is_widget_event_function(void) {}

extern "C" {

int pruliIsWidgetEvent(svgml* view, int32_t event) {
  static constexpr char kFunction[] = "pruliIsWidgetEvent";
  pruliapi::Enter(view, kFunction);
  bool custom = event >= 224 && event <= 255;
  bool known = custom || (event >= 0 && event <= 72 &&
                          (event == 0 || map_pruli_event_to_xml_event(event) != 0));
  if (!known) return PRULI_API_FAIL(kPruliInvalid, "Invalid event", nullptr), 0;
  // Custom events skip the mapping and take 0, outside the range: event 230 is valid but gives 0.
  uint32_t engine = custom ? 0 : map_pruli_event_to_xml_event(event);
  return engine >= 17 && engine <= 30 ? 1 : 0;
}

}  // extern "C"
