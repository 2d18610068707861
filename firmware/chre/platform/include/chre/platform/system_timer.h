#pragma once

// The one-shot timer that the timer pool arms. The callback runs on the
// runtime's timer worker, never in the timer's own context.

#include "chre/target_platform/system_timer_base.h"
#include "chre/util/non_copyable.h"
#include "chre/util/time.h"

namespace chre {

using SystemTimerCallback = void(void* data);

class SystemTimer : public SystemTimerBase, public NonCopyable {
 public:
  SystemTimer() = default;
  ~SystemTimer();

  // Binds the timer to the steady clock; false when that is not possible.
  bool init();
  // Cancels any pending expiry and arms the timer to call callback(data)
  // after `delay`. Always true.
  bool set(SystemTimerCallback* callback, void* data, Nanoseconds delay);
  // Disarms the timer. Always true.
  bool cancel();
};

}  // namespace chre
