#pragma once

// Server stub of IBrightnessConfigCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IBrightnessConfigCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnBrightnessConfigCallback : public ndk::BnCInterface<IBrightnessConfigCallback> {
 public:
  BnBrightnessConfigCallback();
  ~BnBrightnessConfigCallback() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
