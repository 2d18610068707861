#include "tirrak_app/tirrak_app.h"

#include <new>

#include "chre.h"
#include "pw_log/log.h"

namespace chre {
namespace {

tirrak::AppManager* gManager = nullptr;

// The runtime lends all nanoapps together 256 KB of heap; this one takes
// its share once.
static_assert(sizeof(tirrak::AppManager) <= 96 * 1024, "the manager's heap share");

}  // namespace

TirrakApp::TirrakApp(const tirrak::AppManager::Dependencies& deps)
    : StaticNanoapp("TirrakApp", tirrak::kTirrakAppId, tirrak::kTirrakAppVersion, 0), deps_(deps) {}

bool TirrakApp::DoStart() {
  // The runtime reclaims a stopped nanoapp's heap, so an earlier run's
  // manager is not touched again.
  gManager = nullptr;
  void* memory = chreHeapAlloc(sizeof(tirrak::AppManager));
  if (memory == nullptr) {
    PW_LOG_ERROR("No heap for the Tirrak manager (%u bytes)",
                 static_cast<unsigned>(sizeof(tirrak::AppManager)));
    return false;
  }
  gManager = new (memory) tirrak::AppManager(deps_);
  return gManager->Initialize();
}

void TirrakApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (gManager != nullptr) gManager->HandleEvent(sender, type, data);
}

tirrak::AppManager* TirrakApp::manager() { return gManager; }

void TirrakApp::ReleaseManager() {
  if (gManager == nullptr) return;
  gManager->~AppManager();
  chreHeapFree(gManager);
  gManager = nullptr;
}

}  // namespace chre
