#pragma once

// The user settings as the host last reported them. The host-receive thread
// writes them; any thread reads them (each setting is an atomic). Until the
// host reports one, every setting is enabled except airplane mode.

#include <array>
#include <atomic>
#include <cstddef>

#include "chre/core/settings.h"

namespace chre {

class SettingManager {
 public:
  SettingManager();

  // A setting outside the enumeration changes nothing.
  void postSettingChange(Setting setting, bool enabled);
  bool getSettingEnabled(Setting setting) const;

 private:
  static constexpr size_t kSettingCount = static_cast<size_t>(Setting::SETTING_MAX);
  std::array<std::atomic<bool>, kSettingCount> mEnabled;
};

}  // namespace chre
