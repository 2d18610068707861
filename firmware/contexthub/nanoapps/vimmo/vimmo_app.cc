#include "vimmo_app/vimmo_app.h"

#include "chre/util/singleton.h"

namespace vek::device::palvine::system {

// {LED id, LED phase, photodiode mask}, in the detector's channel order.
const ::chre::vimmo::PpgPhaseConfig kVimmoPpgPhaseConfig = {{
    {4, 3, 0b0011},   // dual_center_green_pd12_250
    {4, 4, 0b0011},   // dual_center_green_pd12_500
    {4, 5, 0b0011},   // dual_center_green_pd12_1000
    {1, 0, 0b0010},   // satellite_green_2_pd2
    {10, 1, 0b0100},  // far_set_1_infrared_pd3
    {8, 2, 0b0001},   // far_set_2_infrared_pd2
    {7, 7, 0b0011},   // llob_infrared_pd12
}};

}  // namespace vek::device::palvine::system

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
