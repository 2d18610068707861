// Passes the two wear settings to callbacks, either for a registry event or on demand. One entry
// point takes the "/settings" node from the event, the other looks it up by path, and both pass it
// to one shared reader with a flag per key. The reader handles orientation before the charger, and
// a failed read of the first doesn't stop the second.
#define PW_LOG_MODULE_NAME "Settings"

#include "vek/sensors/wear_settings.h"

#include "pw_log/log.h"

namespace vek::sensors {

namespace {

constexpr char kSettingsPath[] = "/settings";

void Read(vud::VudRegistryNode* settings, bool orientation_key, bool charger_key,
          const pw::Function<void(WristOrientationSettings)>& on_orientation,
          const pw::Function<void(bool)>& on_charger_online) {
  if (orientation_key) {
    int orientation = 0;
    const vud::VudErr err = settings->GetPropValue("wrist_orientation", &orientation);
    if (err == vud::kErrNone) {
      // The mask keeps the low byte: a stored 258 (0x102) arrives as 2.
      on_orientation(static_cast<WristOrientationSettings>(orientation & 0xff));
    } else {
      PW_LOG_ERROR("Failed to get wrist orientation, %d", static_cast<int>(err));
    }
  }
  if (charger_key) {
    uint8_t online = 0;
    const vud::VudErr err = settings->GetPropValue("charger_online", &online);
    if (err == vud::kErrNone) {
      on_charger_online(online != 0);
    } else {
      PW_LOG_WARN("Failed to load charger_online setting, err %d.", static_cast<int>(err));
    }
  }
}

}  // namespace

void ReadWearSettings(vud::VudRegistryEvent* event,
                      const pw::Function<void(WristOrientationSettings)>& on_orientation,
                      const pw::Function<void(bool)>& on_charger_online) {
  if (event == nullptr || event->node() == nullptr) return;
  // The event's own node is read; the path only serves to ask which keys may have changed.
  Read(event->node(), event->PropMayHaveChanged(kSettingsPath, "wrist_orientation"),
       event->PropMayHaveChanged(kSettingsPath, "charger_online"), on_orientation,
       on_charger_online);
}

void ReadCurrentWearSettings(const pw::Function<void(WristOrientationSettings)>& on_orientation,
                             const pw::Function<void(bool)>& on_charger_online) {
  // This reference holds the node until both callbacks have returned.
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  if (vud::VudRegistryMgr::FindNodeByPath(kSettingsPath, &settings) != vud::kErrNone) return;
  Read(settings.get(), true, true, on_orientation, on_charger_online);
}

}  // namespace vek::sensors
