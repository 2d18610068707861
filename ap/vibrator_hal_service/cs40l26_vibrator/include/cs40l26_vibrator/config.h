#pragma once

// The haptics driver's configuration, read once at start-up: the actuator's
// and drive's constants from system properties, the PCM debug switch, and
// what the chip's kernel-driver version decides (the DVL PEQ separator and
// whether the driver watches the chip's error log). The versions of the
// drivers, firmware, wavetable and tuning files are read and logged.
//
// Files are read under the path root: "/sys/module/<module>/version" and
// "/vendor/firmware/...".

#include <cstdint>
#include <string>

#include "vibhal/error.h"

namespace cs40l26_vibrator::config {

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  // From text: white space trimmed, everything before the first digit
  // skipped, then three "."-separated unsigned numbers (more are ignored).
  static vibhal::Result<Version> parse(std::string_view text);
  // Major above 16, or 16 with minor 4 or more.
  bool AtLeast16_4() const;
  std::string ToString() const;  // "16.4.0"
  auto operator<=>(const Version&) const = default;
};

struct SystemVersions {
  Version haptics_driver;
  std::string dsp_driver;
  std::string firmware;
  std::string calibration_firmware;
  std::string wavetable_date;
};

struct Config {
  std::string dvl_peq_separator;
  float pwle_frequency_min_hz = 0;
  float device_mass_kg = 0;
  float loc_coeff = 0;
  float bl_factor = 0;
  float damping_q_factor = 0;
  float dvl_q_factor = 0;
  float dvl_lra_f0_v = 0;
  float dvl_lra_non_f0_v = 0;
  bool debug_dump_enabled = false;
  bool dep_enabled = false;

  // "Config { pwle_frequency_min_hz: 50.0, ..., dep_enabled: true }".
  std::string ToString() const;
};

// The configuration for the property prefix ("vendor.vibrator.hal").
vibhal::Result<Config> load(const std::string& prefix);
vibhal::Result<SystemVersions> load_system_versions();

// The file's text, trimmed; it must be UTF-8.
vibhal::Result<std::string> read_from_path(const std::string& path);
// The three version bytes at offset 113 of a firmware file, "7.2.10".
vibhal::Result<std::string> read_fw_version(const std::string& path);
// The version of a tuning file in the firmware folder: the file name ending
// in ".bin" after the last backslash of the path at offset 36.
vibhal::Result<std::string> read_tuning_version(const std::string& file_name);
// The date after "Date: " in the wavetable file.
vibhal::Result<std::string> read_wavetable_date(const std::string& path);
// A float property; absent or not a number fails.
vibhal::Result<float> get_prop(const std::string& name);

}  // namespace cs40l26_vibrator::config
