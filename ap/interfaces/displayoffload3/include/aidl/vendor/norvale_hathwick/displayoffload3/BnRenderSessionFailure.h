#pragma once

// Server stub of IRenderSessionFailure: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionFailure.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnRenderSessionFailure : public ndk::BnCInterface<IRenderSessionFailure> {
 public:
  BnRenderSessionFailure();
  ~BnRenderSessionFailure() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
