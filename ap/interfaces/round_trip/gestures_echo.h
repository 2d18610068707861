#pragma once

// Echo service of the gestures interface for the round-trip test's server:
// setEnabledGestures keeps the subscriptions; getSupportedGestures answers
// the kept subscriptions' gestures in order; setCallback hands a non-null
// callback one GestureEvent per kept subscription, in order, {timestampMs
// (1 << 40) + its index, its gesture, screenOn = its mode is 1}, and answers
// the first failed call's status (a null callback gets nothing and OK).

#include <aidl/vendor/norvale_hathwick/gestures/IGestures.h>

#include <memory>

namespace round_trip {

inline constexpr int64_t kGestureTimestampBase = int64_t{1} << 40;

std::shared_ptr<::aidl::vendor::norvale_hathwick::gestures::IGestures> MakeGesturesEcho();

}  // namespace round_trip
