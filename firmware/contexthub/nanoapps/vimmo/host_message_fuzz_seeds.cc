// Seeds of vimmo_host_message_fuzz: sequences of health-service requests,
// utility commands and host-client requests, encoded with nanopb, each
// message behind its {selector, type, length} record header.
//   vimmo_host_message_fuzz_seeds firmware/contexthub/nanoapps/vimmo/fuzz_corpus

#include <cstring>

#include "fuzz_testing/nanoapp_message_seed.h"
#include "fuzz_testing/seed_writer.h"
#include "hsvq_hal_oem_udpa.pb.h"
#include "nanoapp_cli_util.pb.h"

namespace {

using vek::fuzz::Encode;
using vek::fuzz::Record;
using vek::fuzz::Seed;

// An optional field is encoded only when its has_ flag is set, so an id of 0 still travels as a
// present field.
Seed HalData(uint64_t id, hsvq_hal_DataDeliveryType delivery) {
  hsvq_hal_oem_udpa_Request r = hsvq_hal_oem_udpa_Request_init_zero;
  r.has_request_id = true;
  r.request_id = id;
  r.which_request = hsvq_hal_oem_udpa_Request_request_data_tag;
  r.request.request_data.has_delivery_type = true;
  r.request.request_data.delivery_type = delivery;
  return Encode(hsvq_hal_oem_udpa_Request_fields, r);
}

Seed HalPush(uint64_t offset) {
  hsvq_hal_oem_udpa_Request r = hsvq_hal_oem_udpa_Request_init_zero;
  // The which_ tag selects the member of the union that gets encoded, so it must agree with the
  // member filled in below. This request carries no id.
  r.which_request = hsvq_hal_oem_udpa_Request_push_configuration_tag;
  r.request.push_configuration.has_host_boot_timestamp_ns = true;
  r.request.push_configuration.host_boot_timestamp_ns = offset;
  return Encode(hsvq_hal_oem_udpa_Request_fields, r);
}

// Builds a utility command inside the shared envelope. Any tag other than the generate-event one
// fills the switch-mode member, so callers pass kGenerate or kSwitch.
Seed Utility(pb_size_t which, int value) {
  nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
  r.which_request = nanoapp_cli_util_Request_udpa_nanoapp_request_tag;
  r.request.udpa_nanoapp_request.which_command = which;
  // Also numbers the enumerations do not name.
  const uint32_t number = static_cast<uint32_t>(value);
  auto& command = r.request.udpa_nanoapp_request.command;
  if (which == nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag) {
    // Copying the bytes stores numbers such as 9 without converting them to an enumeration type
    // that may not be able to hold them.
    std::memcpy(&command.generate_event, &number, sizeof(command.generate_event));
  } else {
    std::memcpy(&command.switch_mode_event, &number, sizeof(command.switch_mode_event));
  }
  return Encode(nanoapp_cli_util_Request_fields, r);
}

constexpr pb_size_t kGenerate = nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag;
constexpr pb_size_t kSwitch = nanoapp_cli_util_UdpaNanoappRequest_switch_mode_event_tag;

}  // namespace

// Each block below builds one sequence and adds it under its own name. The exit code is 2 when the
// writer cannot be opened, otherwise what Finish returns.
int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  Seed s;
  // The numbers are the fuzz target's selector and the message type. Selector 2 is client 0x42,
  // and without a third argument the record has no body.
  Record(s, 2, 1);  // enable, status, emergency call, disable
  Record(s, 2, 8);
  Record(s, 2, 14);
  Record(s, 2, 3);
  writer.Add("client_enable_status_disable", s);

  // The same Seed is reused, so it must be emptied or the next sequence would begin with the
  // records of the last.
  s.clear();
  Record(s, 2, 1);
  Record(s, 3, 3);  // another endpoint's disable is refused
  Record(s, 2, 1);
  writer.Add("client_disable_from_other_endpoint", s);

  s.clear();
  // The clock offset is sent first, so the data request and the client messages after it run with
  // it already delivered.
  Record(s, 0, 1, HalPush(1'700'000'000'000'000'000ull));
  Record(s, 0, 1, HalData(7, hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STREAMING));
  Record(s, 2, 1);
  Record(s, 2, 3);  // the HAL keeps the sensors on
  Record(s, 0, 1, HalData(8, hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP));
  writer.Add("hal_and_client", s);

  s.clear();
  Record(s, 0, 1, HalData(0, hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING));
  // Wrist records stay without a body, because the target would read body bytes as further
  // records.
  Record(s, 5, 0);  // off the wrist, then on
  Record(s, 4, 0);
  Record(s, 0, 1, HalData(9, hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING));
  writer.Add("hal_zero_id_and_wrist", s);

  s.clear();
  Record(s, 1, 1, Utility(kGenerate, 1));
  Record(s, 1, 1, Utility(kGenerate, 3));
  Record(s, 1, 1, Utility(kSwitch, 2));
  Record(s, 1, 1, Utility(kSwitch, 1));
  Record(s, 1, 1, Utility(kGenerate, 2));
  writer.Add("utility_commands", s);

  s.clear();
  // Neither this number nor the 7 below is used by the sequence above; both reach the decoder as
  // plain numbers.
  Record(s, 1, 1, Utility(kGenerate, 9));
  Record(s, 1, 1, Utility(kSwitch, 7));
  writer.Add("utility_unknown_values", s);
  return writer.Finish();
}
