// Host messages to the car crash and car key nanoapps, delivered to the
// running nanoapps on the nanoapp runtime (one runtime for the whole run).
// The first byte picks the receiver, the rest is the message:
//   0 car crash request from the safety application (type 144),
//   1 car crash NanoMinion fragment from the platform services application
//     (requests, pings, relayed locations),
//   2 car key request from the car key service (type 1),
//   3 car key event from the Bluetooth HAL (endpoint 0x9028),
//   4 car key request through the command-line utility (endpoint 0x9027).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "carcrash/carcrash_app.h"
#include "dck/dck_app.h"
#include "fitness_testing/fitness_testing.h"
#include "minion/nano_minion.h"
#include "nanoapp_test/harness.h"

namespace {

constexpr uint16_t kSafetyEndpoint = 0x50;
constexpr uint16_t kPlatformEndpoint = 0x60;
constexpr uint16_t kCarKeyEndpoint = 0x40;

struct World {
  World() {
    harness = std::make_unique<nanoapp_test::Harness>();
    sensors = std::make_unique<fitness::testing::SensorPlatform>(*harness);
    harness->ConnectHostEndpoint(kSafetyEndpoint, carcrash::kSafetyPackage);
    harness->ConnectHostEndpoint(kPlatformEndpoint, carcrash::kPlatformServicesPackage);
    harness->ConnectHostEndpoint(kCarKeyEndpoint, dck::kCarKeyServicePackage);
    harness->Start(car_crash);
    harness->Start(motion_gating);
  }
  ~World() {
    sensors.reset();
    harness.reset();
  }
  dck::RecordingMotionGating gating;
  chre::CarCrashApp car_crash;
  chre::MotionGatingApp motion_gating{gating};
  std::unique_ptr<nanoapp_test::Harness> harness;
  std::unique_ptr<fitness::testing::SensorPlatform> sensors;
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
      world.harness->SendFromHost(chre::kCarCrashAppId, 144, kSafetyEndpoint, message);
      break;
    case 1:
      world.harness->SendFromHost(chre::kCarCrashAppId, NANO_MINION_MESSAGE_TYPE, kPlatformEndpoint,
                                  message);
      break;
    case 2:
      world.harness->SendFromHost(chre::kMotionGatingAppId, 1, kCarKeyEndpoint, message);
      break;
    case 3:
      world.harness->SendFromHost(chre::kMotionGatingAppId, 1, dck::kBtHalEndpoint, message);
      break;
    default:
      world.harness->SendFromHost(chre::kMotionGatingAppId, 1, dck::kUtilityEndpoint, message);
      break;
  }
  world.harness->ClearHostMessages();
  return 0;
}
