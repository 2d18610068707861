#pragma once

// The listener the health-services client registers: data, availability,
// goal, flush, aggregation and large-data notifications.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aidl/vendor/norvale_hathwick/healthservices/AchievedGoal.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AggregationConfigWithStartInfo.h"
#include "aidl/vendor/norvale_hathwick/healthservices/AvailabilityUpdate.h"
#include "aidl/vendor/norvale_hathwick/healthservices/DataUpdate.h"
#include "aidl/vendor/norvale_hathwick/healthservices/LargeDataUpdate.h"

namespace aidl::vendor::norvale_hathwick::healthservices {

class IHealthServicesCallback : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 4;
  static inline const std::string hash = "notfrozen";
  static constexpr transaction_code_t TRANSACTION_onAvailabilityUpdates = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_onDataUpdates = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_onFlushCompleted = FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_onGoalsAchieved = FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_onAggregationsStarted = FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_onLargeDataUpdates = FIRST_CALL_TRANSACTION + 5;

  IHealthServicesCallback();
  ~IHealthServicesCallback() override;
  static std::shared_ptr<IHealthServicesCallback> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IHealthServicesCallback>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IHealthServicesCallback>* instance);

  virtual ndk::ScopedAStatus onAvailabilityUpdates(
      const std::vector<AvailabilityUpdate>& in_updates) = 0;
  virtual ndk::ScopedAStatus onDataUpdates(const std::vector<DataUpdate>& in_updates) = 0;
  virtual ndk::ScopedAStatus onFlushCompleted(int32_t in_id) = 0;
  virtual ndk::ScopedAStatus onGoalsAchieved(const std::vector<AchievedGoal>& in_goals) = 0;
  virtual ndk::ScopedAStatus onAggregationsStarted(
      const std::vector<AggregationConfigWithStartInfo>& in_aggregations) = 0;
  virtual ndk::ScopedAStatus onLargeDataUpdates(
      const std::vector<LargeDataUpdate>& in_updates) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

}  // namespace aidl::vendor::norvale_hathwick::healthservices
