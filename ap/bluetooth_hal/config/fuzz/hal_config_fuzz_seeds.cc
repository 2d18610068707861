// Seeds of hal_config_fuzz: configurations built as messages and written in
// their JSON form by protobuf's own printer.
#include <google/protobuf/util/json_util.h>

#include <string>

#include "fuzz_testing/seed_writer.h"
#include "hal_config.pb.h"

namespace {

using bluetooth_hal::config::proto::HalConfig;

// With preserve_names a key reads uart_device_port, otherwise uartDevicePort. Protobuf's parser
// takes either.
vek::fuzz::Seed Json(const HalConfig& config, bool preserve_names) {
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = preserve_names;
  std::string text;
  (void)google::protobuf::util::MessageToJsonString(config, &text, options);
  return vek::fuzz::Seed(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  // With no field set, the loader's presence checks all fail and its defaults stay.
  HalConfig empty;
  writer.Add("empty", Json(empty, true));

  HalConfig watch;
  watch.set_uart_device_port("/dev/ttySAC18");
  // The list keeps its order, so 100 comes ahead of 1.
  watch.add_transport_type_priority(100);
  watch.add_transport_type_priority(1);
  watch.set_transport_fallback_type(1);
  watch.set_low_power_mode_enabled(true);
  // An explicit zero still counts as present, so it replaces the default delay instead of being
  // ignored.
  watch.set_reg_on_delay_ms(0);
  watch.set_bqr_event_mask("0x1FF");
  watch.set_ldac_quality_mode("balanced");
  watch.add_unsupported_hw_stages("EVT1");
  watch.add_hw_stages_without_lpp_control_bt_power_pin("PROTO");
  watch.set_enhanced_packet_validation_supported(true);
  writer.Add("watch", Json(watch, true));
  writer.Add("watch_camel_case", Json(watch, false));

  // Sets the fields that the watch message leaves out, plus another fallback type. Between them
  // the two messages cover each field that LoadConfigFromString reads, so a field added there
  // needs a line in one of them.
  HalConfig every;
  every.set_fast_download_enabled(true);
  every.set_sar_backoff_high_resolution_enabled(true);
  every.set_accelerated_bt_on_enabled(true);
  every.set_thread_dispatcher_enabled(true);
  every.set_bt_power_controlled_by_lpp(true);
  every.set_vendor_transport_crash_interval_sec(60);
  every.set_hp_uart_skip_suspend_enabled(true);
  every.set_energy_controller_logging_enabled(true);
  every.set_self_restart_recovery_enabled(true);
  every.set_ble_non_connection_sar_enabled(true);
  every.set_kernel_rx_wakelock_time_ms(200);
  every.set_lpm_enable_proc_node("/proc/bluetooth/sleep/lpm");
  every.set_lpm_waking_proc_node("/proc/bluetooth/sleep/btwrite");
  every.set_lpm_wakelock_ctrl_proc_node("/proc/bluetooth/sleep/wakelock_ctrl");
  every.set_rfkill_folder_prefix("/sys/class/rfkill/rfkill");
  every.set_rfkill_type_bluetooth("bluetooth");
  // Lies outside the range 1 to 999, so the loader takes its branch that turns the fallback off.
  every.set_transport_fallback_type(5000);
  writer.Add("every_field", Json(every, true));
  // The writer's result becomes the exit status.
  return writer.Finish();
}
