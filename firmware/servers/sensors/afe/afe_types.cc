/*
 * Sleeps go through a replaceable hook before reaching the system sleep, and the metric groups and
 * counters are function-local statics, built on first use so that static initialisation order does
 * not matter.
 */
#include "vek/sensors/afe/ti/afe_types.h"

#include <cstring>

#include "vud/vud_thread.h"

namespace vek::sensors::afe::ti {

namespace {
SleepHook* sleep_hook = nullptr;
}  // namespace

void AfeSleepNs(uint64_t ns) {
  if (sleep_hook != nullptr && *sleep_hook) {
    (*sleep_hook)(ns);
    return;
  }
  vud::VudSleepNs(ns);
}

// Only the pointer is kept, so the hook must outlive its use; null restores the real sleep.
void SetAfeSleepHook(SleepHook* hook) { sleep_hook = hook; }

// Searches this group's own metrics, not its child groups; an unknown name gives 0, like an
// untouched counter.
uint32_t AfeMetricValue(const pw::metric::Group& group, const char* name) {
  for (const pw::metric::Metric* m = group.metrics(); m != nullptr; m = m->next()) {
    if (std::strcmp(m->name(), name) == 0) return m->as_int();
  }
  return 0;
}

pw::metric::Group& AfeMetrics() {
  static pw::metric::Group group("afe", true);
  return group;
}

pw::metric::Group& PpgMetrics() {
  static pw::metric::Group group("ppg", true);
  return group;
}

pw::metric::Group& ClcMetrics() {
  static pw::metric::Group group("clc", true);
  return group;
}

}  // namespace vek::sensors::afe::ti

#include "vek/sensors/afe/ti/sample_cache.h"

namespace vek::sensors::afe::ti::cache {

pw::metric::TypedMetric<uint32_t>& AsyncAcquireFlushes() {
  static pw::metric::TypedMetric<uint32_t> metric("async_acquire_flushes", 0u, AfeMetrics());
  return metric;
}

pw::metric::TypedMetric<uint32_t>& PublishErrors() {
  static pw::metric::TypedMetric<uint32_t> metric("publish_errors", 0u, AfeMetrics());
  return metric;
}

}  // namespace vek::sensors::afe::ti::cache
