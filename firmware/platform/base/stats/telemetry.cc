#define PW_LOG_MODULE_NAME "STAT"

#include "vek/stats/telemetry.h"

#include <atomic>
#include <cstddef>

#include "FreeRTOS.h"
#include "boot/build_info.h"
#include "boot/startup.h"
#include "hardware/cpu/deep_sleep_stats.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "portable.h"
#include "pw_log/log.h"
#include "task.h"

namespace vek::stats {
namespace {

std::atomic<unsigned long long (*)()> g_clock{nullptr};
std::atomic<bool> g_version_sent{false};

int UptimeSeconds() {
  unsigned long long (*clock)() = g_clock.load();
  return clock != nullptr ? static_cast<int>(clock() / 6000000ull) : 0;
}

}  // namespace

void SetTelemetryClock(unsigned long long (*ticks_6mhz)()) { g_clock.store(ticks_6mhz); }

}  // namespace vek::stats

namespace vek::freertos {

void PublishHeapUsageTelemetry() {
  const int size = static_cast<int>(configTOTAL_HEAP_SIZE);
  const int high = size - static_cast<int>(xPortGetMinimumEverFreeHeapSize());
  const int current = size - static_cast<int>(xPortGetFreeHeapSize());
  PW_LOG_INFO("Heap high watermark (bytes): %i Current (bytes): %i", high, current);
  morvel::sensors::TelemetryWrapper::LogM47McuMemoryUsageReported(stats::UptimeSeconds(), high,
                                                                  current);
}

void PublishStackUsageTelemetry() {
  static TaskStatus_t tasks[64];
  const UBaseType_t n = uxTaskGetSystemState(tasks, 64, nullptr);
  for (UBaseType_t i = 0; i < n; ++i) {
    const size_t words = static_cast<size_t>(tasks[i].pxEndOfStack - tasks[i].pxStackBase);
    const int used =
        static_cast<int>((words - tasks[i].usStackHighWaterMark) * sizeof(StackType_t));
    PW_LOG_INFO("'%s' stack usage (bytes): %i", tasks[i].pcTaskName, used);
    morvel::sensors::TelemetryWrapper::LogM47McuStackUsageReported(tasks[i].pcTaskName, used);
  }
  const size_t msp = 0xC00 - vek_boot_MinStackRemaining();
  PW_LOG_INFO("'MSP' stack usage (bytes): %zu", msp);
  morvel::sensors::TelemetryWrapper::LogM47McuStackUsageReported("MSP", static_cast<int>(msp));
}

void PublishDeepSleepTelemetry() {
  DeepSleepStatsInterval interval;
  if (!GetDeepSleepPercentage(1, &interval)) return;
  PW_LOG_INFO("Deep sleep: %u%%", static_cast<unsigned>(interval.deep_sleep_percentage));
  morvel::sensors::TelemetryWrapper::LogM47McuDeepSleepStatsReported(
      stats::UptimeSeconds(), static_cast<float>(interval.deep_sleep_percentage) / 100.0f);
}

}  // namespace vek::freertos

namespace vek::build::info {

void PublishVekVersionTelemetryOnce() {
  if (stats::g_version_sent.exchange(true)) return;
  morvel::sensors::TelemetryWrapper::LogVekVersionReported(VersionString());
}

}  // namespace vek::build::info
