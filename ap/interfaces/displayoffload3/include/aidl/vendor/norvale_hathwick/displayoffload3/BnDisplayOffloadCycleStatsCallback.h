#pragma once

// Server stub of IDisplayOffloadCycleStatsCallback: implementations derive from it.

#include <string>

#include "aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffloadCycleStatsCallback.h"

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class BnDisplayOffloadCycleStatsCallback
    : public ndk::BnCInterface<IDisplayOffloadCycleStatsCallback> {
 public:
  BnDisplayOffloadCycleStatsCallback();
  ~BnDisplayOffloadCycleStatsCallback() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
