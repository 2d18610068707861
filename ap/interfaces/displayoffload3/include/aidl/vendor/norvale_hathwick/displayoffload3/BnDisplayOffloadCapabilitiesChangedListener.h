#pragma once

// Server stub of IDisplayOffloadCapabilitiesChangedListener: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffloadCapabilitiesChangedListener.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnDisplayOffloadCapabilitiesChangedListener
    : public ndk::BnCInterface<IDisplayOffloadCapabilitiesChangedListener> {
 public:
  BnDisplayOffloadCapabilitiesChangedListener();
  ~BnDisplayOffloadCapabilitiesChangedListener() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
