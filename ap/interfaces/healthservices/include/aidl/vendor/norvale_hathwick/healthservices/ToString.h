#pragma once

// The text of a vector of the interface's values ("[" then the elements'
// texts separated by ", " then "]"), as the records' and enumerations' own
// toString write theirs (aidl_support/text.h).

#include <aidl_support/text.h>

#include <string>
#include <vector>

namespace aidl::vendor::norvale_hathwick::healthservices {

template <typename T>
std::string ToString(const std::vector<T>& values) {
  return aidl_support::text::Of(values);
}

}  // namespace aidl::vendor::norvale_hathwick::healthservices
