// Seeds of tarvix_request_fuzz: the wellness nanoapp's host requests and
// utility requests, encoded with nanopb, each behind its road byte (0 host,
// 1 utility).
//   tarvix_request_fuzz_seeds firmware/contexthub/nanoapps/tarvix/fuzz_corpus

#include "fuzz_testing/seed_writer.h"
#include "hsvq_hal_tarvix.pb.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_encode.h"

namespace {

// Builds one seed as the fuzz target reads it: the road byte, then the encoded message. The
// 1024-byte buffer leaves 1023 bytes for the message, and one that encodes to 20 bytes gives a
// seed of 21.
template <typename T>
vek::fuzz::Seed Encode(uint8_t road, const pb_msgdesc_t* fields, const T& message) {
  vek::fuzz::Seed bytes(1024);
  bytes[0] = road;
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data() + 1, bytes.size() - 1);
  pb_encode(&stream, fields, &message);
  // bytes_written does not count the road byte, hence the extra one. Without the trim, the unused
  // zeros of the buffer would become part of the seed.
  bytes.resize(stream.bytes_written + 1);
  return bytes;
}

// Road byte 0 is even, which sends the seed to DecodeHostRequest.
vek::fuzz::Seed Host(const hsvq_hal_tarvix_Request& r) {
  return Encode(0, hsvq_hal_tarvix_Request_fields, r);
}

// The utility road decodes the outer request, so the command has to be wrapped in it first.
// which_request must be set as well, because nanopb encodes a oneof member only when its tag is
// selected.
vek::fuzz::Seed Utility(const nanoapp_cli_util_TarvixNanoappRequest& command) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_tarvix_nanoapp_request_tag;
  request.request.tarvix_nanoapp_request = command;
  return Encode(1, nanoapp_cli_util_Request_fields, request);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  // A writer that cannot open its target ends the run with status 2 before any seed is built.
  if (!writer.Open(argc, argv)) return 2;

  hsvq_hal_tarvix_Request r = hsvq_hal_tarvix_Request_init_zero;
  // nanopb leaves out an optional field whose has_ flag is false, whatever its value, so each
  // value here is paired with its flag.
  r.has_request_id = true;
  r.request_id = 77;
  r.which_request = hsvq_hal_tarvix_Request_request_data_tag;
  r.request.request_data.has_data_delivery_type = true;
  r.request.request_data.data_delivery_type = hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH;
  writer.Add("host_flush", Host(r));

  // Zeroing the request between seeds keeps the flags and oneof choice of the last one from
  // leaking into the next.
  r = hsvq_hal_tarvix_Request_init_zero;
  r.which_request = hsvq_hal_tarvix_Request_push_configuration_tag;
  auto& push = r.request.push_configuration;
  push.has_timestamp_configuration = true;
  push.timestamp_configuration.has_host_boot_timestamp_ns = true;
  push.timestamp_configuration.host_boot_timestamp_ns = 1'700'000'000'000'000'000ull;
  push.has_calories_user_parameters = true;
  // The values are positional pairs of has_ flag and value. A height of 175 and an age of 40 stay
  // below the limits of 300 and 150 that the fuzz target checks.
  push.calories_user_parameters = {
      true, 175, true, 70.5f,
      true, 40,  true, hsvq_hal_tarvix_Request_CaloriesUserParameters_Sex_SEX_VALUE_1,
      true, 58};
  push.has_low_heart_rate_alert_parameters = true;
  push.low_heart_rate_alert_parameters = {true, 600, true, 40};
  push.has_msa_configuration = true;
  // nanopb encodes as many array entries as the count says, so it must match the two filled below.
  // The fuzz target accepts up to 16.
  push.msa_configuration.norm_items_count = 2;
  push.msa_configuration.norm_items[0] = {
      true, hsvq_hal_oem_msa_MsaConfiguration_MsaInputFeatIndex_RR_MEAN, true, 820.0f, true, 45.0f};
  push.msa_configuration.norm_items[1] = {
      true, hsvq_hal_oem_msa_MsaConfiguration_MsaInputFeatIndex_HR_MEAN_DEFAULT, true, 64.0f, true,
      6.0f};
  push.has_swim_configuration = true;
  push.swim_configuration.has_pool_length = true;
  push.swim_configuration.pool_length = 25;
  writer.Add("host_push_configuration", Host(r));

  r = hsvq_hal_tarvix_Request_init_zero;
  r.which_request = hsvq_hal_tarvix_Request_start_workout_tag;
  r.request.start_workout.has_tarvix_exercise_type = true;
  r.request.start_workout.tarvix_exercise_type =
      hsvq_hal_tarvix_Request_TarvixExerciseType_TARVIX_EXERCISE_RUN;
  // Only the flag is set, so the provider id is sent explicitly with the value 0.
  r.has_provider_id = true;
  writer.Add("host_start_workout", Host(r));

  r = hsvq_hal_tarvix_Request_init_zero;
  r.which_request = hsvq_hal_tarvix_Request_tarvix_algolib_nanoapp_message_tag;
  r.request.tarvix_algolib_nanoapp_message.has_command = true;
  r.request.tarvix_algolib_nanoapp_message.command =
      hsvq_hal_tarvix_TarvixAlgolibNanoappMessage_AlgolibCommand_COMMAND_START_APP_LOGGING;
  writer.Add("host_app_logging", Host(r));

  nanoapp_cli_util_TarvixNanoappRequest c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_swim_lap_settings_tag;
  // A pool length of 300 does not fit the seven bits above bit 8 of the settings word, whose
  // largest length is 127, so this seed covers the too-long case.
  c.command.swim_lap_settings = {
      true, nanoapp_cli_util_TarvixNanoappRequest_SwimLapSettings_Unit_UNIT_METERS, true, 300};
  writer.Add("utility_swim_lap_settings", Utility(c));

  // A unit outside the enum: the number is read, never the enum value.
  c.command.swim_lap_settings.unit =
      static_cast<nanoapp_cli_util_TarvixNanoappRequest_SwimLapSettings_Unit>(39);
  // The command is not zeroed before this seed, so the length of 300 carries over and only the
  // unit differs.
  writer.Add("utility_swim_lap_unit_out_of_range", Utility(c));

  c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_algorithm_enable_tag;
  // The fuzz target maps algorithm 16 to a library id and requires the result to be below
  // ALGO_NUM_PROCESSING.
  c.command.algorithm_enable = {true, 16, true, true};
  writer.Add("utility_algorithm_enable", Utility(c));

  c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_exercise_override_tag;
  c.command.exercise_override = {
      true, nanoapp_cli_util_TarvixNanoappRequest_ExerciseOverride_Workout_WORKOUT_SWIM};
  writer.Add("utility_exercise_override", Utility(c));

  c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_offwrist_override_tag;
  c.command.offwrist_override = {true, true};
  writer.Add("utility_offwrist_override", Utility(c));

  c = nanoapp_cli_util_TarvixNanoappRequest_init_zero;
  c.which_command = nanoapp_cli_util_TarvixNanoappRequest_skellin_generate_event_tag;
  c.command.skellin_generate_event = {
      true, nanoapp_cli_util_TarvixNanoappRequest_SkellinGenerateEvent_Kind_KIND_LOW};
  writer.Add("utility_skellin_generate_event", Utility(c));
  // What Finish returns becomes the exit status of the program.
  return writer.Finish();
}
