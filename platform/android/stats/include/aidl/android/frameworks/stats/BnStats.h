#pragma once

// Server stub of IStats: implementations derive from it.

#include <string>

#include "aidl/android/frameworks/stats/IStats.h"

namespace aidl::android::frameworks::stats {

class BnStats : public ndk::BnCInterface<IStats> {
 public:
  BnStats();
  ~BnStats() override;

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::android::frameworks::stats
