#pragma once

// The managers the sensor manager starts on its algorithm worker, the same
// on both boards: the fourteen virtual sensors' managers and the optical
// front end's operation telemetry manager, last.

#include <cstddef>

#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"

namespace vek::mf_services::debug_log {
class DebugLogServiceInterface;
}  // namespace vek::mf_services::debug_log

namespace vek::device::palvine::system {

inline constexpr size_t kAlgoWorkerDeviceMgrs = 15;

// In start order: step counter, step detector, step cadence, heart rate,
// tilt to wake, gaze, low-latency off-body, on desk, cEDA, raise to talk,
// one-handed gestures, raise-to-talk state, misaligned charger detection,
// glanceability status, operation telemetry (15). Built on the first call,
// which binds the debug log that receives the gesture debug records.
pw::span<vek::sensors::DeviceMgrBase* const> AlgoWorkerDeviceMgrs(
    mf_services::debug_log::DebugLogServiceInterface& debug_log);

// The operation telemetry manager of the list (its last entry).
vek::sensors::DeviceMgrBase& AfeTelemetryMgr();

}  // namespace vek::device::palvine::system
