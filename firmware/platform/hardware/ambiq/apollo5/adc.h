#pragma once

// The MCU's analog-to-digital converter, read one software-triggered
// conversion at a time (the die temperature for the power and temperature
// compensation).
//
// `Enable` brings the converter up once and leaves it in deep sleep with its
// configuration retained; `EnableChannel` and `ReadSamples` wake it for their
// work and send it back to deep sleep. Slot set-up and sampling are
// serialised by one mutex; `IsEnabled` may be asked from any task without it.
// Task context only.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "am_hal_adc.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"

namespace vek::hardware::ambiq::apollo5 {

class Adc {
 public:
  // One sample as the FIFO gives it: the result word and the slot number.
  static constexpr size_t kSampleSize = sizeof(am_hal_adc_sample_t);
  static constexpr uint8_t kMaxSlots = AM_HAL_ADC_MAX_SLOTS;
  // Higher channel numbers are taken as this one.
  static constexpr uint8_t kMaxChannel = AM_HAL_ADC_SLOT_CHSEL_MAX;

  // The board's converter.
  static Adc& Instance();

  Adc() = default;
  Adc(const Adc&) = delete;
  Adc& operator=(const Adc&) = delete;

  // OK at once when enabled; otherwise initialises, wakes, configures and
  // enables the converter, then sends it to deep sleep (state retained). The
  // first HAL error ends it with that error.
  pw::Status Enable();
  bool IsEnabled() const { return enabled_.load(std::memory_order_acquire); }

  // Binds the next free slot to `channel` (above kMaxChannel: kMaxChannel).
  // UNAVAILABLE before Enable, RESOURCE_EXHAUSTED when all slots are bound,
  // else the HAL's status.
  pw::Status EnableChannel(uint8_t channel);

  // Fills `buffer` with buffer.size() / kSampleSize samples, one conversion
  // each. UNAVAILABLE before Enable, INVALID_ARGUMENT for an empty buffer,
  // DATA_LOSS for one shorter than a sample (the converter is not touched).
  // A failing read ends the call with its status and leaves the converter
  // awake until the next call.
  pw::Status ReadSamples(pw::span<std::byte> buffer);

  // The die temperature in degrees Celsius from the mean voltage of
  // `samples` (whole samples as ReadSamples wrote them); NaN for none or
  // when the HAL cannot convert.
  float AverageSamplesToCelsius(pw::span<const std::byte> samples);

 private:
  // Triggers until the FIFO count moves, then takes one sample.
  uint32_t OneShotRead(am_hal_adc_sample_t& sample);

  void* handle_ = nullptr;
  uint8_t slots_configured_ = 0;
  std::atomic<bool> enabled_{false};
  pw::sync::Mutex mutex_;
};

}  // namespace vek::hardware::ambiq::apollo5
