#pragma once

// Server stub of IRenderSessionRequestCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionRequestCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnRenderSessionRequestCallback : public ndk::BnCInterface<IRenderSessionRequestCallback> {
 public:
  BnRenderSessionRequestCallback();
  ~BnRenderSessionRequestCallback() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
