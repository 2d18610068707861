#pragma once

// The board's PPG-foundation collection: one PpgFoundManager over the debug
// log and the board's channel groups, brought up on the framework's default
// worker once the sensor framework is ready. "/algo/ppg_foundation"
// "enable_collection" then switches it.

#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vek/sensors/ppg_found/ppg_found_manager.h"

namespace vek::device::palvine::ppg_found {

// Once, after the sensor framework's services are up; later calls do
// nothing.
void StartPpgFoundCollection(mf_services::debug_log::DebugLogServiceInterface& debug_log);

// The board's manager (null before StartPpgFoundCollection).
sensors::ppg_found::PpgFoundManager* PpgFoundCollection();

}  // namespace vek::device::palvine::ppg_found
