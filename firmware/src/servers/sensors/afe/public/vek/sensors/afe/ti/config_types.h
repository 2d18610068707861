#pragma once

// Payloads of the front end's configuration events whose owners (the ECG
// and EDA sensors, the operation manager) fill them in; the device layer
// only carries them.

#include <cstdint>

namespace vek::sensors::afe::ti {

namespace ecg {
struct Config {
  uint8_t field_mask = 0;
  uint8_t decimation_factor = 0;
};
}  // namespace ecg

namespace gsr {
struct Config {
  uint8_t decimation_factor = 0;
  uint8_t switch_rate = 0;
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
