/*
 * Registers the low-SpO2 nanoapp around two singletons, a PPG adapter and the manager that holds a
 * reference to it. The manager's set-up result becomes the start result, and events may arrive
 * only once DoStart has built both.
 */
#include "chre/util/singleton.h"
#include "info_records/info_record_apps.h"

namespace info_records {
namespace {

using Ppg = ::chre::Singleton<tirrak::TekovaPpgPlatformUtils>;
using Manager = ::chre::Singleton<tirrak::AppManager>;

constexpr uint32_t kVersion = 1;

}  // namespace

TirrakApp::TirrakApp() : StaticNanoapp("TirrakApp", kTirrakAppId, kVersion, 0) {}

bool TirrakApp::DoStart() {
  Ppg::init();  // the PPG adapter first: the manager reads through it
  Manager::init(*Ppg::get());
  return Manager::get()->Initialize();
}

void TirrakApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

tirrak::AppManager* TirrakApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace info_records
