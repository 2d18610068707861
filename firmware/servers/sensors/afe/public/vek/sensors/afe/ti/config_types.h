#pragma once

// Payloads of the front end's configuration events whose owners (the ECG
// and EDA sensors, the operation manager) fill them in; the device layer
// only carries them.

#include <cstdint>

namespace vek::sensors::afe::ti {

namespace ecg {
// The ECG sensor's configuration (registry node "ecg"), also published to
// its clients.
struct Config {
  float ina_gain = 0.0f;
  uint8_t decimation_factor = 0;
  uint8_t short_input_leads = 0;
  uint8_t rld_as_ugb = 0;
  bool convert_adc_to_mv = false;
  uint16_t hpf_reset_pw = 0;
  uint8_t field_mask = 0;  // bits 0-4: the sample's fields
  uint32_t rbias_sw_matrix = 0;
  uint8_t ecg_inp_matrix = 0;
  uint8_t ecg_inm_matrix = 0;
  uint8_t ecg_rld_matrix = 0;
  bool disable_chop_ina = false;
  bool rld_disconnect = false;
  bool rld_filter_bypass = false;
};
}  // namespace ecg

namespace gsr {
// The EDA sensor's configuration (registry node "gsr"), also published to
// its clients.
struct Config {
  float ina_gain = 0.0f;
  uint8_t switch_rate = 2;
  uint8_t adc_num_of_averages = 1;
  float pulse_width_us = 0.0f;
  bool convert_adc_to_mv = false;
  uint32_t rbias_sw_matrix = 0;
  uint8_t ecg_inp_matrix = 0;
  uint8_t ecg_inm_matrix = 0;
  uint8_t ecg_rld_matrix = 0;
  uint32_t rbias_ohm = 0;
};
}  // namespace gsr

namespace ops {
// The execution context of the running operation (empty when none runs).
struct OperationSwitchConfig {
  uint16_t operation_id = 0;
  uint16_t channel_mask = 0;  // 13 bits
};
}  // namespace ops

}  // namespace vek::sensors::afe::ti
