// Seeds of nanoapp_cli_util_request_fuzz: utility requests encoded with
// nanopb from nanoapp_cli_util.proto, one per sub-request the firmware reads.
//   nanoapp_cli_util_request_fuzz_seeds firmware/contexthub/nanoapps/nanoapp_cli_util/fuzz_corpus
#include <cstring>

#include "fuzz_testing/seed_writer.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_encode.h"

namespace {

// The nanopb stream writes into a fixed buffer and cannot grow it, so 512 bytes is the limit for
// one encoded request. bytes_written then cuts the seed to its real length.
vek::fuzz::Seed Encode(const nanoapp_cli_util_Request& request) {
  vek::fuzz::Seed bytes(512);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, nanoapp_cli_util_Request_fields, &request);
  bytes.resize(stream.bytes_written);
  return bytes;
}

}  // namespace

// Builds seven requests in one reused struct and hands each to the writer under its own name. The
// exit code is 2 when the writer cannot open its target, otherwise what Finish() returns.
int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  // The tag selects which union member nanopb encodes, so it must name the same member that is
  // filled in below.
  request.which_request = nanoapp_cli_util_Request_sensor_compression_nanoapp_request_tag;
  auto& compression = request.request.sensor_compression_nanoapp_request;
  // nanopb writes an optional field only when its has_ flag is set. Logging is flagged but left
  // false, so it is encoded as present with the value false.
  compression.has_enable_feature = compression.has_enable_logging = true;
  compression.enable_feature = true;
  compression.has_token_override = true;
  compression.token_override.has_iterations = true;
  compression.token_override.iterations = 100;
  compression.token_override.tokens_count = 8;
  // Fills the eight slots from -3000 (i = 0) through 0 (i = 3) to 4000 (i = 7), so the seed has
  // negative, zero and positive tokens.
  for (int i = 0; i < 8; ++i) compression.token_override.tokens[i] = i * 1000 - 3000;
  writer.Add("sensor_compression", Encode(request));

  // The sub-requests share a union, so the struct is zeroed before each new one; otherwise flags
  // and values of the previous request would show through.
  request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_cardio_load_nanoapp_request_tag;
  auto& cardio = request.request.cardio_load_nanoapp_request;
  // The command is a oneof inside the sub-request and needs its own tag besides which_request.
  cardio.which_command = nanoapp_cli_util_CardioLoadNanoappRequest_input_override_tag;
  cardio.command.input_override.has_heart_rate = cardio.command.input_override.has_activity = true;
  cardio.command.input_override.heart_rate = 151.7f;
  cardio.command.input_override.activity = 12;
  writer.Add("cardio_load", Encode(request));

  request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_heart_rate_notifier_nanoapp_request_tag;
  auto& notifier = request.request.heart_rate_notifier_nanoapp_request;
  notifier.which_command = nanoapp_cli_util_HeartRateNotifierNanoappRequest_start_tag;
  notifier.command.start.has_conn_handle = notifier.command.start.has_att_handle = true;
  notifier.command.start.conn_handle = 0x41;
  notifier.command.start.att_handle = 0x2A;
  writer.Add("heart_rate_notifier", Encode(request));

  request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_heart_rate_nanoapp_request_tag;
  auto& heart_rate = request.request.heart_rate_nanoapp_request;
  heart_rate.which_command = nanoapp_cli_util_HeartRateNanoappRequest_overwrite_tag;
  // The initializer alternates has_ flag and value in declaration order: present, 71, present, 4,
  // present, 3.
  heart_rate.command.overwrite = {true, 71, true, 4, true, 3};
  writer.Add("heart_rate", Encode(request));

  request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_smart_wake_nanoapp_request_tag;
  auto& wake = request.request.smart_wake_nanoapp_request;
  wake.has_start_alarm = wake.has_schedule_alarm = wake.has_override_probs = true;
  wake.start_alarm = {true, 30};
  // 28,800,000,000,000 ns is 28,800 s, or 8 hours.
  wake.schedule_alarm = {true, 28'800'000'000'000};
  wake.override_probs = {true, 0.5f, true, true};
  writer.Add("smart_wake", Encode(request));

  request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_isbn_nanoapp_request_tag;
  auto& isbn = request.request.isbn_nanoapp_request;
  isbn.has_loop_back_data = true;
  // Four flag and value pairs: -1, 2, true and false, the last one present although its value is
  // false.
  isbn.loop_back_data = {true, -1, true, 2, true, true, true, false};
  writer.Add("isbn", Encode(request));

  request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_ppg_found_nanoapp_request_tag;
  auto& ppg = request.request.ppg_found_nanoapp_request;
  ppg.has_configuration = true;
  ppg.configuration.has_ppg_foundation_config = true;
  // A nanopb bytes field keeps its length apart from its contents, so size must equal the number
  // of bytes copied next.
  ppg.configuration.ppg_foundation_config.size = 4;
  std::memcpy(ppg.configuration.ppg_foundation_config.bytes, "\x08\x01\x10\x02", 4);
  ppg.configuration.has_value = true;
  ppg.configuration.value = 7;
  writer.Add("ppg_found", Encode(request));
  return writer.Finish();
}
