// Seeds of fitness_host_request_fuzz: each nanoapp's host requests encoded
// with nanopb from their .proto files, behind the byte that picks the
// receiver (see host_request_fuzz.cc).
//   fitness_host_request_fuzz_seeds
//   firmware/contexthub/nanoapps/fitness_fuzz/fuzz_corpus
#include "ar_development_communication.pb.h"
#include "distance_elevation.pb.h"
#include "fuzz_testing/seed_writer.h"
#include "hsvq_hal_ar.pb.h"
#include "hsvq_hal_oem_trajectory.pb.h"
#include "pb_encode.h"

namespace {

// Builds one seed: the receiver byte, then the encoded message. The fields descriptor must belong
// to the type Message, because nanopb reads the struct through an untyped pointer and cannot check
// the match.
template <typename Message>
vek::fuzz::Seed Encode(uint8_t receiver, const pb_msgdesc_t* fields, const Message& message) {
  vek::fuzz::Seed bytes(1024);
  bytes[0] = receiver;
  // The stream starts one byte in, leaving 1023 of the 1024 bytes for the message and keeping it
  // from overwriting the receiver.
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data() + 1, bytes.size() - 1);
  pb_encode(&stream, fields, &message);
  // The one added here is the receiver byte: a 6-byte message gives a 7-byte seed. Without the
  // cut, the unused tail would become part of the message.
  bytes.resize(1 + stream.bytes_written);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  // No seed is built unless the writer accepts the command line; exit code 2 marks that case.
  if (!writer.Open(argc, argv)) return 2;

  // One seed per delivery type from 1 to 5, with request ids 11 to 15. Only type 2 also marks the
  // batching configuration as present.
  for (int delivery = 1; delivery <= 5; ++delivery) {
    hsvq_hal_oem_trajectory_Request request = hsvq_hal_oem_trajectory_Request_init_default;
    request.has_request_id = true;
    request.request_id = 10 + delivery;
    request.has_request_data = true;
    request.request_data.has_delivery_type = true;
    request.request_data.delivery_type = static_cast<hsvq_hal_DataDeliveryType>(delivery);
    request.request_data.has_batching_configuration = delivery == 2;
    writer.Add("trajectory_" + std::to_string(delivery),
               Encode(0, hsvq_hal_oem_trajectory_Request_fields, request));
  }

  hsvq_hal_ar_Request hal = hsvq_hal_ar_Request_init_zero;
  hal.has_request_id = true;
  hal.request_id = 5;
  hal.which_request = hsvq_hal_ar_Request_push_configuration_tag;
  // nanopb encodes as many elements of a repeated array as its count says, so this has to match
  // the entries filled in below.
  hal.request.push_configuration.auto_start_configurations_count = 2;
  // The values go in pairs, a presence flag and then the field. Here the last pair is absent; in
  // the second entry it is the 0 that is absent, so the two seeds' entries cover different
  // optional fields.
  hal.request.push_configuration.auto_start_configurations[0] = {
      true, exercise_type_ExerciseType_RUNNING, true, 120000, true, false, false, false};
  hal.request.push_configuration.auto_start_configurations[1] = {
      true, exercise_type_ExerciseType_WALKING, false, 0, true, true, true, true};
  hal.request.push_configuration.has_user_parameters = true;
  hal.request.push_configuration.user_parameters = {true, 70, true, 190};
  writer.Add("hal_push_configuration", Encode(1, hsvq_hal_ar_Request_fields, hal));
  // Clearing the whole struct keeps the configuration above from leaking into the next request,
  // since the request variants share one union.
  hal = hsvq_hal_ar_Request_init_zero;
  hal.has_request_id = true;
  hal.request_id = 6;
  hal.which_request = hsvq_hal_ar_Request_start_workout_tag;
  hal.request.start_workout = {true, exercise_type_ExerciseType_ROWING_MACHINE};
  writer.Add("hal_start_workout", Encode(1, hsvq_hal_ar_Request_fields, hal));
  // Only the tag changes, so the stop request keeps id 6 from the start request.
  hal.which_request = hsvq_hal_ar_Request_stop_workout_tag;
  writer.Add("hal_stop_workout", Encode(1, hsvq_hal_ar_Request_fields, hal));

  distance_elevation_Request autopause = distance_elevation_Request_init_default;
  autopause.which_request = distance_elevation_Request_push_configuration_tag;
  autopause.request.push_configuration = distance_elevation_Request_PushConfiguration_init_default;
  autopause.request.push_configuration.has_auto_pause_configuration = true;
  autopause.request.push_configuration.auto_pause_configuration = {true, true};
  writer.Add("autopause_push_configuration",
             Encode(2, distance_elevation_Request_fields, autopause));
  autopause = distance_elevation_Request_init_default;
  autopause.which_request = distance_elevation_Request_start_workout_tag;
  autopause.request.start_workout = distance_elevation_Request_StartWorkout_init_default;
  autopause.request.start_workout.has_workout_mode = true;
  autopause.request.start_workout.workout_mode =
      distance_elevation_Request_WorkoutMode_OUTDOOR_NON_PEDESTRIAN;
  writer.Add("autopause_start_workout", Encode(2, distance_elevation_Request_fields, autopause));
  // The tag and the union member change together: the storage still holds the start request until
  // stop_workout is assigned.
  autopause.which_request = distance_elevation_Request_stop_workout_tag;
  autopause.request.stop_workout = {true, true};
  writer.Add("autopause_stop_workout", Encode(2, distance_elevation_Request_fields, autopause));

  ar_development_communication_Request dev = ar_development_communication_Request_init_zero;
  dev.has_request_type = true;
  dev.request_type = ar_development_communication_RequestType_REGISTER;
  dev.has_client_type = true;
  dev.client_type = ar_development_communication_ClientType_WATCH_DEVELOPMENT_CLIENT;
  dev.has_client_registration = true;
  dev.client_registration = {true, true, true, true};
  dev.has_acknowledgement_wanted = true;
  dev.acknowledgement_wanted = true;
  writer.Add("dev_register", Encode(3, ar_development_communication_Request_fields, dev));
  // The unregister seed keeps the client type, registration and acknowledgement flags of the
  // register seed, so the two differ in the request type alone.
  dev.request_type = ar_development_communication_RequestType_UNREGISTER;
  writer.Add("dev_unregister", Encode(3, ar_development_communication_Request_fields, dev));

  // Written by hand because this receiver takes raw bytes: 4 picks activity recognition, the next
  // byte is the message type and the rest is the payload. Here that is type 2 with payload 1, 5;
  // the seed below is type 1 with payload 0.
  writer.Add("ar_override", vek::fuzz::Seed{4, 2, 1, 5});
  writer.Add("ar_algorithm_enable", vek::fuzz::Seed{4, 1, 0});
  return writer.Finish();
}
