#pragma once

// Server stub of ILocaleConfigCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/ILocaleConfigCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnLocaleConfigCallback : public ndk::BnCInterface<ILocaleConfigCallback> {
 public:
  BnLocaleConfigCallback();
  ~BnLocaleConfigCallback() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
