// What the element timer functions share.
#include "pruliapi/timer_api.h"

#include "event/event_timers.h"
#include "pruliapi/frame.h"

namespace pruliapi {

// Checks the call and the element, then sets a timer whose interval is split into two 32-bit
// halves. Element 0 skips the lookup and stands for the view, while the two pseudo-elements are
// refused.
int SetElementTimer(svgml* view, uint32_t element, int32_t interval, int32_t timer_id, int source,
                    const char* function) {
  const char* const kFunction = function;
  EnterStrict(view, kFunction);
  if (!IsValidView(view) || view->handles == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, kInvalidView, nullptr);
  }
  if (element == PRULI_SYSTEM_ELEMENT || element == PRULI_APPLICATION_ELEMENT ||
      (element != 0 && Resolve(view, element, nullptr) == nullptr)) {
    return PRULI_API_FAIL(kPruliInvalid, kInvalidElement, nullptr);
  }
  // Widened with its sign: a negative interval names a clock-aligned period.
  const uint64_t delay = static_cast<uint64_t>(static_cast<int64_t>(interval));
  // An interval of 5000 gives the halves 5000 and 0; -1 gives 0xFFFFFFFF twice, so the sign
  // survives the split.
  const int result = set_event_timer_2(view, element, static_cast<uint32_t>(delay),
                                       static_cast<uint32_t>(delay >> 32), timer_id, source);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to set the timer", nullptr);
  return 0;
}

}  // namespace pruliapi
