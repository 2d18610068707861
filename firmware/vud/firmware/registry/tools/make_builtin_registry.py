#!/usr/bin/env python3
"""Writes vud_registry_builtin.cc, the firmware's built-in registry script.

    python3 tools/make_builtin_registry.py vud_registry_builtin.cc
    python3 tools/make_builtin_registry.py --check vud_registry_builtin.cc

With --check it compares instead (the build's tests run it so), failing when
the file is not what this script writes.

The script is the board's: its bus settings, logging switches, framework
settings and sensor tuning below, and the optical front end's operation
tables, made by the board's PPG layout
(firmware/device/palvine/afe/tools/gen_ops_registry.py: per operation its
options, one node per phase of its channel map with its LED, steps, FIFO
output, amplifier settings and starting current, and a child per further
amplifier). Its size and line counts are whatever that content makes.
"""
import argparse
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '../../../../../tools/codegen'))
from generated_file import write_or_check  # noqa: E402


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


PPG_LAYOUT = load('gen_ops_registry', os.path.join(
    HERE, '../../../../device/palvine/afe/tools/gen_ops_registry.py'))

parts = []  # list of lists of (path, [(k, v)])


def part(*nodes):
    parts.append(list(nodes))


# 1 LED wiring
part(*[(f"/dev/afe4510/0/ppg/leds/{i}", [("tx_pin", str((i + 1) % 4)), ("tx_p_pin", str((i * 3) % 8))])
       for i in range(13)])
# 2 electrode matrices
part(("/dev/afe4510/0/ecg", [("ecg_inp_matrix", "0x1"), ("ecg_inm_matrix", "0x2"), ("ecg_rld_matrix", "0x4")]),
     ("/dev/afe4510/0/gsr", [("ecg_inp_matrix", "0x8"), ("ecg_inm_matrix", "0x10"), ("ecg_rld_matrix", "0")]))
# 3 IMU
imu = [("/dev/lsm6dsv256x/0", [("orientation_transform", "-2 -1 -3"), ("bus_name", "vek_spi_4"), ("bus_freq_hz", "8000000"),
        ("spi_mode", "0"), ("spi_word_size", "8"), ("intr_id_1", "1"), ("intr_id_2", "2")])]
# The IMU sensors' own values (dynamic_power_mode, fifo_support, shutdown_mode,
# power_mode); the fixed-rate nodes (accel50 ... gyro100) start shut down.
IMU_SENSOR_VALUES = {"accel": ("0", "1", "0", "1"), "gyro": ("1", "1", "0", "1"),
                     "highg_accel": ("0", "1", "0", "1"), "temp": ("0", "1", "0", "0")}
for n, fs in [("accel", "16"), ("highg_accel", "256"), ("gyro", "2000"), ("temp", None), ("accel50", "16"), ("accel100", "16"), ("gyro50", "2000"), ("gyro100", "2000")]:
    kv = [("orientation_transform", "-2 -1 -3")] if n != "temp" else []
    if fs: kv.append(("full_scale", fs))
    dyn, fifo, shutdown, power = IMU_SENSOR_VALUES.get(n, ("0", "1", "1", "1"))
    kv += [("dynamic_power_mode", dyn), ("fifo_support", fifo), ("shutdown_mode", shutdown), ("power_mode", power), ("enable_gating_mode", "0")]
    imu.append((f"/dev/lsm6dsv256x/0/{n}", kv))
part(*imu)
# 4 magnetometer: the driver's defaults (two chips, their sensors' nodes);
# "magcc" is a placeholder the driver does not read.
MAG_FACTORY = ("fac_cal_transform", "1.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0")
part(("/dev/mmc3630/0", []),
     ("/dev/mmc3630/0/mag", [("shutdown_mode", "0"), ("bandwidth", "3"), ("inhibit_mask", "0"), ("polling_enabled", "0"),
        ("trim_enabled", "1"), ("pulse_width", "0"), ("sw_temp_comp", "0"), ("external_temp", "0"), ("cc_enable", "0"),
        ("cc_input", "2"), ("cc_threshold_ms", "100"), ("pmic_window", "10"), ("pmic_period_ms", "200"), ("cc_debug", "0"),
        ("cal_enable", "1"), ("cal_interval", "50"), ("cal_bandwidth", "3"), ("cal_split_thr_hz", "20"), ("debug_offsets", "0"),
        ("offset_threshold_ut", "5"), ("spike_threshold_ut", "30.0 30.0 30.0"), ("tempco_slope", "-0.001115 0.0 0.0"),
        ("tempco_offset", "0.0 0.0 0.0"), ("tempco_bias_threshold", "150.0"), ("haptics_transform", "0 0 0 0 0 0 0 0 0"),
        ("orientation_transform", "1 2 3"), ("cc_coeffs", "0.0 0.0 0.0"), MAG_FACTORY]),
     ("/dev/mmc3630/0/temp", [("fac_cal_transform", "1.0 0.0")]),
     ("/dev/mmc3630/0/magcc", [("cc_coeffs", "0 0 0")]),
     ("/dev/mmc3630/0/0", [("bus_name", "vek_i2c_12"), ("bus_freq_hz", "400000"), ("bus_addr", "0x30"), ("intr_id", "4")]),
     ("/dev/mmc3630/0/1", [("bus_name", "vek_i2c_12"), ("bus_freq_hz", "400000"), ("bus_addr", "0x31"), ("intr_id", "5"),
        ("orientation_transform", "1 2 3"), ("cc_coeffs", "0.0 0.0 0.0"), MAG_FACTORY]))
# 5 light: the driver's defaults (chip node, its sensor's "light" child).
gains = []
for g in [12, 11, 10, 8, 7, 6, 5, 4]:
    for c in "crgb":
        gains.append((f"{c}_gain_ratio_{g}", {12: "0.125", 11: "0.25", 10: "0.5"}.get(g, f"{2.0 ** (9 - g):.1f}")))
part(("/dev/tcs3701/0", [("bus_name", "vek_i2c_12"), ("bus_freq_hz", "400000"), ("bus_addr", "0x39"), ("intr_id_0", "0")]),
     ("/dev/tcs3701/0/light", [("astep_ns", "10000000"), ("itime_off_ns", "10000000"), ("lux_scale", "2.75235"),
        ("delay_ns", "2567164"), ("aod_delay_ns", "2567164"), ("enable_vsync", "1"), ("enable_streaming", "1"),
        ("enable_autogain", "1"), ("enable_factory_mode", "0"), ("enable_aod_antialias", "0"), ("default_gain", "9"),
        ("darkening_threshold", "0.1"), ("brightening_threshold", "0.1"), ("brightness_table", "5 128 225 350 1028"),
        ("brightness_debounce_table", "2 4 8 12 12"), ("brightness_itime_ns_table", "3500000 3000000 2500000 1250000 200000"),
        ("aod_brightness_table", "1028"), ("aod_itime_ns_table", "10000000"), ("hbm_brightness_table", "2056"),
        ("hbm_itime_ns_table", "200000"), ("c_coeff", "1.0"), ("r_coeff", "-0.711"), ("g_coeff", "1.729"), ("b_coeff", "-1.999")] +
        gains + [("fifo_enabled", "1"), ("shutdown_mode", "0"), ("rising_trigger", "1"), ("min_filt_size", "6"), ("avg_filt_size", "10")]))
# 6 closed-loop LED control
part(("/clc", [("algorithm_id", "1"), ("ctr_mode", "0")]),
     ("/clc/2", [("algorithm_id", "2"), ("offset", "0"), ("target", "60"), ("clc_low_threshold", "30"), ("clc_high_threshold", "90"),
        ("clc_raw_saturation_threshold", "95")]),
     ("/clc/2/modes/48", [("pd_mask", "0x3"), ("current", "20")]),
     ("/clc/3", [("algorithm_id", "3"), ("target", "50")]))
# 7 operation defaults and selection (no operation forced, none active yet)
OPS_GROUPS = PPG_LAYOUT.ops_lines()


def nodes_of(lines):
    """[(path, [(k, v)])] of registry lines."""
    nodes = []
    for line in lines:
        if line.startswith('+'):
            nodes.append((line[1:], []))
        else:
            key, value = line.split('=', 1)
            nodes[-1][1].append((key, value))
    return nodes


part(*nodes_of(OPS_GROUPS[0]),
     ("/afe/0/ops", [("force_operation_id", "-1"), ("force_channel_mask", "0"), ("active_operation_id", "-1"),
        ("active_channel_mask", "0"), ("enable_op_masking", "1"), ("enabled", "1")]))
# 8 front end bus and acquisition
part(("/dev/afe4510/0", [("bus_name", "vek_spi_1"), ("bus_freq_hz", "24000000"), ("spi_mode", "0"), ("spi_word_size", "8"), ("intr_id", "3"),
        ("interrupt_base_mask", "0xFF"), ("enabled", "1"), ("period_factor", "1"), ("led_current_range_ma", "100")]),
     ("/dev/afe4510/0/ppg", [("enable_ambient_cancellation", "1"), ("disable_deep_sleep", "0"), ("enable_led_offdac", "1"),
        ("ioffdac_led_range_na", "0"), ("ioffdac_led_polarity", "0"), ("use_ambient_dac_for_led", "0"), ("ioffdac_ambient_range_na", "0"),
        ("ioffdac_ambient_polarity", "0"), ("pd_disconnect", "0"), ("pd_inputs", "0x3"), ("embed_analog_aacm_in_fifo", "0"),
        ("delay_ana_acq", "0"), ("reconvergence_threshold", "4"), ("aacm_calib_handler", "0"), ("max_sample_rate_hz", "1000"),
        ("min_sample_rate_hz", "1"), ("phase_timing_mode", "0"), ("ambient_off_dac_na", "0"), ("fifo_mode", "1"), ("tsep_samp", "0")]),
     ("/dev/afe4510/0/ppg/dre", [("ambient_alerts", "1"), ("threshold", "100"), ("scale_factor", "2"), ("led_type", "0"), ("max_current", "50")]),
     ("/dev/afe4510/0/ecg", [("ina_gain", "2"), ("decimation_factor", "4"), ("short_input_leads", "0"), ("rld_as_ugb", "0"), ("field_mask", "0xF"),
        ("disable_chop_ina", "0"), ("enable_ecg_bits", "1"), ("rld_disconnect", "0"), ("rld_filter_bypass", "0"), ("convert_adc_to_mv", "1"),
        ("hpf_reset_pw", "0")]),
     ("/dev/afe4510/0/gsr", [("ina_gain", "1"), ("decimation_factor", "8"), ("rbias_sw_matrix", "0x1"), ("switch_rate", "4"),
        ("adc_num_of_averages", "4")]),
     ("/dev/afe4510/0/ecg_lead_detector/ac", [("pulse_width", "1"), ("rbias", "2"), ("ilead_amp", "1"), ("thresholds", "10 90"),
        ("lead_detect_width", "2"), ("wait_period_ms", "500")]))
# 9 skin temperature
part(("/dev/tmp11x/0", [("averaging", "1"), ("shutdown_mode", "0")]),
     ("/dev/tmp11x/0/0", [("bus_name", "vek_i2c_12"), ("bus_freq_hz", "400000"), ("bus_addr", "0x48")]),
     ("/dev/tmp11x/0/1", [("bus_name", "vek_i2c_12"), ("bus_freq_hz", "400000"), ("bus_addr", "0x4A")]))
# 10 algorithms
part(("/algo/gss", [("debug_mode", "0"), ("forced_state", "0"), ("bypass_low_motion", "0"), ("rotation_sample_frequency_hz", "25"),
        ("run_gss_for_right_wrist", "0")]),
     ("/algo/hr", [("algorithm_id", "1"), ("enable_src", "1"), ("override_charger", "0"), ("run_while_forced", "0")]),
     ("/algo/obd", [("subject_mapping", "0"), ("enable_duty_cycling", "1"), ("duty_cycling_period", "300")]),
     ("/algo/ceda", [("fac_cal_transform", "1 0 0 1 0 0")]),
     # the fused skin-temperature sensor's coefficients
     ("/algo/fused_temp/skin", [("skin_temp_bot_coeff", "1.0"), ("skin_temp_heat_flow_coeff", "-0.41"), ("skin_temp_offset", "-0.1"),
        ("amb_temp_heat_flow_coeff", "0.39"), ("amb_temp_top_coeff", "0.98"), ("amb_temp_offset", "0.08"), ("amb_compensation_skin_coeff", "1"),
        ("amb_compensation_amb_coeff", "0.45"), ("amb_compensation_scale", "1.37")]),
     ("/algo/ppg_foundation", [("enable_collection", "0"), ("mode", "0")]),
     ("/algo/ohg", [("enable_auth", "0"), ("force_gesture", "0")]),
     ("/algo/mcd", [("petc_enabled", "0")]))
# 11 logging
LOG = ["ap_power_state", "ppg", "clc", "gsr", "ceda", "obd", "hr", "accel", "gyro", "heat_flux", "mag_temp", "imu_temp", "barometer_temp",
       "temp_manager", "als", "ecg", "mag", "pressure", "step_counter", "game_rot", "ecg_lead_detector", "ibi", "sprenn", "gravity",
       "linear_accel", "rot", "swim_lap", "ceda_minute_record", "highg_accel", "fused_amb_temp", "fused_skin_temp", "battery_monitor"]
part(("/logging", [("enabled", "0")] + [(k, "0") for k in LOG]))
# 12 settings
part(("/settings", [("wrist_orientation", "0"), ("charger_online", "0"), ("enable_od_control", "1"), ("enable_charger_control", "1"),
                    ("bedtime_mode", "0"), ("theater_mode", "0"), ("ttw_sensitivity_mode", "0")]))
# 13 pressure: the driver's defaults (device node, its sensors' children).
part(("/dev/cdpb22/0", [("bus_name", "vek_i2c_12"), ("bus_freq_hz", "400000"), ("bus_addr", "0x77"), ("orientation_transform", "1 2 3"),
        ("shutdown_mode", "0"), ("fifo_enabled", "1"), ("polling_rate", "2"), ("check_serial", "1")]),
     ("/dev/cdpb22/0/pressure", [("oversample_factor", "2"), ("ovp_enable", "0"), ("ovp_coeffs", "0 0 0 0"), ("fac_cal_transform", "1.0 0.0")]),
     ("/dev/cdpb22/0/temp", [("oversample_factor", "2"), ("passive_rate_hz", "0")]))
part(("/vsc", [("fusion_imu_period", "10000000")]))
part(("/sensor_config", [("min_min_delay_ns", "1000000")]))
part(("/dev/pmx7300/0", []))
# power monitors: the driver's keys and defaults (forced slow at 8 per
# second, the board's sense resistors), the sensors' priorities.
part(("/dev/pac1934/0", [("bus_name", "vek_i2c_5"), ("bus_freq_hz", "400000"), ("bus_addr", "0x1D"), ("is_forced_slow", "1"),
        ("rail_rate_hz", "8"), ("sns_res_mOhm", "20 500 10 50")]),
     ("/dev/pac1934/0/power", [("priority", "0")]),
     ("/dev/pac1934/1", [("bus_name", "vek_i2c_5"), ("bus_freq_hz", "400000"), ("bus_addr", "0x1E"), ("is_forced_slow", "1"),
        ("rail_rate_hz", "8"), ("sns_res_mOhm", "10 10 1000 300")]),
     ("/dev/pac1934/1/power", [("priority", "1")]))
# The operation tables, in groups: the all-day and special operations, the
# skin-conductance ones, the exercise ones, the continuous SpO2 ones, the
# factory operation, the diagnostics.
BREAK_BEFORE = {110, 133, 147, 185, 554}


def render(parts, ops_groups):
    out = []
    for i, p in enumerate(parts):
        if i:
            out.append("")
        for path, kv in p:
            out.append("+" + path)
            out += [f"{k}={v}" for k, v in kv]
    for group in ops_groups:
        op = int(group[0][len("+/ops/"):])
        if op in BREAK_BEFORE or op == min(int(g[0][len("+/ops/"):]) for g in ops_groups):
            out.append("")
        out += group
    return "\n".join(out) + "\n"


HEAD = """// The firmware's built-in registry, parsed at start-up before any sensor
// comes up. Generated by tools/make_builtin_registry.py; edit that and
// regenerate rather than editing this file.
//
// The board's bus settings, logging switches, framework settings and sensor
// tuning, and the optical front end's operation tables (made by the board's
// PPG layout, firmware/device/palvine/afe/tools/gen_ops_registry.py).

#include "vud/vud_registry_script.h"

namespace vud::vud_registry {

const char kVudRegistry[] = R"vudreg("""
TAIL = """)vudreg";
const size_t kVudRegistrySize = sizeof(kVudRegistry);

}  // namespace vud::vud_registry
"""


def main():
    parser = argparse.ArgumentParser(description="Writes the firmware's built-in registry script.")
    parser.add_argument("--check", action="store_true", help="compare with OUT instead of writing it")
    parser.add_argument("out", metavar="vud_registry_builtin.cc")
    args = parser.parse_args()
    text = render(parts, OPS_GROUPS[1:])
    write_or_check(args.out, HEAD + text + TAIL, args.check)


if __name__ == "__main__":
    main()
