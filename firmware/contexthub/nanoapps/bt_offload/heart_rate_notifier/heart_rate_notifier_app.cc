/*
 * Adapts the heart rate notifier's manager to the static nanoapp interface. The manager lives in a
 * singleton created by DoStart, which must therefore run before events are forwarded.
 */
#include "heart_rate_notifier/heart_rate_notifier_app.h"

#include "chre/util/singleton.h"

namespace chre {
namespace {

using Manager = Singleton<bt_offload::heart_rate_notifier::HeartRateNotifierAppManager>;

}  // namespace

BtOffloadHeartRateNotifierApp::BtOffloadHeartRateNotifierApp(
    bt_offload::heart_rate_notifier::BleNotifier& ble)
    : StaticNanoapp("BtOffloadHeartRateNotifierApp",
                    bt_offload::heart_rate_notifier::kHeartRateNotifierAppId, 0, 0),
      ble_(ble) {}

bool BtOffloadHeartRateNotifierApp::DoStart() {
  // A repeated start drops the old manager first, so no broadcasts or sensor flags carry over.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(ble_);
  return Manager::get()->Initialize();
}

void BtOffloadHeartRateNotifierApp::DoHandleEvent(uint32_t sender, uint16_t type,
                                                  const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

bt_offload::heart_rate_notifier::HeartRateNotifierAppManager*
BtOffloadHeartRateNotifierApp::manager() {
  // Null until the first start, so callers must check.
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
