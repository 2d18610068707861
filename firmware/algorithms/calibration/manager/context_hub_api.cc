/*
 * Forwards each context-hub request to the matching CHRE call and hands the result straight back,
 * holding no state of its own. Callers see CHRE's own return values, so a false or a failed timer
 * id reaches them unchanged.
 */
#include "calibration/manager/context_hub_api.h"

#include "chre.h"

namespace online_calibration {

bool ChreContextHubApi::SensorFind(uint8_t type, uint8_t index, uint32_t* handle) {
  return chreSensorFind(type, index, handle);
}

bool ChreContextHubApi::GetSamplingStatus(uint32_t handle, chreSensorSamplingStatus* status) {
  return chreGetSensorSamplingStatus(handle, status);
}

bool ChreContextHubApi::SensorConfigure(uint32_t handle, uint8_t mode, uint64_t interval,
                                        uint64_t latency) {
  // The interface carries the mode as a plain byte, so callers must pass a value of the CHRE enum,
  // such as 3 for active continuous.
  return chreSensorConfigure(handle, static_cast<chreSensorConfigureMode>(mode), interval, latency);
}

uint32_t ChreContextHubApi::TimerSet(uint64_t duration, const void* cookie, bool one_shot) {
  return chreTimerSet(duration, cookie, one_shot);
}

bool ChreContextHubApi::TimerCancel(uint32_t timer_id) { return chreTimerCancel(timer_id); }

void ChreContextHubApi::ConfigureDebugDumpEvent(bool enable) {
  chreConfigureDebugDumpEvent(enable);
}

uint64_t ChreContextHubApi::Now() { return chreGetTime(); }

ContextHubApi::Print ChreContextHubApi::DebugDumpLog() { return &chreDebugDumpLog; }

}  // namespace online_calibration
