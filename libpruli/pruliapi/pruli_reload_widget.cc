// pruliReloadWidget: the system event "reload" to an element.
#include "event/event_context.h"
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_reload_widget_function(void) {}

extern "C" {

int pruliReloadWidget(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliReloadWidget";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->handles == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  uint32_t target;
  if (element <= PRULI_RESERVED_ELEMENT || pruliapi::Resolve(view, element, &target) == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  int result =
      call_event_handler(view, kEventSystem, target, EVENT_TIME_NOW, pruliapi::kRequestReload,
                         PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
  if (result != 0) {
    return PRULI_API_FAIL(result, "Reloading of the element failed", pruliapi::IdAt(view, target));
  }
  return 0;
}

}  // extern "C"
