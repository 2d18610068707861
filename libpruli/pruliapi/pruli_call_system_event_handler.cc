// pruliCallSystemEventHandler: an event record delivered from an element to
// the host's system callback.
#include "event/event_context.h"
#include "log/log.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_events.h"

extern "C" void pruli_call_system_event_handler_function(void) {}

namespace {

// Engine events whose second argument is an animation flag (5 animated, 4
// immediate on the public side).
bool TakesAnimationFlag(uint32_t event) {
  return (event >= 20 && event <= 27) || event == 57 || event == 58 || event == 60;
}

int32_t EngineState(int32_t state) {
  if (state >= 2 && state <= 9) return state + 18;
  if (state == 99) return 30;
  return state;
}

}  // namespace

extern "C" {

int pruliCallSystemEventHandler(svgml* view, uint32_t element, int reserved,
                                const pruli_event_record* record) {
  static constexpr char kFunction[] = "pruliCallSystemEventHandler";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->handles == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  if (reserved != 0) return PRULI_API_FAIL(kPruliInvalid, "Reserved flag must be 0", nullptr);
  if (record == nullptr) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  uint32_t source;
  if (element == PRULI_SYSTEM_ELEMENT) {
    source = kEventSystem;
  } else if (element == PRULI_APPLICATION_ELEMENT) {
    source = kEventView;
  } else if (element <= PRULI_RESERVED_ELEMENT ||
             pruliapi::Resolve(view, element, &source) == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  }
  uint32_t event = map_pruli_event_to_xml_event(record->event);
  int32_t x = record->x;
  int32_t y = record->y;
  int32_t z = record->z;
  if (record->event == 48) z = EngineState(z);
  if (TakesAnimationFlag(event)) {
    if (y == 5 || y == 4) {
      y = y == 5 ? 0 : 3;
    } else {
      pruliConsolePrintf("PRULI: Invalid animation flag\n");
      PRULI_API_FAIL(kPruliInvalid, "Invalid animation flag", nullptr);
      event = 0;
    }
  }
  return call_event_handler(view, source, kEventSystemCallback, record->time, event, x, y, z);
}

}  // extern "C"
