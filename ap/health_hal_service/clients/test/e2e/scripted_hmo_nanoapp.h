#pragma once

// A scripted health-metrics-offload nanoapp for the daemon stand-in. It
// serves the distance (302) and elevation-gain (305) families:
// - host id (type 7): announces both families (type 4 each);
// - SetTracking (type 1) starting 302: answers with a DataUpdates batch of
//   three workout distances cut into two chunks (types 5 and 6);
// - SetTracking starting 305: asks for the geoid height (type 14) at
//   37.5, -122.0 (exact in binary, so the answer carries them back);
// - every message: one line on standard output,
//   "nanoapp <app id> type <t> <decoded message>".

#include "chre_host/chre_daemon.h"

namespace vek::health_e2e {

inline constexpr uint64_t kScriptedHmoAppId = 0x4E6F72766C00A001u;
inline constexpr int32_t kPollLatitudeE7 = 375000000;
inline constexpr int32_t kPollLongitudeE7 = -1220000000;

class ScriptedHmoNanoapp : public android::chre::ScriptedNanoapp {
 public:
  uint64_t app_id() const override { return kScriptedHmoAppId; }
  void OnMessage(uint32_t type, uint16_t endpoint, const android::chre::Bytes& payload,
                 android::chre::NanoappHost& host) override;
};

}  // namespace vek::health_e2e
