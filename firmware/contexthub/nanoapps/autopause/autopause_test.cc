// The auto-pause nanoapp on the nanoapp harness over two algorithm
// stand-ins: the host's distance-elevation requests as the host encodes
// them, decisions as protoc reads them.

#include <cstring>

#include "autopause/autopause_app.h"
#include "distance_elevation.pb.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_doubles/autopause_double.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"

namespace {

using chre::AutopauseApp;
using chre::autopause::AutopauseAppManager;
using fitness::doubles::AutopauseDouble;
using nanoapp_test::Harness;

// The manager remembers the endpoint of the start request, so decisions are expected back here.
constexpr uint16_t kEndpoint = 0x0042;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The 512 bytes are
// an upper bound, cut to what was written.
std::vector<uint8_t> Encode(const distance_elevation_Request& request) {
  std::vector<uint8_t> bytes(512);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, distance_elevation_Request_fields, &request));
  bytes.resize(stream.bytes_written);
  return bytes;
}

// The smallest start the manager acts on: only the mode is present. Tests add the other optional
// fields together with their has_ flags.
distance_elevation_Request Start(distance_elevation_Request_WorkoutMode mode) {
  distance_elevation_Request request = distance_elevation_Request_init_default;
  request.which_request = distance_elevation_Request_start_workout_tag;
  request.request.start_workout = distance_elevation_Request_StartWorkout_init_default;
  request.request.start_workout.has_workout_mode = true;
  request.request.start_workout.workout_mode = mode;
  return request;
}

class AutopauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  // The default type has to equal the manager's kRequestMessageType; any other is only logged and
  // never decoded.
  void Send(const distance_elevation_Request& request, uint32_t type = 4) {
    harness_.SendFromHost(fitness::kAutopauseAppId, type, kEndpoint, Encode(request));
  }
  // Posts one event of each kind: a batch of two step readings, one fix and one activity result.
  void Inputs() {
    harness_.PostEvent(instance_, fitness::kEventStepCounter,
                       nanoapp_test::Uint64Batch(1000, 1, 3, {{0, 1}, {500, 2}}));
    nanoapp_test::GnssLocation fix{};
    fix.latitude_deg_e7 = 1;
    fix.speed = 2.5f;
    harness_.PostEvent(instance_, fitness::kEventGnssLocation, nanoapp_test::GnssFix(fix));
    tarvix::extensions::ActivityRecognitionResult result{5, 3};
    std::vector<uint8_t> bytes(sizeof(result));
    std::memcpy(bytes.data(), &result, sizeof(result));
    harness_.PostEvent(instance_, fitness::kEventActivityResult, bytes);
  }
  // An algorithm that receives everything from one call of Inputs() counts 2 + 1 + 1 = 4.
  size_t Inputs(const AutopauseDouble& algorithm) const {
    return algorithm.log.Count(AutopauseDouble::kAddStepCounterStepInfo) +
           algorithm.log.Count(AutopauseDouble::kAddGNSSSample) +
           algorithm.log.Count(AutopauseDouble::kAddActivityRecognitionResult);
  }
  AutopauseAppManager& manager() { return *AutopauseApp::manager(); }

  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  // Declared before app_, which keeps references to both doubles and so must be destroyed first.
  AutopauseDouble pedestrian_;
  AutopauseDouble non_pedestrian_;
  fitness::testing::Testable<AutopauseApp> app_{pedestrian_, non_pedestrian_};
  uint16_t instance_ = 0;
};

TEST_F(AutopauseTest, InputsOutsideAWorkoutAreIgnored) {
  // No start has been sent, so Algorithm() is null and each handler returns early.
  Inputs();
  EXPECT_EQ(Inputs(pedestrian_) + Inputs(non_pedestrian_), 0u);
}

TEST_F(AutopauseTest, APedestrianWorkoutGetsStepsActivitiesAndStepTimeouts) {
  Send(Start(distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN));
  EXPECT_EQ(manager().active(), AutopauseAppManager::kPedestrian);
  EXPECT_FALSE(manager().gnss());
  Inputs();
  EXPECT_EQ(pedestrian_.log.Count(AutopauseDouble::kAddStepCounterStepInfo), 2u);
  EXPECT_EQ(pedestrian_.log.Count(AutopauseDouble::kAddActivityRecognitionResult), 1u);
  // The manager passes a fix to whichever algorithm is active, even when it has not requested
  // location itself.
  EXPECT_EQ(pedestrian_.log.Count(AutopauseDouble::kAddGNSSSample),
            1u);  // the algorithm ignores it
  EXPECT_EQ(Inputs(non_pedestrian_), 0u);
  // Long enough for the timer set after the step batch to run out. It is not set again when it
  // fires, hence exactly one timeout.
  harness_.AdvanceBy(std::chrono::milliseconds(3010));
  EXPECT_EQ(pedestrian_.log.Count(AutopauseDouble::kOnStepTimeout), 1u);
}

TEST_F(AutopauseTest, AStartWithModeZeroOrSwimmingStopsTheWorkout) {
  for (auto mode : {distance_elevation_Request_WorkoutMode_WORKOUT_UNSPECIFIED,
                    distance_elevation_Request_WorkoutMode_SWIMMING}) {
    Send(Start(distance_elevation_Request_WorkoutMode_OUTDOOR_NON_PEDESTRIAN));
    EXPECT_EQ(manager().active(), AutopauseAppManager::kNonPedestrian);
    // The request has no enable_gps_control, and a missing value counts as permission.
    EXPECT_TRUE(manager().gnss());
    // Taken afresh in each round, because the double's log also holds the calls of the round
    // before.
    const size_t stops = non_pedestrian_.log.Count(AutopauseDouble::kStopWorkout);
    Send(Start(mode));
    EXPECT_EQ(manager().active(), AutopauseAppManager::kNone);
    // Exactly one more stop: the refused mode still ends the workout that was running.
    EXPECT_EQ(non_pedestrian_.log.Count(AutopauseDouble::kStopWorkout), stops + 1);
    const size_t inputs = Inputs(non_pedestrian_);
    // Posted again after the stop; an unchanged count shows that nothing gets through any more.
    Inputs();
    EXPECT_EQ(Inputs(non_pedestrian_), inputs);
  }
  // A start without a mode changes nothing.
  Send(Start(distance_elevation_Request_WorkoutMode_TREADMILL));
  distance_elevation_Request no_mode = Start(distance_elevation_Request_WorkoutMode_TREADMILL);
  // Only the flag is cleared. The mode value stays in the struct but is not encoded, so the
  // manager leaves before it stops anything.
  no_mode.request.start_workout.has_workout_mode = false;
  Send(no_mode);
  EXPECT_EQ(manager().active(), AutopauseAppManager::kPedestrian);
}

TEST_F(AutopauseTest, ThePendingInitialPauseAppliesToTheNextStartWithoutReset) {
  distance_elevation_Request push = distance_elevation_Request_init_default;
  push.which_request = distance_elevation_Request_push_configuration_tag;
  push.request.push_configuration.has_auto_pause_configuration = true;
  // The has_ flag and then its value; both must be true for a pause to become pending.
  push.request.push_configuration.auto_pause_configuration = {true, true};
  Send(push);
  EXPECT_TRUE(manager().pending_initial_pause());
  // A push without the auto-pause configuration leaves it.
  push.request.push_configuration.has_auto_pause_configuration = false;
  Send(push);
  EXPECT_TRUE(manager().pending_initial_pause());

  distance_elevation_Request start =
      Start(distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN);
  start.request.start_workout.has_is_new_workout = true;
  // With true the manager would discard the pending pause and start running.
  start.request.start_workout.is_new_workout = false;
  Send(start);
  ASSERT_EQ(pedestrian_.log.Count(AutopauseDouble::kStartWorkout), 1u);
  // The second argument of StartWorkout. It is the first logged call because no workout was
  // running that had to be stopped.
  EXPECT_EQ(pedestrian_.log[0].args[1], 1);  // initial pause
  // Used up by this start, so a later one would not begin paused.
  EXPECT_FALSE(manager().pending_initial_pause());
}

TEST_F(AutopauseTest, DecisionsReachTheHostAsDistanceElevationResponses) {
  Send(Start(distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN));
  int64_t offset = 0;
  // Emit leads straight into the manager's CHRE calls, which need a current nanoapp. The offset is
  // read in the same run so that it matches the one the manager adds.
  harness_.runtime().RunInNanoapp(instance_, [&] {
    offset = chreGetEstimatedHostTimeOffset();
    pedestrian_.Emit(1'000, morvel::sensors::autopause::kPause);
  });
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  const auto& message = harness_.host_messages()[0];
  EXPECT_EQ(message.message_type, AutopauseAppManager::kResponseMessageType);
  EXPECT_EQ(message.host_endpoint, kEndpoint);
  const std::string text = fitness::testing::ProtocDecode(
      message.bytes, PROTO_DIR, "distance_elevation.proto", "distance_elevation.Response");
  EXPECT_NE(text.find("request_id: 0"), std::string::npos) << text;
  // The algorithm's time of 1'000 has to arrive converted to host time.
  EXPECT_NE(text.find("timestamp: " + std::to_string(1'000 + offset)), std::string::npos) << text;
  // Depends on protoc's text layout, with the event nested one level inside auto_pause_data.
  EXPECT_NE(text.find("auto_pause_data {\n    auto_pause_event: AUTO_PAUSE_EVENT_PAUSE"),
            std::string::npos)
      << text;
  EXPECT_FALSE(fitness::testing::ProtocDecodeRaw(message.bytes).empty());
}

}  // namespace
