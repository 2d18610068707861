#pragma once

// The user's settings as nanoapps see them.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CHRE_USER_SETTING_LOCATION 0
#define CHRE_USER_SETTING_WIFI_AVAILABLE 1
#define CHRE_USER_SETTING_AIRPLANE_MODE 2
#define CHRE_USER_SETTING_MICROPHONE 3
#define CHRE_USER_SETTING_BLE_AVAILABLE 4

#define CHRE_USER_SETTING_STATE_UNKNOWN -1
#define CHRE_USER_SETTING_STATE_DISABLED 0
#define CHRE_USER_SETTING_STATE_ENABLED 1

// Event CHRE_EVENT_SETTING_CHANGED_FIRST_EVENT + setting.
#define CHRE_EVENT_SETTING_CHANGED_FIRST_EVENT UINT16_C(0x0340)

struct chreUserSettingChangedEvent {
  uint8_t setting;
  int8_t settingState;
};

// CHRE_USER_SETTING_STATE_*.
int8_t chreUserSettingGetState(uint8_t setting);
// Registers for (or stops) the setting's change events; an unknown setting
// is ignored.
void chreUserSettingConfigureEvents(uint8_t setting, bool enable);

#ifdef __cplusplus
}
#endif
