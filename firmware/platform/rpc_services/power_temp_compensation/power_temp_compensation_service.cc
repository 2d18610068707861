// Keeps the power trims matched to the chip temperature in a self-renewing cycle. Setup enables
// the ADC, takes a first reading and starts the timer; the timer posts a run message to the
// service, and Dispatch measures again, chooses the next period, updates the trims if the reading
// left the current thresholds, and restarts the timer.
#define PW_LOG_MODULE_NAME "PTC"

#include "vek/rpc_services/power_temp_compensation_service.h"

#include <array>
#include <cmath>

#include "am_hal_status.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::rpc_services {

PowerTempCompensationService::PowerTempCompensationService(hardware::ambiq::apollo5::Adc& adc,
                                                           chrono::SteadyClock::duration period)
    : Service(kServiceId, "PowerTempCompensation"),
      adc_(adc),
      period_(period),
      timer_([this](chrono::SteadyClock::time_point) {
        // The callback only posts, so the ADC read and the trim update happen in Dispatch and not
        // in the timer's context.
        const pw::Status posted = PostPrivate(msgframework::Message(kPowerTempCompensationRun));
        if (!posted.ok()) PW_LOG_ERROR("Compensation run not posted: %s", posted.str());
      }) {}

float PowerTempCompensationService::ReadTemperature() {
  std::array<std::byte, kSampleBytes> samples{};
  if (!adc_.ReadSamples(samples).ok()) return std::numeric_limits<float>::quiet_NaN();
  return adc_.AverageSamplesToCelsius(samples);
}

void PowerTempCompensationService::Setup() {
  if (const pw::Status status = adc_.Enable(); !status.ok()) {
    PW_LOG_ERROR("ADC not enabled: %s", status.str());
  }
  if (const pw::Status status = adc_.EnableChannel(kTemperatureChannel); !status.ok()) {
    PW_LOG_ERROR("ADC channel %d not enabled: %s", kTemperatureChannel, status.str());
  }
  // If this reading fails, the baseline is NaN, and on the first run only the hot limit can change
  // the period.
  temperature_ = ReadTemperature();
  timer_.InvokeAfter(period_);
}

void PowerTempCompensationService::Dispatch(const msgframework::Message* message) {
  PW_CHECK(message->Type() == kPowerTempCompensationRun,
           "msg->Type() == vek::mf_services::MessageType::kPowerTempCompensationRun");
  const float previous = temperature_;
  const float current_temperature_value = ReadTemperature();
  // Stored even when it is NaN, so the change computed on the following run is NaN as well.
  temperature_ = current_temperature_value;

  // A reading that failed (NaN) compares false everywhere: the period and
  // the trims stay as they are.
  const float change = std::fabs(current_temperature_value - previous);
  // Heat takes precedence over movement. A change between the settled and moving limits keeps the
  // previous period.
  if (current_temperature_value >= kHotCelsius) {
    period_ = kHotPeriod;
  } else if (change > kMovingCelsius) {
    period_ = kMovingPeriod;
  } else if (change < kSettledCelsius) {
    period_ = kSettledPeriod;
  }

  if (current_temperature_value < temperature_thresholds_.fLowThresh ||
      current_temperature_value > temperature_thresholds_.fHighThresh) {
    // The thresholds are passed by address and come back as the new range that later readings are
    // compared with.
    PW_CHECK(am_hal_pwrctrl_temp_update(current_temperature_value, &temperature_thresholds_) ==
                 AM_HAL_STATUS_SUCCESS,
             "am_hal_pwrctrl_temp_update(current_temperature_value, &temperature_thresholds_) "
             "== AM_HAL_STATUS_SUCCESS");
    PW_LOG_INFO(
        "PowerTempCompensation - new thresholds after power trims update: low - %.2f, high - %.2f",
        static_cast<double>(temperature_thresholds_.fLowThresh),
        static_cast<double>(temperature_thresholds_.fHighThresh));
  }
  // Restarted last, so the period chosen above applies to the very next run.
  timer_.InvokeAfter(period_);
}

}  // namespace vek::rpc_services
