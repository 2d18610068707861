#pragma once

// Receives a render session's messages from its renderer on the MCU.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <string>

#include <aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionMessage.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class IRenderSessionMessageReceiver : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b";

  static constexpr transaction_code_t TRANSACTION_onMessageReceived = FIRST_CALL_TRANSACTION + 0;

  IRenderSessionMessageReceiver();
  ~IRenderSessionMessageReceiver() override;

  static std::shared_ptr<IRenderSessionMessageReceiver> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(
      AParcel* parcel, const std::shared_ptr<IRenderSessionMessageReceiver>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IRenderSessionMessageReceiver>* instance);

  virtual ndk::ScopedAStatus onMessageReceived(const RenderSessionMessage& in_message) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IRenderSessionMessageReceiverDefault : public IRenderSessionMessageReceiver {
 public:
  ndk::ScopedAStatus onMessageReceived(const RenderSessionMessage& in_message) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
