/*
 * Adds up a sensor's enabled time, enables and samples over a window. PushAtom, run by the
 * periodic timer or called directly, reports the totals and opens the next window at the same
 * instant, so windows join without a gap.
 */
#include "vek/sensors/sensor_usage_logger.h"

#include "morvel/sensors/telemetry_wrapper.h"

namespace vek::sensors::telemetry {

SensorUsageLogger::~SensorUsageLogger() {
  // The timer holds a raw pointer to this object, so it is cancelled first.
  if (timer_) timer_->Cancel();
  timer_ = nullptr;
  worker_ = nullptr;
}

vud::VudErr SensorUsageLogger::Init() {
  if (!worker_) return vud::kErrUnknown;
  const vud::VudErr err =
      vud::VudTimer::AddTimer(kReportPeriodNs, vud::VudTimer::kPeriodic, worker_.get(),
                              &SensorUsageLogger::OnTimer, this, &timer_, vud::kVudHeapMain);
  StartWindow(vud::VudGetCurrentTimeNs());
  return err;
}

void SensorUsageLogger::StartWindow(uint64_t now_ns) {
  // A sensor still on is measured afresh from here; otherwise the time just reported would count
  // again.
  if (enabled_) enable_time_ns_ = now_ns;
  enabled_duration_ns_ = 0;
  window_start_ns_ = now_ns;
  enable_count_ = 0;
  sample_count_ = 0;
}

void SensorUsageLogger::LogSensorEnable() {
  // Repeated enables keep the first start time: on at 1 s, again at 2 s, off at 3 s gives 2 s.
  if (!enabled_) {
    enable_time_ns_ = vud::VudGetCurrentTimeNs();
    enabled_ = true;
  }
  ++enable_count_;
}

void SensorUsageLogger::LogSensorDisable() {
  if (!enabled_) return;
  enabled_ = false;
  enabled_duration_ns_ += vud::VudGetCurrentTimeNs() - enable_time_ns_;
}

void SensorUsageLogger::PushAtom() {
  const uint64_t now = vud::VudGetCurrentTimeNs();
  if (enabled_) enabled_duration_ns_ += now - enable_time_ns_;
  // Type, id, 0, window length and time enabled (ms), enables, samples.
  morvel::sensors::TelemetryWrapper::LogVudSensorUsageReported(
      {sensor_type_, sensor_id_, 0, static_cast<int32_t>((now - window_start_ns_) / 1'000'000),
       static_cast<int32_t>(enabled_duration_ns_ / 1'000'000), static_cast<int32_t>(enable_count_),
       static_cast<int32_t>(sample_count_)});
  StartWindow(now);
}

}  // namespace vek::sensors::telemetry
