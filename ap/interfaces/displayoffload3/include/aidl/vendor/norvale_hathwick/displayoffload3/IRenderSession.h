#pragma once

// Control of one open render session.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <string>

#include <aidl/vendor/norvale_hathwick/displayoffload3/RectF.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class IRenderSession : public ndk::ICInterface {
 public:
  enum class Eligibility : int32_t {
    INELIGIBLE = 0,
    ELIGIBLE = 1,
    PREFERRED = 2,
  };

  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b";

  static constexpr transaction_code_t TRANSACTION_setEligibility = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_setBoundingBox = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_setZOrder = FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_close = FIRST_CALL_TRANSACTION + 3;

  IRenderSession();
  ~IRenderSession() override;

  static std::shared_ptr<IRenderSession> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IRenderSession>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IRenderSession>* instance);

  virtual ndk::ScopedAStatus setEligibility(IRenderSession::Eligibility in_eligibility) = 0;
  virtual ndk::ScopedAStatus setBoundingBox(const RectF& in_boundingBox) = 0;
  virtual ndk::ScopedAStatus setZOrder(int32_t in_zOrder) = 0;
  virtual ndk::ScopedAStatus close() = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IRenderSessionDefault : public IRenderSession {
 public:
  ndk::ScopedAStatus setEligibility(IRenderSession::Eligibility in_eligibility) override;
  ndk::ScopedAStatus setBoundingBox(const RectF& in_boundingBox) override;
  ndk::ScopedAStatus setZOrder(int32_t in_zOrder) override;
  ndk::ScopedAStatus close() override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
