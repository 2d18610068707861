#pragma once

// The two keys of "/settings" that the wrist-worn algorithms follow:
// "wrist_orientation" (signed integer; its low byte is the orientation) and
// "charger_online" (u8; on the charger when not 0). For a registry event
// that may have changed either, each is read and handed to its callback; a
// failed read is logged ("Failed to get wrist orientation, %d" or "Failed to
// load charger_online setting, err %d.") and skips that callback.

#include "pw_function/function.h"
#include "vek/sensors/wrist_orientation.h"
#include "vud/vud_registry.h"

namespace vek::sensors {

void ReadWearSettings(vud::VudRegistryEvent* event,
                      const pw::Function<void(WristOrientationSettings)>& on_orientation,
                      const pw::Function<void(bool)>& on_charger_online);
// Both keys as they stand (a sensor that starts sampling); nothing without
// the node.
void ReadCurrentWearSettings(const pw::Function<void(WristOrientationSettings)>& on_orientation,
                             const pw::Function<void(bool)>& on_charger_online);

}  // namespace vek::sensors
