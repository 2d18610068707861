#pragma once

// Server-side configuration for one Kolvar flag package: the package's name
// and its flags (booleans, longs and doubles keyed by parameter name).

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/persistable_bundle_aidl.h>
#include <aidl_support/aidl_support.h>

#include <string>

namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl {

class DynamicConfiguration {
 public:
  std::string packageName;
  ::aidl::android::os::PersistableBundle flags;

  static constexpr const char* descriptor =
      "com.norvale.android.wearable.zandrel.vek.aidl.DynamicConfiguration";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &packageName, &flags);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, packageName, flags);
  }
};

}  // namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl
