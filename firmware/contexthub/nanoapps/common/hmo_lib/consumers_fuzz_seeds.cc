// Seeds of hmo_consumers_fuzz: workouts of each consumer kind as records of
// an operation byte, a length byte and the payload (see the target's
// header); host messages encoded with the library's codecs.
//   hmo_consumers_fuzz_seeds firmware/contexthub/nanoapps/common/hmo_lib/consumers_fuzz_corpus
#include <array>
#include <cstring>
#include <initializer_list>

#include "fuzz_testing/seed_writer.h"
#include "hmo/proto/hmo_msg.pwpb.h"

namespace {

namespace pb = hmo::msg::pwpb;
using vek::fuzz::Seed;

// The length has a single byte, so a payload may not exceed 255 bytes. A longer one would have its
// length cut by the cast, and the fuzz target would read the remainder as further records.
void Record(Seed& seed, uint8_t op, pw::ConstByteSpan payload) {
  seed.push_back(op);
  seed.push_back(static_cast<uint8_t>(payload.size()));
  for (std::byte b : payload) seed.push_back(static_cast<uint8_t>(b));
}

template <typename Encoder, typename M>
void Message(Seed& seed, uint8_t type, const M& message) {
  // 250 bytes keep every encoded message within the one length byte of a record.
  std::array<std::byte, 250> buffer;
  Encoder encoder(buffer);
  (void)encoder.Write(message);
  Record(seed, type, encoder.data());
}

void Tracking(Seed& seed, pb::CanonicalType type, pb::TrackingCommand command,
              std::initializer_list<int> derivations, int segment = 0) {
  pb::SetTracking::Message m;
  m.canonical_type = type;
  for (int d : derivations) m.derivations.push_back(static_cast<pb::DataTypeDerivation>(d));
  m.command = command;
  m.tracking_config =
      pb::TrackingConfig::Message{pb::ExerciseType::EXERCISE_TYPE_RUNNING, {}, 0, {}};
  // Segment 0 stands for "no segment": the field is left out rather than sent as zero.
  if (segment != 0) m.segment_number = segment;
  m.start_timestamp_ms = 1000;
  m.workout_duration_ms = 60000;
  Message<pb::SetTracking::MemoryEncoder>(seed, 1, m);
}

void Goal(Seed& seed, pb::CanonicalType type, int derivation, float value, uint32_t id,
          uint32_t debounce = 0) {
  pb::AddGoal::Message goal;
  goal.canonical_type = type;
  goal.derivation = static_cast<pb::DataTypeDerivation>(derivation);
  goal.value = value;
  goal.comparison_type = pb::GoalComparisonType::GOAL_COMPARISON_TYPE_AT_OR_ABOVE;
  goal.goal_id = id;
  // A debounce of 0 is left out in the same way.
  if (debounce != 0) goal.debounce_s = debounce;
  Message<pb::AddGoal::MemoryEncoder>(seed, 2, goal);
}

// The four payload bytes are copied back into a float by the target. There is no fifth byte, the
// one the target reads as a flag, so heart-rate samples go in without skipping zeros and distance
// increments count all day.
void Float(Seed& seed, uint8_t op, float value) {
  std::array<std::byte, 4> bytes;
  std::memcpy(bytes.data(), &value, 4);
  Record(seed, op, bytes);
}

void Byte(Seed& seed, uint8_t op, uint8_t value) {
  const std::byte b{value};
  Record(seed, op, pw::ConstByteSpan(&b, 1));
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  constexpr auto kHeartRate = pb::CanonicalType::CANONICAL_TYPE_HEART_RATE;
  constexpr auto kSteps = pb::CanonicalType::CANONICAL_TYPE_STEPS;
  constexpr auto kDistance = pb::CanonicalType::CANONICAL_TYPE_DISTANCE;
  constexpr auto kDuration = pb::CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION;
  constexpr auto kStart = pb::TrackingCommand::TRACKING_COMMAND_START;
  constexpr auto kPause = pb::TrackingCommand::TRACKING_COMMAND_PAUSE;
  constexpr auto kResume = pb::TrackingCommand::TRACKING_COMMAND_RESUME;
  constexpr auto kStop = pb::TrackingCommand::TRACKING_COMMAND_STOP;

  Seed heart_rate;
  Record(heart_rate, 7, {});
  Tracking(heart_rate, kHeartRate, kStart, {10, 11, 12}, 1);
  Goal(heart_rate, kHeartRate, 11, 150, 3, 10);
  for (float bpm : {60.f, 80.f, 0.f, 155.f}) Float(heart_rate, 8, bpm);
  // The clock moves 12 s, past the goal's debounce of 10 s. That alone fires nothing, since the
  // target's timers expire on operation 12 only; the next record names the second timer in
  // TimerOf's walk.
  Byte(heart_rate, 15, 12);
  Byte(heart_rate, 12, 1);
  // Only derivation 11 is paused, so 10 and 12 stay as they were for the next sample.
  Tracking(heart_rate, kHeartRate, kPause, {11});
  Float(heart_rate, 8, 70.f);
  Tracking(heart_rate, kHeartRate, kResume, {11});
  Tracking(heart_rate, kHeartRate, kStop, {10, 11, 12});
  writer.Add("heart_rate_workout", heart_rate);

  Seed steps;
  Record(steps, 7, {});
  Tracking(steps, kSteps, kStart, {20, 21, 22}, 1);
  Goal(steps, kSteps, 21, 10, 7);
  Byte(steps, 9, 5);
  // An odd payload starts an aggregate on all consumers and an even one ends it, so the increment
  // of 7 falls inside.
  Byte(steps, 13, 1);
  Byte(steps, 9, 7);
  Byte(steps, 13, 0);
  Tracking(steps, kSteps, kStart, {22}, 2);
  Byte(steps, 9, 3);
  Byte(steps, 15, 0x85);  // the clock goes back 5 ms
  // Each record also adds 1 ms, so after the step back this sample is stamped 3 ms before the
  // previous one (1 - 5 + 1).
  Byte(steps, 9, 3);
  Tracking(steps, kSteps, kStop, {20, 21, 22});
  writer.Add("steps_workout", steps);

  Seed distance;
  pb::SetTracking::Message offset;
  // The offset is sent without a command, ahead of the start that makes the totals active.
  offset.canonical_type = kDistance;
  offset.workout_offset = pb::MetricValue::Message{{}, 2000.f, {}};
  Message<pb::SetTracking::MemoryEncoder>(distance, 1, offset);
  Tracking(distance, kDistance, kStart, {20, 21});
  Float(distance, 10, 10.f);
  Float(distance, 10, 2.5f);
  Tracking(distance, kDistance, kPause, {21});
  Tracking(distance, kDistance, kResume, {21});
  writer.Add("distance_offset", distance);

  Seed duration;
  Record(duration, 7, {});
  Tracking(duration, kDuration, kStart, {41, 42});
  Goal(duration, kDuration, 41, 1800, 9);
  Byte(duration, 15, 200);
  Tracking(duration, kDuration, kPause, {41, 42});
  Tracking(duration, kDuration, kResume, {41, 42});
  Byte(duration, 12, 6);
  writer.Add("duration_goal", duration);

  Seed tokens;
  const std::array<std::byte, 3> bytes = {std::byte{1}, std::byte{2}, std::byte{3}};
  Record(tokens, 11, bytes);
  // The same bytes again, but stamped 1 ms later, because the clock moves with each record.
  Record(tokens, 11, bytes);
  Message<pb::Flush::MemoryEncoder>(
      tokens, 4, pb::Flush::Message{pb::CanonicalType::CANONICAL_TYPE_SENSOR_COMPRESSION});
  Record(tokens, 14, {});
  writer.Add("opaque_tokens", tokens);
  return 0;
}
