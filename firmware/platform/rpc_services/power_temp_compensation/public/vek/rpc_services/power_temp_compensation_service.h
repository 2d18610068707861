#pragma once

// Retunes the MCU's power trims as the die temperature moves
// (ServiceId 23, "PowerTempCompensation", on "service_queue").
//
// `Setup` enables ADC channel 8, reads the temperature and arms a steady
// timer after the period. Each expiry (in the timer's interrupt) posts
// kPowerTempCompensationRun to the service itself; its dispatch reads the
// temperature again, picks the next period from the reading and the change
// since the last one, re-applies the power trims when the reading left the
// band they hold for, and re-arms the timer. Any other message type is a
// programming error (fatal). A failing trim update is fatal.

#include <chrono>
#include <cstdint>
#include <limits>

#include "am_hal_pwrctrl.h"
#include "hardware/ambiq/apollo5/adc.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/msgframework/service.h"

namespace vek::rpc_services {

class PowerTempCompensationService final : public msgframework::Service {
 public:
  static constexpr mf_services::ServiceId kServiceId = mf_services::kPowerTempCompensationService;
  static constexpr mf_services::MessageType kPowerTempCompensationRun =
      msgframework::MessageTypeOf(msgframework::kPowerTempCompensationService, 0x01);
  // The die temperature sensor's input.
  static constexpr uint8_t kTemperatureChannel = AM_HAL_ADC_SLOT_CHSEL_TEMP;
  // Bytes of ADC samples averaged into one reading.
  static constexpr size_t kSampleBytes = 40;

  // Next periods: hot, moving fast, settled.
  static constexpr chrono::SteadyClock::duration kHotPeriod =
      std::chrono::duration_cast<chrono::SteadyClock::duration>(std::chrono::milliseconds(500));
  static constexpr chrono::SteadyClock::duration kMovingPeriod = std::chrono::seconds(5);
  static constexpr chrono::SteadyClock::duration kSettledPeriod = std::chrono::seconds(10);
  static constexpr float kHotCelsius = 50.0f;
  static constexpr float kMovingCelsius = 2.5f;
  static constexpr float kSettledCelsius = 1.0f;

  PowerTempCompensationService(hardware::ambiq::apollo5::Adc& adc,
                               chrono::SteadyClock::duration period);

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  void Teardown() override {}

  chrono::SteadyClock::duration period() const { return period_; }
  float temperature() const { return temperature_; }
  const am_hal_pwrctrl_temp_thresh_t& thresholds() const { return temperature_thresholds_; }

 private:
  // Degrees Celsius; NaN when the converter cannot be read.
  float ReadTemperature();

  hardware::ambiq::apollo5::Adc& adc_;
  chrono::SteadyClock::duration period_;
  float temperature_ = std::numeric_limits<float>::infinity();
  am_hal_pwrctrl_temp_thresh_t temperature_thresholds_{0.0f, 0.0f};
  chrono::SteadyTimer timer_;
};

}  // namespace vek::rpc_services
