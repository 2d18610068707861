// pruliIsCustomEvent: whether a public event is a named custom event.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

// Checks that the event number is known, then looks for a registered name in the range 224 to 255.
extern "C" void pruli_is_custom_event_function(void) {}

extern "C" {

int pruliIsCustomEvent(svgml* view, int32_t event) {
  static constexpr char kFunction[] = "pruliIsCustomEvent";
  pruliapi::Enter(view, kFunction);
  bool custom = event >= 224 && event <= 255;
  bool known = custom || (event >= 0 && event <= 72 &&
                          (event == 0 || map_pruli_event_to_xml_event(event) != 0));
  if (!known) return PRULI_API_FAIL(kPruliInvalid, "Invalid event", nullptr), 0;
  // A number in the custom range without a name is valid but gives 0, with no error reported.
  return custom && get_event_name(view, event) != nullptr ? 1 : 0;
}

}  // extern "C"
