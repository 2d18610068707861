#pragma once

// The user's settings that nanoapps and the request managers depend on
// (location, Wi-Fi available, airplane mode, microphone access, BLE
// available). All start enabled except airplane mode.
//
// A change (postSettingChange, any thread) is applied on the event loop:
// the flag is set, the listeners (the GNSS manager, then the BLE request
// manager, in registration order) are told, and the nanoapps registered
// for the setting get event 0x0340 + setting. Repeating a state applies it
// again. The flags are written on the event loop only; any thread reads.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "chre/core/debug_dump_manager.h"
#include "chre/core/settings.h"
#include "chre/util/fixed_size_vector.h"

namespace chre {

class SettingManager {
 public:
  // Told of each change on the event loop, after the flag is set.
  using Listener = void(Setting setting, bool enabled);
  static constexpr size_t kMaxListeners = 4;
  static constexpr uint16_t kSettingChangedEventBase = 0x0340;
  static constexpr uint16_t kSettingChangedCallback = 0x8016;

  SettingManager();

  // Before the loop runs. False when kMaxListeners are registered.
  bool addListener(Listener* listener);

  void postSettingChange(Setting setting, bool enabled);

  // False (and a log) for an unknown setting.
  bool getSettingEnabled(Setting setting) const;
  // An unknown setting changes nothing.
  void setSettingState(Setting setting, bool enabled);
  // -1 for an unknown setting, else 1 enabled or 0 disabled.
  int8_t getSettingStateAsInt8(uint8_t setting) const;
  static const char* getSettingEnabledString(bool enabled) {
    return enabled ? "enabled" : "disabled";
  }

  void logStateToBuffer(DebugDumpWrapper& debugDump) const;

  // On the event loop (the system callback of postSettingChange).
  void applySettingChange(Setting setting, bool enabled);

 private:
  static constexpr size_t kSettingCount = static_cast<size_t>(Setting::SETTING_MAX);
  std::array<std::atomic<bool>, kSettingCount> mEnabled;
  FixedSizeVector<Listener*, kMaxListeners> mListeners;
};

}  // namespace chre
