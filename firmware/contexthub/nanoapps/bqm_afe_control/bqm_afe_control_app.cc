/*
 * Ties the nanoapp's life cycle to one process-wide manager: a start builds it, events are
 * forwarded to it, and destruction removes it.
 */
#include "bqm_afe_control/bqm_afe_control_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<bqm_afe_control::BqmAfeControlAppManager>;

}  // namespace

BqmAfeControlApp::BqmAfeControlApp(bqm_afe_control::GatingRegistration register_gating)
    : StaticNanoapp("BqmAfeControlApp", bqm_afe_control::kBqmAfeControlAppId,
                    bqm_afe_control::kBqmAfeControlAppVersion, 0),
      register_gating_(register_gating) {}

// Built-in nanoapps end with the process, off the runtime's loop: no runtime
// call here.
BqmAfeControlApp::~BqmAfeControlApp() { Manager::deinit(); }

bool BqmAfeControlApp::DoStart() {
  // Removing the old manager first gives a repeated start fresh state.
  Manager::deinit();
  Manager::init(register_gating_);
  return Manager::get()->Initialize();
}

void BqmAfeControlApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  // Events that arrive before a start has built the manager are dropped.
  if (Manager::isInitialized()) Manager::get()->HandleEvent(sender, type, data);
}

// Null until DoStart(); a restart replaces the object, so don't keep the pointer.
bqm_afe_control::BqmAfeControlAppManager* BqmAfeControlApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
