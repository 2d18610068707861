// Seeds of bqm_debug_request_fuzz: the utility's requests to the
// breathing-quality nanoapp (and one for another nanoapp), encoded with
// nanopb.
//   bqm_debug_request_fuzz_seeds firmware/contexthub/nanoapps/bqm/fuzz_corpus

#include "fuzz_testing/seed_writer.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_encode.h"

namespace {

// The 64 bytes are scratch space that a request must fit in; the resize drops the unused tail so
// the seed holds the message alone.
vek::fuzz::Seed Encode(const nanoapp_cli_util_Request& r) {
  vek::fuzz::Seed bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, nanoapp_cli_util_Request_fields, &r);
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Without the member tag, nanopb would encode none of the fields set later.
nanoapp_cli_util_Request Isbn() {
  nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
  r.which_request = nanoapp_cli_util_Request_isbn_nanoapp_request_tag;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  auto r = Isbn();
  r.request.isbn_nanoapp_request.has_enable_feature = true;
  r.request.isbn_nanoapp_request.enable_feature = true;
  writer.Add("enable_feature", Encode(r));
  // Starting over clears the previous command. If has_enable_feature stayed set, the decoder,
  // which tests it first, would never reach the logging branch.
  r = Isbn();
  r.request.isbn_nanoapp_request.has_logging_enable = true;
  r.request.isbn_nanoapp_request.logging_enable = true;
  writer.Add("logging_enable", Encode(r));
  r = Isbn();
  r.request.isbn_nanoapp_request.has_loop_back_data = true;
  // A presence flag precedes each value here. The last pair is present but false, so this seed
  // decodes to sleep mask 1 and signal quality mask 0.
  r.request.isbn_nanoapp_request.loop_back_data = {
      true, 1'700'000'000'000'000'000, true, 41234, true, true, true, false};
  writer.Add("loop_back", Encode(r));
  nanoapp_cli_util_Request other = nanoapp_cli_util_Request_init_zero;
  // Well-formed bytes with another member, so decoding succeeds and the request is turned away at
  // the member check instead.
  other.which_request = nanoapp_cli_util_Request_spo2_nanoapp_request_tag;
  other.request.spo2_nanoapp_request.which_command = nanoapp_cli_util_SpO2NanoappRequest_enable_tag;
  writer.Add("other_member", Encode(other));
  return writer.Finish();
}
