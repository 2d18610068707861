#pragma once

// App ids of the fitness nanoapps and of the nanoapps they talk to, and the
// events they exchange.

#include <cstdint>

namespace fitness {

inline constexpr uint64_t kVendorPrefix = uint64_t{0x4E6F7276} << 32;  // "Norv"
constexpr uint64_t AppId(uint32_t lower) { return kVendorPrefix | lower; }

inline constexpr uint64_t kElevationAppId = AppId(0x6C001024);
inline constexpr uint64_t kDistanceAppId = AppId(0x6C001023);
inline constexpr uint64_t kTrajectoryAppId = AppId(0x6C00103D);
inline constexpr uint64_t kOffloadDataProviderAppId = AppId(0x6C00102C);
inline constexpr uint64_t kExerciseTrackingAppId = AppId(0x6C003004);
inline constexpr uint64_t kAutopauseAppId = AppId(0x6C001034);
inline constexpr uint64_t kAdvancedRunningDynamicsAppId = AppId(0x6C001040);
inline constexpr uint64_t kRunningMetricsManagerAppId = AppId(0x6C00102E);
inline constexpr uint64_t kActivityRecognitionAppId = AppId(0x6C00200C);
inline constexpr uint64_t kActivityDevCommsAppId = AppId(0x6C003002);
inline constexpr uint64_t kWellnessAppId = AppId(0x6C003000);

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
