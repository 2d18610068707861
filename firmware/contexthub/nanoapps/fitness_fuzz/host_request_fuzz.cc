// Host requests to the fitness nanoapps, delivered as host messages to the
// running nanoapps on the nanoapp runtime (one runtime for the whole run).
// The first byte picks the receiver, the rest is the message:
//   0 trajectory (type 1), 1 exercise tracking HAL (endpoint 0x9026),
//   2 auto-pause (type 4), 3 development link (type 1),
//   4 activity recognition debug command (endpoint 0x9027, type = byte 1).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "activity_wear/activity_recognition_app.h"
#include "autopause/autopause_app.h"
#include "development_comms/activity_recognition_dev_comms_app.h"
#include "exercise_tracking/exercise_tracking_app.h"
#include "fitness_common/app_ids.h"
#include "fitness_doubles/activity_double.h"
#include "fitness_doubles/autopause_double.h"
#include "fitness_doubles/trajectory_processor_double.h"
#include "fitness_doubles/workout_tracker_double.h"
#include "fitness_testing/fitness_testing.h"
#include "nanoapp_test/harness.h"
#include "trajectory/trajectory_app.h"

namespace {

struct World {
  World() {
    harness = std::make_unique<nanoapp_test::Harness>();
    sensors = std::make_unique<fitness::testing::SensorPlatform>(*harness);
    harness->Start(activity_recognition);
    harness->Start(exercise_tracking);
    harness->Start(trajectory);
    harness->Start(autopause);
    harness->Start(dev_comms);
  }
  fitness::doubles::ActivityRecognitionDouble ar_algorithm;
  fitness::doubles::VehicleSleepFilterDouble filter;
  fitness::doubles::WorkoutTrackerDouble tracker;
  fitness::doubles::WorkoutTelemetryDouble telemetry;
  fitness::doubles::TrajectoryProcessorDouble processor;
  fitness::doubles::AutopauseDouble pedestrian;
  fitness::doubles::AutopauseDouble non_pedestrian;
  chre::ActivityRecognitionApp activity_recognition{{&filter, &ar_algorithm}};
  chre::ExerciseTrackingApp exercise_tracking{tracker, telemetry};
  chre::trajectory::TrajectoryApp trajectory{processor};
  chre::AutopauseApp autopause{pedestrian, non_pedestrian};
  chre::ActivityRecognitionDevCommsApp dev_comms;
  std::unique_ptr<nanoapp_test::Harness> harness;
  std::unique_ptr<fitness::testing::SensorPlatform> sensors;

  ~World() {
    sensors.reset();
    harness.reset();
  }
};

World* gWorld = nullptr;

// The runtime's tasks are stopped before the process's own statics go.
void TearDown() {
  delete gWorld;
  gWorld = nullptr;
}

World& TheWorld() {
  if (gWorld == nullptr) {
    gWorld = new World();
    std::atexit(TearDown);
  }
  return *gWorld;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  World& world = TheWorld();
  const std::span<const uint8_t> message(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      world.harness->SendFromHost(fitness::kTrajectoryAppId, 1, 0x0077, message);
      break;
    case 1:
      world.harness->SendFromHost(fitness::kExerciseTrackingAppId, 0, fitness::kHalEndpoint,
                                  message);
      break;
    case 2:
      world.harness->SendFromHost(fitness::kAutopauseAppId, 4, 0x0042, message);
      break;
    case 3:
      world.harness->SendFromHost(fitness::kActivityDevCommsAppId, 1, 0x0055, message);
      break;
    default:
      if (message.empty()) break;
      world.harness->SendFromHost(fitness::kActivityRecognitionAppId, message[0],
                                  fitness::kCliEndpoint, message.subspan(1));
      break;
  }
  world.harness->ClearHostMessages();
  return 0;
}
