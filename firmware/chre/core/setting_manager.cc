#include "chre/core/setting_manager.h"

#include "chre/platform/log.h"

namespace chre {

SettingManager::SettingManager() {
  for (auto& enabled : mEnabled) enabled.store(true);
  mEnabled[static_cast<size_t>(Setting::AIRPLANE_MODE)].store(false);
}

void SettingManager::postSettingChange(Setting setting, bool enabled) {
  const size_t index = static_cast<size_t>(setting);
  if (index >= kSettingCount) {
    LOGE("Unknown setting %u", static_cast<unsigned>(index));
    return;
  }
  LOGD("Setting %u changed to %d", static_cast<unsigned>(index), enabled);
  mEnabled[index].store(enabled);
}

bool SettingManager::getSettingEnabled(Setting setting) const {
  const size_t index = static_cast<size_t>(setting);
  return index < kSettingCount && mEnabled[index].load();
}

}  // namespace chre
