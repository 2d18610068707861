// The nanoapp API's registration for user setting change events.

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/user_settings.h"

using chre::EventLoopManagerSingleton;

void chreUserSettingConfigureEvents(uint8_t setting, bool enable) {
  if (setting >= static_cast<uint8_t>(chre::Setting::SETTING_MAX)) return;
  EventLoopManagerSingleton::get()->validateChreApiCall(__func__)->configureUserSettingEvent(
      setting, enable);
}
