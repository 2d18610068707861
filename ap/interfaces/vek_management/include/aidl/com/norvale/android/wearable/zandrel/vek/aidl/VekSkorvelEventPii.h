#pragma once

// An MCU logging event for a listener: its payload bytes.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>

#include <cstdint>
#include <vector>

namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl {

class VekSkorvelEventPii {
 public:
  std::vector<uint8_t> payload;

  static constexpr const char* descriptor =
      "com.norvale.android.wearable.zandrel.vek.aidl.VekSkorvelEventPii";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &payload);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, payload);
  }
};

}  // namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl
