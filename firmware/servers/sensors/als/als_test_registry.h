/*
 * Builds the string key and value list that the registry tests put on the light node. Each call
 * returns a new list by value, so a test can append or replace a key without touching another
 * test's defaults.
 */
#pragma once

// The registry defaults of the light node, for the tests.

#include <string>
#include <utility>
#include <vector>

namespace vek::sensors::als {

using Props = std::vector<std::pair<std::string, std::string>>;

inline Props LightDefaults() {
  Props p = {{"astep_ns", "10000000"},
             {"itime_off_ns", "10000000"},
             {"lux_scale", "2.75235"},
             {"delay_ns", "2567164"},
             {"aod_delay_ns", "2567164"},
             {"enable_vsync", "1"},
             {"enable_streaming", "1"},
             {"enable_autogain", "1"},
             {"enable_factory_mode", "0"},
             {"enable_aod_antialias", "0"},
             {"default_gain", "9"},
             {"darkening_threshold", "0.1"},
             {"brightening_threshold", "0.1"},
             {"brightness_table", "5 128 225 350 1028"},
             {"brightness_debounce_table", "2 4 8 12 12"},
             {"brightness_itime_ns_table", "3500000 3000000 2500000 1250000 200000"},
             {"aod_brightness_table", "1028"},
             {"aod_itime_ns_table", "10000000"},
             {"hbm_brightness_table", "2056"},
             {"hbm_itime_ns_table", "200000"},
             {"c_coeff", "1.0"},
             {"r_coeff", "-0.711"},
             {"g_coeff", "1.729"},
             {"b_coeff", "-1.999"},
             {"fifo_enabled", "1"},
             {"shutdown_mode", "0"}};
  // Indexed by 12 - g: gain 12 takes 0.125 and gain 4 takes 32.0. The empty string fills the place
  // of gain 9, which the loop skips, and keeps the later indices aligned. Gain 5, for example,
  // yields "c_gain_ratio_5" = "16.0" and the same value for r, g and b.
  const char* ratios[] = {"0.125", "0.25", "0.5", "", "2.0", "4.0", "8.0", "16.0", "32.0"};
  for (int g = 12; g >= 4; --g) {
    if (g == 9) continue;
    for (char c : std::string("crgb")) {
      p.push_back({std::string(1, c) + "_gain_ratio_" + std::to_string(g), ratios[12 - g]});
    }
  }
  return p;
}

}  // namespace vek::sensors::als
