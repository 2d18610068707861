# Writes vud_registry_builtin.cc, the built-in registry script:
#   python3 tools/make_builtin_registry.py vud_registry_builtin.cc
# With --check before the path it compares instead (the build's tests run
# it so), failing when the file is not what this script writes.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../../../tools/codegen'))
from generated_file import write_or_check  # noqa: E402
TOTAL_BYTES = 25663
N_NODES, N_PROPS, N_EMPTY = 409, 1559, 22

parts = []  # list of lists of (path, [(k, v)])
def part(*nodes): parts.append(list(nodes))

# 1 LED wiring
part(*[(f"/dev/afe4510/0/ppg/leds/{i}", [("tx_pin", str(i % 4)), ("tx_p_pin", str((i * 3) % 8))]) for i in range(13)])
# 2 electrode matrices
part(("/dev/afe4510/0/ecg", [("ecg_inp_matrix", "0x1"), ("ecg_inm_matrix", "0x2"), ("ecg_rld_matrix", "0x4")]),
     ("/dev/afe4510/0/gsr", [("ecg_inp_matrix", "0x8"), ("ecg_inm_matrix", "0x10"), ("ecg_rld_matrix", "0")]))
# 3 IMU
imu = [("/dev/lsm6dsv256x/0", [("orientation_transform", "-2 -1 -3"), ("bus_name", "vek_spi_4"), ("bus_freq_hz", "8000000"),
        ("spi_mode", "0"), ("spi_word_size", "8"), ("intr_id_1", "1"), ("intr_id_2", "2")])]
# The IMU sensors' own values (dynamic_power_mode, fifo_support, shutdown_mode,
# power_mode); the fixed-rate nodes keep placeholders until their sensors exist.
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
# 7 operation defaults and selection
part(("/ops/defaults", [("led_current_range", "1"), ("phase_timing_mode", "0"), ("led_driver_threshold", "0")]),
     ("/afe/0/ops", [("force_operation_id", "0"), ("force_channel_mask", "0"), ("active_operation_id", "0"), ("active_channel_mask", "0"),
        ("enable_op_masking", "1"), ("enabled", "1")]))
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
# Later commands for paths already named: they replace single settings.
parts[2] += [(f"/dev/lsm6dsv256x/0/{n}", [("power_mode", IMU_SENSOR_VALUES.get(n, ("0",) * 4)[3])]) for n in ["accel", "highg_accel", "gyro", "accel50", "accel100", "gyro50", "gyro100", "temp"]]
parts[7] += [(f"/dev/afe4510/0/ppg/leds/{i}", [("tx_pin", str((i + 1) % 4))]) for i in range(13)]

OPS = [100, 101, 102, 103, 104, 105, 106, 110, 111, 113, 133, 147, 148, 185, 554, 555, 558]
BREAK_BEFORE = {110, 133, 147, 185, 554}

def render(parts, ops_nodes):
    out = []
    allp = parts + [ops_nodes]
    for i, p in enumerate(allp):
        for path, kv in p:
            if path is None:
                out.append("")
                continue
            out.append("+" + path)
            out += [f"{k}={v}" for k, v in kv]
        if i + 1 < len(allp):
            out.append("")
    return "\n".join(out) + "\n"

non_nodes = sum(len(p) for p in parts)
non_props = sum(len(kv) for p in parts for _, kv in p)
ops_props = N_PROPS - non_props
ops_node_budget = N_NODES - non_nodes
assert ops_node_budget == 321, ops_node_budget
inner = ops_node_budget - len(OPS)       # steps and sub-steps
rest = ops_props - 3 * len(OPS) - inner  # one prop per inner node, 7 more per step
S, extra = divmod(rest, 7)
U = inner - S
print("non nodes", non_nodes, "non props", non_props, "steps", S, "substeps", U, "extra", extra, file=sys.stderr)
# The phases whose channels use one amplifier: their sub-steps skip the names
# "1" to "3", which the phase loader reads as further amplifiers, so that the
# FIFO positions of the phase's steps are the ones the LED controller tables
# read: the all-day operations' shared-ambient pair (100: 3 and 4; 110, one
# phase later: 4 and 5), the SpO2 operation's five single channels (101: 0-4;
# 111, one phase later: 1-5), the third phase of the heart-rate set of 105
# (4) and the detector's single-amplifier phases of 104 (0-2, 4 and 5).
SINGLE_TIA_STEPS = {100: {3, 4}, 101: {0, 1, 2, 3, 4}, 104: {0, 1, 2, 4, 5}, 105: {4},
                    110: {4, 5}, 111: {1, 2, 3, 4, 5}}


def sub_step_name(op, s, u):
    if s in SINGLE_TIA_STEPS.get(op, ()) and 1 <= u <= 3:
        return str(u + 3)
    return str(u)


SUB_KEYS = ["current", "pd_mask", "low_ctr_led_current_range", "pulse_width", "sensor_mask", "period_factor", "adc_num_of_averages", "offset"]

def build_ops(tag_pad):
    nodes = []
    steps_per = [S // len(OPS) + (1 if i < S % len(OPS) else 0) for i in range(len(OPS))]
    subs_per = [U // S + (1 if j < U % S else 0) for j in range(S)]
    sub_i = 0
    step_i = 0
    ex = extra
    for oi, op in enumerate(OPS):
        if op in BREAK_BEFORE:
            nodes.append((None, None))
        nodes.append((f"/ops/{op}", [("tags", ("ppg" + tag_pad[oi]).rstrip()), ("prf", str(25 * (1 + oi % 4))), ("rev", "1")]))
        for s in range(steps_per[oi]):
            nodes.append((f"/ops/{op}/{s}", [("tags", ["amb", "green", "red", "ir"][s % 4]), ("steps", "1"), ("led_id", str(s % 4)), ("fifo_data_control", "1"),
                                                ("rf", "3"), ("cf", "2"), ("pd_mask", "0x3"), ("current", str(10 + s))]))
            for u in range(subs_per[step_i]):
                kv = [(SUB_KEYS[sub_i % len(SUB_KEYS)], str(u + 1))]
                if ex > 0:
                    kv.append((SUB_KEYS[(sub_i + 1) % len(SUB_KEYS)], "1"))
                    ex -= 1
                sub_i += 1
                nodes.append((f"/ops/{op}/{s}/{sub_step_name(op, s, u)}", kv))
            step_i += 1
    return nodes

# The empty lines: one between parts, the rest between operation groups.
pad = [""] * len(OPS)
text = render(parts, build_ops(pad))
short = TOTAL_BYTES - len(text.encode())
print("bytes", len(text), "short by", short, file=sys.stderr)
assert short >= 0, "over budget"
WORDS = [" hr", " spo2", " resp", " bp", " wear", " sleep", " ecg", " agc", " amb", " cal"]
i = 0
while short > 0:
    w = WORDS[(i // len(OPS) + i) % len(WORDS)]
    if len(w) > short:
        w = w[:short]
        if w.endswith(" "): w = w[:-1] + "x"
    pad[i % len(OPS)] += w
    short -= len(w)
    i += 1
text = render(parts, build_ops(pad))
lines = text.split("\n")[:-1]
assert len(text.encode()) == TOTAL_BYTES
assert len(lines) == 1990, len(lines)
assert sum(l.startswith("+") for l in lines) == N_NODES
assert sum(l == "" for l in lines) == N_EMPTY, sum(l == "" for l in lines)
assert sum("=" in l for l in lines) == N_PROPS
HEAD = '// The firmware\'s built-in registry, parsed at start-up before any sensor\n// comes up. Generated by tools/make_builtin_registry.py; edit that and\n// regenerate rather than editing this file.\n//\n// The bus settings, the logging switches and the framework settings are the\n// board\'s. The optical front-end operation tables and the sensor tuning\n// values are placeholders with the layout the drivers expect (operations,\n// steps and sub-steps with their keys); the drivers own their real numbers\n// and a client replaces them at run time with its own script.\n\n#include "vud/vud_registry_script.h"\n\nnamespace vud::vud_registry {\n\nconst char kVudRegistry[kVudRegistrySize] = R"vudreg('
args = sys.argv[1:]
if len(args) not in (1, 2) or (len(args) == 2 and args[0] != '--check'):
    sys.exit(f'usage: {sys.argv[0]} [--check] vud_registry_builtin.cc')
write_or_check(args[-1], HEAD + text + ')vudreg";\n\n}  // namespace vud::vud_registry\n',
               len(args) == 2)
