/*
 * Keeps the one TarvixAppManager in a Singleton: DoStart() builds it and returns the result of
 * Initialize(), events are forwarded to it, and manager() is null until a start has created it.
 */
#include "tarvix_app/tarvix_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = Singleton<tarvix::TarvixAppManager>;

}  // namespace

TarvixAlgolibApp::TarvixAlgolibApp(const tarvix::TarvixAppManager::Dependencies& deps)
    : StaticNanoapp("TarvixAlgolibApp", tarvix::kTarvixAppId, tarvix::kTarvixAppVersion, 0),
      deps_(deps) {}

bool TarvixAlgolibApp::DoStart() {
  // A repeated start destroys the old manager first, so init() does not construct over a live one.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(deps_);
  return Manager::get()->Initialize();
}

void TarvixAlgolibApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

tarvix::TarvixAppManager* TarvixAlgolibApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
