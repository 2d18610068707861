// The nanoapp API's user settings, over the setting manager (the event
// registration is in its own file).

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/user_settings.h"

using chre::EventLoopManagerSingleton;

int8_t chreUserSettingGetState(uint8_t setting) {
  return EventLoopManagerSingleton::get()->getSettingManager().getSettingStateAsInt8(setting);
}
