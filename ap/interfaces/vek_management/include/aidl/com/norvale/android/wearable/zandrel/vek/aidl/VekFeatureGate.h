#pragma once

// Whether a feature gate of the running firmware is enabled.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>

namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl {

class VekFeatureGate {
 public:
  bool enabled = false;

  static constexpr const char* descriptor =
      "com.norvale.android.wearable.zandrel.vek.aidl.VekFeatureGate";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &enabled);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, enabled);
  }
  bool operator==(const VekFeatureGate&) const = default;
};

}  // namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl
