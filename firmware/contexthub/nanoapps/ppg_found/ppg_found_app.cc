// Ties the nanoapp's start and events to one AppManager held in a singleton. A start needs a
// random generator, builds the manager around DrawRandom and succeeds only if Initialize does;
// events then go straight to that manager.
#define PW_LOG_MODULE_NAME "PpgFound"

#include "ppg_found/ppg_found_app.h"

#include "chre/util/singleton.h"
#include "pw_log/log.h"
#include "vek/hardware/random_generator.h"

namespace chre {
namespace {

using Manager = Singleton<ppg_found::AppManager>;

void DrawRandom(pw::span<std::byte> out) {
  if (vek::hardware::RandomGenerator* generator = ppg_found::RandomGeneratorInUse()) {
    generator->Get(out);
  }
}

}  // namespace

PpgFoundationApp::PpgFoundationApp()
    : StaticNanoapp("PpgFoundationApp", ppg_found::kPpgFoundationAppId,
                    ppg_found::kPpgFoundationAppVersion, 0) {}

bool PpgFoundationApp::DoStart() {
  if (ppg_found::RandomGeneratorInUse() == nullptr) {
    PW_LOG_ERROR("No random generator for the collection windows");
    return false;
  }
  // A manager left from an earlier start is destroyed first, so the new one begins with fresh
  // state instead of being constructed over a live object.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(&DrawRandom);
  return Manager::get()->Initialize().ok();
}

void PpgFoundationApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

ppg_found::AppManager* PpgFoundationApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
