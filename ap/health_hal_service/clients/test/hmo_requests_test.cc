// The health-metrics-offload client's requests as its nanoapp receives them
// through the daemon stand-in, and its two files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "hmo_fixture.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {
namespace {

using T = SensorDataType;

// Copies the repeated field into plain integers. The order is kept, so comparing the result also
// checks the order in which derivations are listed.
std::vector<int> Derivations(const hmo::msg::SetTracking& m) {
  return std::vector<int>(m.derivations().begin(), m.derivations().end());
}

// The default latency of 1000 ms reaches the nanoapp as a period of 1 s, and the 2 as the exercise
// type.
SensorTrackingConfig Running(int32_t latency_ms = 1000) {
  return SensorTrackingConfig{1, true, latency_ms, 2, 0, false};
}

class HmoRequestsTest : public HmoFixture {};

TEST_F(HmoRequestsTest, StopWithASegmentListsEachPlainThenItsSegmentDerivation) {
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_DISTANCE);
  ConnectClient(*client);
  // Next continues where the last call stopped, so the host id has to be taken first, or it would
  // be decoded as the first request.
  Skip(1);  // host id
  ASSERT_TRUE(client->StartWorkoutTracking(Running(), {T::kDistanceWorkout}, 5000, 0, false));
  auto start = Decode<hmo::msg::SetTracking>(Next(1).at(0));
  EXPECT_EQ(start.command(), hmo::msg::TRACKING_COMMAND_START);
  // For distance, 21 is the plain workout derivation and 22 the segment one; no segment is active
  // at this point.
  EXPECT_EQ(Derivations(start), std::vector<int>{21});
  EXPECT_EQ(start.tracking_config().exercise_type(), 2);
  EXPECT_TRUE(start.tracking_config().flag());
  EXPECT_EQ(start.tracking_config().batching_period_s(), 1u);  // 1000 ms: 1 s
  EXPECT_EQ(start.start_timestamp_ms(), 5000);
  // The field is present although no aggregation was set; a subscription leaves it out.
  EXPECT_TRUE(start.has_segment_number());

  EXPECT_TRUE(client->ShouldReceiveWorkoutEvents(T::kDistanceWorkout, WorkoutEvent::kStop, {}));
  ASSERT_TRUE(client->StopWorkoutTracking({T::kDistanceWorkout}));
  auto stop = Decode<hmo::msg::SetTracking>(Next(1).at(0));
  EXPECT_EQ(stop.command(), hmo::msg::TRACKING_COMMAND_STOP);
  // The stop names the segment derivation too, although the start listed 21 alone.
  EXPECT_EQ(Derivations(stop), (std::vector<int>{21, 22}));
  // The stop clears the exercise type and flag in place of repeating those of the start.
  EXPECT_EQ(stop.tracking_config().exercise_type(), 0);
  EXPECT_FALSE(stop.tracking_config().flag());
  EXPECT_FALSE(client->segment_active());

  // A second start shows that the segment derivation of the stop does not carry over.
  ASSERT_TRUE(client->StartWorkoutTracking(Running(), {T::kDistanceWorkout}, 0, 0, false));
  EXPECT_EQ(Derivations(Decode<hmo::msg::SetTracking>(Next(1).at(0))), std::vector<int>{21});
}

TEST_F(HmoRequestsTest, GoalsNeedAnAggregationForTheSegmentIdAndAKnownComparison) {
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_DISTANCE);
  ConnectClient(*client);
  Skip(1);
  // Goal id -1 marks the goal of a segment. As a plain workout goal it is refused and not stored;
  // with is_segment_goal and a segment id the same threshold is accepted and moves from derivation
  // 21 to 22.
  GoalConfig goal{T::kDistanceWorkout, 0, false, {GoalThreshold{{}, -1, 500.0f, 2, 3999}}};
  EXPECT_FALSE(client->AddGoal(goal));
  EXPECT_TRUE(client->goals().empty());
  goal.is_segment_goal = true;
  goal.segment_id = 4;
  ASSERT_TRUE(client->AddGoal(goal));
  auto add = Decode<hmo::msg::AddGoal>(Next(1).at(0));
  EXPECT_EQ(add.canonical_type(), hmo::msg::CANONICAL_TYPE_DISTANCE);
  EXPECT_EQ(add.derivation(), 22);
  EXPECT_EQ(add.comparison_type(), hmo::msg::GOAL_COMPARISON_TYPE_AT_OR_ABOVE);
  EXPECT_FLOAT_EQ(add.value(), 500.0f);
  // The message field is unsigned, so the id has to be cast back before it can be compared with
  // -1.
  EXPECT_EQ(static_cast<int32_t>(add.goal_id()), -1);
  EXPECT_EQ(add.initial_delay_s(), 2u);
  EXPECT_EQ(add.debounce_s(), 3u);  // 3999 ms: whole seconds, no longer than asked
  EXPECT_FALSE(add.has_reserved_id());
  EXPECT_FALSE(add.has_payload());
  EXPECT_EQ(client->goals().count(-1), 1u);

  // An unknown comparison replaces nothing and sends nothing.
  goal.thresholds[0].comparison_type = static_cast<GoalThreshold::ComparisonType>(2);
  EXPECT_FALSE(client->AddGoal(goal));
  // The refused goal used the id of the stored one, and that entry is gone afterwards even though
  // the call failed.
  EXPECT_TRUE(client->goals().empty());
  // Removing by type succeeds when there is nothing to remove, whereas RemoveGoal with an unknown
  // id returns false.
  EXPECT_TRUE(client->RemoveGoalsOfDataTypes({}));
  EXPECT_TRUE(client->RemoveGoalsOfDataTypes({T::kDistanceWorkout}));
  EXPECT_FALSE(client->RemoveGoal(7));

  GoalConfig steps{T::kDistanceWorkout, 0, false, {GoalThreshold{{}, 7, 10.0f, 0, 0}}};
  ASSERT_TRUE(client->AddGoal(steps));
  // Takes the AddGoal request of goal 7. Had one of the refused or empty calls above sent
  // something, the RemoveGoal decoded next would be out of step.
  Skip(1);
  ASSERT_TRUE(client->RemoveGoalsOfDataTypes({T::kDistanceWorkout}));
  EXPECT_EQ(Decode<hmo::msg::RemoveGoal>(Next(1).at(0)).goal_id(), 7u);
}

TEST_F(HmoRequestsTest, SubscriptionsCarryOnlyThePeriodAndTheirBytesDecodeWithProtoc) {
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_DISTANCE);
  ConnectClient(*client);
  Skip(1);
  ASSERT_TRUE(client->SubscribeForBatchingData(SensorCounterType::kWorkout, 90));
  ASSERT_TRUE(client->SubscribeForStreamingData(SensorCounterType::kAlwaysOn));
  std::vector<Received> sent = Next(2);
  auto batching = Decode<hmo::msg::SetTracking>(sent[0]);
  EXPECT_FALSE(batching.has_command());
  EXPECT_FALSE(batching.has_segment_number());
  // One byte of tag and one of value, as 90 is below 128. Any further field in the configuration
  // would raise the size.
  EXPECT_EQ(batching.tracking_config().ByteSizeLong(), 2u);  // field 3 = 90 alone
  EXPECT_EQ(batching.tracking_config().batching_period_s(), 90u);
  // Always-on data has derivation 20, workout data 21.
  EXPECT_EQ(Derivations(Decode<hmo::msg::SetTracking>(sent[1])), std::vector<int>{20});
  // Streaming is asked for with the period field present; leaving it out would not say the same.
  EXPECT_TRUE(Decode<hmo::msg::SetTracking>(sent[1]).tracking_config().has_batching_period_s());

  const std::string file = root_ + "/set_tracking.bin";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before protoc reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(sent[0].payload.data()),
             static_cast<std::streamsize>(sent[0].payload.size()));
  // Decodes the raw bytes with the protoc tool and the schema, so the check does not rest on the
  // test's own C++ decoding. The exact text also shows that no further field was sent.
  const std::string command = std::string(HEALTH_PROTOC) + " -I" + HMO_PROTO_DIR +
                              " --decode=hmo.msg.SetTracking hmo_msg.proto < " + file + " > " +
                              root_ + "/decoded.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream decoded(root_ + "/decoded.txt");
  std::string text((std::istreambuf_iterator<char>(decoded)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "canonical_type: CANONICAL_TYPE_DISTANCE\n"
            "derivations: DATA_TYPE_DERIVATION_WORKOUT_TOTAL\n"
            "tracking_config {\n  batching_period_s: 90\n}\n");
}

TEST_F(HmoRequestsTest, AResumeOfARestoredWorkoutRestartsTheActivePeriod) {
  uint64_t now_ms = 50000;
  HmoClient::Options options;
  // The client asks this function for the time, so the times in the resume are exact and do not
  // depend on how fast the test runs.
  options.clock_ms = [&] { return now_ms; };
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_DISTANCE, options);
  // Restored while disconnected: the connection re-sends it as a resume.
  ASSERT_TRUE(client->StartWorkoutTracking(Running(), {T::kDistanceWorkout}, 20000, 1000, true));
  ConnectClient(*client);
  std::vector<Received> sent = Next(3);  // host id, workout offset, resume
  auto resume = Decode<hmo::msg::SetTracking>(sent[2]);
  EXPECT_EQ(resume.command(), hmo::msg::TRACKING_COMMAND_RESUME);
  EXPECT_EQ(resume.start_timestamp_ms(), 50000);
  // 1000 ms were active before the start at 20000, and the clock stands at 50000, which adds
  // 30000: 31000 ms in total. The start time moves to 50000, so that span is not counted twice.
  EXPECT_EQ(resume.workout_duration_ms(), 1000 + 30000);
  EXPECT_EQ(client->events().post_crash_resume_workout, 1u);
}

TEST_F(HmoRequestsTest, ConfigurationsAreStoredInTheirFileAndAnUnwritableFileFails) {
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_CALORIES);
  EXPECT_EQ(client->algo_config_path(),
            "/data/vendor/hsvqhal/CANONICAL_TYPE_CALORIES_algo_config.data");
  EXPECT_TRUE(client->last_passive_update_path().empty());  // 401..498 only
  EXPECT_EQ(MakeClient(hmo::msg::CANONICAL_TYPE_ACTIVE_ZONE_MINUTES)->last_passive_update_path(),
            "/data/vendor/hsvqhal/CANONICAL_TYPE_ACTIVE_ZONE_MINUTES_last_passive_update.data");
  ConnectClient(*client);
  Skip(1);
  hmo::msg::Profile profile;
  profile.set_height_cm(180);
  profile.set_age(40);
  // Not subscribed: accepted, nothing stored or sent.
  EXPECT_TRUE(client->UpdateProfile(profile));
  // Even an empty alert is accepted here, because the missing subscription is noticed before
  // anything is stored.
  EXPECT_TRUE(client->UpdateHeartRateAlert({}));
  EXPECT_FALSE(client->stored_configuration().has_value());

  client->SubscribeToPlatformConfig(PlatformConfig::kProfile);
  ASSERT_TRUE(client->UpdateProfile(profile));
  auto sent = Decode<hmo::msg::SetConfigurations>(Next(1).at(0));
  ASSERT_EQ(sent.profile_size(), 1);
  EXPECT_EQ(sent.profile(0).age(), 40u);
  struct stat st {};
  // The client reports the device path; Resolve maps it to the place under the test's root where
  // the file really lies.
  const std::string path = vek::pathroot::Resolve(client->algo_config_path());
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits: the owner may read and write, group and others may do
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The folder is gone and a file stands in its place: the setter fails and
  // sends nothing.
  std::filesystem::remove_all(root_ + "/data/vendor/hsvqhal");
  // A plain file in the folder's place blocks both creating the folder and opening a file below
  // it, even for a root user, whom permission bits would not stop.
  std::ofstream(root_ + "/data/vendor/hsvqhal") << "x";
  profile.set_age(41);
  EXPECT_FALSE(client->UpdateProfile(profile));
  client->SubscribeToOemCustomConfig(3);
  // The low eight bits of 0x103 are 3, so this counts as subscribed and gets as far as the write
  // that fails.
  EXPECT_FALSE(client->UpdateOemCustomConfiguration(0x103, {1}));
  // A flush needs no file, so it still goes out. That it is the next request received shows that
  // neither failed update sent one.
  ASSERT_TRUE(client->FlushBatchBuffer(SensorCounterType::kAlwaysOn));
  EXPECT_EQ(Next(1).at(0).type, static_cast<uint32_t>(ChreHostTag::kFlush));
}

TEST_F(HmoRequestsTest, PassiveValueIsPushedFromItsFile) {
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_ACTIVE_ZONE_MINUTES);
  EXPECT_TRUE(client->PushAlwaysOnOffset());  // no value, no file: nothing
  SensorDataOffset offset{T::kAzmAlwaysOn};
  offset.value = SensorValue(uint32_t{42});
  // The client is not connected yet, and both calls still succeed; the value goes out once the
  // connection is made.
  ASSERT_TRUE(client->SetDataOffset(offset, std::nullopt));
  ASSERT_TRUE(client->StartAlwaysOnTracking(Running(), {T::kAzmAlwaysOn}));
  // Another client of the same family reads the value back from the file.
  auto restarted = MakeClient(hmo::msg::CANONICAL_TYPE_ACTIVE_ZONE_MINUTES);
  ConnectClient(*client);
  Skip(1);
  auto push = Decode<hmo::msg::SetTracking>(Next(1).at(0));
  EXPECT_EQ(push.always_on_offset().int_value(), 42u);
  // Creating the client does not read the file; the value is loaded by the push that follows.
  EXPECT_FALSE(restarted->last_passive_value().has_value());
  // This client is not connected, so the result is left unchecked and the loaded value is what
  // counts.
  restarted->PushAlwaysOnOffset();
  ASSERT_TRUE(restarted->last_passive_value().has_value());
  EXPECT_EQ(restarted->last_passive_value()->int_value(), 42u);
}

TEST_F(HmoRequestsTest, AnAggregationOfTheFamilyCarriesItsIdAndSegmentDerivations) {
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_DISTANCE);
  ConnectClient(*client);
  Skip(1);
  SensorClientConfig aggregation;
  // The 5 is the aggregation id and comes back as the segment number of the start request.
  aggregation.offsets.push_back(SensorDataOffset{T::kDistanceWorkout, 5});
  aggregation.nanoapp_exercise_type = 2;
  ASSERT_TRUE(client->SetAggregation(aggregation, std::nullopt));
  EXPECT_TRUE(client->segment_active());
  // The start time is given in nanoseconds and sent in milliseconds: 7000000000 becomes 7000.
  ASSERT_TRUE(client->StartAggregationTracking({aggregation}, {T::kDistanceWorkout}, 7000000000));
  // Setting the aggregation already sent the workout offset, so the start is the second request.
  std::vector<Received> sent = Next(2);  // workout offset, start
  auto start = Decode<hmo::msg::SetTracking>(sent[1]);
  EXPECT_EQ(start.command(), hmo::msg::TRACKING_COMMAND_START);
  EXPECT_EQ(start.segment_number(), 5);
  EXPECT_EQ(Derivations(start), (std::vector<int>{21, 22}));
  EXPECT_EQ(start.start_timestamp_ms(), 7000);
  ASSERT_TRUE(client->StopAggregationTracking({T::kDistanceWorkout}));
  auto stop = Decode<hmo::msg::SetTracking>(Next(1).at(0));
  EXPECT_EQ(stop.command(), hmo::msg::TRACKING_COMMAND_STOP);
  EXPECT_EQ(Derivations(stop), (std::vector<int>{21, 22}));
  // The stop ends the segment as well, so the last check below starts from an inactive one.
  EXPECT_FALSE(client->segment_active());
  // An aggregation of other families leaves the segment off.
  aggregation.offsets[0].sensor_data_type = T::kHeartRateStats;
  // The call succeeds all the same: types of another family are no error, they just do not
  // activate this client's segment.
  ASSERT_TRUE(client->SetAggregation(aggregation, std::nullopt));
  EXPECT_FALSE(client->segment_active());
}

TEST_F(HmoRequestsTest, AnOemConfigurationReplacesItsEntry) {
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_DISTANCE);
  client->SubscribeToOemCustomConfig(3);
  ASSERT_TRUE(client->UpdateOemCustomConfiguration(4, {9}));  // not subscribed: accepted
  EXPECT_FALSE(client->stored_configuration().has_value());
  // Not connected: stored and written, the send fails.
  EXPECT_FALSE(client->UpdateOemCustomConfiguration(3, {1}));
  EXPECT_FALSE(client->UpdateOemCustomConfiguration(3, {2, 2}));
  ASSERT_TRUE(client->stored_configuration().has_value());
  // Both updates used id 3, so a single entry is left, holding the value of the second.
  ASSERT_EQ(client->stored_configuration()->oem_custom_configuration_size(), 1);
  EXPECT_EQ(client->stored_configuration()->oem_custom_configuration(0).config_value(),
            std::string("\x02\x02"));
  // Accepted by its low eight bits, kept under its whole id.
  EXPECT_FALSE(client->UpdateOemCustomConfiguration(0x203, {5}));
  ASSERT_EQ(client->stored_configuration()->oem_custom_configuration_size(), 2);
  EXPECT_EQ(client->stored_configuration()->oem_custom_configuration(1).config_id(), 0x203u);
}

TEST_F(HmoRequestsTest, DumpListsTheBaseCountersThenTheClientsOwn) {
  auto client = MakeClient(hmo::msg::CANONICAL_TYPE_DISTANCE);
  // This pause is refused, and it is the one failure the dump has to show below.
  ASSERT_FALSE(client->PauseWorkoutTracking(1));
  // The dump writes to a file descriptor, and an unnamed temporary file provides one that can be
  // read back and vanishes when closed.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  client->DumpDebugInfo(fileno(file), nullptr, 0);
  // Stream and descriptor share one file position, which the dump leaves at the end. Without the
  // rewind the loop would read nothing.
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), file) != nullptr) text += buffer;
  std::fclose(file);
  // Searching backwards from position 0 can match at the very start alone, so this checks how the
  // text begins without scanning the rest.
  EXPECT_EQ(text.rfind("#######################\nDISTANCE Client \nLock failures: 0\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("PauseWorkout failures: 1, ResumeWorkout failures: 0\n"), std::string::npos);
  EXPECT_NE(text.find("Aborted flushes: 0, Flush failures: 0\n"), std::string::npos);
  // The end of the base part and the client's own heading are searched for as one string, which
  // also proves that they follow each other directly.
  EXPECT_NE(text.find("Total Workout batches: 0, Samples: 0\n---------------------\n"
                      "HmoClient Debug Info:\nStart workout events: 0\n"),
            std::string::npos);
  EXPECT_NE(text.find("Persistent configs received: 0\n"), std::string::npos);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation::test
