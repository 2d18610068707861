#include "tirrak_app/tirrak_app.h"

#include <new>

#include "chre.h"

namespace chre {
namespace {

// The manager is large (about 80 KB): it lives in PSRAM on the device, not
// in the 256 KB the runtime lends all nanoapps together, which the other
// nanoapps' buffers need.
#if defined(VEK_MCU)
#define TIRRAK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define TIRRAK_PSRAM_BSS
#endif
alignas(tirrak::AppManager) TIRRAK_PSRAM_BSS unsigned char gStorage[sizeof(tirrak::AppManager)];
tirrak::AppManager* gManager = nullptr;

}  // namespace

TirrakApp::TirrakApp(const tirrak::AppManager::Dependencies& deps)
    : StaticNanoapp("TirrakApp", tirrak::kTirrakAppId, tirrak::kTirrakAppVersion, 0), deps_(deps) {}

bool TirrakApp::DoStart() {
  // An earlier run's manager held runtime resources that the runtime has
  // already reclaimed, so it is not torn down: a new one takes its place.
  gManager = new (gStorage) tirrak::AppManager(deps_);
  return gManager->Initialize();
}

void TirrakApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (gManager != nullptr) gManager->HandleEvent(sender, type, data);
}

tirrak::AppManager* TirrakApp::manager() { return gManager; }

void TirrakApp::ReleaseManager() {
  if (gManager == nullptr) return;
  gManager->~AppManager();
  gManager = nullptr;
}

}  // namespace chre
