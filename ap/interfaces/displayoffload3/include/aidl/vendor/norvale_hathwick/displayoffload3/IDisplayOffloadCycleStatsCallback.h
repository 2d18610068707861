#pragma once

// The answer to getOffloadCycleStats; with an error code the statistics are all defaults.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <memory>
#include <string>

#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadCycleStats.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class IDisplayOffloadCycleStatsCallback : public ndk::ICInterface {
 public:
  enum class ErrorCode : int32_t {
    NONE = 0,
    UNKNOWN = 1,
    NO_DATA = 2,
    NOT_READY = 3,
    TIMEOUT = 4,
  };

  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b";

  static constexpr transaction_code_t TRANSACTION_onOffloadCycleStats = FIRST_CALL_TRANSACTION + 0;

  IDisplayOffloadCycleStatsCallback();
  ~IDisplayOffloadCycleStatsCallback() override;

  static std::shared_ptr<IDisplayOffloadCycleStatsCallback> fromBinder(
      const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(
      AParcel* parcel, const std::shared_ptr<IDisplayOffloadCycleStatsCallback>& instance);
  static binder_status_t readFromParcel(
      const AParcel* parcel, std::shared_ptr<IDisplayOffloadCycleStatsCallback>* instance);

  virtual ndk::ScopedAStatus onOffloadCycleStats(
      const DisplayOffloadCycleStats& in_stats,
      IDisplayOffloadCycleStatsCallback::ErrorCode in_errorCode) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION.
class IDisplayOffloadCycleStatsCallbackDefault : public IDisplayOffloadCycleStatsCallback {
 public:
  ndk::ScopedAStatus onOffloadCycleStats(
      const DisplayOffloadCycleStats& in_stats,
      IDisplayOffloadCycleStatsCallback::ErrorCode in_errorCode) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
