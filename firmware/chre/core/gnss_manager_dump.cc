// The GNSS part of the debug dump (built with the debug dump).

#include "chre/core/gnss_manager.h"

namespace chre {

void GnssSession::logStateToBuffer(DebugDumpWrapper& debugDump) const {
  debugDump.print("\n %s: Curr int(ms)=%llu\n", mName,
                  static_cast<unsigned long long>(mCurrentIntervalMs));
  debugDump.print("  Requests:\n");
  for (size_t i = 0; i < mRequests.size(); ++i) {
    debugDump.print("   minInt(ms)=%llu nappId=%u\n",
                    static_cast<unsigned long long>(mRequests[i].minIntervalMs),
                    static_cast<unsigned>(mRequests[i].instanceId));
  }
  if (!mStateTransitions.empty()) {
    debugDump.print("  Transition queue:\n");
    for (size_t i = 0; i < mStateTransitions.size(); ++i) {
      const StateTransition& transition = mStateTransitions[i];
      debugDump.print("   minInt(ms)=%llu enable=%d nappId=%hu\n",
                      static_cast<unsigned long long>(transition.minIntervalMs), transition.enable,
                      transition.instanceId);
    }
  }
  debugDump.print("  Last %zu session requests:\n", mRequestLog.size());
  for (size_t i = mRequestLog.size(); i > 0; --i) {
    const RequestLogEntry& entry = mRequestLog[i - 1];
    debugDump.print("   ts=%llu nappId=%hu %s", static_cast<unsigned long long>(entry.timestampNs),
                    entry.instanceId, entry.enable ? "start" : "stop\n");
    if (entry.enable) {
      debugDump.print(" int(ms)=%llu\n", static_cast<unsigned long long>(entry.minIntervalMs));
    }
  }
}

void GnssManager::logStateToBuffer(DebugDumpWrapper& debugDump) const {
  debugDump.print("\nGNSS:");
  mLocationSession.logStateToBuffer(debugDump);
  mMeasurementSession.logStateToBuffer(debugDump);
  debugDump.print("\n API error distribution (error-code indexed):\n");
  debugDump.print("   GNSS Location:\n");
  debugDump.logErrorHistogram(mLocationSession.errorHistogram().data(),
                              GnssSession::kErrorHistogramSize);
  debugDump.print("   GNSS Measurement:\n");
  debugDump.logErrorHistogram(mMeasurementSession.errorHistogram().data(),
                              GnssSession::kErrorHistogramSize);
  debugDump.print("\n Passive location listener %s\n",
                  mPlatformPassiveLocationListenerEnabled ? "enabled" : "disabled");
  for (size_t i = 0; i < mPassiveLocationListeners.size(); ++i) {
    debugDump.print("  nappId=%hu\n", mPassiveLocationListeners[i]);
  }
}

}  // namespace chre
