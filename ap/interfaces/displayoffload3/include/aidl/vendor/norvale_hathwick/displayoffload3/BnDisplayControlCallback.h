#pragma once

// Server stub of IDisplayControlCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayControlCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnDisplayControlCallback : public ndk::BnCInterface<IDisplayControlCallback> {
 public:
  BnDisplayControlCallback();
  ~BnDisplayControlCallback() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
