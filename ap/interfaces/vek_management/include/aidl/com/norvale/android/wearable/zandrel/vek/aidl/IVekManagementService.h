#pragma once

// The MCU management service of mcu_supervisord: dynamic configuration of
// the MCU's flag packages, MCU restarts and firmware feature gates. All
// methods are two-way.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "aidl/com/norvale/android/wearable/zandrel/vek/aidl/DynamicConfiguration.h"
#include "aidl/com/norvale/android/wearable/zandrel/vek/aidl/IVekSkorvelEventListener.h"
#include "aidl/com/norvale/android/wearable/zandrel/vek/aidl/VekFeatureGate.h"

namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl {

class IVekManagementService : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 2;
  static inline const std::string hash = "472e69801bc6185a7ef0e383237b2c1ddbfb0b3d";
  static constexpr transaction_code_t TRANSACTION_updateDynamicConfiguration =
      FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_requestReboot = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_addSkorvelEventListener =
      FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_isVekFeatureEnabled = FIRST_CALL_TRANSACTION + 3;

  IVekManagementService();
  ~IVekManagementService() override;
  static std::shared_ptr<IVekManagementService> fromBinder(const ndk::SpAIBinder& binder);

  virtual ndk::ScopedAStatus updateDynamicConfiguration(
      const DynamicConfiguration& in_dynamicConfiguration) = 0;
  virtual ndk::ScopedAStatus requestReboot() = 0;
  virtual ndk::ScopedAStatus addSkorvelEventListener(
      const std::shared_ptr<IVekSkorvelEventListener>& in_listener) = 0;
  virtual ndk::ScopedAStatus isVekFeatureEnabled(int32_t in_featureId,
                                                 std::optional<VekFeatureGate>* _aidl_return) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

class BnVekManagementService : public ndk::BnCInterface<IVekManagementService> {
 public:
  BnVekManagementService();
  ~BnVekManagementService() override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

class BpVekManagementService : public ndk::BpCInterface<IVekManagementService> {
 public:
  explicit BpVekManagementService(const ndk::SpAIBinder& binder);
  ~BpVekManagementService() override;
  ndk::ScopedAStatus updateDynamicConfiguration(
      const DynamicConfiguration& in_dynamicConfiguration) override;
  ndk::ScopedAStatus requestReboot() override;
  ndk::ScopedAStatus addSkorvelEventListener(
      const std::shared_ptr<IVekSkorvelEventListener>& in_listener) override;
  ndk::ScopedAStatus isVekFeatureEnabled(int32_t in_featureId,
                                         std::optional<VekFeatureGate>* _aidl_return) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl
