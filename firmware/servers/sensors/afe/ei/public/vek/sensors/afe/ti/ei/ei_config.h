#pragma once

// The electrical impedance settings an operation may carry (its registry
// child "ei"): amplifier gain, decimation, base and calibration sample
// counts, sign mask and channels, a default state-machine configuration
// read from the node itself, and one state-machine configuration per child
// node (at most 18, in the registry's child order).

#include <cstddef>
#include <cstdint>

#include "pw_containers/inline_queue.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"

namespace vek::sensors::afe::ti::ei {

struct Config {
  static constexpr size_t kMaxStateMachineConfigs = 18;

  // The electrode switches of one state.
  struct StateMachineConfig {
    uint8_t outm = 0;
    uint8_t outp = 0;
    uint8_t inm = 0;
    uint8_t inp = 0;
  };

  float ina_gain = 0.0f;
  StateMachineConfig default_state_machine_config;
  uint8_t decimation_factor = 0;
  uint8_t decimation_ignore = 0;
  uint8_t base_samples = 0;
  uint8_t calib_samples = 0;
  uint8_t sign_mask = 0;
  uint8_t channels = 0;
  bool short_rint_bia = false;  // optional key
  pw::InlineQueue<StateMachineConfig, kMaxStateMachineConfigs> state_machine_configs;

  // Every key but "short_rint_bia" is required; the first failure is
  // logged and returned (fields read before it keep their new values).
  vud::VudErr Init(vud::VudRegistryNode& node);
  // "outm", "outp", "inm", "inp" of `node`, in this order.
  static vud::VudErr InitStateMachineConfig(vud::VudRegistryNode& node, StateMachineConfig& out);
  // One configuration per child of `node`; more than 18 children fail with
  // kErrInvalidValue before any is read. A failing child ends the load;
  // the children before it stay loaded.
  vud::VudErr InitStateMachineConfigs(vud::VudRegistryNode& node);
};

}  // namespace vek::sensors::afe::ti::ei
