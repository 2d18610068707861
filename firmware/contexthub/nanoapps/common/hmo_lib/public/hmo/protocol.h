#pragma once

// The health metrics protocol's generated codecs (proto/hmo_msg.proto) and
// the small rules the library derives from its enumerations.

#include <cstdint>

#include "hmo/proto/hmo_msg.pwpb.h"

namespace hmo {

using msg::pwpb::CanonicalType;
using msg::pwpb::DataTypeDerivation;
using msg::pwpb::ExerciseType;
using msg::pwpb::TrackingCommand;

// The application processor's health service, the one host endpoint that may
// name itself the destination of the health metrics.
inline constexpr uint16_t kHealthServiceHostEndpoint = 0x9026;

// Host-to-nanoapp CHRE message types.
enum class HostMessageType : uint32_t {
  kUnspecified = 0,
  kSetTracking = 1,
  kAddGoal = 2,
  kRemoveGoal = 3,
  kFlush = 4,
  kSetConfigurations = 5,
  kSetGeoidHeight = 6,
  kSetHostId = 7,
};

// Exercise types are 0..95.
inline constexpr uint32_t kExerciseTypeCount = 96;

// The segment views: segment statistics, total and duration.
constexpr bool IsSegment(DataTypeDerivation derivation) {
  return derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_AVERAGE ||
         derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL ||
         derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION;
}

// Instantaneous metrics (platform and OEM ranges, markers excluded).
constexpr bool IsVolatile(CanonicalType type) {
  const auto value = static_cast<int32_t>(type);
  return (value >= 101 && value <= 198) || (value >= 201 && value <= 298);
}

}  // namespace hmo
