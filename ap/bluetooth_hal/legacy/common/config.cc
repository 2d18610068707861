/*
 * Reads name and value pairs from two text files into one process-wide Config. LoadConfig splits
 * each line and hands the pair to StoreConfigValue, which sets either a system property or a
 * member. The overlay file is loaded second, so its values replace those of the main file. Names
 * that StoreConfigValue does not know are ignored without a log line.
 */
#include "bluetooth_hal/legacy/common/config.h"

#include <android-base/properties.h>
#include <android/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::conf {
namespace {

constexpr char kTag[] = "veder.config";
// fgets stores at most 255 characters at a time; the rest of a longer line comes back from the
// next read and is parsed as a line of its own.
constexpr size_t kLineBufferSize = 256;
constexpr char kNameDelimiters[] = " =\n\r\t";
// Unlike the name delimiters, these leave out the space, so a value may contain spaces. Trim
// removes the outer ones.
constexpr char kValueDelimiters[] = "=\n\r\t";

// Keys whose value goes to a system property, not into the instance.
struct PropertyKey {
  const char* name;
  const char* property;
  bool debug_builds_only;
};
constexpr PropertyKey kPropertyKeys[] = {
    {"BqrEventMaskValueUpdate", "persist.bluetooth.bqr.event_mask", true},
    {"BtA2dpOffloadCap", "persist.bluetooth.a2dp_offload.cap", false},
    {"BtOpusEnabled", "persist.bluetooth.opus.enabled", false},
    {"POFEnable", "persist.bluetooth.finder.enable", false},
};

bool ParseSwitch(const std::string& value) {
  // "1" and "true" switch on, as does other text that atoi reads as 1, such as "01". "TRUE" and
  // "yes" count as off.
  return std::atoi(value.c_str()) == 1 || value == "true";
}

// A token of `text` from `*at` on: separators skipped, then up to the next
// separator; `*at` moves past it.
std::string NextToken(const std::string& text, size_t* at, const char* delimiters) {
  // For "UartPort = abc" the name ends at the first space and *at moves to the '='. The value call
  // skips the '=' and returns " abc", which Trim reduces to "abc". A second '=' ends the value:
  // "a=b=c" gives "b".
  const size_t start = text.find_first_not_of(delimiters, *at);
  if (start == std::string::npos) {
    *at = text.size();
    return "";
  }
  size_t end = text.find_first_of(delimiters, start);
  if (end == std::string::npos) end = text.size();
  *at = end < text.size() ? end + 1 : end;
  return text.substr(start, end - start);
}

std::string Trim(const std::string& text) {
  const size_t last = text.find_last_not_of(" \t");
  // Text made only of blanks ends here, so the search for the first character below always finds
  // one.
  if (last == std::string::npos) return "";
  const size_t first = text.find_first_not_of(" \t");
  return text.substr(first, last - first + 1);
}

Config& LoadProcessConfig() {
  // Loaded once, on the first call, even if another file's static initialiser makes that call
  // before process_config is set. The object is never deleted, so references to it stay valid
  // during process exit.
  static Config* config = [] {
    auto* loaded = new Config();
    loaded->LoadConfig(Config::kConfigFile);
    loaded->LoadConfig(Config::kOverlayFile);
    return loaded;
  }();
  return *config;
}

// Reads both files during static initialisation.
[[maybe_unused]] const Config& process_config = LoadProcessConfig();

}  // namespace

Config& Config::GetInstance() { return LoadProcessConfig(); }

void Config::LoadConfig(const std::string& path) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Attempt to load conf from %s", path.c_str());
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "r");
  // A missing file is not an error: the values set so far are kept.
  if (file == nullptr) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "config file >%s< not found", path.c_str());
    return;
  }
  char buffer[kLineBufferSize];
  while (std::fgets(buffer, sizeof(buffer), file) != nullptr) {
    // A '#' marks a comment only as the very first character of the line.
    if (buffer[0] == '#') continue;
    const std::string line(buffer);
    size_t at = 0;
    const std::string name = NextToken(line, &at, kNameDelimiters);
    if (name.empty()) continue;
    const std::string value = Trim(NextToken(line, &at, kValueDelimiters));
    // A name without a value changes nothing, so the overlay cannot use one to clear a setting of
    // the main file.
    if (value.empty()) {
      __android_log_print(ANDROID_LOG_WARN, kTag, "vnd_load_conf: missing value for name: %s",
                          name.c_str());
      continue;
    }
    StoreConfigValue(name, value);
  }
  std::fclose(file);
}

void Config::StoreConfigValue(const std::string& name, const std::string& value) {
  for (const PropertyKey& key : kPropertyKeys) {
    if (name != key.name) continue;
    // The key counts as handled on other builds too: it is dropped, and the property keeps its
    // value.
    if (key.debug_builds_only && !IsUserDebugOrEngBuild()) return;
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: set %s: %s", "StoreConfigValue", key.property,
                        value.c_str());
    android::base::SetProperty(key.property, value);
    return;
  }
  if (name == "FastDownloadDisable") {
    fast_download_disabled_ = ParseSwitch(value);
  } else if (name == "SarBackOffHighResolution") {
    // Stricter than ParseSwitch: only "true" turns this on, and "1" gives false.
    sar_backoff_high_resolution_ = value == "true";
  } else if (name == "BigHammerBtRegOnDelay") {
    // atoi gives 0 for text that does not start with a number.
    bt_reg_on_delay_ = std::atoi(value.c_str());
  } else if (name == "UartPort") {
    uart_port_ = value;
  } else if (name == "UartBaudrate") {
    uart_baud_rate_ = std::atoi(value.c_str());
  } else if (name == "YrePowerPinCtrlCheckEnable") {
    yre_power_pin_ctrl_check_ = ParseSwitch(value);
  } else if (name == "HwStageDoesNotCtrlPowerPinFromYre") {
    // "a-b" is stored as the two entries "a" and "b".
    hw_stages_without_yre_power_pin_ctrl_ = Split(value, "-");
  } else if (name == "MaxVudRecoveryTimeInSeconds") {
    max_vud_recovery_time_s_ = static_cast<int32_t>(std::strtoll(value.c_str(), nullptr, 10));
  } else if (name == "MinVudDisconnectionIntervalInSeconds") {
    min_vud_disconnection_interval_s_ =
        static_cast<int32_t>(std::strtoll(value.c_str(), nullptr, 10));
  }
}

// Each character of delimiters separates on its own. Empty pieces are kept, so "a--b" gives "a",
// "" and "b", and an empty text gives one empty piece; the result is never an empty vector.
std::vector<std::string> Config::Split(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of(delimiters, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool Config::IsUserDebugOrEngBuild() {
  // An unset property reads as the empty default and counts as neither build type.
  const std::string build_type = android::base::GetProperty("ro.build.type", "");
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: build_type : %s", "IsUserDebugOrEngBuild",
                      build_type.c_str());
  return build_type == "userdebug" || build_type == "eng";
}

}  // namespace android::hardware::bluetooth::conf
