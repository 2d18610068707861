#include <new>

#include "bqm_app/bqm_app_manager.h"
#include "chre.h"

namespace chre {
namespace {

// The running instance's manager.
bqm::BqmAppManager* gCurrent = nullptr;

}  // namespace

// The manager (about 6 KB with its batch and event history) and the
// algorithm live in the nanoapp heap: static RAM is kept for the image.
// Released on the event loop when the same nanoapp starts again.
void BqmApp::ReleaseManager() {
  if (!manager_) return;
  if (gCurrent == manager_.get()) gCurrent = nullptr;
  manager_->ReleaseAlgorithm();
  manager_.Destroy();
}

BqmApp::BqmApp() : StaticNanoapp("BqmApp", bqm::kBqmAppId, 0, 0) {}

// Built-in nanoapps end with the process, off the runtime's loop: no runtime
// call here (the heap goes with the process).
BqmApp::~BqmApp() {
  if (gCurrent == manager_.get()) gCurrent = nullptr;
  manager_.DestroyAtExit();
}

bool BqmApp::DoStart() {
  ReleaseManager();
  if (!manager_.Create()) return false;
  gCurrent = manager_.get();
  return manager_->Initialize();
}

void BqmApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (manager_) manager_->HandleEvent(sender, type, data);
}

bqm::BqmAppManager* BqmApp::manager() { return gCurrent; }

}  // namespace chre
