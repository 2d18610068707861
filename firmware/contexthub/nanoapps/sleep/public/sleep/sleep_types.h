#pragma once

// The sleep classification the sleep nanoapp publishes (event 0x8400) and
// the bedtime-mode nanoapp reads: the end of the 30-second window and seven
// semantic groups with their probability bucket. Copied whole into events.

#include <cstddef>
#include <cstdint>

namespace chre::sleep_nanoapp {

// Bit k is sleep class k; the last three are combined groups.
enum SemanticGroupMask : uint8_t {
  kGroup1 = 0x1,
  kGroup2 = 0x2,
  kGroup4 = 0x4,
  kGroup8 = 0x8,
  kGroup5 = 0x5,
  kGroupA = 0xA,
  kGroup7 = 0x7,
};

enum ProbabilityBucket : int32_t {
  kUnreliable = 1,
  kLow = 2,
  kMedium = 3,
  kHigh = 4,
};

inline constexpr size_t kNumSemanticGroups = 7;
inline constexpr uint8_t kSemanticGroupMasks[kNumSemanticGroups] = {0x1, 0x2, 0x4, 0x8,
                                                                    0x5, 0xA, 0x7};

struct SemanticGroupEntry {
  uint8_t mask;
  int32_t bucket;
};

struct SemanticGroupData {
  uint64_t timestamp_ns;
  SemanticGroupEntry groups[kNumSemanticGroups];
};

inline constexpr uint16_t kEventSleepClassification = 0x8400;

// "Unreliable", "Low", "Medium", "High"; "Unknown" otherwise.
const char* MapProbabilityBucketToString(int32_t bucket);

}  // namespace chre::sleep_nanoapp
