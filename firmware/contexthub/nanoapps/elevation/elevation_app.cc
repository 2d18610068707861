/*
 * Connects the elevation manager to the nanoapp entry points: a start builds the manager singleton
 * from the parts given at construction, and later events are passed straight to it. A start must
 * therefore come before the first event, while manager() returns null until then.
 */
#include "elevation/elevation_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "morvel/sensors/elevation/elevation_gain.h"

namespace chre::elevation {
namespace {

using Manager = ::chre::Singleton<ElevationAppManager>;
constexpr uint32_t kPermissionGnss = 2;

ElevationMetrics gMetrics;

}  // namespace

ElevationApp::ElevationApp(const ElevationParts& parts)
    : StaticNanoapp("ElevationApp", fitness::kElevationAppId, kElevationAppVersion,
                    kPermissionGnss),
      parts_(parts) {}

bool ElevationApp::DoStart() {
  // A repeated start drops the old manager, so no workout or GNSS state carries over.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(parts_.algorithm, parts_.telemetry, parts_.gain, parts_.floors, parts_.absolute);
  return Manager::get()->Initialize();
}

void ElevationApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

ElevationAppManager* ElevationApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

ElevationApp& BuiltInElevationApp() {
  // Declared before the app, which keeps a reference to it.
  static morvel::sensors::elevation::ElevationGainWrapper algorithm;
  static ElevationApp app(gMetrics.Parts(
      algorithm, morvel::sensors::elevation::ElevationTelemetryLogger::GetSingleton()));
  return app;
}

}  // namespace chre::elevation
