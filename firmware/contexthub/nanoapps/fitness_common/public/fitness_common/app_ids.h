#pragma once

// App ids of the fitness nanoapps and of the nanoapps they talk to, and the
// events they exchange.

#include <cstdint>

#include "vek/shared/nanoapp_ids.h"

namespace fitness {

using vek::nanoapp_ids::AppId;

inline constexpr uint64_t kElevationAppId = vek::nanoapp_ids::kElevation;
inline constexpr uint64_t kDistanceAppId = vek::nanoapp_ids::kDistance;
inline constexpr uint64_t kTrajectoryAppId = vek::nanoapp_ids::kTrajectory;
inline constexpr uint64_t kOffloadDataProviderAppId = vek::nanoapp_ids::kOffloadDataProvider;
inline constexpr uint64_t kExerciseTrackingAppId = vek::nanoapp_ids::kExerciseTracking;
inline constexpr uint64_t kAutopauseAppId = vek::nanoapp_ids::kAutopause;
inline constexpr uint64_t kAdvancedRunningDynamicsAppId =
    vek::nanoapp_ids::kAdvancedRunningDynamics;
inline constexpr uint64_t kRunningMetricsManagerAppId = vek::nanoapp_ids::kRunningMetricsManager;
inline constexpr uint64_t kActivityRecognitionAppId = vek::nanoapp_ids::kActivityRecognition;
inline constexpr uint64_t kActivityDevCommsAppId = vek::nanoapp_ids::kActivityRecognitionDevComms;
inline constexpr uint64_t kWellnessAppId = vek::nanoapp_ids::kWellness;

// Events between nanoapps.
inline constexpr uint16_t kEventNanoappData = 0x8000;  // register / data record
inline constexpr uint16_t kEventLowLatencyRegister = 0x8000;
inline constexpr uint16_t kEventLowLatencyUnregister = 0x8001;
inline constexpr uint16_t kEventActivityResult = 0x8004;
inline constexpr uint16_t kEventWellnessData = 0x8006;  // swim distance, sleep state
inline constexpr uint16_t kEventTestModeEnable = 0x8006;
inline constexpr uint16_t kEventTestModeDisable = 0x8007;
inline constexpr uint16_t kEventSubscribe = 0x8100;
inline constexpr uint16_t kEventUnsubscribe = 0x8101;
inline constexpr uint16_t kEventWorkout = 0x8300;

// Host endpoints.
inline constexpr uint16_t kHalEndpoint = 0x9026;
inline constexpr uint16_t kCliEndpoint = 0x9027;
inline constexpr uint16_t kEndpointUnknown = 0xFFFE;

}  // namespace fitness
