#pragma once

// The kinds of devices that can be connected (one byte each), and a second list.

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

class ConnectedDevicesCapabilities {
 public:
  std::vector<uint8_t> supportedDeviceTypes;
  std::vector<uint8_t> supportedDataTypes;

  static constexpr const char* descriptor = "vendor.norvale_hathwick.healthservices.ConnectedDevicesCapabilities";
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl_support::ReadParcelable(parcel, &supportedDeviceTypes, &supportedDataTypes);
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, supportedDeviceTypes, supportedDataTypes);
  }
  std::string toString() const { return text::Record("ConnectedDevicesCapabilities", "supportedDeviceTypes", supportedDeviceTypes, "supportedDataTypes", supportedDataTypes); }
  bool operator==(const ConnectedDevicesCapabilities&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
