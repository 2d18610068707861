#pragma once

// Answers to the display-control and display-update requests.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <string>

#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayControlState.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class IDisplayControlCallback : public ndk::ICInterface {
 public:
  enum class Response : int32_t {
    SUCCESS = 0,
    FAILURE = 2,
  };

  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b";

  static constexpr transaction_code_t TRANSACTION_onBeginLowPowerDisplayControlResponse =
      FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_onBeginLowPowerDisplayUpdatesResponse =
      FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_onEndLowPowerDisplayUpdatesResponse =
      FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_onEndLowPowerDisplayControlResponse =
      FIRST_CALL_TRANSACTION + 3;

  IDisplayControlCallback();
  ~IDisplayControlCallback() override;

  static std::shared_ptr<IDisplayControlCallback> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IDisplayControlCallback>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IDisplayControlCallback>* instance);

  virtual ndk::ScopedAStatus onBeginLowPowerDisplayControlResponse(
      IDisplayControlCallback::Response in_response) = 0;
  virtual ndk::ScopedAStatus onBeginLowPowerDisplayUpdatesResponse(
      IDisplayControlCallback::Response in_response) = 0;
  virtual ndk::ScopedAStatus onEndLowPowerDisplayUpdatesResponse(
      IDisplayControlCallback::Response in_response) = 0;
  virtual ndk::ScopedAStatus onEndLowPowerDisplayControlResponse(
      IDisplayControlCallback::Response in_response, const DisplayControlState& in_state) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IDisplayControlCallbackDefault : public IDisplayControlCallback {
 public:
  ndk::ScopedAStatus onBeginLowPowerDisplayControlResponse(
      IDisplayControlCallback::Response in_response) override;
  ndk::ScopedAStatus onBeginLowPowerDisplayUpdatesResponse(
      IDisplayControlCallback::Response in_response) override;
  ndk::ScopedAStatus onEndLowPowerDisplayUpdatesResponse(
      IDisplayControlCallback::Response in_response) override;
  ndk::ScopedAStatus onEndLowPowerDisplayControlResponse(
      IDisplayControlCallback::Response in_response, const DisplayControlState& in_state) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
