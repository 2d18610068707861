/*
 * Keeps the running manager in a singleton that DoStart builds anew and DoHandleEvent forwards to,
 * so an event may come only after a start; manager() is the accessor that checks.
 */
#include "vimmo_app/vimmo_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = Singleton<vimmo::VimmoAppManager>;

}  // namespace

VimmoApp::VimmoApp(const vimmo::PpgPhaseConfig& config,
                   const vimmo::VimmoAppManager::Dependencies& deps)
    : StaticNanoapp("VimmoApp", vimmo::kVimmoAppId, vimmo::kVimmoAppVersion, 0),
      config_(config),
      deps_(deps) {}

bool VimmoApp::DoStart() {
  // A repeated start drops the old manager with its state.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(config_, deps_);
  return Manager::get()->Initialize();
}

void VimmoApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

vimmo::VimmoAppManager* VimmoApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
