// Keeps one AppManager in a CHRE singleton: DoStart builds it on the motion-gating sink,
// DoHandleEvent hands it the events, and manager() returns it, or null while none exists.
#define PW_LOG_MODULE_NAME "MotionGating"

#include "dck/dck_app.h"

#include "chre/util/singleton.h"
#include "pw_log/log.h"

namespace chre {
namespace {

constexpr uint32_t kPermissionBle = 0x10;

using Manager = ::chre::Singleton<dck::AppManager>;

}  // namespace

MotionGatingApp::MotionGatingApp(dck::MotionGatingSink& gating)
    : StaticNanoapp("MotionGatingApp", kMotionGatingAppId, dck::kNanoappVersion, kPermissionBle),
      gating_(gating) {}

bool MotionGatingApp::DoStart() {
  constexpr uint32_t v = dck::kNanoappVersion;
  PW_LOG_INFO("Initializing Motion Gating Version(%#x): %u.%u.%u", static_cast<unsigned>(v),
              static_cast<unsigned>(v >> 24), static_cast<unsigned>((v >> 16) & 0xFF),
              static_cast<unsigned>(v & 0xFFFF));
  // The old manager goes first: init does nothing while one exists, so a second start would
  // otherwise keep the earlier state.
  Manager::deinit();
  Manager::init(gating_);
  return true;
}

void MotionGatingApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

dck::AppManager* MotionGatingApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
