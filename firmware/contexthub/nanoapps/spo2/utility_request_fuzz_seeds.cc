// Seeds of spo2_utility_request_fuzz: the command-line utility's requests to
// the nighttime SpO2 nanoapp (and one for another nanoapp), encoded with
// nanopb.
//   spo2_utility_request_fuzz_seeds firmware/contexthub/nanoapps/spo2/utility_fuzz_corpus

#include "fuzz_testing/seed_writer.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_encode.h"

namespace {

// Encodes into a fixed buffer of 64 bytes, then cuts it to what was written so that no padding
// zeros end up in the seed. A request added here has to fit in that size.
vek::fuzz::Seed Encode(const nanoapp_cli_util_Request& r) {
  vek::fuzz::Seed bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, nanoapp_cli_util_Request_fields, &r);
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Both commands pass their value through the enable member, which relies on nanopb keeping the
// members of a oneof in shared storage. The which_ fields decide what is encoded.
vek::fuzz::Seed SpO2(pb_size_t command, bool value) {
  nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
  r.which_request = nanoapp_cli_util_Request_spo2_nanoapp_request_tag;
  r.request.spo2_nanoapp_request.which_command = command;
  r.request.spo2_nanoapp_request.command.enable = value;
  return Encode(r);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("enable", SpO2(nanoapp_cli_util_SpO2NanoappRequest_enable_tag, true));
  // Disabling is the enable command with false. The oneof's tag is set, so nanopb writes the false
  // value instead of leaving it out as a default.
  writer.Add("disable", SpO2(nanoapp_cli_util_SpO2NanoappRequest_enable_tag, false));
  writer.Add("minute_logging_on",
             SpO2(nanoapp_cli_util_SpO2NanoappRequest_minute_logging_tag, true));
  writer.Add("minute_logging_off",
             SpO2(nanoapp_cli_util_SpO2NanoappRequest_minute_logging_tag, false));
  // A well-formed request whose oneof holds another member, giving the fuzzer a start on the path
  // where there is no SpO2 request.
  nanoapp_cli_util_Request other = nanoapp_cli_util_Request_init_zero;
  other.which_request = nanoapp_cli_util_Request_isbn_nanoapp_request_tag;
  // nanopb skips an optional field unless its has_ flag is set, whatever the value.
  other.request.isbn_nanoapp_request.has_enable_feature = true;
  other.request.isbn_nanoapp_request.enable_feature = true;
  writer.Add("other_member", Encode(other));
  return writer.Finish();
}
