#pragma once

// Whether display offload is available, the renderers the MCU offers and its system features.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <vector>

#include <aidl/vendor/norvale_hathwick/displayoffload3/RendererInfo.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/SystemFeatureFlags.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class DisplayOffloadCapabilities {
 public:
  bool enabled = 0;
  std::vector<RendererInfo> supportedRenderers;
  SystemFeatureFlags supportedSystemFeatures;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const DisplayOffloadCapabilities&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
