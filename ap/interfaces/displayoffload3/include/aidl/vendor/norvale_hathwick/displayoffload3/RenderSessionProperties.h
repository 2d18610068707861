#pragma once

// The properties of an opened render session: its id, its renderer and where its messages go.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>

#include <aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageSender.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RendererInfo.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class RenderSessionProperties {
 public:
  int32_t sessionId = 0;
  RendererInfo rendererInfo;
  std::shared_ptr<IRenderSessionMessageSender> messageSender;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const RenderSessionProperties&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
