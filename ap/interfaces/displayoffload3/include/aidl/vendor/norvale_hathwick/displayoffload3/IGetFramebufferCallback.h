#pragma once

// The answer to getFramebuffer: the framebuffer read back into a hardware buffer.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <string>

#include <android/hardware_buffer_aidl.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class IGetFramebufferCallback : public ndk::ICInterface {
 public:
  enum class Response : int32_t {
    SUCCESS = 0,
    FAILURE = 2,
  };

  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b";

  static constexpr transaction_code_t TRANSACTION_onGetFramebufferResponse =
      FIRST_CALL_TRANSACTION + 0;

  IGetFramebufferCallback();
  ~IGetFramebufferCallback() override;

  static std::shared_ptr<IGetFramebufferCallback> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IGetFramebufferCallback>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IGetFramebufferCallback>* instance);

  virtual ndk::ScopedAStatus onGetFramebufferResponse(
      IGetFramebufferCallback::Response in_response,
      const ::aidl::android::hardware::HardwareBuffer& in_buffer) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IGetFramebufferCallbackDefault : public IGetFramebufferCallback {
 public:
  ndk::ScopedAStatus onGetFramebufferResponse(
      IGetFramebufferCallback::Response in_response,
      const ::aidl::android::hardware::HardwareBuffer& in_buffer) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
