#pragma once

// The analog-to-digital converter: eight conversion slots, each bound to one
// input channel, a software trigger that converts every enabled slot once,
// and a FIFO of results. Also the die-temperature conversion of a
// temperature-sensor voltage.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AM_HAL_ADC_MAX_SLOTS 8

// The FIFO register: bits 20-27 count the results waiting in the FIFO.
#define AM_REG_ADC_FIFO_ADDR 0x40038038UL
#define AM_REG_ADC_FIFO_COUNT_Pos 20
#define AM_REG_ADC_FIFO_COUNT_Msk 0x0FF00000UL

// A result word: bits 6-19 hold the conversion (12 integer and 2 fraction
// bits of the reference scale).
#define AM_HAL_ADC_SAMPLE_DATA_Pos 6
#define AM_HAL_ADC_SAMPLE_DATA_Msk 0x000FFFC0UL

// Input channels; the highest single-ended channel number is the
// temperature sensor.
#define AM_HAL_ADC_SLOT_CHSEL_MAX 12
#define AM_HAL_ADC_SLOT_CHSEL_TEMP 12

// am_hal_adc_control requests.
typedef enum {
  AM_HAL_ADC_REQ_TEMP_CELSIUS_GET = 1,  // argument: float[3] {volts, result, marker}
} am_hal_adc_request_e;

// The marker the temperature request wants in the third float.
#define AM_HAL_ADC_TEMP_MARKER (-123.456f)

// Configuration of the converter, one byte per field.
typedef struct {
  uint8_t eClock;     // clock select
  uint8_t ePolarity;  // trigger polarity
  uint8_t eTrigger;   // trigger select
  uint8_t eClockMode;
  uint8_t ePowerMode;  // low-power mode
  uint8_t eRepeat;
  uint8_t eRepeatTrigger;  // repeat-trigger select
} am_hal_adc_config_t;

// Configuration of one slot.
typedef struct {
  uint8_t eMeasToAvg;   // 0: one measurement
  uint32_t ui32TrkCyc;  // tracking cycles
  uint8_t ePrecisionMode;
  uint8_t eChannel;  // input channel, at most AM_HAL_ADC_SLOT_CHSEL_MAX
  bool bWindowCompare;
  bool bEnabled;
} am_hal_adc_slot_config_t;

// One FIFO result: the result word and the slot that converted it.
typedef struct {
  uint32_t ui32Sample;
  uint32_t ui32Slot;
} am_hal_adc_sample_t;

uint32_t am_hal_adc_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_adc_deinitialize(void* pHandle);
uint32_t am_hal_adc_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                  bool bRetainState);
uint32_t am_hal_adc_configure(void* pHandle, const am_hal_adc_config_t* psConfig);
uint32_t am_hal_adc_configure_slot(void* pHandle, uint32_t ui32SlotNumber,
                                   const am_hal_adc_slot_config_t* psSlotConfig);
uint32_t am_hal_adc_enable(void* pHandle);
uint32_t am_hal_adc_disable(void* pHandle);
// Starts one conversion of every enabled slot.
uint32_t am_hal_adc_sw_trigger(void* pHandle);
// Takes up to *pui32NumberSamples results from the FIFO into psSamples (with
// the slot when bFullSample, else the result word only) and sets
// *pui32NumberSamples to how many it took. `pui32SampleBuffer` is a buffer of
// words already read from the FIFO, or null to read the FIFO itself.
uint32_t am_hal_adc_samples_read(void* pHandle, bool bFullSample, uint32_t* pui32SampleBuffer,
                                 uint32_t* pui32NumberSamples, am_hal_adc_sample_t* psSamples);
uint32_t am_hal_adc_control(void* pHandle, am_hal_adc_request_e eRequest, void* pArgs);

#ifdef __cplusplus
}
#endif
