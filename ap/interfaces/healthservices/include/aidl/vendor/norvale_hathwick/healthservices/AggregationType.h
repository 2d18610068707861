#pragma once

// How an aggregation is cut: 0 is a segment; other values have no name.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>
#include <aidl_support/union.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/ToString.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

enum class AggregationType : int8_t {
  SEGMENT = 0,
};
inline std::string toString(AggregationType value) {
  switch (value) {
    case AggregationType::SEGMENT:
      return "SEGMENT";
  }
  return std::to_string(static_cast<int32_t>(value));
}

}  // namespace aidl::vendor::norvale_hathwick::healthservices
