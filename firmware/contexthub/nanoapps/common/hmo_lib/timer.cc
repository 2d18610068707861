// Binds the timer, clock and host time interfaces to CHRE calls, with process-wide overrides that
// replace the clock and the transformer until they are set back to null.
#define PW_LOG_MODULE_NAME "hmo"

#include "hmo/timer.h"

#include "pw_log/log.h"

namespace hmo {
namespace {

ChreSystemClock chre_clock;
ChreHostTimeTransformer chre_transformer;
SystemClock* clock_override = nullptr;
HostTimeTransformer* transformer_override = nullptr;

}  // namespace

void ChreTimer::SetTimer(uint64_t duration_ns) {
  // A new id overwrites the old one without cancelling it, so callers cancel first or check that
  // no timer is set.
  timer_id_ = chreTimerSet(duration_ns, this, /*oneShot=*/true);
  if (timer_id_ == CHRE_TIMER_INVALID) PW_LOG_WARN("Failed to set CHRE timer.");
}

void ChreTimer::CancelTimer() {
  if (timer_id_ == CHRE_TIMER_INVALID) return;
  if (!chreTimerCancel(timer_id_)) PW_LOG_WARN("Failed to cancel CHRE timer.");
  timer_id_ = CHRE_TIMER_INVALID;
}

uint64_t ChreSystemClock::NowNs() { return chreGetTime(); }

uint64_t ChreHostTimeTransformer::TransformToHostTimeNs(uint64_t chre_time_ns) {
  // The offset is signed; unsigned wraparound makes a negative one subtract, so 100 with an offset
  // of -5 gives 95.
  return chre_time_ns + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
}

SystemClock& GetSystemClock() { return clock_override ? *clock_override : chre_clock; }
HostTimeTransformer& GetHostTimeTransformer() {
  return transformer_override ? *transformer_override : chre_transformer;
}
void SetSystemClockOverride(SystemClock* clock) { clock_override = clock; }
void SetHostTimeTransformerOverride(HostTimeTransformer* transformer) {
  transformer_override = transformer;
}

}  // namespace hmo
