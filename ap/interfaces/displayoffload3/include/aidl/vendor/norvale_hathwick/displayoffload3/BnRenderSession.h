#pragma once

// Server stub of IRenderSession: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSession.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnRenderSession : public ndk::BnCInterface<IRenderSession> {
 public:
  BnRenderSession();
  ~BnRenderSession() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
