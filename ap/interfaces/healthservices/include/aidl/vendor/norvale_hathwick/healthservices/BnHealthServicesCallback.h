#pragma once

// Server stub of IHealthServicesCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/healthservices/IHealthServicesCallback.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class BnHealthServicesCallback : public ndk::BnCInterface<IHealthServicesCallback> {
 public:
  BnHealthServicesCallback();
  ~BnHealthServicesCallback() override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
