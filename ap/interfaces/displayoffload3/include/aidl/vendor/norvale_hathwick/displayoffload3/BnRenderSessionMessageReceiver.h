#pragma once

// Server stub of IRenderSessionMessageReceiver: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageReceiver.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnRenderSessionMessageReceiver : public ndk::BnCInterface<IRenderSessionMessageReceiver> {
 public:
  BnRenderSessionMessageReceiver();
  ~BnRenderSessionMessageReceiver() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
