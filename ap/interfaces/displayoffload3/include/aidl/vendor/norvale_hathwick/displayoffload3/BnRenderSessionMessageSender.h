#pragma once

// Server stub of IRenderSessionMessageSender: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageSender.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnRenderSessionMessageSender : public ndk::BnCInterface<IRenderSessionMessageSender> {
 public:
  BnRenderSessionMessageSender();
  ~BnRenderSessionMessageSender() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
