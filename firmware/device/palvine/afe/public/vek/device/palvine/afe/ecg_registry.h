#pragma once

// The board's registry lines of the ECG sensors (added to the built-in
// "/dev/afe4510/0/ecg" node, which holds the electrode matrices). No
// hardware description of this board's ECG front end exists: the amplifier
// gain, decimation, fields and the AC lead detector's settings below are
// chosen for the simulated chip, within the ranges the driver accepts.
#define VEK_AFE_ECG_REGISTRY               \
  "+/dev/afe4510/0/ecg\n"                  \
  "ina_gain=5.09\n"                        \
  "decimation_factor=4\n"                  \
  "short_input_leads=0\n"                  \
  "rld_as_ugb=0\n"                         \
  "field_mask=31\n"                        \
  "convert_adc_to_mv=0\n"                  \
  "hpf_reset_pw=0\n"                       \
  "rbias_sw_matrix=0\n"                    \
  "disable_chop_ina=0\n"                   \
  "rld_disconnect=0\n"                     \
  "rld_filter_bypass=0\n"                  \
  "+/dev/afe4510/0/ecg_lead_detector\n"    \
  "+/dev/afe4510/0/ecg_lead_detector/ac\n" \
  "ilead_amp=4\n"                          \
  "thresholds=10 100\n"                    \
  "lead_detect_width=2\n"                  \
  "wait_period_ms=50\n"                    \
  "enabled=1\n"
