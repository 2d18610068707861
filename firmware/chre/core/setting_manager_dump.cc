// The settings' part of the debug dump (built with the debug dump).

#include "chre/core/setting_manager.h"

namespace chre {

void SettingManager::logStateToBuffer(DebugDumpWrapper& debugDump) const {
  static constexpr const char* kNames[kSettingCount] = {
      "Location", "WiFi available", "Airplane mode", "Microphone Access", "BLE available"};
  debugDump.print("\nSettings:");
  for (size_t i = 0; i < kSettingCount; ++i) {
    debugDump.print("\n %s %s", kNames[i], getSettingEnabledString(mEnabled[i].load()));
  }
}

}  // namespace chre
