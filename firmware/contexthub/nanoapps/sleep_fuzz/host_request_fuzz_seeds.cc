// Seeds of sleep_host_request_fuzz: the nanoapps' host requests encoded with
// nanopb from their .proto files, behind the byte that picks the receiver
// (see host_request_fuzz.cc).
//   sleep_host_request_fuzz_seeds
//   firmware/contexthub/nanoapps/sleep_fuzz/fuzz_corpus
#include <cstring>

#include "auto_bedtime_mode.pb.h"
#include "fall_detection.pb.h"
#include "fuzz_testing/seed_writer.h"
#include "hsvq_hal_water_detection_exercise_type.pb.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_encode.h"
#include "sleep_nanoapp_request.pb.h"
#include "smart_wake.pb.h"
#include "water_detection.pb.h"

namespace {

// Builds one starting input for each kind of host request that the fuzz target can deliver. Each
// seed is a receiver byte followed by a nanopb-encoded message, and main fills the message
// structs, encodes them and hands them to the writer under a readable name. The receiver byte must
// match the message type, or the nanoapp would be given bytes of another schema. Several structs
// are reused for a second seed, so fields set for the first one carry over unless they are
// overwritten.
template <typename Message>
vek::fuzz::Seed Encode(uint8_t receiver, const pb_msgdesc_t* fields, const Message& message) {
  vek::fuzz::Seed bytes(1024);
  bytes[0] = receiver;
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data() + 1, bytes.size() - 1);
  pb_encode(&stream, fields, &message);
  bytes.resize(1 + stream.bytes_written);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  // Without a usable output there is nothing to write, so the run ends with status 2 before a
  // message is built.
  if (!writer.Open(argc, argv)) return 2;

  smart_wake_SmartWakeRequest alarm = smart_wake_SmartWakeRequest_init_default;
  alarm.has_alarm_id = true;
  // The text is exactly 16 characters long, so the copy takes all of it and leaves out the
  // terminating zero.
  std::memcpy(alarm.alarm_id, "alarm-0123456789", 16);
  alarm.has_start_offset = true;
  alarm.start_offset = 600;
  alarm.has_algorithm_config = true;
  // which_config tells nanopb which member of the union to encode, so it has to agree with the
  // member filled below.
  alarm.algorithm_config.which_config = smart_wake_AlgorithmConfig_deep_sleep_tag;
  alarm.algorithm_config.config.deep_sleep = smart_wake_DeepSleepConfig_init_default;
  alarm.algorithm_config.config.deep_sleep.has_signals = true;
  alarm.algorithm_config.config.deep_sleep.signals = smart_wake_WakeUpSignals_init_default;
  writer.Add("smart_wake_deep_sleep", Encode(0, smart_wake_SmartWakeRequest_fields, alarm));
  // Only the selected algorithm changes; the id and the start offset stay as in the first seed.
  alarm.algorithm_config.which_config = smart_wake_AlgorithmConfig_random_tag;
  writer.Add("smart_wake_random", Encode(0, smart_wake_SmartWakeRequest_fields, alarm));

  nanoapp_cli_util_Request utility = nanoapp_cli_util_Request_init_default;
  utility.which_request = nanoapp_cli_util_Request_smart_wake_nanoapp_request_tag;
  auto& smart_wake = utility.request.smart_wake_nanoapp_request;
  smart_wake.has_start_alarm = true;
  // The braces pair each has_ flag with its value, so {true, 5} is a present field holding 5.
  // Start, schedule and override travel in one message, which lets a single seed reach three
  // handlers.
  smart_wake.start_alarm = {true, 5};
  smart_wake.has_schedule_alarm = true;
  smart_wake.schedule_alarm = {true, 3000'000'000'000};
  smart_wake.has_override_probs = true;
  smart_wake.override_probs = {true, 0.25f, true, true};
  writer.Add("smart_wake_utility", Encode(1, nanoapp_cli_util_Request_fields, utility));

  auto_bedtime_mode_Request bedtime = auto_bedtime_mode_Request_init_default;
  bedtime.which_request = auto_bedtime_mode_Request_toggle_tag;
  bedtime.request.toggle = {true, true};
  writer.Add("bedtime_toggle", Encode(2, auto_bedtime_mode_Request_fields, bedtime));
  // The second request reuses the union, so the window overwrites the toggle and the tag must
  // change with it.
  bedtime.which_request = auto_bedtime_mode_Request_set_typical_sleep_window_tag;
  bedtime.request.set_typical_sleep_window = {true, 1, true, 2};
  writer.Add("bedtime_window", Encode(2, auto_bedtime_mode_Request_fields, bedtime));

  sleep_nanoapp_UtilityRequest sleep = sleep_nanoapp_UtilityRequest_init_default;
  sleep.has_sleep_request = true;
  // Filled by position as pairs of flag and value. The toggle's flag is false, so it is left out
  // of the encoding, while mode and duration are both present because a simulation start is
  // refused without its duration. One minute is used since zero would be rejected.
  sleep.sleep_request = {
      true,  sleep_nanoapp_SleepNanoappRequest_Command_START_SIMULATION,
      false, sleep_nanoapp_SleepNanoappRequest_ProcessingToggle_TOGGLE_UNSPECIFIED,
      true,  sleep_nanoapp_SleepNanoappRequest_SimulationMode_ASLEEP,
      true,  1};
  writer.Add("sleep_utility", Encode(3, sleep_nanoapp_UtilityRequest_fields, sleep));
  water_detection_HostToNanoapp pdms = water_detection_HostToNanoapp_init_default;
  pdms.has_settings = true;
  // Three pairs again: the first two settings are on, and the third is sent explicitly as off.
  pdms.settings = {true, true, true, true, true, false};
  pdms.has_reset = true;
  pdms.reset = 2;
  writer.Add("water_pdms", Encode(4, water_detection_HostToNanoapp_fields, pdms));
  // This message has a different schema from the one above but the same receiver byte 4, because
  // that endpoint accepts messages from both services.
  hsvq_hal_water_detection_exercise_type_Request workout =
      hsvq_hal_water_detection_exercise_type_Request_init_default;
  workout.which_request = hsvq_hal_water_detection_exercise_type_Request_start_workout_tag;
  workout.request.start_workout = {true, exercise_type_ExerciseType_WALKING};
  writer.Add("water_workout",
             Encode(4, hsvq_hal_water_detection_exercise_type_Request_fields, workout));
  water_detection_UtilityRequest water = water_detection_UtilityRequest_init_default;
  water.has_water_detection_request = true;
  water.water_detection_request.has_command = true;
  water.water_detection_request.command =
      water_detection_WaterDetectionNanoappRequest_Command_OVERRIDE_INTENT;
  water.water_detection_request.has_override_settings = true;
  water.water_detection_request.has_override_state = true;
  water.water_detection_request.override_state = true;
  writer.Add("water_utility", Encode(5, water_detection_UtilityRequest_fields, water));
  // The override fields from the previous seed stay set, so this message carries them alongside
  // the settings command and its values.
  water.water_detection_request.command =
      water_detection_WaterDetectionNanoappRequest_Command_SETTINGS;
  water.water_detection_request.has_settings = true;
  water.water_detection_request.settings = {true, true, true, false, true, true};
  writer.Add("water_utility_settings", Encode(5, water_detection_UtilityRequest_fields, water));

  fall_detection_Request fall = fall_detection_Request_init_default;
  // Control and configuration are sent together, so this one seed covers starting the detector and
  // changing its threshold.
  fall.has_control = true;
  fall.control = {true, fall_detection_Request_Control_Type_START};
  fall.has_configure = true;
  fall.configure.has_fall_score_threshold = true;
  fall.configure.fall_score_threshold = 0.7f;
  fall.configure.has_early_motion_check = true;
  fall.configure.early_motion_check = true;
  writer.Add("fall_start_configure", Encode(6, fall_detection_Request_fields, fall));
  // Receiver 7 is the last value; the target takes the first byte modulo 8, so the bytes 0 to 7
  // used here map to themselves.
  auto_bedtime_mode_UtilityRequest bedtime_utility = auto_bedtime_mode_UtilityRequest_init_default;
  bedtime_utility.has_abtm_request = true;
  bedtime_utility.abtm_request.has_command = true;
  bedtime_utility.abtm_request.command =
      auto_bedtime_mode_AutoBedtimeModeNanoappRequest_Command_OVERRIDE;
  bedtime_utility.abtm_request.has_override = true;
  bedtime_utility.abtm_request.override =
      auto_bedtime_mode_AutoBedtimeModeNanoappRequest_Override_OVERRIDE_FORCE_ON;
  writer.Add("bedtime_utility_override",
             Encode(7, auto_bedtime_mode_UtilityRequest_fields, bedtime_utility));
  // The writer's result becomes the exit status.
  return writer.Finish();
}
