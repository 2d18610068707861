#pragma once

// Telemetry producers the statistics service calls: each logs its values
// and sends its atom with the uptime in whole seconds (6 MHz clock).

namespace vek::freertos {
// High watermark (heap size - minimum ever free) and current use (heap size
// - free now) of the FreeRTOS heap.
void PublishHeapUsageTelemetry();
// Stack use of every task, then of the main stack ("MSP").
void PublishStackUsageTelemetry();
// The previous deep-sleep interval's share, when there is one.
void PublishDeepSleepTelemetry();
}  // namespace vek::freertos

namespace vek::build::info {
// The version string, once per boot.
void PublishVekVersionTelemetryOnce();
}  // namespace vek::build::info

namespace vek::stats {
// The time source of the atoms' uptime (the board installs its 6 MHz clock).
void SetTelemetryClock(unsigned long long (*ticks_6mhz)());
}  // namespace vek::stats
