/*
 * Turns a JSON text into the HAL's settings and answers queries from them and from Android system
 * properties. Loading from a file ends in loading from a string, which parses the complete text
 * into a protobuf message and then copies over just the fields that are present. Loads therefore
 * stack: a setting missing from a later text keeps its earlier value or its default. The BQR mask
 * and the LDAC mode are written to system properties during a load, and a property can replace the
 * configured transport list at query time.
 */
#include "bluetooth_hal/config/hal_config_loader.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <type_traits>

#include "bluetooth_hal/config/json_config.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"
#include "hal_config.pb.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::config {
namespace {

using transport::TransportType;
using util::AndroidBaseWrapper;
using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.hal_config";
constexpr char kBqrEventMaskProperty[] = "persist.bluetooth.bqr.event_mask";
constexpr char kLdacQualityModeProperty[] = "persist.bluetooth.a2dp_ldac.default_quality_mode";
// Marks that no usable fallback type is configured; GetTransportTypePriority then keeps to the
// configured list.
constexpr int kFallbackOff = static_cast<int>(TransportType::kUnknown);

const char* Bool(bool value) { return value ? "true" : "false"; }

// Joins the elements in brackets, so 100 and 1 give "[100, 1]" and an empty list gives "[]".
// Strings are written without quotes.
template <typename List>
std::string ListText(const List& list) {
  std::ostringstream out;
  out << "[";
  bool first = true;
  for (const auto& element : list) {
    if (!first) out << ", ";
    first = false;
    // The loop variable is a const reference, and is_enum is false for references, hence the
    // decay. Enumerators are printed as numbers because a scoped enum has no stream operator of
    // its own.
    if constexpr (std::is_enum_v<std::decay_t<decltype(element)>>) {
      out << static_cast<int>(element);
    } else {
      out << element;
    }
  }
  out << "]";
  return out.str();
}

// Repeated protobuf fields cannot tell "absent" from "empty", so an empty list leaves the member
// alone. A configuration can replace such a list but not clear it.
void ReplaceIfNotEmpty(std::vector<std::string>& member,
                       const google::protobuf::RepeatedPtrField<std::string>& values) {
  if (values.empty()) return;
  member.assign(values.begin(), values.end());
}

}  // namespace

HalConfigLoader& HalConfigLoader::GetLoader() {
  static std::mutex mutex;
  static HalConfigLoader* loader = nullptr;
  std::lock_guard lock(mutex);
  // Created on first use and never deleted, so references stay valid through static destruction.
  // The constructor runs with the mutex held, and std::mutex is not recursive, so nothing it calls
  // may come back to GetLoader.
  if (loader == nullptr) loader = new HalConfigLoaderImpl();
  return *loader;
}

// The build type is read once, ahead of the load in the body, because UpdateBqrEventMask consults
// it while the configuration is being applied.
HalConfigLoaderImpl::HalConfigLoaderImpl(bool load_file)
    : is_debuggable_build_(IsUserDebugOrEngBuild()) {
  // The result is dropped: if the file cannot be read or parsed, the loader simply runs on its
  // defaults.
  if (load_file) LoadConfig();
}

bool HalConfigLoaderImpl::LoadConfig() { return LoadConfigFromFile(kHalConfigFile); }

bool HalConfigLoaderImpl::LoadConfigFromFile(std::string_view path) {
  std::string json;
  // An unreadable file stops here without a parse, leaving the settings as they were.
  return ReadConfigFile(path, kTag, json) && LoadConfigFromString(json);
}

bool HalConfigLoaderImpl::LoadConfigFromString(std::string_view json) {
  // Parsing goes into a local message, so malformed text returns false before any member or
  // property has changed.
  proto::HalConfig config;
  std::string error;
  if (!ParseJsonConfig(json, config, error)) {
    Log(LogSeverity::kError, kTag,
        "LoadConfigFromString: Failed to parse json file, error: " + error);
    return false;
  }
  if (config.has_fast_download_enabled()) fast_download_enabled_ = config.fast_download_enabled();
  if (config.has_sar_backoff_high_resolution_enabled()) {
    sar_backoff_high_resolution_enabled_ = config.sar_backoff_high_resolution_enabled();
  }
  if (config.has_reg_on_delay_ms()) reg_on_delay_ms_ = config.reg_on_delay_ms();
  if (config.has_uart_device_port()) uart_device_port_ = config.uart_device_port();
  // A given priority list replaces the old one entirely, without merging; an empty one keeps it.
  if (!config.transport_type_priority().empty()) {
    transport_type_priority_.clear();
    for (const int32_t type : config.transport_type_priority()) {
      transport_type_priority_.push_back(static_cast<TransportType>(type));
    }
  }
  if (config.has_accelerated_bt_on_enabled()) {
    accelerated_bt_on_enabled_ = config.accelerated_bt_on_enabled();
  }
  if (config.has_thread_dispatcher_enabled()) {
    thread_dispatcher_enabled_ = config.thread_dispatcher_enabled();
  }
  if (config.has_bt_power_controlled_by_lpp()) {
    bt_power_controlled_by_lpp_ = config.bt_power_controlled_by_lpp();
  }
  ReplaceIfNotEmpty(hw_stages_without_lpp_control_bt_power_pin_,
                    config.hw_stages_without_lpp_control_bt_power_pin());
  ReplaceIfNotEmpty(unsupported_hw_stages_, config.unsupported_hw_stages());
  if (config.has_vendor_transport_crash_interval_sec()) {
    vendor_transport_crash_interval_sec_ = config.vendor_transport_crash_interval_sec();
  }
  if (config.has_hp_uart_skip_suspend_enabled()) {
    hp_uart_skip_suspend_enabled_ = config.hp_uart_skip_suspend_enabled();
  }
  if (config.has_energy_controller_logging_enabled()) {
    energy_controller_logging_enabled_ = config.energy_controller_logging_enabled();
  }
  if (config.has_self_restart_recovery_enabled()) {
    self_restart_recovery_enabled_ = config.self_restart_recovery_enabled();
  }
  if (config.has_ble_non_connection_sar_enabled()) {
    ble_non_connection_sar_enabled_ = config.ble_non_connection_sar_enabled();
  }
  if (config.has_kernel_rx_wakelock_time_ms()) {
    kernel_rx_wakelock_time_ms_ = config.kernel_rx_wakelock_time_ms();
  }
  if (config.has_low_power_mode_enabled())
    low_power_mode_enabled_ = config.low_power_mode_enabled();
  if (config.has_transport_fallback_type()) {
    const int32_t type = config.transport_fallback_type();
    // Both ends are included: 1 and 999 are kept, while 0 or 5000 gives kFallbackOff. An
    // out-of-range value thus also cancels a valid type from an earlier load.
    transport_fallback_type_ = type >= 1 && type <= 999 ? type : kFallbackOff;
  }
  if (config.has_lpm_enable_proc_node()) lpm_enable_proc_node_ = config.lpm_enable_proc_node();
  if (config.has_lpm_waking_proc_node()) lpm_waking_proc_node_ = config.lpm_waking_proc_node();
  if (config.has_lpm_wakelock_ctrl_proc_node()) {
    lpm_wakelock_ctrl_proc_node_ = config.lpm_wakelock_ctrl_proc_node();
  }
  if (config.has_rfkill_folder_prefix()) rfkill_folder_prefix_ = config.rfkill_folder_prefix();
  if (config.has_rfkill_type_bluetooth()) rfkill_type_bluetooth_ = config.rfkill_type_bluetooth();
  if (config.has_enhanced_packet_validation_supported()) {
    enhanced_packet_validation_supported_ = config.enhanced_packet_validation_supported();
  }
  // These two values are handed to system properties and not kept in members here, so they do not
  // appear in the dump.
  if (config.has_bqr_event_mask()) UpdateBqrEventMask(config.bqr_event_mask());
  if (config.has_ldac_quality_mode()) UpdateLdacQualityMode(config.ldac_quality_mode());
  // Comes last so that the log shows the result of the whole load. The dump calls
  // GetTransportTypePriority, so with the fallback switched on and a valid type set, the first
  // load can already fix the fallback list for good.
  Log(LogSeverity::kInfo, kTag, DumpConfigToString());
  return true;
}

void HalConfigLoaderImpl::UpdateBqrEventMask(const std::string& mask) {
  AndroidBaseWrapper& properties = AndroidBaseWrapper::GetWrapper();
  // An unset property reads as "false", so a mask of "false" causes no write in that case. An
  // unchanged mask is not written again, and builds other than userdebug and eng keep the property
  // as it is.
  if (mask == properties.GetProperty(kBqrEventMaskProperty, "false") || !is_debuggable_build_) {
    return;
  }
  Log(LogSeverity::kInfo, kTag, "UpdateBqrEventMask: Set to default bqr.event_mask: " + mask + ".");
  properties.SetProperty(kBqrEventMaskProperty, mask);
}

// Unlike the BQR mask, this is written on every build type and without comparing it to the current
// value.
void HalConfigLoaderImpl::UpdateLdacQualityMode(const std::string& mode) {
  Log(LogSeverity::kInfo, kTag,
      std::string("UpdateLdacQualityMode: Set ") + kLdacQualityModeProperty + ": " + mode + ".");
  AndroidBaseWrapper::GetWrapper().SetProperty(kLdacQualityModeProperty, mode);
}

// The fallback takes over only when the property is on and a valid type is configured. The
// property is consulted on each call, so switching it works without a reload. The configured list
// is returned by reference to the member, so a caller holding on to it sees the changes of later
// loads.
const std::vector<TransportType>& HalConfigLoaderImpl::GetTransportTypePriority() const {
  if (!IsTranportFallbackEnabled() || transport_fallback_type_ == kFallbackOff) {
    return transport_type_priority_;
  }
  // Built once: later loads do not change the fallback list.
  static const std::vector<TransportType> fallback{
      static_cast<TransportType>(transport_fallback_type_)};
  return fallback;
}

bool HalConfigLoaderImpl::IsTranportFallbackEnabled() const {
  return AndroidBaseWrapper::GetWrapper().GetBoolProperty("bluetooth.transport.fallback", false);
}

// Only the exact value "full" counts; an unset property reads as "disabled".
bool HalConfigLoaderImpl::IsBtSnoopLogFullModeOn() const {
  return AndroidBaseWrapper::GetWrapper().GetProperty("persist.bluetooth.btsnooplogmode",
                                                      "disabled") == "full";
}

// The transport type is ignored: the rate is the same for all of them.
int HalConfigLoaderImpl::GetUartBaudRate(TransportType) const { return 4000000; }

// The comparison is exact, so "user" and an unset property both give false. It uses no members,
// which lets the constructor call it from its initializer list.
bool HalConfigLoaderImpl::IsUserDebugOrEngBuild() const {
  const std::string type = AndroidBaseWrapper::GetWrapper().GetProperty("ro.build.type", "");
  return type == "userdebug" || type == "eng";
}

// Shows the effective priority beside the configured one, so an active fallback is visible: type 1
// over a list of 100 and 1 prints [1] and then [100, 1]. The runtime checks read their properties
// anew, so two dumps can differ without a load between them.
std::string HalConfigLoaderImpl::DumpConfigToString() const {
  std::ostringstream out;
  out << "--- HalConfigLoader State ---\n"
      << "IsFastDownloadEnabled: " << Bool(IsFastDownloadEnabled()) << "\n"
      << "IsSarBackoffHighResolutionEnabled: " << Bool(IsSarBackoffHighResolutionEnabled()) << "\n"
      << "GetBtRegOnDelayMs: " << GetBtRegOnDelayMs() << "\n"
      << "GetBtUartDevicePort: \"" << GetBtUartDevicePort() << "\"\n"
      << "GetTransportTypePriority (Effective): " << ListText(GetTransportTypePriority()) << "\n"
      << "  (Configured List): " << ListText(transport_type_priority_) << "\n"
      << "  (Fallback Type): " << transport_fallback_type_ << "\n"
      << "IsAcceleratedBtOnSupported: " << Bool(IsAcceleratedBtOnSupported()) << "\n"
      << "IsThreadDispatcherEnabled: " << Bool(IsThreadDispatcherEnabled()) << "\n"
      << "IsBtPowerControlledByLpp: " << Bool(IsBtPowerControlledByLpp()) << "\n"
      << "GetHwStagesWithoutLppControlBtPowerPin: "
      << ListText(GetHwStagesWithoutLppControlBtPowerPin()) << "\n"
      << "GetUnsupportedHwStages: " << ListText(GetUnsupportedHwStages()) << "\n"
      << "GetVendorTransportCrashIntervalSec: " << GetVendorTransportCrashIntervalSec() << "\n"
      << "IsHpUartSkipSuspendSupported: " << Bool(IsHpUartSkipSuspendSupported()) << "\n"
      << "IsEnergyControllerLoggingSupported: " << Bool(IsEnergyControllerLoggingSupported())
      << "\n"
      << "IsVeDerRestartRecoverySupported: " << Bool(IsVeDerRestartRecoverySupported()) << "\n"
      << "IsBleNonConnectionSarEnabled: " << Bool(IsBleNonConnectionSarEnabled()) << "\n"
      << "GetKernelRxWakelockTimeMilliseconds: " << GetKernelRxWakelockTimeMilliseconds() << "\n"
      << "IsLowPowerModeSupported: " << Bool(IsLowPowerModeSupported()) << "\n"
      << "--- Runtime Checks ---\n"
      << "IsTranportFallbackEnabled (Property): " << Bool(IsTranportFallbackEnabled()) << "\n"
      << "IsBtSnoopLogFullModeOn (Property): " << Bool(IsBtSnoopLogFullModeOn()) << "\n"
      << "GetLpmEnableProcNode: \"" << GetLpmEnableProcNode() << "\"\n"
      << "GetLpmWakingProcNode: \"" << GetLpmWakingProcNode() << "\"\n"
      << "GetLpmWakelockCtrlProcNode: \"" << GetLpmWakelockCtrlProcNode() << "\"\n"
      << "GetRfkillFolderPrefix: \"" << GetRfkillFolderPrefix() << "\"\n"
      << "GetRfkillTypeBluetooth: \"" << GetRfkillTypeBluetooth() << "\"\n"
      << "IsEnhancedPacketValidationSupported: \"" << Bool(IsEnhancedPacketValidationSupported())
      << "\"\n"
      << "IsUserDebugOrEngBuild (Property): " << Bool(IsUserDebugOrEngBuild()) << "\n"
      << "---------------------------------\n";
  return out.str();
}

}  // namespace bluetooth_hal::config
