// The ADC: slots, software trigger, FIFO and the temperature conversion.

#include <cmath>
#include <deque>
#include <mutex>

#include "am_hal_adc.h"
#include "am_hal_status.h"
#include "am_sim/adc.h"
#include "sim_internal.h"
#include "small_peripherals_internal.h"

namespace am_sim {
namespace {

// Simulates the ADC in software: tests set an input value per channel, a software trigger copies
// the inputs of the enabled slots into a FIFO, and reads drain it. Module state sits in a single
// object guarded by its mutex, shared by the test helpers and the HAL calls. The calls build on
// each other: initialise, wake, configure module and slots, enable, then trigger. Temperature
// conversion stands apart and works on the caller's numbers alone.
constexpr double kReferenceVolts = 1.19;
constexpr double kResultScale = 4096.0;
// The sensor is modelled as a straight line through this point; both conversion directions use the
// same two constants, so they stay inverse to each other.
constexpr double kTempSensorVoltsAt25 = 0.75;
constexpr double kTempSensorVoltsPerDegree = 0.003;
// The sample's data field moved down to bit 0, the form in which inputs are stored.
constexpr uint32_t kResultMask = AM_HAL_ADC_SAMPLE_DATA_Msk >> AM_HAL_ADC_SAMPLE_DATA_Pos;

// The mutex guards all the other members. `inputs` has one extra element because the highest
// channel code is itself valid, and `fail_next_read` holds success while no failure is armed.
struct Adc {
  std::mutex mutex;
  AdcState state;
  uint32_t inputs[AM_HAL_ADC_SLOT_CHSEL_MAX + 1] = {};
  std::deque<am_hal_adc_sample_t> fifo;
  uint32_t fail_next_read = AM_HAL_STATUS_SUCCESS;
};

// Built on first use, so it exists even when another file's static initialiser calls in early.
Adc& A() {
  static Adc adc;
  return adc;
}

// The one module's handle.
int g_handle;

// Only the address of `g_handle` matters, so the check needs no lock.
bool ValidHandle(void* handle) { return handle == &g_handle; }

}  // namespace

namespace internal {

// Members are reset one by one because the mutex is held here and cannot be assigned.
void ResetAdc() {
  std::lock_guard lock(A().mutex);
  A().state = AdcState{};
  for (uint32_t& input : A().inputs) input = 0;
  A().fifo.clear();
  A().fail_next_read = AM_HAL_STATUS_SUCCESS;
}

uint32_t AdcFifoRegister() {
  std::lock_guard lock(A().mutex);
  return (static_cast<uint32_t>(A().fifo.size()) << AM_REG_ADC_FIFO_COUNT_Pos) &
         AM_REG_ADC_FIFO_COUNT_Msk;
}

}  // namespace internal

// Unknown channels are ignored and excess bits cut off. Inputs are sampled at the trigger, so a
// change does not affect samples already queued.
void AdcSetInput(uint32_t channel, uint32_t result14) {
  std::lock_guard lock(A().mutex);
  if (channel <= AM_HAL_ADC_SLOT_CHSEL_MAX) A().inputs[channel] = result14 & kResultMask;
}

uint32_t AdcResultForVolts(double volts) {
  // 0.75 V gives 0.75 * 4096 / 1.19 = 2581.5, rounded to 2582. Negative voltages end up as 0
  // below.
  const double result = std::lround(volts * kResultScale / kReferenceVolts);
  return result < 0 ? 0 : static_cast<uint32_t>(result) & kResultMask;
}

double AdcTemperatureOfVolts(double volts) {
  // 0.78 V lies 0.03 V above the 25-degree point, which makes 35 degrees.
  return 25.0 + (volts - kTempSensorVoltsAt25) / kTempSensorVoltsPerDegree;
}

double AdcVoltsOfTemperature(double celsius) {
  return kTempSensorVoltsAt25 + (celsius - 25.0) * kTempSensorVoltsPerDegree;
}

// Arms one failure for the next am_hal_adc_samples_read; passing success disarms it.
void AdcFailNextRead(uint32_t status) {
  std::lock_guard lock(A().mutex);
  A().fail_next_read = status;
}

AdcState GetAdcState() {
  std::lock_guard lock(A().mutex);
  return A().state;
}

}  // namespace am_sim

using am_sim::A;
using am_sim::internal::LogCall;

extern "C" {

uint32_t am_hal_adc_initialize(uint32_t ui32Module, void** ppHandle) {
  if (ui32Module != 0 || ppHandle == nullptr) return AM_HAL_STATUS_OUT_OF_RANGE;
  std::lock_guard lock(A().mutex);
  // A second initialise is refused until the module is deinitialised or the simulator reset.
  if (A().state.initialised) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_adc_initialize(%u)", ui32Module);
  A().state.initialised = true;
  *ppHandle = &am_sim::g_handle;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_deinitialize(void* pHandle) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(A().mutex);
  LogCall("am_hal_adc_deinitialize()");
  // Channel inputs and an armed read failure survive this; ResetAdc clears those as well.
  A().state = am_sim::AdcState{};
  A().fifo.clear();
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                  bool bRetainState) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(A().mutex);
  am_sim::AdcState& s = A().state;
  if (!s.initialised) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_adc_power_control(%d, %s)", static_cast<int>(ePowerState),
          bRetainState ? "retain" : "no retain");
  // After such a power-down the module, its slots and the enable all have to be set up again. With
  // retention `enabled` stays as it was, but triggers yield nothing until the module is awake.
  if (ePowerState != AM_HAL_SYSCTRL_WAKE && !bRetainState) {
    // Powered down without retention: the configuration and results are gone.
    s.config.reset();
    for (auto& slot : s.slots) slot.reset();
    s.enabled = false;
    A().fifo.clear();
  }
  s.power = ePowerState;
  s.retained = bRetainState;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_configure(void* pHandle, const am_hal_adc_config_t* psConfig) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(A().mutex);
  am_sim::AdcState& s = A().state;
  if (s.power != AM_HAL_SYSCTRL_WAKE) return AM_HAL_STATUS_INVALID_OPERATION;
  // Refused calls return before this point, so the log holds accepted configurations only.
  LogCall(
      "am_hal_adc_configure(clock=%u, polarity=%u, trigger=%u, clock mode=%u, power mode=%u, "
      "repeat=%u, repeat trigger=%u)",
      psConfig->eClock, psConfig->ePolarity, psConfig->eTrigger, psConfig->eClockMode,
      psConfig->ePowerMode, psConfig->eRepeat, psConfig->eRepeatTrigger);
  s.config = *psConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_configure_slot(void* pHandle, uint32_t ui32SlotNumber,
                                   const am_hal_adc_slot_config_t* psSlotConfig) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psSlotConfig == nullptr || ui32SlotNumber >= AM_HAL_ADC_MAX_SLOTS ||
      psSlotConfig->eChannel > AM_HAL_ADC_SLOT_CHSEL_MAX) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  std::lock_guard lock(A().mutex);
  am_sim::AdcState& s = A().state;
  if (s.power != AM_HAL_SYSCTRL_WAKE) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall(
      "am_hal_adc_configure_slot(%u, average=%u, tracking=%u, precision=%u, channel=%u, "
      "window=%s, %s)",
      ui32SlotNumber, psSlotConfig->eMeasToAvg, psSlotConfig->ui32TrkCyc,
      psSlotConfig->ePrecisionMode, psSlotConfig->eChannel,
      psSlotConfig->bWindowCompare ? "on" : "off", psSlotConfig->bEnabled ? "on" : "off");
  // Replaces the slot's whole configuration; it counts from the next trigger.
  s.slots[ui32SlotNumber] = *psSlotConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_enable(void* pHandle) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(A().mutex);
  am_sim::AdcState& s = A().state;
  // A module configuration is required but slots are not; with no slot enabled a trigger simply
  // produces nothing.
  if (s.power != AM_HAL_SYSCTRL_WAKE || !s.config) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_adc_enable()");
  s.enabled = true;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_disable(void* pHandle) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(A().mutex);
  LogCall("am_hal_adc_disable()");
  A().state.enabled = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_sw_trigger(void* pHandle) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(A().mutex);
  am_sim::AdcState& s = A().state;
  // Counted before the checks, so tests also see triggers that came while the ADC was off or
  // asleep.
  ++s.triggers;
  if (!s.enabled || s.power != AM_HAL_SYSCTRL_WAKE) return AM_HAL_STATUS_SUCCESS;
  // Each enabled slot yields one sample, in rising slot order, whatever averaging it asks for.
  for (uint32_t slot = 0; slot < AM_HAL_ADC_MAX_SLOTS; ++slot) {
    if (!s.slots[slot] || !s.slots[slot]->bEnabled) continue;
    // A full FIFO keeps its old samples and drops new ones: with one place free and slots 0 and 1
    // enabled, only slot 0 is stored.
    if (A().fifo.size() >= am_sim::kAdcFifoDepth) break;
    // am_hal_adc_configure_slot has already bounded the channel, so the index stays inside
    // `inputs`.
    const uint32_t result = A().inputs[s.slots[slot]->eChannel];
    A().fifo.push_back({result << AM_HAL_ADC_SAMPLE_DATA_Pos, slot});
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_samples_read(void* pHandle, bool bFullSample, uint32_t* pui32SampleBuffer,
                                 uint32_t* pui32NumberSamples, am_hal_adc_sample_t* psSamples) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (pui32NumberSamples == nullptr || psSamples == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(A().mutex);
  // The failure is used up here and the FIFO left alone, so a retry still finds the queued
  // samples.
  if (const uint32_t fail = A().fail_next_read; fail != AM_HAL_STATUS_SUCCESS) {
    A().fail_next_read = AM_HAL_STATUS_SUCCESS;
    *pui32NumberSamples = 0;
    return fail;
  }
  uint32_t taken = 0;
  // The count is capacity on entry and samples delivered on return: asking for 8 with 3 queued
  // gives 3.
  for (; taken < *pui32NumberSamples; ++taken) {
    am_hal_adc_sample_t sample;
    // With a caller's buffer the samples come from there and the FIFO is untouched; the buffer
    // must hold as many words as requested.
    if (pui32SampleBuffer != nullptr) {
      sample = {pui32SampleBuffer[taken], 0};
    } else if (!A().fifo.empty()) {
      sample = A().fifo.front();
      A().fifo.pop_front();
    } else {
      break;
    }
    // Only the slot number is dropped; the data keeps its position in the sample word.
    if (!bFullSample) sample.ui32Slot = 0;
    psSamples[taken] = sample;
  }
  *pui32NumberSamples = taken;
  A().state.samples_read += taken;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_adc_control(void* pHandle, am_hal_adc_request_e eRequest, void* pArgs) {
  if (!am_sim::ValidHandle(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (eRequest != AM_HAL_ADC_REQ_TEMP_CELSIUS_GET) return AM_HAL_STATUS_INVALID_ARG;
  auto* floats = static_cast<float*>(pArgs);
  // The caller passes at least three floats: volts in the first, room for the result in the second
  // and the marker in the third, matched exactly.
  if (floats == nullptr || floats[2] != AM_HAL_ADC_TEMP_MARKER) return AM_HAL_STATUS_INVALID_ARG;
  floats[1] = static_cast<float>(am_sim::AdcTemperatureOfVolts(floats[0]));
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"
