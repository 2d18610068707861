// pruliSetTimer: an application timer of the view (interval 0 or more; 0 stops it).
#include "event/event_timers.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_timer_function(void) {}

extern "C" {

int pruliSetTimer(svgml* view, int32_t interval, int32_t timer_id) {
  static constexpr char kFunction[] = "pruliSetTimer";
  pruliapi::EnterStrict(view, kFunction);
  if (!pruliapi::IsValidView(view) || view->handles == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  }
  if (interval < 0) return PRULI_API_FAIL(kPruliInvalid, "Interval must not be negative", nullptr);
  const uint32_t element = 0;
  // Widened with its sign: a negative interval names a clock-aligned period.
  const uint64_t delay = static_cast<uint64_t>(static_cast<int64_t>(interval));
  const int result =
      set_event_timer_2(view, element, static_cast<uint32_t>(delay),
                        static_cast<uint32_t>(delay >> 32), timer_id, kTimerSourceApplication);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to set the timer", nullptr);
  return 0;
}

}  // extern "C"
