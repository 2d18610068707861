#pragma once

// The answer to requestRenderSession: the open session, or why it did not open.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <string>

#include <aidl/vendor/norvale_hathwick/displayoffload3/IRenderSession.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionProperties.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class IRenderSessionRequestCallback : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b";

  static constexpr transaction_code_t TRANSACTION_onOpened = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_onOpenFailed = FIRST_CALL_TRANSACTION + 1;

  IRenderSessionRequestCallback();
  ~IRenderSessionRequestCallback() override;

  static std::shared_ptr<IRenderSessionRequestCallback> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(
      AParcel* parcel, const std::shared_ptr<IRenderSessionRequestCallback>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IRenderSessionRequestCallback>* instance);

  virtual ndk::ScopedAStatus onOpened(const RenderSessionProperties& in_properties,
                                      const std::shared_ptr<IRenderSession>& in_session) = 0;
  virtual ndk::ScopedAStatus onOpenFailed(const std::string& in_message, bool in_retriable) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IRenderSessionRequestCallbackDefault : public IRenderSessionRequestCallback {
 public:
  ndk::ScopedAStatus onOpened(const RenderSessionProperties& in_properties,
                              const std::shared_ptr<IRenderSession>& in_session) override;
  ndk::ScopedAStatus onOpenFailed(const std::string& in_message, bool in_retriable) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
