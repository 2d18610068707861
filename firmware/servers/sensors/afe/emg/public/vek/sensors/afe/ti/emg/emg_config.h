#pragma once

// The electromyography settings an operation may carry (its registry child
// "emg"): amplifier gain, input and bias matrices, the BIA inputs and the
// sign mask. Every key is required.

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_registry.h"

namespace vek::sensors::afe::ti::emg {

struct Config {
  float ina_gain = 0.0f;
  bool rld_as_ugb = false;
  bool convert_adc_to_mv = false;
  uint32_t rbias_sw_matrix = 0;
  uint8_t ecg_inp_matrix = 0;
  uint8_t ecg_inm_matrix = 0;
  uint8_t ecg_rld_matrix = 0;
  uint8_t bia_inm = 0;
  uint8_t bia_inp = 0;
  bool use_bia = false;
  uint8_t sign_mask = 0;

  // Reads the keys in declaration order; the first failure is logged with
  // its key and returned (fields read before it keep their new values).
  vud::VudErr Init(vud::VudRegistryNode& node);
};

}  // namespace vek::sensors::afe::ti::emg
