/*
 * Separates the queries the HAL makes from the object that answers them. HalConfigLoaderImpl
 * starts with its member initialisers as the settings, and a successful load overlays the keys it
 * finds, so queries have an answer before, after and without a load. Most queries return a member;
 * the transport list also depends on the fallback property and the stored fallback type. A load
 * can reach outside the object too, as the two Update methods set system properties.
 */
#pragma once

// The device settings of the common HAL: read once from
// "/vendor/etc/bluetooth/hal_config.json" on first use, with a built-in
// default for every query; a few queries read system properties live.

#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_hal/transport/transport_type.h"

namespace bluetooth_hal::config {

// Queries that return a reference avoid a copy, but in HalConfigLoaderImpl a later load can change
// the text or list behind it. Copy a value that must stay fixed across loads.
class HalConfigLoader {
 public:
  virtual ~HalConfigLoader() = default;

  // The process-wide loader; it has tried the file before it is returned.
  static HalConfigLoader& GetLoader();

  virtual bool LoadConfig() = 0;
  virtual bool LoadConfigFromFile(std::string_view path) = 0;
  // False means that the text did not parse and no setting changed. After a success, keys left out
  // keep their earlier values: loading a delay of 0 and then a text without that key leaves 0, not
  // the default 100.
  virtual bool LoadConfigFromString(std::string_view json) = 0;
  virtual std::string DumpConfigToString() const = 0;

  virtual bool IsFastDownloadEnabled() const = 0;
  virtual bool IsSarBackoffHighResolutionEnabled() const = 0;
  virtual int GetBtRegOnDelayMs() const = 0;
  virtual const std::string& GetBtUartDevicePort() const = 0;
  virtual const std::vector<transport::TransportType>& GetTransportTypePriority() const = 0;
  virtual bool IsAcceleratedBtOnSupported() const = 0;
  virtual bool IsThreadDispatcherEnabled() const = 0;
  virtual bool IsBtPowerControlledByLpp() const = 0;
  virtual const std::vector<std::string>& GetHwStagesWithoutLppControlBtPowerPin() const = 0;
  virtual const std::vector<std::string>& GetUnsupportedHwStages() const = 0;
  virtual int GetVendorTransportCrashIntervalSec() const = 0;
  virtual bool IsHpUartSkipSuspendSupported() const = 0;
  virtual bool IsEnergyControllerLoggingSupported() const = 0;
  virtual bool IsVeDerRestartRecoverySupported() const = 0;
  virtual bool IsBleNonConnectionSarEnabled() const = 0;
  virtual int GetKernelRxWakelockTimeMilliseconds() const = 0;
  virtual bool IsLowPowerModeSupported() const = 0;
  virtual bool IsTranportFallbackEnabled() const = 0;
  virtual bool IsBtSnoopLogFullModeOn() const = 0;
  virtual int GetUartBaudRate(transport::TransportType type) const = 0;
  virtual bool IsUserDebugOrEngBuild() const = 0;
  virtual const std::string& GetLpmEnableProcNode() const = 0;
  virtual const std::string& GetLpmWakingProcNode() const = 0;
  virtual const std::string& GetLpmWakelockCtrlProcNode() const = 0;
  virtual const std::string& GetRfkillFolderPrefix() const = 0;
  virtual const std::string& GetRfkillTypeBluetooth() const = 0;
  virtual bool IsEnhancedPacketValidationSupported() const = 0;
};

// A query with its body here reads one member and nothing else; those only declared here need
// more, such as a property or a choice between lists.
class HalConfigLoaderImpl : public HalConfigLoader {
 public:
  // The path is resolved under the path root when the file is opened, so a test can redirect it
  // without changing this constant.
  static constexpr char kHalConfigFile[] = "/vendor/etc/bluetooth/hal_config.json";

  // With `load_file` false the defaults stand until a load is asked for
  // (the command-line tool and tests load a file of their choice).
  explicit HalConfigLoaderImpl(bool load_file = true);

  bool LoadConfig() override;
  bool LoadConfigFromFile(std::string_view path) override;
  bool LoadConfigFromString(std::string_view json) override;
  // Entries are labelled with the query names, and the priority list appears both as in effect and
  // as configured. Tests match parts of the text exactly, punctuation included.
  std::string DumpConfigToString() const override;

  bool IsFastDownloadEnabled() const override { return fast_download_enabled_; }
  bool IsSarBackoffHighResolutionEnabled() const override {
    return sar_backoff_high_resolution_enabled_;
  }
  int GetBtRegOnDelayMs() const override { return reg_on_delay_ms_; }
  const std::string& GetBtUartDevicePort() const override { return uart_device_port_; }
  // Normally the configured list in its given order. With the fallback property on and a stored
  // type from 1 to 999, it is a one-element list instead, built once per process: after a first
  // answer of [1], loading type 5 still gives [1].
  const std::vector<transport::TransportType>& GetTransportTypePriority() const override;
  bool IsAcceleratedBtOnSupported() const override { return accelerated_bt_on_enabled_; }
  bool IsThreadDispatcherEnabled() const override { return thread_dispatcher_enabled_; }
  bool IsBtPowerControlledByLpp() const override { return bt_power_controlled_by_lpp_; }
  const std::vector<std::string>& GetHwStagesWithoutLppControlBtPowerPin() const override {
    return hw_stages_without_lpp_control_bt_power_pin_;
  }
  const std::vector<std::string>& GetUnsupportedHwStages() const override {
    return unsupported_hw_stages_;
  }
  int GetVendorTransportCrashIntervalSec() const override {
    return vendor_transport_crash_interval_sec_;
  }
  bool IsHpUartSkipSuspendSupported() const override { return hp_uart_skip_suspend_enabled_; }
  bool IsEnergyControllerLoggingSupported() const override {
    return energy_controller_logging_enabled_;
  }
  // The query and its member have different names, so a search for one does not find the other.
  bool IsVeDerRestartRecoverySupported() const override { return self_restart_recovery_enabled_; }
  bool IsBleNonConnectionSarEnabled() const override { return ble_non_connection_sar_enabled_; }
  int GetKernelRxWakelockTimeMilliseconds() const override { return kernel_rx_wakelock_time_ms_; }
  bool IsLowPowerModeSupported() const override { return low_power_mode_enabled_; }
  bool IsTranportFallbackEnabled() const override;
  // Only the exact value "full" of persist.bluetooth.btsnooplogmode gives true; "FULL" and
  // "filtered" do not.
  bool IsBtSnoopLogFullModeOn() const override;
  // No member holds a rate, so there is no loaded value behind this answer.
  int GetUartBaudRate(transport::TransportType type) const override;
  // Reads ro.build.type on each call: "userdebug" and "eng" give true, "user" gives false. This is
  // separate from is_debuggable_build_, which cannot change after construction.
  bool IsUserDebugOrEngBuild() const override;
  const std::string& GetLpmEnableProcNode() const override { return lpm_enable_proc_node_; }
  const std::string& GetLpmWakingProcNode() const override { return lpm_waking_proc_node_; }
  const std::string& GetLpmWakelockCtrlProcNode() const override {
    return lpm_wakelock_ctrl_proc_node_;
  }
  const std::string& GetRfkillFolderPrefix() const override { return rfkill_folder_prefix_; }
  const std::string& GetRfkillTypeBluetooth() const override { return rfkill_type_bluetooth_; }
  bool IsEnhancedPacketValidationSupported() const override {
    return enhanced_packet_validation_supported_;
  }

  // The stored fallback type (1 to 999, or 1000 for none).
  int GetTransportFallbackType() const { return transport_fallback_type_; }

 private:
  // On a debuggable build this writes persist.bluetooth.bqr.event_mask, and only when the value
  // differs, so loading 0x1F twice writes once. On a user build the property is left alone.
  void UpdateBqrEventMask(const std::string& mask);
  // Sets persist.bluetooth.a2dp_ldac.default_quality_mode. Android keeps such properties over a
  // reboot, so the effect outlasts this object and its process.
  void UpdateLdacQualityMode(const std::string& mode);

  // Being const, it does not follow a later change of the build type; tests set the property
  // before they construct the loader.
  const bool is_debuggable_build_;
  bool fast_download_enabled_ = false;
  bool sar_backoff_high_resolution_enabled_ = false;
  // A loaded 0 is a real value and replaces the 100, so 0 cannot stand for "not set".
  int reg_on_delay_ms_ = 100;
  std::string uart_device_port_ = "/dev/ttySAC16";
  // An empty list in the JSON does not replace this, so a configuration cannot empty the list that
  // way.
  std::vector<transport::TransportType> transport_type_priority_{transport::TransportType::kUartH4};
  bool accelerated_bt_on_enabled_ = false;
  bool thread_dispatcher_enabled_ = false;
  bool bt_power_controlled_by_lpp_ = false;
  std::vector<std::string> hw_stages_without_lpp_control_bt_power_pin_;
  // Once filled, it is not cleared by a load that gives an empty list.
  std::vector<std::string> unsupported_hw_stages_;
  // One hour, in seconds.
  int vendor_transport_crash_interval_sec_ = 3600;
  bool hp_uart_skip_suspend_enabled_ = false;
  bool energy_controller_logging_enabled_ = false;
  bool self_restart_recovery_enabled_ = false;
  bool ble_non_connection_sar_enabled_ = false;
  int kernel_rx_wakelock_time_ms_ = 0;
  bool low_power_mode_enabled_ = false;
  // A loaded type outside 1 to 999 is stored as 1000, which keeps fallback off even when the
  // property is on: 0 and 5000 both become 1000. The default 1 is kUartH4.
  int transport_fallback_type_ = 1;
  std::string lpm_enable_proc_node_ = "/proc/bluetooth/sleep/lpm";
  std::string lpm_waking_proc_node_ = "/proc/bluetooth/sleep/btwrite";
  std::string lpm_wakelock_ctrl_proc_node_ = "/proc/bluetooth/sleep/wakelock_ctrl";
  // This ends in the middle of a name: Linux numbers the entries rfkill0, rfkill1 and so on, so an
  // index has to follow it.
  std::string rfkill_folder_prefix_ = "/sys/class/rfkill/rfkill";
  std::string rfkill_type_bluetooth_ = "bluetooth";
  bool enhanced_packet_validation_supported_ = false;
};

}  // namespace bluetooth_hal::config
