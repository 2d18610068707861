// Seeds of distance_elevation_request_fuzz: requests encoded with nanopb
// from distance_elevation.proto.
//   distance_elevation_request_fuzz_seeds
//   firmware/contexthub/nanoapps/distance_elevation/fuzz_corpus
#include "distance_elevation.pb.h"
#include "fuzz_testing/seed_writer.h"
#include "pb_encode.h"

namespace {

// Encodes into a 4096-byte scratch buffer and then cuts it down to the bytes written, so a seed
// holds the message alone and no trailing zeros for the decoder to trip over.
vek::fuzz::Seed Encode(const distance_elevation_Request& request) {
  vek::fuzz::Seed bytes(4096);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, distance_elevation_Request_fields, &request);
  bytes.resize(stream.bytes_written);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  // In these structures an optional field is encoded only when its has_ flag is true, so each
  // value set below is paired with its flag.
  distance_elevation_Request request = distance_elevation_Request_init_default;
  request.has_request_id = true;
  request.request_id = 1;
  // The tag picks the union member that is encoded, so it must name the member filled in next.
  request.which_request = distance_elevation_Request_start_workout_tag;
  request.request.start_workout = distance_elevation_Request_StartWorkout_init_default;
  request.request.start_workout.has_workout_mode = true;
  request.request.start_workout.workout_mode =
      distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN;
  request.request.start_workout.has_gnss_configuration = true;
  writer.Add("start_workout", Encode(request));

  // The reset also clears has_request_id, so this request and the next carry no id.
  request = distance_elevation_Request_init_default;
  request.which_request = distance_elevation_Request_stop_workout_tag;
  request.request.stop_workout = {true, true};
  writer.Add("stop_workout", Encode(request));

  request = distance_elevation_Request_init_default;
  request.which_request = distance_elevation_Request_push_configuration_tag;
  auto& push = request.request.push_configuration;
  push = distance_elevation_Request_PushConfiguration_init_default;
  push.has_calibration_model = true;
  auto& model = push.calibration_model;
  // This is the shape the calibration header asks for, so the fuzz target gets past decoding and
  // hands its check a matching model.
  model.has_min_freq_hz = model.has_bucket_size_hz = true;
  model.has_num_buckets = model.has_entries_per_bucket = true;
  model.min_freq_hz = 0.3f;
  model.bucket_size_hz = 0.2f;
  model.num_buckets = 18;
  model.entries_per_bucket = 4;
  model.buckets_count = 18;
  // The loop fills the array's whole capacity, but buckets_count decides how many are encoded.
  for (auto& bucket : model.buckets) {
    bucket.entries_count = 4;
    for (auto& entry : bucket.entries) entry = {true, 1000, true, 1.0f};
  }
  push.has_elevation_configuration = true;
  push.elevation_configuration.has_pressure_bias = true;
  push.elevation_configuration.pressure_bias = -1.25f;
  push.elevation_configuration.has_expiring_geoid_height = true;
  // Flag and value alternate; 473977000 in units of 1e-7 degrees is 47.3977 degrees.
  push.elevation_configuration.expiring_geoid_height = {true, 47.5f,     true, 5000,
                                                        true, 473977000, true, 85449000};
  // Only the first of the two states gets data; the second is encoded with no union member chosen.
  push.counter_states_count = 2;
  push.counter_states[0].which_data = distance_elevation_Request_CounterState_step_counter_data_tag;
  push.counter_states[0].data.step_counter_data = {true, 1234};
  push.has_auto_pause_configuration = true;
  push.auto_pause_configuration = {true, true};
  writer.Add("push_configuration", Encode(request));
  return writer.Finish();
}
