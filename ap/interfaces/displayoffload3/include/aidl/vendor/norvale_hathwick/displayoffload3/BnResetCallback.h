#pragma once

// Server stub of IResetCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IResetCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnResetCallback : public ndk::BnCInterface<IResetCallback> {
 public:
  BnResetCallback();
  ~BnResetCallback() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
