/*
 * Declares the contract that proxy and stub share, so that both ends take the descriptor,
 * transaction code, version and hash from one place.
 */
#pragma once

// The platform's statistics service: takes vendor atoms (one-way).

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <cstdint>
#include <memory>
#include <string>

#include "aidl/android/frameworks/stats/VendorAtom.h"

namespace aidl::android::frameworks::stats {

class IStats : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "32bcbfec3f7c693729b3e5bb5170251899e75a6f";

  // FIRST_CALL_TRANSACTION is 1, so this call travels as code 1; the offset 0 is also the method's
  // index in kMethodNames.
  static constexpr transaction_code_t TRANSACTION_reportVendorAtom = FIRST_CALL_TRANSACTION + 0;

  IStats();
  ~IStats() override;

  static std::shared_ptr<IStats> fromBinder(const ndk::SpAIBinder& binder);

  virtual ndk::ScopedAStatus reportVendorAtom(const VendorAtom& in_vendorAtom) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

}  // namespace aidl::android::frameworks::stats
