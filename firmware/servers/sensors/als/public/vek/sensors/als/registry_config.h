#pragma once

// Loads the ambient-light sensor's configuration from the registry: the
// regular node's "light" child, then (unless "use_golden_cal") the
// factory-calibration node's "light" child, whose keys override. The load
// works on a copy: the running configuration (and the board's brightness
// tables) change only when the regular node loaded completely.

#include <cstdint>

#include "vek/sensors/als/lux.h"
#include "vek/sensors/als/sampling.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"

namespace vek::sensors::als {

inline constexpr char kLightChildName[] = "light";

class RegistryConfigLoader {
 public:
  RegistryConfigLoader(const char* fac_cal_path, SamplingConfig& config, const FixedConfig& fixed)
      : fac_cal_path_(fac_cal_path), config_(&config), fixed_(&fixed) {}

  vud::VudErr LoadProperties(Filter& filter, vud::VudRegistryNode& node);
  vud::VudErr LoadAllProperties(vud::VudRegistryNode& node);

  // The row of `gain` in the gain-ratio table, or -1 for the unit gain and
  // gains outside the calibrated range.
  static int GainRatioRow(const FixedConfig& fixed, uint8_t gain);

 private:
  struct Staged;
  vud::VudErr LoadPropertiesFromNode(Staged& s, vud::VudRegistryNode& node, bool& use_golden_cal);
  vud::VudErr LoadPropertiesFromFacCalNode(Staged& s, vud::VudRegistryNode& node);
  vud::VudErr LoadTablePropertiesFromNode(Staged& s, vud::VudRegistryNode& light);
  vud::VudErr LoadGainRatios(Staged& s, vud::VudRegistryNode& light, bool required);
  vud::VudErr LoadHbmDelay(Staged& s, vud::VudRegistryNode& light, bool from_fac_cal);
  void Apply(const Staged& s);

  const char* fac_cal_path_;
  SamplingConfig* config_;
  const FixedConfig* fixed_;
};

}  // namespace vek::sensors::als
