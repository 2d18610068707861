#pragma once

// The legacy generation's board settings: the vendor key=value file
// "/vendor/etc/bluetooth/bt_vendor.conf" and its overlay
// "/vendor/etc/bluetooth/bt_vendor_overlay.conf" (under the path root), read
// once during static initialisation, before `main`; a key of the overlay
// wins, and a later line of one file wins over an earlier one. A few keys
// are copied into system properties instead of being stored.
//
// Syntax: "#" in the first column starts a comment; the name is the first
// token up to a blank, "=", tab or line end; the value the next token up to
// "=", tab or line end (inner blanks kept, outer ones trimmed). Lines longer
// than 255 characters are read in 255-character pieces, each parsed as a
// line. Unknown names are ignored, a name without a value is logged.
//
// The process instance is complete before `main` and only read afterwards;
// it takes no lock.

#include <cstdint>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::conf {

class Config {
 public:
  static constexpr char kConfigFile[] = "/vendor/etc/bluetooth/bt_vendor.conf";
  static constexpr char kOverlayFile[] = "/vendor/etc/bluetooth/bt_vendor_overlay.conf";

  // The process instance: the defaults, then both files.
  static Config& GetInstance();

  // An instance holding the defaults only (tests and tools load their own).
  Config() = default;

  // Parses one file into this instance; a missing file is normal.
  void LoadConfig(const std::string& path);
  // Applies one name and value.
  void StoreConfigValue(const std::string& name, const std::string& value);
  // Cuts `text` at every character of `delimiters`, keeping empty pieces.
  static std::vector<std::string> Split(const std::string& text, const std::string& delimiters);

  bool GetFastDownloadState() const { return !fast_download_disabled_; }
  bool DoNeedYrePowerPinCtrlCheck() const { return yre_power_pin_ctrl_check_; }
  int GetBaudRate() const { return uart_baud_rate_; }
  // Whether "ro.build.type" is "userdebug" or "eng" (read at every call).
  static bool IsUserDebugOrEngBuild();

  // Read by the other legacy components as plain fields.
  bool sar_backoff_high_resolution_ = false;
  int32_t bt_reg_on_delay_ = 100;
  std::string uart_port_ = "/dev/ttySAC16";
  std::vector<std::string> hw_stages_without_yre_power_pin_ctrl_;
  int32_t max_vud_recovery_time_s_ = 15;
  int32_t min_vud_disconnection_interval_s_ = 3600;

 private:
  bool fast_download_disabled_ = false;
  int32_t uart_baud_rate_ = 3000000;
  bool yre_power_pin_ctrl_check_ = false;
};

}  // namespace android::hardware::bluetooth::conf
