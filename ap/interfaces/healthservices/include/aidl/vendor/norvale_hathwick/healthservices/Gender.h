#pragma once

// The user's gender as the profile gives it.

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

enum class Gender : int32_t {
  MALE = 0,
  FEMALE = 1,
  OTHER = 2,
};
inline std::string toString(Gender value) {
  switch (value) {
    case Gender::MALE:
      return "MALE";
    case Gender::FEMALE:
      return "FEMALE";
    case Gender::OTHER:
      return "OTHER";
  }
  return std::to_string(static_cast<int32_t>(value));
}

}  // namespace aidl::vendor::norvale_hathwick::healthservices
