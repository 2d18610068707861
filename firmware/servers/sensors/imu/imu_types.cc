/*
 * Holds the IMU code's shared metric group and a sleep function that tests can redirect.
 */
#include "vek/sensors/imu/imu_types.h"

#include <cstring>

#include "vud/vud_thread.h"

namespace vek::sensors::imu {
namespace {
SleepHook* sleep_hook = nullptr;
}  // namespace

pw::metric::Group& ImuMetrics() {
  static pw::metric::Group group("imu", true);
  return group;
}

uint32_t ImuMetricValue(const char* name) {
  for (const pw::metric::Metric* m = ImuMetrics().metrics(); m != nullptr; m = m->next()) {
    if (std::strcmp(m->name(), name) == 0) return m->as_int();
  }
  // An unknown name and a metric at zero look the same to the caller.
  return 0;
}

void ImuSleepNs(uint64_t ns) {
  if (sleep_hook != nullptr && *sleep_hook) {
    (*sleep_hook)(ns);
    return;
  }
  vud::VudSleepNs(ns);
}

// Only the pointer is kept, so the hook must outlive its use; null restores VudSleepNs.
void SetImuSleepHook(SleepHook* hook) { sleep_hook = hook; }

}  // namespace vek::sensors::imu
