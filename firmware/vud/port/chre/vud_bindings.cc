// The runtime's clock, time sync and timer worker on the sensor framework.

#include "chre/target_platform/firmware_bindings.h"
#include "vud/chre/vud_timer_worker.h"
#include "vud/vud_time.h"

namespace vek::chre::platform {

uint64_t SensorFrameworkTimeNs() { return vud::VudGetCurrentTimeNs(); }

int64_t SensorFrameworkTimeOffsetNs(uint64_t local_time_ns) {
  return vud::VudTimeMgr::GetTimeOffset(local_time_ns, /*t_is_android=*/false);
}

TimerWorker::Error VudTimerWorker::Enqueue(void (*function)(void* copy), const void* data,
                                           size_t size) {
  if (size > UINT32_MAX) return static_cast<Error>(vud::kErrInvalidArg);
  return static_cast<Error>(worker_.Enqueue(function, data, static_cast<uint32_t>(size)));
}

}  // namespace vek::chre::platform
