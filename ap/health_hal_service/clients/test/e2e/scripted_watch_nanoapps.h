#pragma once

// The health nanoapps of the watch, scripted for the daemon stand-in until
// they run in the host image: one nanoapp on each per-nanoapp client's app
// id and a health-metrics-offload heart-rate nanoapp. Every message they get
// is one line on standard output, "nanoapp 0x<app id> type <t> <what>";
// each answer that acknowledges a flush is first announced by a line
// "ack flush 0x<app id>". They answer:
// - heart rate (health-metrics offload): the host id with its announcement
//   (canonical type 102, running); a tracking start with one batch of two
//   heart rates; a flush with its completion;
// - auto-pause: a workout start with one "paused" record; a flush request
//   with its id alone;
// - trajectory: a streaming or batching request with one complete fix; a
//   flush request with its id alone.

#include <memory>
#include <vector>

#include "chre_host/chre_daemon.h"

namespace vek::health_e2e {

inline constexpr uint64_t kHmoHeartRateAppId = 0x4E6F72766C00A002u;
inline constexpr int32_t kFixLatitudeE7 = 375000000;
inline constexpr int32_t kFixLongitudeE7 = -1220000000;

std::vector<std::unique_ptr<android::chre::ScriptedNanoapp>> MakeWatchNanoapps();

}  // namespace vek::health_e2e
