#include "chre/core/setting_manager.h"

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/user_settings.h"

namespace chre {
namespace {

void* pack(uintptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

SettingManager::SettingManager() {
  for (auto& enabled : mEnabled) enabled.store(true);
  mEnabled[static_cast<size_t>(Setting::AIRPLANE_MODE)].store(false);
}

bool SettingManager::addListener(Listener* listener) {
  if (mListeners.full()) return false;
  mListeners.push_back(listener);
  return true;
}

void SettingManager::postSettingChange(Setting setting, bool enabled) {
  LOGD("Posting setting change: setting type %hhu enabled %d", static_cast<uint8_t>(setting),
       enabled);
  const bool posted = EventLoopManagerSingleton::get()->postSystemEvent(
      kSettingChangedCallback, pack(static_cast<uint8_t>(setting)),
      [](uint16_t /*type*/, void* data, void* extraData) {
        EventLoopManagerSingleton::get()->getSettingManager().applySettingChange(
            static_cast<Setting>(reinterpret_cast<uintptr_t>(data) & 0xFF),
            (reinterpret_cast<uintptr_t>(extraData) & 1) != 0);
      },
      pack(enabled ? 1 : 0));
  // A loop that has stopped tells no one; the flag still follows the host.
  if (!posted) setSettingState(setting, enabled);
}

void SettingManager::applySettingChange(Setting setting, bool enabled) {
  setSettingState(setting, enabled);
  LOGD("Setting changed callback called for setting %u enabled %d", static_cast<unsigned>(setting),
       enabled);
  for (Listener* listener : mListeners) listener(setting, enabled);

  const auto index = static_cast<uint8_t>(setting);
  if (index >= kSettingCount) return;
  auto* event = memoryAlloc<chreUserSettingChangedEvent>();
  if (event == nullptr) {
    LOG_OOM();
    return;
  }
  event->setting = index;
  event->settingState =
      enabled ? CHRE_USER_SETTING_STATE_ENABLED : CHRE_USER_SETTING_STATE_DISABLED;
  EventLoopManagerSingleton::get()->postEventOrDie(
      static_cast<uint16_t>(kSettingChangedEventBase + index), event, freeEventDataCallback);
}

bool SettingManager::getSettingEnabled(Setting setting) const {
  const size_t index = static_cast<size_t>(setting);
  if (index >= kSettingCount) {
    LOGE("Unknown setting %hhu", static_cast<uint8_t>(setting));
    return false;
  }
  return mEnabled[index].load();
}

void SettingManager::setSettingState(Setting setting, bool enabled) {
  const size_t index = static_cast<size_t>(setting);
  if (index >= kSettingCount) {
    LOGE("Unknown setting %hhd", static_cast<int8_t>(setting));
    return;
  }
  mEnabled[index].store(enabled);
}

int8_t SettingManager::getSettingStateAsInt8(uint8_t setting) const {
  if (setting >= kSettingCount) return CHRE_USER_SETTING_STATE_UNKNOWN;
  return mEnabled[setting].load() ? CHRE_USER_SETTING_STATE_ENABLED
                                  : CHRE_USER_SETTING_STATE_DISABLED;
}

}  // namespace chre
