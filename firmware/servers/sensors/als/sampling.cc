// Turns display state into sampling parameters and guards sampling with a watchdog. A display
// update works out the next integration time and filtering state but leaves them pending;
// UpdateSamplingStrategy applies them when sampling is next started and decides whether the
// sampling timer is used. The settings live in the shared config_, and the watchdog period derived
// from them is cached there until it is invalidated. Watchdog runs its normal deadline and its
// cooldown on one timer, with its state telling which of the two is pending.
#define PW_LOG_MODULE_NAME "ALS"

#include "vek/sensors/als/sampling.h"

#include <algorithm>

#include "pw_log/log.h"
#include "vek/sensors/als/types.h"

namespace vek::sensors::als {

AlsMetrics& GetAlsMetricGroup() {
  static AlsMetrics metrics;
  return metrics;
}

namespace tcs3701 {

// Register value 1 is exponent 0, so register value 0 gives -1. FromAgainExponent goes the other
// way and clamps, so -1 becomes register value 1.
int RegValue::ToAgainExponent(uint8_t again) {
  return static_cast<int>(std::min<uint8_t>(again & 0x1F, kMaxAgain)) - 1;
}

uint8_t RegValue::FromAgainExponent(int exponent) {
  return static_cast<uint8_t>(std::clamp(exponent, 0, 10) + 1);
}

uint16_t WideRegValue::FromAlsNs(uint64_t ns) {
  const uint64_t c = std::clamp<uint64_t>(ns, kStepNs, kMaxNs);
  return static_cast<uint16_t>(c / kStepNs - 1);
}

// Looks for the gain that brings count to between 30 % and 80 % of full scale, taking one gain
// step as a doubling. With astep 999, again 5 and count 100, the count doubles to 200 and 400,
// exponent 4 becomes 6 and the result is 7. A count of 900 is above 800, so it gives 4. A count of
// 0 stops at exponent 10.
uint8_t GetIdealLightGain(uint16_t astep, uint8_t again, uint16_t count) {
  // 80 % and 30 % of full scale in whole numbers: the same in every
  // build, whatever precision the floating point unit keeps.
  const uint64_t full = uint64_t{astep} + 1;
  int e = RegValue::ToAgainExponent(again);
  uint64_t c = count;
  if (c * 10 > full * 8) {
    --e;
  } else {
    while (c * 10 < full * 3 && e < 10) {
      c *= 2;
      ++e;
    }
  }
  return RegValue::FromAgainExponent(e);
}

}  // namespace tcs3701

void SamplingController::SetSamplingPeriodNs(uint64_t period_ns) {
  config_->sampling_period_ns = std::max(period_ns, kMinSamplingPeriodNs);
}

void SamplingController::UpdateNextDisplayDependentParameters() {
  next_.filtering_state = 0;
  const uint16_t b = config_->display_brightness;
  switch (config_->display_status) {
    case kDisplayHbm:
      LoadParamsFromConfigTable(config_->hbm_brightness_config_table, b, next_);
      break;
    case kDisplayAod:
      LoadParamsFromConfigTable(config_->aod_brightness_config_table, b, next_);
      break;
    case kDisplayOff:
      next_.itime_ns = config_->itime_off_ns;
      break;
    default:
      LoadParamsFromConfigTable(config_->normal_brightness_config_table, b, next_);
      break;
  }
  pending_ = true;
}

bool SamplingController::DidDisplayDependentParametersChange() const {
  return next_ != DisplayDependentParameters{config_->itime_ns, config_->filtering_state};
}

void SamplingController::ApplyDisplayDependentParameters() {
  if (DidDisplayDependentParametersChange()) {
    config_->itime_ns = next_.itime_ns;
    config_->filtering_state = next_.filtering_state;
    InvalidateWatchdogPeriod();
  }
  pending_ = false;
}

void SamplingController::UpdateSamplingStrategy() {
  if (!pending_) UpdateNextDisplayDependentParameters();
  ApplyDisplayDependentParameters();
  const uint64_t rate = fixed_->vsync.GetVsyncRate(config_->display_status);
  // The product is 1'000'000'000 for a period of one frame, so the timer is used from four frames
  // up: 40 ms at 100 Hz gives exactly 4'000'000'000. With the display off there are no frames to
  // count, so the timer is used whatever the period.
  const bool timer = config_->sampling_period_ns * rate > 3'999'999'999ull ||
                     config_->display_status == kDisplayOff;
  if (timer != config_->timer_sampling) InvalidateWatchdogPeriod();
  config_->timer_sampling = timer;
}

// kDisplayBrightnessOnly keeps the stored status and a brightness of 0xFF keeps the stored
// brightness. A status change counts as a parameter change even when the new table entry gives the
// same values.
void SamplingController::ProcessDisplayUpdate(uint8_t status, uint16_t brightness,
                                              DisplayUpdateProcessResult& result) {
  result.status_changed = false;
  if (status != kDisplayBrightnessOnly) {
    result.status_changed = status != config_->display_status;
    if (result.status_changed) SetDisplayStatus(status);
  }
  if (brightness != 0xFF && brightness != config_->display_brightness) {
    SetDisplayBrightness(brightness);
  }
  UpdateNextDisplayDependentParameters();
  result.parameters_changed = result.status_changed || DidDisplayDependentParametersChange();
}

void SamplingController::SetDisplayStatus(uint8_t status) {
  const uint8_t old = config_->display_status;
  if (status == kDisplayOff) {
    config_->skip_budget = 0;
  } else if (old != kDisplayOff && old != status) {
    config_->skip_budget = fixed_->skip_count;
  }
  config_->display_status = status;
  InvalidateWatchdogPeriod();
}

void SamplingController::SetDisplayBrightness(uint16_t brightness) {
  config_->display_brightness = brightness;
  float threshold = 0.0f;
  // The last entry whose bound is not above the brightness wins, so the table has to rise in
  // brightness. With bounds 0, 50 and 200, brightness 120 takes the second threshold; below the
  // first bound the threshold is 0.
  for (const NormalBrightnessRangeConfig& e : config_->normal_brightness_config_table) {
    if (e.brightness <= static_cast<int32_t>(brightness)) {
      threshold = static_cast<float>(e.threshold_lux);
    }
  }
  config_->change_threshold_lux = threshold;
}

bool SamplingController::ShouldSkipSample() {
  if (config_->enable_factory_mode) return false;
  if (config_->skip_budget == 0) {
    config_->consecutive_skips = 0;
    return false;
  }
  --config_->skip_budget;
  const uint8_t limit = static_cast<uint8_t>(3 * fixed_->skip_count);
  if (config_->consecutive_skips < limit) {
    ++config_->consecutive_skips;
    if (config_->consecutive_skips == limit) {
      PW_LOG_WARN("Skipped too many consecutive samples (%u) due to display state changes",
                  static_cast<unsigned>(limit));
      GetAlsMetricGroup().excessive_sample_skips.Increment();
    }
  }
  return true;
}

void SamplingController::ResetSkipSamples() {
  config_->skip_budget = 0;
  config_->consecutive_skips = 0;
}

uint64_t SamplingController::GetFramePeriodNs() const {
  if (config_->display_status == kDisplayOff) return 0;
  const uint16_t rate = fixed_->vsync.GetVsyncRate(config_->display_status);
  return rate == 0 ? 0 : 1'000'000'000ull / rate;
}

// Allows one frame plus window rounds of integration, delay and frame: with window 2, a 10 ms
// frame, 20 ms integration and 5 ms delay it is 10 + 2 * 35 = 80 ms. The result is cached, so
// window has no effect until the next invalidation.
uint64_t SamplingController::GetWatchdogPeriodNs(uint32_t window) {
  if (!config_->watchdog_period_ns.has_value()) {
    const uint64_t frame = GetFramePeriodNs();
    config_->watchdog_period_ns =
        frame + uint64_t{window} *
                    (uint64_t{config_->effective_itime_ns} + config_->effective_delay_ns + frame);
  }
  return *config_->watchdog_period_ns;
}

void SamplingController::SetEffectiveDelayNs(uint64_t ns) {
  const uint32_t v = static_cast<uint32_t>(ns);
  if (v != config_->effective_delay_ns) InvalidateWatchdogPeriod();
  config_->effective_delay_ns = v;
}

void SamplingController::SetEffectiveIntegrationTimeNs(uint32_t ns) {
  config_->effective_itime_ns = ns;
}

// --- Watchdog ----------------------------------------------------------------

vud::VudErr Watchdog::Start() {
  // Starting while cooling down does nothing and still reports success. While running, the timer
  // is cancelled and armed again, which pushes the deadline out.
  if (state_ != kArmed && state_ != kRunning) return vud::kErrNone;
  if (timer_ == nullptr) return vud::kErrInvalidState;
  timer_->Cancel();
  const vud::VudErr err = timer_->Arm(period_(), [this] { OnWatchdogTimer(); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set watchdog timer", static_cast<int>(err));
    return err;
  }
  state_ = kRunning;
  return vud::kErrNone;
}

// A plain stop leaves a cooldown in place; only cancel_cooldown ends it early. The bite count is
// cleared when a running watchdog is stopped, so the limit counts bites with no such stop between
// them.
void Watchdog::Stop(bool cancel_cooldown) {
  if (state_ == kRunning || (state_ == kCoolingDown && cancel_cooldown)) {
    if (timer_ != nullptr) timer_->Cancel();
    bites_ = 0;
    state_ = kArmed;
  }
}

void Watchdog::OnWatchdogTimer() {
  GetAlsMetricGroup().watchdog_bites.Increment();
  ++bites_;
  if (bites_ < kWatchdogBiteLimit) {
    // Back to armed before bite_ runs, so the handler can start the watchdog again, and a Stop it
    // makes first leaves the bite count alone.
    state_ = kArmed;
  } else {
    PW_LOG_WARN("ALS watchdog bite limit reached");
    (void)StartCooldownTimer();
  }
  if (bite_) (void)bite_();
}

vud::VudErr Watchdog::StartCooldownTimer() {
  if (timer_ == nullptr) return vud::kErrInvalidState;
  timer_->Cancel();
  const vud::VudErr err = timer_->Arm(kWatchdogCooldownNs, [this] { OnCooldownTimer(); });
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set watchdog cooldown timer", static_cast<int>(err));
    return err;
  }
  state_ = kCoolingDown;
  return vud::kErrNone;
}

void Watchdog::OnCooldownTimer() {
  bites_ = 0;
  state_ = kArmed;
  PW_LOG_INFO("Re-enabling ALS watchdog");
}

}  // namespace vek::sensors::als
