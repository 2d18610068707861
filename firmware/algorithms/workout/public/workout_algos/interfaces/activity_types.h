#pragma once

// Activities: the algorithm's numbering and the published one, the 12-byte
// prediction every client receives as event 0x8004, and the mappings.

#include <cstdint>

namespace tarvix::extensions {

// The published prediction (payload of event 0x8004): 12 bytes.
struct __attribute__((packed, aligned(4))) ActivityRecognitionResult {
  uint64_t timestamp_ns;
  uint32_t activity;  // tarvix::extensions::RecognizedActivity
};
static_assert(sizeof(ActivityRecognitionResult) == 12, "event 0x8004 payload");

// The published "unknown" activity.
inline constexpr uint32_t kPublishedUnknown = 11;

}  // namespace tarvix::extensions

namespace tarvix::research::sensor_algorithms {

// What the algorithm reports.
struct ActivityRecognitionData {
  int64_t timestamp_ns;
  uint8_t activity;  // RecognizedActivity
};

// The synthetic activity of off-wrist predictions.
inline constexpr uint8_t kActivityOffWrist = 12;
// Activities an override may force (below this).
inline constexpr uint8_t kActivityCount = 13;

}  // namespace tarvix::research::sensor_algorithms

namespace chre::activity_wear {

// Algorithm activity to published activity.
constexpr uint32_t MapToChreRecognizedActivity(uint8_t activity) {
  if (activity <= 7) return activity;
  switch (activity) {
    case 9:
      return 8;
    case 10:
      return 9;
    case 11:
      return 10;
    default:
      return 11;  // 8 and 12 on
  }
}

// Published activity to algorithm activity.
constexpr uint8_t MapToTarvixRecognizedActivity(uint32_t activity) {
  if (activity <= 7) return static_cast<uint8_t>(activity);
  switch (activity) {
    case 8:
      return 9;
    case 9:
      return 10;
    case 10:
      return 11;
    default:
      return 12;
  }
}

}  // namespace chre::activity_wear
