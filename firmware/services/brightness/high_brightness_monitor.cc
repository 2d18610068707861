#define PW_LOG_MODULE_NAME "HBM"

#include "vek/mf_services/brightness/high_brightness_monitor.h"

#include "pw_log/log.h"

namespace vek::mf_services::high_brightness_monitor {
namespace {
constexpr uint64_t kSensorPeriodNs = 1'000'000'000;
}  // namespace

pw::Status HighBrightnessMonitor::Init(Callback&& callback) {
  if (!sensor_.Init([this](const brightness::LightSample& sample) { ProcessAlsSample(sample); })) {
    PW_LOG_ERROR("Failed to init ALS client");
    return pw::Status::Internal();
  }
  callback_ = std::move(callback);
  return pw::OkStatus();
}

pw::Status HighBrightnessMonitor::Start() {
  last_state_ = 0;
  if (!sensor_.Start(kSensorPeriodNs, kSensorPeriodNs)) {
    PW_LOG_ERROR("Failed to start ALS client");
    return pw::Status::Internal();
  }
  started_ = true;
  return pw::OkStatus();
}

pw::Status HighBrightnessMonitor::Stop() {
  started_ = false;
  if (sensor_.running() && !sensor_.Stop()) {
    PW_LOG_ERROR("Failed to stop ALS client");
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

void HighBrightnessMonitor::ProcessAlsSample(const brightness::LightSample& sample) {
  const uint32_t lux = sample.lux > 0 ? static_cast<uint32_t>(sample.lux) : 0;
  if (lux < config_.lux_threshold) {
    if (last_state_ == 1) {
      if (callback_) callback_(HighBrightnessMonitorEvents::kBelow);
      last_state_ = 0;
    }
    return;
  }
  if (last_state_ != 1 && callback_) callback_(HighBrightnessMonitorEvents::kAtOrAbove);
  last_state_ = 1;
}

}  // namespace vek::mf_services::high_brightness_monitor
