// pruliSetApplicationTimer: an application timer of an element (0: the view).
#include "event/event_timers.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_application_timer_function(void) {}

extern "C" {

int pruliSetApplicationTimer(svgml* view, uint32_t element, int32_t interval, int32_t timer_id) {
  static constexpr char kFunction[] = "pruliSetApplicationTimer";
  pruliapi::EnterStrict(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->handles == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  if (element == PRULI_SYSTEM_ELEMENT || element == PRULI_APPLICATION_ELEMENT ||
      (element != 0 && pruliapi::Resolve(view, element, nullptr) == nullptr)) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr);
  }
  // Widened with its sign: a negative interval names a clock-aligned period.
  const uint64_t delay = static_cast<uint64_t>(static_cast<int64_t>(interval));
  const int result =
      set_event_timer_2(view, element, static_cast<uint32_t>(delay),
                        static_cast<uint32_t>(delay >> 32), timer_id, kTimerSourceApplication);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to set the timer", nullptr);
  return 0;
}

}  // extern "C"
