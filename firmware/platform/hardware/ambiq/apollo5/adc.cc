#include "hardware/ambiq/apollo5/adc.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "am_hal_reg.h"
#include "am_hal_status.h"
#include "am_util_delay.h"
#include "hardware/ambiq/apollo5/status.h"
#include "pw_status/try.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

constexpr uint32_t kModule = 0;

// Software-triggered single conversions on a fixed clock.
constexpr am_hal_adc_config_t kConfig = {
    .eClock = 2,
    .ePolarity = 0,
    .eTrigger = 0,
    .eClockMode = 0,
    .ePowerMode = 0,
    .eRepeat = 0,
    .eRepeatTrigger = 7,
};

// One measurement per conversion (HAL code 0), 32 tracking cycles.
constexpr am_hal_adc_slot_config_t SlotConfig(uint8_t channel) {
  return {.eMeasToAvg = 0,
          .ui32TrkCyc = 32,
          .ePrecisionMode = 0,
          .eChannel = channel,
          .bWindowCompare = false,
          .bEnabled = true};
}

// Conversions are on a 1.19 V reference with 12 bits below the point.
constexpr double kReferenceVolts = 1.19;
constexpr double kResultScale = 4096.0;
constexpr uint32_t kTriggerWaitUs = 1;

uint32_t FifoCount() {
  return (am_hal_reg_read(AM_REG_ADC_FIFO_ADDR) & AM_REG_ADC_FIFO_COUNT_Msk) >>
         AM_REG_ADC_FIFO_COUNT_Pos;
}

}  // namespace

Adc& Adc::Instance() {
  static Adc adc;
  return adc;
}

pw::Status Adc::Enable() {
  if (IsEnabled()) return pw::OkStatus();
  PW_TRY(ToPwStatus(am_hal_adc_initialize(kModule, &handle_)));
  PW_TRY(ToPwStatus(am_hal_adc_power_control(handle_, AM_HAL_SYSCTRL_WAKE, false)));
  PW_TRY(ToPwStatus(am_hal_adc_configure(handle_, &kConfig)));
  PW_TRY(ToPwStatus(am_hal_adc_enable(handle_)));
  PW_TRY(ToPwStatus(am_hal_adc_power_control(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, true)));
  enabled_.store(true, std::memory_order_release);
  return pw::OkStatus();
}

pw::Status Adc::EnableChannel(uint8_t channel) {
  if (!IsEnabled()) return pw::Status::Unavailable();
  std::lock_guard lock(mutex_);
  if (slots_configured_ >= kMaxSlots) return pw::Status::ResourceExhausted();
  if (channel > kMaxChannel) channel = kMaxChannel;
  PW_TRY(ToPwStatus(am_hal_adc_power_control(handle_, AM_HAL_SYSCTRL_WAKE, true)));
  const am_hal_adc_slot_config_t slot = SlotConfig(channel);
  PW_TRY(ToPwStatus(am_hal_adc_configure_slot(handle_, slots_configured_, &slot)));
  PW_TRY(ToPwStatus(am_hal_adc_power_control(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, true)));
  ++slots_configured_;
  return pw::OkStatus();
}

pw::Status Adc::ReadSamples(pw::span<std::byte> buffer) {
  if (!IsEnabled()) return pw::Status::Unavailable();
  if (buffer.empty()) return pw::Status::InvalidArgument();
  if (buffer.size() < kSampleSize) return pw::Status::DataLoss();
  std::lock_guard lock(mutex_);
  PW_TRY(ToPwStatus(am_hal_adc_power_control(handle_, AM_HAL_SYSCTRL_WAKE, true)));
  const size_t count = buffer.size() / kSampleSize;
  for (size_t i = 0; i < count; ++i) {
    am_hal_adc_sample_t sample{};
    PW_TRY(ToPwStatus(OneShotRead(sample)));
    std::memcpy(buffer.data() + i * kSampleSize, &sample, kSampleSize);
  }
  return ToPwStatus(am_hal_adc_power_control(handle_, AM_HAL_SYSCTRL_DEEPSLEEP, true));
}

uint32_t Adc::OneShotRead(am_hal_adc_sample_t& sample) {
  const uint32_t count_before = FifoCount();
  while (FifoCount() == count_before) {
    am_hal_adc_sw_trigger(handle_);
    am_util_delay_us(kTriggerWaitUs);
  }
  uint32_t samples = 1;
  return am_hal_adc_samples_read(handle_, true, nullptr, &samples, &sample);
}

float Adc::AverageSamplesToCelsius(pw::span<const std::byte> samples) {
  const size_t count = samples.size() / kSampleSize;
  if (count == 0) return std::numeric_limits<float>::quiet_NaN();
  double volts = 0;
  for (size_t i = 0; i < count; ++i) {
    am_hal_adc_sample_t sample;
    std::memcpy(&sample, samples.data() + i * kSampleSize, kSampleSize);
    const uint32_t result =
        (sample.ui32Sample & AM_HAL_ADC_SAMPLE_DATA_Msk) >> AM_HAL_ADC_SAMPLE_DATA_Pos;
    volts += result * kReferenceVolts / kResultScale;
  }
  volts /= static_cast<double>(count);
  float request[3] = {static_cast<float>(volts), 0.0f, AM_HAL_ADC_TEMP_MARKER};
  if (am_hal_adc_control(handle_, AM_HAL_ADC_REQ_TEMP_CELSIUS_GET, request) !=
      AM_HAL_STATUS_SUCCESS) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  return request[1];
}

}  // namespace vek::hardware::ambiq::apollo5
