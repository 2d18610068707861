/*
 * Models what one nanoapp wants from a sensor and merges such requests into one that satisfies
 * them all. mergeWith takes the strongest mode, the shortest interval and the tightest deadline,
 * and reports whether anything changed.
 */
#include "chre/core/sensor_request.h"

#include <algorithm>

namespace chre {
namespace {

// Strength of a mode when merging: active beats passive, continuous beats
// one-shot, anything beats Off.
int modeStrength(SensorMode mode) {
  switch (mode) {
    case SensorMode::ActiveContinuous:
      return 4;
    case SensorMode::ActiveOneShot:
      return 3;
    case SensorMode::PassiveContinuous:
      return 2;
    case SensorMode::PassiveOneShot:
      return 1;
    case SensorMode::Off:
      break;
  }
  return 0;
}

// The longest a sample may take to arrive is one interval plus the batching latency. If either is
// kDefault, there is no deadline to keep.
uint64_t deadlineOf(uint64_t interval, uint64_t latency) {
  if (interval == SensorRequest::kDefault || latency == SensorRequest::kDefault) {
    return SensorRequest::kDefault;
  }
  return interval + latency;  // both at most 2^63 - 1: no overflow
}

}  // namespace

const char* getSensorModeName(SensorMode mode) {
  switch (mode) {
    case SensorMode::Off:
      return "Off";
    case SensorMode::ActiveContinuous:
      return "ActiveContinuous";
    case SensorMode::ActiveOneShot:
      return "ActiveOneShot";
    case SensorMode::PassiveContinuous:
      return "PassiveContinuous";
    case SensorMode::PassiveOneShot:
      return "PassiveOneShot";
  }
  return "Unknown";
}

SensorMode getSensorModeFromEnum(int configureMode) {
  switch (configureMode) {
    case 2:
      return SensorMode::PassiveContinuous;
    case 3:
      return SensorMode::ActiveContinuous;
    case 4:
      return SensorMode::PassiveOneShot;
    case 5:
      return SensorMode::ActiveOneShot;
    default:
      return SensorMode::Off;
  }
}

SensorRequest::SensorRequest(uint16_t instanceId, SensorMode mode, uint64_t intervalNs,
                             uint64_t latencyNs)
    : mIntervalNs(clamp(intervalNs)),
      mLatencyNs(clamp(latencyNs)),
      mInstanceId(instanceId),
      mMode(mode) {}

bool SensorRequest::isEquivalentTo(const SensorRequest& other) const {
  return mMode == other.mMode && mIntervalNs == other.mIntervalNs &&
         mLatencyNs == other.mLatencyNs && mBiasUpdatesRequested == other.mBiasUpdatesRequested;
}

// True when the bias flag is the sole difference, which lets the caller leave the data
// configuration alone.
bool SensorRequest::onlyBiasRequestUpdated(const SensorRequest& other) const {
  return mMode == other.mMode && mIntervalNs == other.mIntervalNs &&
         mLatencyNs == other.mLatencyNs && mBiasUpdatesRequested != other.mBiasUpdatesRequested;
}

bool SensorRequest::mergeWith(const SensorRequest& request) {
  if (request.mMode == SensorMode::Off) return false;

  const uint64_t deadline = std::min(deadlineOf(mIntervalNs, mLatencyNs),
                                     deadlineOf(request.mIntervalNs, request.mLatencyNs));
  const uint64_t interval = std::min(mIntervalNs, request.mIntervalNs);
  // Latency is what remains of the tighter deadline. Interval 10 with latency 50 (deadline 60)
  // merged with 20 and 20 (deadline 40) gives interval 10 and latency 30. The subtraction can't go
  // below 0: the deadline is at least its own request's interval, which is at least the smaller
  // one.
  const uint64_t latency =
      deadline != kDefault ? deadline - interval : std::min(mLatencyNs, request.mLatencyNs);
  // On equal strength the present mode stays.
  const SensorMode mode = modeStrength(request.mMode) > modeStrength(mMode) ? request.mMode : mMode;
  const bool bias = mBiasUpdatesRequested || request.mBiasUpdatesRequested;

  // Compared before the fields are overwritten, or the result would always be false.
  const bool changed = interval != mIntervalNs || latency != mLatencyNs || mode != mMode ||
                       bias != mBiasUpdatesRequested;
  mIntervalNs = interval;
  mLatencyNs = latency;
  mMode = mode;
  mBiasUpdatesRequested = bias;
  return changed;
}

}  // namespace chre
