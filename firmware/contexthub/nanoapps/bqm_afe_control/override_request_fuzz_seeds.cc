// Seeds of bqm_afe_control_override_fuzz: utility requests for the breathing
// AFE control nanoapp (and one for another nanoapp), encoded with nanopb.
//   bqm_afe_control_override_fuzz_seeds firmware/contexthub/nanoapps/bqm_afe_control/fuzz_corpus

#include "fuzz_testing/seed_writer.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_encode.h"

namespace {

// The buffer starts at 64 bytes as room for nanopb and is cut to the bytes written, so no trailing
// zeros end up in the seed.
vek::fuzz::Seed Encode(const nanoapp_cli_util_Request& request) {
  vek::fuzz::Seed bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, nanoapp_cli_util_Request_fields, &request);
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Takes presence and value separately, so a seed can omit a field instead of sending it as false.
vek::fuzz::Seed Override(bool has_override, bool override_on, bool has_state, bool state) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_apnea_afe_controller_nanoapp_request_tag;
  auto& member = request.request.apnea_afe_controller_nanoapp_request;
  member.which_command = nanoapp_cli_util_ApneaAfeControllerNanoappRequest_aacs_override_tag;
  member.command.aacs_override.has_cli_override = has_override;
  member.command.aacs_override.cli_override = override_on;
  member.command.aacs_override.has_override_state = has_state;
  member.command.aacs_override.override_state = state;
  return Encode(request);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  // Leaves with 2 before any seed is added when the writer cannot be opened with these arguments.
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("override_on_enabled", Override(true, true, true, true));
  writer.Add("override_on_disabled", Override(true, true, true, false));
  writer.Add("override_off", Override(true, false, false, false));
  // Leaves out the override flag, so the decoder returns one filled and one empty optional.
  writer.Add("state_only", Override(false, false, true, true));
  // A well-formed request for another nanoapp, which takes the decoder down its NotFound branch.
  nanoapp_cli_util_Request other = nanoapp_cli_util_Request_init_zero;
  other.which_request = nanoapp_cli_util_Request_spo2_nanoapp_request_tag;
  other.request.spo2_nanoapp_request.which_command = nanoapp_cli_util_SpO2NanoappRequest_enable_tag;
  other.request.spo2_nanoapp_request.command.enable = true;
  writer.Add("other_member", Encode(other));
  return writer.Finish();
}
