#pragma once

// Server stub of IGetFramebufferCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IGetFramebufferCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnGetFramebufferCallback : public ndk::BnCInterface<IGetFramebufferCallback> {
 public:
  BnGetFramebufferCallback();
  ~BnGetFramebufferCallback() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
