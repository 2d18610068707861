#pragma once

// Server stub of IGestureConfigCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IGestureConfigCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnGestureConfigCallback : public ndk::BnCInterface<IGestureConfigCallback> {
 public:
  BnGestureConfigCallback();
  ~BnGestureConfigCallback() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
