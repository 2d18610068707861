/*
 * Registers the skin-temperature nanoapp around a singleton manager that is destroyed and rebuilt
 * at every start. The manager's set-up result decides whether the start succeeds, and events go
 * straight to it, so DoStart must come before DoHandleEvent.
 */
#include "chre/util/singleton.h"
#include "info_records/info_record_apps.h"

namespace info_records {
namespace {

using chre::skin_temperature::SkinTemperatureAppManager;
using chre::skin_temperature::SkinTemperatureSensorType;
using Manager = ::chre::Singleton<SkinTemperatureAppManager>;

constexpr uint32_t kVersion = 1;

}  // namespace

SkinTemperatureApp::SkinTemperatureApp()
    : StaticNanoapp("SkinTemperatureApp", kSkinTemperatureAppId, kVersion, 0) {}

bool SkinTemperatureApp::DoStart() {
  // A start begins with a fresh manager (processing off, no records).
  Manager::deinit();
  Manager::init();
  return Manager::get()->Initialize(SkinTemperatureSensorType::kFusedSkin);
}

void SkinTemperatureApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

// The next DoStart destroys the object behind this pointer, so ask again after a restart.
SkinTemperatureAppManager* SkinTemperatureApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace info_records
