#include "bqm_app/bqm_app_manager.h"
#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<bqm::BqmAppManager>;

}  // namespace

BqmApp::BqmApp() : StaticNanoapp("BqmApp", bqm::kBqmAppId, 0, 0) {}

// Built-in nanoapps end with the process, off the runtime's loop: no runtime
// call here.
BqmApp::~BqmApp() { Manager::deinit(); }

bool BqmApp::DoStart() {
  if (Manager::isInitialized()) Manager::get()->ReleaseAlgorithm();
  Manager::deinit();
  Manager::init();
  return Manager::get()->Initialize();
}

void BqmApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (Manager::isInitialized()) Manager::get()->HandleEvent(sender, type, data);
}

bqm::BqmAppManager* BqmApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
