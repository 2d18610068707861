// Seeds of hmo_provider_fuzz: one host message of each type the provider
// reads, encoded with the library's codecs; the first byte is the message
// type.
//   hmo_provider_fuzz_seeds firmware/contexthub/nanoapps/common/hmo_lib/fuzz_corpus
#include <array>

#include "fuzz_testing/seed_writer.h"
#include "hmo/proto/hmo_msg.pwpb.h"

namespace {

namespace pb = hmo::msg::pwpb;

// Puts the type byte in front of the encoded message, the layout the fuzz target splits again into
// data[0] and the payload at data + 1. Encoder has to be the generated encoder of Message, and the
// encoded form has to fit the 256 bytes, since the status of the write is dropped.
template <typename Encoder, typename Message>
vek::fuzz::Seed Encode(uint8_t type, const Message& message) {
  std::array<std::byte, 256> buffer;
  Encoder encoder(buffer);
  (void)encoder.Write(message);
  vek::fuzz::Seed seed{type};
  for (std::byte b : encoder.data()) seed.push_back(static_cast<uint8_t>(b));
  return seed;
}

}  // namespace

// Types 1 to 7 reach the provider unchanged because the target takes data[0] % 9; types 0 and 8
// get no seed here, and type 1 gets two.
int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  pb::SetTracking::Message tracking;
  tracking.canonical_type = pb::CanonicalType::CANONICAL_TYPE_HEART_RATE;
  tracking.derivations.push_back(pb::DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS);
  tracking.derivations.push_back(pb::DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE);
  tracking.command = pb::TrackingCommand::TRACKING_COMMAND_START;
  tracking.tracking_config =
      pb::TrackingConfig::Message{pb::ExerciseType::EXERCISE_TYPE_RUNNING, true, 60, {}};
  tracking.segment_number = 1;
  tracking.workout_offset = pb::MetricValue::Message{{}, 12.5f, {}};
  tracking.workout_stats_offset = pb::StatsData::Message{
      3, pb::StatsValue::Message{{}, pb::FloatStatsValue::Message{60.0f, 90.0f, 75.0f}}};
  tracking.start_timestamp_ms = 1000;
  writer.Add("set_tracking", Encode<pb::SetTracking::MemoryEncoder>(1, tracking));
  // The same object is encoded again, so derivations, offsets and segment number carry over and
  // just the period and the command differ from the first seed.
  tracking.tracking_config->batching_period_s = 0;
  tracking.command = pb::TrackingCommand::TRACKING_COMMAND_PAUSE;
  writer.Add("set_tracking_streaming", Encode<pb::SetTracking::MemoryEncoder>(1, tracking));

  pb::AddGoal::Message goal;
  goal.canonical_type = pb::CanonicalType::CANONICAL_TYPE_STEPS;
  goal.derivation = pb::DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL;
  goal.value = 10000;
  goal.comparison_type = pb::GoalComparisonType::GOAL_COMPARISON_TYPE_AT_OR_ABOVE;
  goal.goal_id = 0xFFFFFFFF;
  goal.debounce_s = 5;
  writer.Add("add_goal", Encode<pb::AddGoal::MemoryEncoder>(2, goal));
  writer.Add("remove_goal", Encode<pb::RemoveGoal::MemoryEncoder>(3, pb::RemoveGoal::Message{7u}));
  writer.Add("flush", Encode<pb::Flush::MemoryEncoder>(
                          4, pb::Flush::Message{pb::CanonicalType::CANONICAL_TYPE_HEART_RATE}));

  // SetConfigurations: a profile, a pool length and an OEM configuration.
  std::array<std::byte, 256> buffer;
  pw::protobuf::MemoryEncoder configurations(buffer);
  {
    // Each nested encoder has its own scope: its destructor writes the finished submessage into
    // configurations, which cannot take another field until then. The order 3, 5, 2 is valid
    // because protobuf allows fields in any order.
    pb::Profile::MemoryEncoder profile(configurations.GetNestedEncoder(3));
    (void)profile.Write({172.0f, 70.0f, 40u, 1});
  }
  {
    pb::SwimmingPoolLength::MemoryEncoder pool(configurations.GetNestedEncoder(5));
    (void)pool.Write({25.0f});
  }
  {
    const std::byte value[] = {std::byte{0x08}, std::byte{0x01}};
    pb::OemCustomConfiguration::MemoryEncoder oem(configurations.GetNestedEncoder(2));
    (void)oem.Write({8u, pw::ConstByteSpan(value)});
  }
  // Assembled by hand, as Encode writes one message through a generated encoder while this payload
  // comes from three nested writes.
  vek::fuzz::Seed seed{5};
  for (std::byte b : configurations.data()) seed.push_back(static_cast<uint8_t>(b));
  writer.Add("set_configurations", seed);

  writer.Add("set_geoid_height",
             Encode<pb::SetGeoidHeight::MemoryEncoder>(
                 6, pb::SetGeoidHeight::Message{30.5f, 1000.0f, 473000000, -1220000000}));
  // A lone type byte gives the target size 1, so the provider receives messageSize 0 and a null
  // message pointer.
  writer.Add("set_host_id", vek::fuzz::Seed{7});
  return 0;
}
