/*
 * Drives the service through its interface and its sensor callbacks and checks the traffic on both
 * sides: what reaches the fake manager, what the listener receives and in which order, and which
 * failure atom a refused request leaves. The flush controller and the goal conversions are also
 * tested directly, without a service. Most flows run on the test's own thread, with timeouts fired
 * by advancing the virtual clock. Segment transitions are the exception: they finish on the
 * service's segment thread, so those tests poll or hold a lock to fix the order of events.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "flows_fixture.h"
#include "health_service/flush_controller.h"
#include "health_service/goals.h"
#include "hsvq_hal_oem_move_score.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using D = hs::DataType;
using S = SensorDataType;
using Tag = hs::DataTypeGoal::ThresholdValue::Tag;

// The service dumps to a file descriptor, so the text goes through a temporary file. It is read
// with pread from offset 0 because writing has moved the file position to the end. Text beyond
// 8192 bytes is cut off.
std::string Dump(HealthServices& service) {
  char path[] = "/tmp/health_flows_XXXXXX";
  int fd = mkstemp(path);
  service.dump(fd, nullptr, 0);
  std::string text(8192, '\0');
  text.resize(static_cast<size_t>(pread(fd, text.data(), text.size(), 0)));
  close(fd);
  unlink(path);
  return text;
}

// ---- flushes ----

TEST_F(FlowsFixture, FlushesAreSentOneAtATimeAndCompleteAfterTheLastAcknowledgement) {
  const std::vector<D> three = {D::PASSIVE_STEP_COUNT, D::PASSIVE_DISTANCE,
                                D::PASSIVE_ALL_CALORIES};
  ASSERT_TRUE(service->flush(1, three).isOk());
  ASSERT_TRUE(service->flush(2, {D::EXERCISE_DISTANCE}).isOk());
  // The second waits behind the first.
  ASSERT_EQ(manager->flushes.size(), 1u);
  EXPECT_EQ(manager->flushes[0], (std::vector<S>{S::kStepCounterAlwaysOn, S::kDistanceAlwaysOn,
                                                 S::kCaloriesTotalAlwaysOn}));
  // Leaves one metric waiting in the batch, so that the order of data and completion can be
  // checked below.
  service->batch().OnDataUpdate(
      MapSensorEventsToMetricsAndStatsDataUpdates({MetricEvent(S::kHeartRate, 5, 70.0f)}));
  // Two of the three types are struck off; the flush stays open for the third, and request 2 stays
  // queued.
  service->OnFlushCompleted({S::kStepCounterAlwaysOn, S::kDistanceAlwaysOn});
  EXPECT_TRUE(listener->order.empty());
  EXPECT_EQ(manager->flushes.size(), 1u);
  // An acknowledgement of a type not pending is ignored as a whole.
  service->OnFlushCompleted({S::kCaloriesTotalAlwaysOn, S::kHeartRate});
  EXPECT_TRUE(listener->order.empty());
  // The calorie type is still pending here, because the mixed acknowledgement before it struck
  // nothing off.
  service->OnFlushCompleted({S::kCaloriesTotalAlwaysOn});
  // The batch first, then the completion, then the next request goes out.
  EXPECT_EQ(listener->order, (std::vector<std::string>{"data", "flush 1"}));
  ASSERT_EQ(manager->flushes.size(), 2u);
  EXPECT_EQ(manager->flushes[1], (std::vector<S>{S::kDistanceWorkout}));
}

TEST_F(FlowsFixture, AFlushWithoutDataTypesCompletesDuringTheCall) {
  // With no types there is nothing to wait for, so the manager is not asked and the listener hears
  // at once.
  ASSERT_TRUE(service->flush(7, {}).isOk());
  EXPECT_EQ(listener->flushes, (std::vector<int32_t>{7}));
  EXPECT_TRUE(manager->flushes.empty());
  EXPECT_FALSE(timers.armed(1));  // the flush timer (after the batch's)
}

TEST_F(FlowsFixture, AnUnacknowledgedFlushIsAbortedAfterFiveSeconds) {
  ASSERT_TRUE(service->flush(3, {D::PASSIVE_STEP_COUNT}).isOk());
  ASSERT_TRUE(service->flush(4, {D::PASSIVE_DISTANCE}).isOk());
  // One nanosecond short of five seconds; the step of 1 below lands exactly on 5000000000 ns.
  timers.Advance(4999999999u);
  EXPECT_TRUE(listener->flushes.empty());
  timers.Advance(1);  // the timer's action runs here, as on its own thread
  EXPECT_EQ(manager->aborts, 1);
  EXPECT_EQ(listener->flushes, (std::vector<int32_t>{3}));
  // The abort acknowledges flush 3 through the manager's callback, and completing it sends the
  // waiting request 4, all within the one Advance call.
  ASSERT_EQ(manager->flushes.size(), 2u);
  EXPECT_EQ(manager->flushes[1], (std::vector<S>{S::kDistanceAlwaysOn}));
}

TEST_F(FlowsFixture, ARefusedFlushFailsWithItsSite) {
  manager->accept_flush = false;
  // The refusal comes back from the call itself, and the request leaves the queue so that it
  // cannot hold up later ones.
  EXPECT_EQ(service->flush(5, {D::PASSIVE_STEP_COUNT}).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(LastSite(), 1136);
  std::string dump = Dump(*service);
  EXPECT_NE(dump.find("Number of requests in flush queue: 0\n"), std::string::npos);
}

TEST(FlushControllerTest, QueueAndAcknowledgements) {
  GlobalLock lock;
  FlushController controller(lock);
  // An empty queue is reported by unset 'data_types', not by a special id.
  EXPECT_FALSE(controller.GetNextRequest().data_types.has_value());
  // The repeated type counts as two entries, and both must be acknowledged.
  controller.AddRequest(1, {S::kHeartRate, S::kHeartRate, S::kSpeed});
  controller.AddRequest(2, {S::kPace});
  FlushController::Request first = controller.GetNextRequest();
  EXPECT_EQ(first.id, 1);
  // The current request is in progress: nothing more is handed out.
  EXPECT_FALSE(controller.GetNextRequest().data_types.has_value());
  // True means that the acknowledgement was accepted, not that the request is finished. An empty
  // one is accepted and strikes nothing off.
  EXPECT_TRUE(controller.RemoveFlushedDataTypes({}));
  // Striking off more entries than named (or fewer) changes nothing.
  EXPECT_FALSE(controller.RemoveFlushedDataTypes({S::kHeartRate}));
  // One unknown type rejects the whole list, so kSpeed is still there for the next line to remove.
  EXPECT_FALSE(controller.RemoveFlushedDataTypes({S::kSpeed, S::kPace}));
  EXPECT_TRUE(controller.RemoveFlushedDataTypes({S::kSpeed}));
  EXPECT_FALSE(controller.GetNextRequest().data_types.has_value());
  // Naming the type twice matches its two entries; that empties request 1, and request 2 is handed
  // out next.
  EXPECT_TRUE(controller.RemoveFlushedDataTypes({S::kHeartRate, S::kHeartRate}));
  EXPECT_EQ(controller.GetNextRequest().id, 2);
}

// ---- goals ----

TEST(GoalConversionTest, SupportedGoalsTableAndItsConversion) {
  std::vector<GoalConfig> table = GoalsManager().GetSupportedGoals();
  // The table's size and the positions below are pinned, so adding or moving an entry means
  // updating these indexes. Entry 32 is checked as a segment goal, and so is the last one, 63.
  ASSERT_EQ(table.size(), 64u);
  EXPECT_EQ(table[0].data_type, S::kHeartRate);
  EXPECT_EQ(table[0].thresholds.size(), 2u);
  EXPECT_FLOAT_EQ(table[4].thresholds[0].value, 0.1f);  // kDistanceAlwaysOn
  EXPECT_EQ(table[32].data_type, S::kAveragePace);
  EXPECT_TRUE(table[32].is_segment_goal);
  EXPECT_FLOAT_EQ(table[36].thresholds[0].value, 1.0f);  // segment kDistanceWorkout
  EXPECT_EQ(table[63].data_type, S::kSwimmingStrokeRateStats);
  EXPECT_TRUE(table[63].is_segment_goal);

  std::vector<hs::DataTypeGoal> goals = MapGoalConfigVectorToDataTypeGoals(table);
  size_t expected = 0;
  for (const GoalConfig& goal : table) {
    // Each threshold becomes a goal of its own, while kSwimmingStrokeCount has no interface form
    // and adds none. Skipping it here keeps the expected count equal to the conversion's.
    if (goal.data_type != S::kSwimmingStrokeCount) expected += goal.thresholds.size();
  }
  ASSERT_EQ(goals.size(), expected);
  EXPECT_EQ(goals[0].dataType, D::HEART_RATE_BPM);
  // The two heart-rate thresholds come out as neighbouring goals, one for each direction.
  EXPECT_FALSE(goals[0].isGreaterThanOrEqual);
  EXPECT_TRUE(goals[1].isGreaterThanOrEqual);
  EXPECT_FLOAT_EQ(goals[0].thresholdValue.get<Tag::floatValue>(), 0.1f);
  // Ordinary goals carry segment id -1; segment goals from the table carry 0.
  EXPECT_EQ(goals[0].optionalSegmentId, -1);
  EXPECT_EQ(goals.back().dataType, D::SWIMMING_STROKE_RATE_STATS);
  EXPECT_EQ(goals.back().optionalSegmentId, 0);
}

TEST(GoalConversionTest, InterfaceGoalsToGoalConfigs) {
  // Id, repeat count and period are the same for each goal built here, so the cases differ only in
  // type and threshold.
  auto goal = [](D type, hs::DataTypeGoal::ThresholdValue value) {
    hs::DataTypeGoal g;
    g.dataType = type;
    g.thresholdValue = std::move(value);
    g.id = 12;
    g.repeatCount = 2;
    g.periodMs = 60000;
    return g;
  };
  std::optional<GoalConfig> steps = MapGoalToGoalConfig(
      goal(D::PASSIVE_STEP_COUNT, hs::DataTypeGoal::ThresholdValue::make<Tag::intValue>(10000)));
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->data_type, S::kStepCounterAlwaysOn);
  EXPECT_FALSE(steps->is_segment_goal);
  ASSERT_EQ(steps->thresholds.size(), 1u);
  // An int threshold is widened to float, while id, repeat count and period are carried over to
  // the threshold.
  EXPECT_FLOAT_EQ(steps->thresholds[0].value, 10000.0f);
  EXPECT_EQ(steps->thresholds[0].id, 12);
  EXPECT_EQ(steps->thresholds[0].repeat_count, 2);
  EXPECT_EQ(steps->thresholds[0].period_ms, 60000);

  hsvq_hal::oem::move_score::MoveScoreGoal empty_goal;
  std::string empty = empty_goal.SerializeAsString();
  hsvq_hal::oem::move_score::MoveScoreGoal move_goal;
  move_goal.set_goal_value(42.5f);
  std::string move = move_goal.SerializeAsString();
  // Which goals convert: a threshold of 0 is refused while -3 passes, and the value must have the
  // kind that its type expects, so an int heart rate fails. Swimming stroke count is refused even
  // at 5. For type 65541 the bytes must parse as a MoveScoreGoal that has a goal value; a lone
  // 0xff does not parse.
  struct Case {
    hs::DataTypeGoal goal;
    bool converts;
  } cases[] = {
      {goal(D::PASSIVE_STEP_COUNT, hs::DataTypeGoal::ThresholdValue::make<Tag::intValue>(0)),
       false},
      {goal(D::PASSIVE_STEP_COUNT, hs::DataTypeGoal::ThresholdValue::make<Tag::intValue>(-3)),
       true},
      {goal(D::HEART_RATE_BPM, hs::DataTypeGoal::ThresholdValue::make<Tag::intValue>(120)), false},
      {goal(D::HEART_RATE_BPM, hs::DataTypeGoal::ThresholdValue::make<Tag::floatValue>(0.0f)),
       false},
      {goal(D::EXERCISE_SWIMMING_STROKE_COUNT,
            hs::DataTypeGoal::ThresholdValue::make<Tag::intValue>(5)),
       false},
      {goal(static_cast<D>(65541), hs::DataTypeGoal::ThresholdValue::make<Tag::byteValue>(
                                       std::vector<uint8_t>(empty.begin(), empty.end()))),
       false},
      {goal(static_cast<D>(65541), hs::DataTypeGoal::ThresholdValue::make<Tag::byteValue>(
                                       std::vector<uint8_t>(move.begin(), move.end()))),
       true},
      {goal(static_cast<D>(65541),
            hs::DataTypeGoal::ThresholdValue::make<Tag::byteValue>(std::vector<uint8_t>{0xff})),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapGoalToGoalConfig(c.goal).has_value(), c.converts) << c.goal.toString();
  }
  // Index 6 is the case holding 42.5, so a new case must go after it or this index must move.
  EXPECT_FLOAT_EQ(MapGoalToGoalConfig(cases[6].goal)->thresholds[0].value, 42.5f);

  // Back again: a workout step goal of 1.0 becomes an int threshold of 1.
  GoalConfig workout{S::kStepCounterWorkout, 0, false, {GoalThreshold{}}};
  workout.thresholds[0].value = 1.0f;
  std::vector<hs::DataTypeGoal> back = MapGoalConfigToDataTypeGoal(workout);
  ASSERT_EQ(back.size(), 1u);
  // The reverse conversion picks the value's kind by data type: steps are counted, so the float
  // comes back as an int.
  EXPECT_EQ(back[0].dataType, D::EXERCISE_STEP_COUNT);
  EXPECT_EQ(back[0].thresholdValue.get<Tag::intValue>(), 1);
}

TEST_F(FlowsFixture, SupportedGoalsAreAnsweredInTableOrder) {
  std::vector<hs::DataTypeGoal> goals;
  ASSERT_TRUE(service->getSupportedGoals(&goals).isOk());
  // The whole table is answered, although the fixture's manager supports only four sensor types.
  EXPECT_EQ(goals, MapGoalConfigVectorToDataTypeGoals(GoalsManager().GetSupportedGoals()));
}

TEST_F(FlowsFixture, GoalRequests) {
  hs::DataTypeGoal segment_goal;
  segment_goal.dataType = D::EXERCISE_DISTANCE;
  segment_goal.thresholdValue = hs::DataTypeGoal::ThresholdValue::make<Tag::floatValue>(1000.0f);
  segment_goal.optionalSegmentId = 3;  // the current segment is 0
  // A goal for a segment other than the current one is turned away before it reaches the manager.
  EXPECT_EQ(service->addGoal(segment_goal).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(LastSite(), 1274);
  EXPECT_TRUE(manager->goals.empty());
  segment_goal.optionalSegmentId = 0;
  ASSERT_TRUE(service->addGoal(segment_goal).isOk());
  ASSERT_EQ(manager->goals.size(), 1u);
  // Segment id 0 matches the current segment, and the goal is passed on marked as a segment goal.
  EXPECT_TRUE(manager->goals[0].is_segment_goal);

  // Ordinary goals are removed by id only.
  segment_goal.optionalSegmentId = 3;
  EXPECT_EQ(service->removeGoal(segment_goal).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(LastSite(), 1317);
  segment_goal.optionalSegmentId = -1;
  // With no segment id the request passes the argument check but still fails, now with the
  // service's own error code. The fake's 'accept' is true at this point, so the refusal does not
  // come from its removal by id.
  EXPECT_EQ(service->removeGoal(segment_goal).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(LastSite(), 1324);

  // A body-response id goes to its own removal; a failure there is of
  // request type 11, an ordinary removal's of type 18.
  using ::aidl::android::frameworks::stats::VendorAtomValue;
  // Makes id 9 a body-response goal and leaves 8 an ordinary one; both removals are then refused
  // by the manager.
  manager->body_response_id = 9;
  manager->accept = false;
  EXPECT_EQ(service->removeGoalById(9).getExceptionCode(), EX_SERVICE_SPECIFIC);
  // The counter shows that the request took the body-response path even though it failed.
  EXPECT_EQ(manager->body_response_removals, 1);
  EXPECT_EQ(atoms.back().values[2].get<VendorAtomValue::Tag::intValue>(), 11);
  EXPECT_EQ(service->removeGoalById(8).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(atoms.back().values[2].get<VendorAtomValue::Tag::intValue>(), 18);
  EXPECT_EQ(LastSite(), 1345);
}

TEST_F(FlowsFixture, GoalEventsReachTheListenerEachOne) {
  // Two goals reached in one sensor event arrive in a single listener call, in the order they were
  // given.
  service->OnSensorEvent(SensorEventType::kGoalEvent,
                         {GoalEvent(S::kHeartRate, 4, 10), GoalEvent(S::kSpeed, 5, 11)});
  ASSERT_EQ(listener->goals.size(), 1u);
  ASSERT_EQ(listener->goals[0].size(), 2u);
  EXPECT_EQ(listener->goals[0][0].goal.id, 4);
  EXPECT_EQ(listener->goals[0][1].goal.id, 5);
}

// ---- tracking ----

TEST_F(FlowsFixture, ANegativeLatencyIsRefusedAsAnIllegalArgumentAndNothingStarts) {
  hs::TrackingConfig config;
  config.exerciseType = hs::ExerciseType::RUNNING;
  config.maxReportLatencyMs = -1000;
  // The latency is checked before anything is sent on, so the manager's list of starts stays
  // empty.
  EXPECT_EQ(service->startTracking(config, {D::HEART_RATE_BPM}, {}, false).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(LastSite(), 708);
  // An update applies the same rule to the latency as a start.
  EXPECT_EQ(service->updateTrackingConfig(config, {D::HEART_RATE_BPM}).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(manager->started.empty());
}

TEST_F(FlowsFixture, APrerequisiteIsTrackedButItsUpdatesAreHeldBack) {
  hs::TrackingConfig config;
  config.exerciseType = hs::ExerciseType::RUNNING;
  // Only speed statistics are asked for; the service adds workout distance because the statistics
  // depend on it.
  ASSERT_TRUE(service->startTracking(config, {D::SPEED_STATS}, {}, false).isOk());
  ASSERT_EQ(manager->started.size(), 1u);
  std::vector<S> tracked;
  for (const SensorDataOffset& offset : manager->started[0].config.offsets) {
    tracked.push_back(offset.sensor_data_type);
  }
  EXPECT_EQ(tracked, (std::vector<S>{S::kSpeedStats, S::kDistanceWorkout}));
  // The added type is remembered in its interface form, and this list decides which updates are
  // held back.
  EXPECT_EQ(service->excluded_data_types(), (std::vector<D>{D::EXERCISE_DISTANCE}));

  // A batch wholly of the excluded type gives nothing; a mixed one only the
  // asked-for type.
  service->OnSensorEvent(SensorEventType::kMetricDataEvent,
                         {MetricEvent(S::kDistanceWorkout, 1, 10.0f)});
  EXPECT_EQ(service->batch().pending(), 0u);
  service->OnSensorEvent(
      SensorEventType::kMetricDataEvent,
      {MetricEvent(S::kDistanceWorkout, 2, 12.0f), MetricEvent(S::kHeartRate, 2, 80.0f)});
  // The filter drops excluded types rather than keeping requested ones: heart rate was not asked
  // for above, yet it is the one event that stays.
  EXPECT_EQ(service->batch().pending(), 1u);
  // Availability goes through the same exclusion, so the listener does not hear of a type it did
  // not ask for.
  service->OnAvailabilityUpdate({{S::kDistanceWorkout, 3, Availability::Status::kAvailable}});
  EXPECT_TRUE(listener->availability.empty());

  // Stopping with the prerequisite expanded again empties the exclusions.
  ASSERT_TRUE(service->stopTracking({D::SPEED_STATS}).isOk());
  EXPECT_TRUE(service->excluded_data_types().empty());
  ASSERT_EQ(manager->removed_goal_types.size(), 1u);
  // Goals are removed for the type the caller named, not for its prerequisite.
  EXPECT_EQ(manager->removed_goal_types[0], (std::vector<S>{S::kSpeedStats}));
}

TEST_F(FlowsFixture, TrackingRequestErrors) {
  // An empty type list is an illegal argument for both pausing and resuming, each with a site of
  // its own.
  EXPECT_EQ(service->pauseTracking({}).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(LastSite(), 844);
  EXPECT_EQ(service->resumeTracking({}).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(LastSite(), 869);
  hs::DataTypeOffset stats;
  // Selects the statistics form of the offset, which a reset refuses before the manager is called.
  stats.set<hs::DataTypeOffset::Tag::statsOffset>();
  EXPECT_EQ(service->resetDataTypeOffsets({stats}).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(LastSite(), 1212);
  EXPECT_TRUE(manager->offset_updates.empty());
  // From here the request is well formed and the manager refuses it, which gives a
  // service-specific error rather than an illegal argument.
  manager->accept = false;
  EXPECT_EQ(service->pauseTracking({D::HEART_RATE_BPM}).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(LastSite(), 852);
}

TEST_F(FlowsFixture, AutomaticExerciseDetection) {
  hs::AutoStartConfig walking;
  walking.exerciseType = hs::ExerciseType::WALKING;
  walking.latencyMs = 3000;
  ASSERT_TRUE(service->startAutomaticExerciseDetection({walking}, std::nullopt).isOk());
  ASSERT_EQ(manager->auto_start.size(), 1u);
  ASSERT_TRUE(service->stopAutomaticExerciseDetection({hs::ExerciseType::WALKING}).isOk());
  // Stopping is also a configuration call: the manager gets a second entry for the exercise with
  // 'disabled' set.
  ASSERT_EQ(manager->auto_start.size(), 2u);
  EXPECT_TRUE(manager->auto_start[1].at(0).disabled);
}

// ---- segments ----

struct SegmentsFixture : FlowsFixture {
  // Running maps to heart rate and distance, and the manager reports both as tracked, matching
  // what Segment asks for. Starting a new segment makes the service flush by itself, and nothing
  // else in these tests acknowledges such a flush, hence the callback set at the end.
  SegmentsFixture() {
    hs::MetricsMapping running;
    running.exerciseTypes = {hs::ExerciseType::RUNNING};
    running.dataTypes = {D::HEART_RATE_BPM, D::EXERCISE_DISTANCE};
    manager->mapping = {running};
    manager->tracked = {S::kHeartRate, S::kDistanceWorkout};
    // Flushes are acknowledged during the call.
    manager->flush_callback = service.get();
  }
  // One aggregation over the same two types, with running as the segment's exercise.
  static hs::AggregationConfig Segment() {
    hs::AggregationConfig config;
    config.dataTypes = {D::HEART_RATE_BPM, D::EXERCISE_DISTANCE};
    config.optionalSegmentExerciseType = hs::ExerciseType::RUNNING;
    return config;
  }
};

TEST_F(SegmentsFixture, NewAggregationsWithoutAGoalRecordNoWindow) {
  hs::TrackingConfig config;
  config.exerciseType = hs::ExerciseType::RUNNING;
  // Segment numbering starts from the id given here, 5.
  hs::AggregationConfigWithStartInfo first{5, 0, Segment()};
  ASSERT_TRUE(service
                  ->startTrackingWithAggregations(config, {D::HEART_RATE_BPM, D::EXERCISE_DISTANCE},
                                                  {}, false, {first})
                  .isOk());
  EXPECT_EQ(service->segment_number(), 5);
  ASSERT_EQ(manager->started.size(), 1u);
  // Each call moves the segment number up by one, so 5 becomes 6 and then 7.
  ASSERT_TRUE(service->startNewAggregations({Segment()}).isOk());
  ASSERT_TRUE(service->startNewAggregations({Segment()}).isOk());
  EXPECT_EQ(service->segment_number(), 7);
  // The service's own flushes are not reported to the listener.
  EXPECT_EQ(manager->flushes.size(), 2u);
  EXPECT_TRUE(listener->flushes.empty());
  // The first report comes from the start itself, the other two from the new aggregations.
  ASSERT_EQ(listener->aggregations.size(), 3u);
  EXPECT_EQ(listener->aggregations[2].at(0).id, 7);
  ASSERT_EQ(manager->aggregations.size(), 3u);
  // The manager is given the same segment number that the listener was told.
  EXPECT_EQ(manager->aggregations[2].at(0).offsets.at(0).aggregation_id, 7);
  // Both changes were requested directly, with no transition goal reached, so the dump has no
  // transition section.
  EXPECT_EQ(Dump(*service).find("segment transitions"), std::string::npos);
}

TEST_F(SegmentsFixture, AReachedScheduledTransitionRecordsOneWindow) {
  hs::AggregationTransitionConfig transition;
  transition.goal.dataType = D::EXERCISE_DISTANCE;
  transition.goal.thresholdValue = hs::DataTypeGoal::ThresholdValue::make<Tag::floatValue>(1000.0f);
  transition.aggregationConfig = Segment();
  ASSERT_TRUE(service->scheduleAggregationTransition(transition).isOk());
  ASSERT_EQ(manager->transition_goals.size(), 1u);
  // The transition goal is sent under a reserved id, and its event is recognised by that id.
  EXPECT_EQ(manager->transition_goals[0].thresholds.at(0).id, kSegmentTransitionGoalId);

  service->OnSensorEvent(
      SensorEventType::kGoalEvent,
      {GoalEvent(S::kDistanceWorkout, kSegmentTransitionGoalId, GetElapsedRealtimeNano())});
  // The transition goal is internal: its event is consumed and not passed on as a reached goal.
  EXPECT_TRUE(listener->goals.empty());
  // The transition runs on the segment thread.
  for (int i = 0; i < 500 && listener->aggregations.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(listener->aggregations.size(), 1u);
  std::string dump = Dump(*service);
  EXPECT_NE(dump.find("Number of segment transitions: 1\n"), std::string::npos) << dump;
  // Returns the rest of the line after the label, or an empty string if the label is missing.
  auto value = [&](const std::string& label) {
    size_t at = dump.find(label);
    return at == std::string::npos
               ? std::string()
               : dump.substr(at + label.size(), dump.find('\n', at) - at - label.size());
  };
  // Must be checked first, because three missing labels would give three equal empty strings and
  // the comparisons would pass.
  EXPECT_FALSE(value("min window length ns: ").empty());
  // With a single window recorded, minimum, maximum and average have to be the same.
  EXPECT_EQ(value("min window length ns: "), value("max window length ns: "));
  EXPECT_EQ(value("min window length ns: "), value("avg window length ns: "));

  // Two thresholds cannot mark a transition.
  transition.goal.thresholdValue = hs::DataTypeGoal::ThresholdValue::make<Tag::intValue>(3);
  // Only the threshold differs from the request accepted above: an int where the distance goal had
  // a float.
  EXPECT_EQ(service->scheduleAggregationTransition(transition).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
}

TEST_F(SegmentsFixture, SamplesAcrossATransitionAreCountedAndStillDelivered) {
  hs::AggregationTransitionConfig transition;
  transition.goal.dataType = D::EXERCISE_DISTANCE;
  transition.goal.thresholdValue = hs::DataTypeGoal::ThresholdValue::make<Tag::floatValue>(1000.0f);
  transition.aggregationConfig = Segment();
  // Arms the transition whose goal event is sent further down.
  ASSERT_TRUE(service->scheduleAggregationTransition(transition).isOk());
  // Hold the transition in progress: the request lock is busy.
  std::thread holder;
  {
    std::mutex m;
    std::condition_variable cv;
    bool locked = false;
    bool release = false;
    // A second thread is needed because stopTracking does not return until the test releases the
    // manager.
    holder = std::thread([&] {
      // stopTracking holds the request lock while the manager blocks.
      manager->hold_stop = true;
      (void)service->stopTracking({D::HEART_RATE_BPM});
      std::lock_guard lock(m);
      release = true;
      cv.notify_all();
    });
    // Until the manager is inside StopTracking the request lock may still be free, and the
    // transition could finish before the samples arrive.
    manager->WaitUntilStopping();
    (void)locked;
    // The goal is reached at time 100. The segment thread cannot carry out the transition while
    // the request lock is held, so it stays in progress.
    service->OnSensorEvent(SensorEventType::kGoalEvent,
                           {GoalEvent(S::kDistanceWorkout, kSegmentTransitionGoalId, 100)});
    service->OnSensorEvent(
        SensorEventType::kMetricDataEvent,
        {MetricEvent(S::kHeartRate, 99, 70.0f), MetricEvent(S::kHeartRate, 100, 71.0f),
         MetricEvent(S::kHeartRate, 101, 72.0f)});
    // Samples at or after the goal's time count as stray: 100 and 101 do, 99 does not. All three
    // still go into the batch.
    EXPECT_EQ(service->stray_samples(), 2u);
    EXPECT_EQ(service->batch().pending(), 3u);
    manager->Release();
    std::unique_lock lock(m);
    // Waits until stopTracking has returned on the other thread, not merely until the manager was
    // released.
    cv.wait(lock, [&] { return release; });
  }
  holder.join();
  EXPECT_NE(Dump(*service).find("Number of stray samples found: 2\n"), std::string::npos);
  // Neither the held stop nor the delayed transition counts as a failed request.
  EXPECT_EQ(service->failed_requests(), 0u);
}

// ---- profile and alerts ----

TEST_F(FlowsFixture, ProfileAndAlertsReachTheManagerInBothForms) {
  ASSERT_TRUE(service->setProfile(175.0f, 68.0f, 35, hs::Gender::MALE).isOk());
  // One call has to fill both protobuf forms, and the sex is encoded separately in each.
  ASSERT_TRUE(manager->user_profile && manager->hmo_profile);
  EXPECT_EQ(manager->user_profile->sex(), hsvq_hal::UserProfile::SEX_VALUE_1);
  EXPECT_EQ(manager->user_profile->age_years(), 35u);
  EXPECT_EQ(manager->hmo_profile->sex(), 1);
  // The first field selects the alert: 1 is the low one here and 2 the elevated one below. Then
  // come the duration, 600, and the threshold, 40.
  hs::HrAlertParams low{1, 600, 40};
  ASSERT_TRUE(service->setHeartRateAlertParams(low).isOk());
  ASSERT_TRUE(manager->low_alert && manager->hmo_alert);
  // The elevated alert is still unset, so the low one was not sent to both.
  EXPECT_FALSE(manager->elevated_alert);
  EXPECT_EQ(manager->low_alert->duration(), 600u);
  EXPECT_EQ(manager->low_alert->threshold_bpm(), 40u);
  EXPECT_EQ(manager->hmo_alert->alert_param_2(), 40u);
  ASSERT_TRUE(service->setHeartRateAlertParams({2, 600, 150}).isOk());
  ASSERT_TRUE(manager->elevated_alert);
  // From here the manager refuses, so the same kinds of request fail with service-specific errors,
  // each at its own site.
  manager->accept = false;
  EXPECT_EQ(service->setProfile(1, 1, 1, hs::Gender::OTHER).getExceptionCode(),
            EX_SERVICE_SPECIFIC);
  EXPECT_EQ(LastSite(), 1416);
  EXPECT_EQ(service->setHeartRateAlertParams(low).getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(LastSite(), 1391);
}

// ---- other events ----

TEST_F(FlowsFixture, ImmediateUpdatesAndLargeData) {
  SensorEvent pause;
  pause.sensor_data_type = S::kAutoPause;
  pause.time_stamp_ns = 5;
  pause.value = SensorAutoPauseData{true};
  // The metric goes in first and stays in the batch, so the single "data" entry checked below can
  // only be the auto-pause update.
  service->OnSensorEvent(SensorEventType::kMetricDataEvent, {MetricEvent(S::kHeartRate, 4, 60)});
  service->OnSensorEvent(SensorEventType::kAutoPauseDataEvent, {pause});
  // The auto-pause update does not wait behind the batched metric.
  EXPECT_EQ(listener->order, (std::vector<std::string>{"data"}));
  EXPECT_EQ(service->batch().pending(), 1u);
  // The payload is the same pause event that was just delivered, so it is the event type 6 that
  // keeps it from the listener.
  service->OnSensorEvent(static_cast<SensorEventType>(6), {pause});
  EXPECT_EQ(listener->order.size(), 1u);
  // No expectation follows: an empty update only has to return.
  service->OnLargeDataUpdate({});
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
