#pragma once

// The board's glanceability and one-handed gesture sensors on the
// algorithm worker: "Glanceable State Sensor" over the glanceability
// algorithm (model 19 of the board's low-latency table) and "One Handed
// Gestures" over the gesture algorithm (models 13 and 14, the palm-up
// detector on gravity), whose debug records go to the debug log.

#include "vek/device/palvine/wear/wear_sensors.h"

namespace vek::mf_services::debug_log {
class DebugLogServiceInterface;
}  // namespace vek::mf_services::debug_log

// Registry lines of the two sensors (added to the built-in nodes).
#define VEK_GESTURES_REGISTRY         \
  "+/algo/gss\n"                      \
  "rotation_sample_frequency_hz=10\n" \
  "+/algo/ohg\n"                      \
  "bypass_low_motion=0\n"             \
  "debug_mode=0\n"                    \
  "enable_auth=1\n"                   \
  "force_gesture=0\n"                 \
  "petc_enabled=0\n"

namespace vek::device::palvine::gestures {

wear::NamedVirtualDeviceMgr& GlanceabilityMgr();
// The first call binds the debug log that receives the gesture debug
// records.
wear::NamedVirtualDeviceMgr& OneHandedGesturesMgr(
    mf_services::debug_log::DebugLogServiceInterface& debug_log);

}  // namespace vek::device::palvine::gestures
