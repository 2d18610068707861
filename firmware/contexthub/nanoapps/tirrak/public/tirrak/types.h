#pragma once

// What the low-SpO2 nanoapp's modules share: history sizes, the voter's
// levels and the host message types.

#include <cstdint>

#include "algorithms/common/ring_buffer.h"

namespace chre::tirrak {

inline constexpr uint32_t kAlgoVersion = 202510060;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;

// CHRE message types.
enum MessageType : uint32_t {
  kEnableRequest = 1,
  kEnableResponse = 2,
  kDisableRequest = 3,
  kDisableResponse = 4,
  kDetectionEventType = 5,
  kStatusRequest = 6,
  kStatusResponse = 7,
  kPostDetectionEventType = 8,
  kModelOutputHistoryType = 11,
  kPostCheckFailureType = 12,
  kPostDetectionMotionType = 13,
};

// The voter's level, written as its number in histories and reports.
enum class Spo2Level : uint8_t {
  kNoOutput = 0,
  kBaseline = 1,
  kHigh = 2,
  kMedium = 3,
  kLow = 4,
  kFalling = 6,
};

inline constexpr uint32_t kProbabilityHistorySize = 1408;  // p(low), p(medium) of 704 outputs
inline constexpr uint32_t kLevelHistorySize = 705;
inline constexpr uint32_t kRawPpgSize = 7125;  // green, red, infrared per sample
inline constexpr uint32_t kBarometerHistorySize = 30;
inline constexpr uint32_t kPerfusionHistorySize = 90;
inline constexpr uint32_t kAccelHistorySize = 360;
inline constexpr uint32_t kSleepChangeHistorySize = 120;
inline constexpr uint32_t kMotionHistorySize = 30;

using ProbabilityHistory = RingBuffer<float, kProbabilityHistorySize>;
using LevelHistory = RingBuffer<Spo2Level, kLevelHistorySize>;
using TimestampHistory = RingBuffer<uint64_t, kLevelHistorySize>;
using RawPpgRing = RingBuffer<float, kRawPpgSize>;
using SleepChangeHistory = RingBuffer<uint64_t, kSleepChangeHistorySize>;
using MotionHistory = RingBuffer<float, kMotionHistorySize>;

// Process-wide verbose logging (off at start); every module tests it before
// its informational logs.
inline bool gVerboseLogging = false;
inline bool IsVerboseLoggingEnabled() { return gVerboseLogging; }
inline void SetVerboseLoggingEnabled(bool enabled) { gVerboseLogging = enabled; }

}  // namespace chre::tirrak
