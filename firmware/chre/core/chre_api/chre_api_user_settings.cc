// The nanoapp API's user settings, over the setting manager.

#include "chre.h"
#include "chre/core/event_loop_manager.h"

using chre::EventLoopManagerSingleton;

int8_t chreUserSettingGetState(uint8_t setting) {
  return EventLoopManagerSingleton::get()->getSettingManager().getSettingStateAsInt8(setting);
}

void chreUserSettingConfigureEvents(uint8_t setting, bool enable) {
  if (setting >= static_cast<uint8_t>(chre::Setting::SETTING_MAX)) return;
  EventLoopManagerSingleton::get()->validateChreApiCall(__func__)->configureUserSettingEvent(
      setting, enable);
}
