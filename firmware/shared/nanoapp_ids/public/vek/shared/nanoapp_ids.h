#pragma once

// The 64-bit app id of every nanoapp the firmware builds in, the AP talks to
// or the tests load, written once. The upper 32 bits are the ASCII bytes
// "Norv"; the lower 32 bits name the nanoapp. The nanoapps' own declarations,
// the AP's clients and the tests all read their ids from here;
// tools/ci/check_number_tables.py fails on an id written anywhere else.

#include <cstdint>

namespace vek::nanoapp_ids {

inline constexpr uint64_t kVendorPrefix = uint64_t{0x4E6F7276} << 32;  // "Norv"
constexpr uint64_t AppId(uint32_t lower) { return kVendorPrefix | lower; }
// The lower 32 bits of an id.
constexpr uint32_t LowerWord(uint64_t app_id) { return static_cast<uint32_t>(app_id); }

// Built-in nanoapps, by the name each registers.
inline constexpr uint64_t kCarCrash = AppId(0x6C00100D);
inline constexpr uint64_t kDistance = AppId(0x6C001023);
inline constexpr uint64_t kElevation = AppId(0x6C001024);
inline constexpr uint64_t kBlackBox = AppId(0x6C001025);
inline constexpr uint64_t kMotionGating = AppId(0x6C001028);  // the digital car key's
inline constexpr uint64_t kOffloadDataProvider = AppId(0x6C00102C);
inline constexpr uint64_t kAutopause = AppId(0x6C001034);
inline constexpr uint64_t kHeartrate = AppId(0x6C001035);
inline constexpr uint64_t kVimmo = AppId(0x6C00103A);
inline constexpr uint64_t kTrajectory = AppId(0x6C00103D);
inline constexpr uint64_t kSleep = AppId(0x6C00103F);
inline constexpr uint64_t kAdvancedRunningDynamics = AppId(0x6C001040);
inline constexpr uint64_t kCardioLoad = AppId(0x6C001042);
inline constexpr uint64_t kAutoBedtimeMode = AppId(0x6C001043);
inline constexpr uint64_t kWaterDetection = AppId(0x6C001045);
inline constexpr uint64_t kSensorPublisher = AppId(0x6C001049);
inline constexpr uint64_t kBqm = AppId(0x6C001051);
inline constexpr uint64_t kWearCommsOffload = AppId(0x6C001052);
inline constexpr uint64_t kBqmAfeControl = AppId(0x6C001053);
inline constexpr uint64_t kTirrak = AppId(0x6C001056);
inline constexpr uint64_t kPpgFoundation = AppId(0x6C001057);
inline constexpr uint64_t kSensorCompression = AppId(0x6C001058);
inline constexpr uint64_t kImuCal = AppId(0x6C001060);
inline constexpr uint64_t kGaze = AppId(0x6C001062);
inline constexpr uint64_t kSmartWake = AppId(0x6C001065);
inline constexpr uint64_t kFallDetection = AppId(0x6C00200B);
inline constexpr uint64_t kActivityRecognition = AppId(0x6C00200C);
inline constexpr uint64_t kWearCommsOffloadTest = AppId(0x6C00201A);
inline constexpr uint64_t kWellness = AppId(0x6C003000);  // "TarvixAlgolibApp"
inline constexpr uint64_t kSpO2 = AppId(0x6C003001);
inline constexpr uint64_t kActivityRecognitionDevComms = AppId(0x6C003002);
inline constexpr uint64_t kSkinTemperature = AppId(0x6C003003);
inline constexpr uint64_t kExerciseTracking = AppId(0x6C003004);
inline constexpr uint64_t kHeartrateZones = AppId(0x6C003005);
inline constexpr uint64_t kBtOffloadHeartRateNotifier = AppId(0x6C003006);
inline constexpr uint64_t kGnssTest = AppId(0x54000008);

// Nanoapps that are not built in but that built-in ones address.
inline constexpr uint64_t kStepCount = AppId(0x6C00102B);
inline constexpr uint64_t kRunningMetricsManager = AppId(0x6C00102E);
inline constexpr uint64_t kFeatureReceiver = AppId(0x6C003007);  // HRV and resting-HR features

// The simulated watch's test nanoapps.
inline constexpr uint64_t kHmoTest = AppId(0x6C00F063);
inline constexpr uint64_t kWearTest = AppId(0x6C00F064);

}  // namespace vek::nanoapp_ids
