#pragma once

// The board's registry lines of the EDA sensor (added to the built-in
// "/dev/afe4510/0/gsr" node, which holds the electrode matrices). No
// hardware description of this board's EDA front end exists: the gain,
// switch rate, averaging, pulse width and bias below are chosen for the
// simulated chip, within the values the driver accepts (the gain from the
// amplifier's table, the bias resistance from the bias table).
#define VEK_AFE_EDA_REGISTRY \
  "+/dev/afe4510/0/gsr\n"    \
  "ina_gain=2.04\n"          \
  "switch_rate=2\n"          \
  "adc_num_of_averages=1\n"  \
  "pulse_width=62.5\n"       \
  "convert_adc_to_mv=0\n"    \
  "rbias_sw_matrix=0\n"      \
  "rbias=25000000\n"
