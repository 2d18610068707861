#pragma once

// Server stub of IDisplayOffload: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnDisplayOffload : public ndk::BnCInterface<IDisplayOffload> {
 public:
  BnDisplayOffload();
  ~BnDisplayOffload() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
