#pragma once

// The simulated watch's statistics service: every atom reported to it is
// appended as one text line to "/data/misc/stats-service/vendor_atoms.txt"
// under the path root:
//   <reverse domain name> <atom id> [<kind>:<value> ...]
// with kind i (int), l (long), f (float), s (string, C-escaped) or b (bool).

#include <mutex>
#include <string>

#include "aidl/android/frameworks/stats/BnStats.h"

namespace aidl::android::frameworks::stats {

inline constexpr char kAtomLogPath[] = "/data/misc/stats-service/vendor_atoms.txt";
inline constexpr char kStatsInstance[] = "android.frameworks.stats.IStats/default";

std::string FormatVendorAtom(const VendorAtom& atom);

class AtomLogStats : public BnStats {
 public:
  ndk::ScopedAStatus reportVendorAtom(const VendorAtom& atom) override;

 private:
  std::mutex mutex_;
};

}  // namespace aidl::android::frameworks::stats
