/*
 * Turns IStats calls into transactions on the wrapped binder and holds a per-proxy slot for the
 * remote version and hash.
 */
#pragma once

// Client proxy of IStats.

#include <atomic>
#include <mutex>
#include <string>

#include "aidl/android/frameworks/stats/IStats.h"

namespace aidl::android::frameworks::stats {

class BpStats : public ndk::BpCInterface<IStats> {
 public:
  explicit BpStats(const ndk::SpAIBinder& binder);
  ~BpStats() override;

  ndk::ScopedAStatus reportVendorAtom(const VendorAtom& in_vendorAtom) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  // Atomic, so threads can share it without a lock; the hash is a string and needs the mutex
  // below.
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::android::frameworks::stats
