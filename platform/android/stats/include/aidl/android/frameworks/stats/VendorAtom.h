#pragma once

// A vendor atom: the reporter's reverse domain name, the atom id and its
// values in order.

#include <android/binder_parcel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "aidl/android/frameworks/stats/VendorAtomValue.h"

namespace aidl::android::frameworks::stats {

class VendorAtom {
 public:
  std::string reverseDomainName;
  int32_t atomId = 0;
  std::vector<VendorAtomValue> values;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const VendorAtom&) const = default;
};

}  // namespace aidl::android::frameworks::stats
