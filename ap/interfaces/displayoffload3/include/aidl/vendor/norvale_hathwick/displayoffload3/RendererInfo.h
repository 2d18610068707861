#pragma once

// One renderer the MCU offers: its kind, the largest message header it takes, its version,
// its capabilities (a string per key) and feature flags (a boolean per key).

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <string>

#include <aidl/vendor/norvale_hathwick/displayoffload3/RendererType.h>
#include <android/persistable_bundle_aidl.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class RendererInfo {
 public:
  RendererType rendererType = RendererType::REMOVISTA;
  int32_t maximumHeaderSizeBytes = 0;
  std::string version;
  ::aidl::android::os::PersistableBundle capabilities;
  ::aidl::android::os::PersistableBundle featureFlags;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const RendererInfo&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
