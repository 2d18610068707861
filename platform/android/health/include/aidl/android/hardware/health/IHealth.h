/*
 * Declares the two binder interfaces of the health service. A client hands an IHealthInfoCallback
 * to IHealth, and reports then come back as calls on that callback, so the client is itself a
 * server for them and needs a binder thread to receive them from another process. For each
 * interface, the Bn class is the base of an implementation and the Bp class forwards calls to a
 * binder.
 */
#pragma once

// The platform's health HAL, as far as the watch's programs use it: a
// callback registered for every health report (the first comes at once).

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "aidl/android/hardware/health/HealthInfo.h"

namespace aidl::android::hardware::health {

class IHealthInfoCallback : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "notfrozen";
  // Part of the protocol between the processes: both sides must agree on this number. A further
  // method takes the next offset and leaves this one unchanged.
  static constexpr transaction_code_t TRANSACTION_healthInfoChanged = FIRST_CALL_TRANSACTION + 0;

  IHealthInfoCallback();
  ~IHealthInfoCallback() override;
  static std::shared_ptr<IHealthInfoCallback> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IHealthInfoCallback>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IHealthInfoCallback>* instance);

  // An ordinary two-way call, not a oneway one: the reporter waits until the receiver has
  // returned.
  virtual ndk::ScopedAStatus healthInfoChanged(const HealthInfo& in_info) = 0;
};

// Leaves healthInfoChanged pure, so a receiver derives from this class and implements it.
class BnHealthInfoCallback : public ndk::BnCInterface<IHealthInfoCallback> {
 protected:
  ndk::SpAIBinder createBinder() override;
};

class BpHealthInfoCallback : public ndk::BpCInterface<IHealthInfoCallback> {
 public:
  explicit BpHealthInfoCallback(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
  ndk::ScopedAStatus healthInfoChanged(const HealthInfo& in_info) override;
};

class IHealth : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "notfrozen";
  static constexpr transaction_code_t TRANSACTION_registerCallback = FIRST_CALL_TRANSACTION + 0;

  IHealth();
  ~IHealth() override;
  static std::shared_ptr<IHealth> fromBinder(const ndk::SpAIBinder& binder);

  virtual ndk::ScopedAStatus registerCallback(
      const std::shared_ptr<IHealthInfoCallback>& in_callback) = 0;
};

class BnHealth : public ndk::BnCInterface<IHealth> {
 protected:
  ndk::SpAIBinder createBinder() override;
};

class BpHealth : public ndk::BpCInterface<IHealth> {
 public:
  explicit BpHealth(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
  ndk::ScopedAStatus registerCallback(
      const std::shared_ptr<IHealthInfoCallback>& in_callback) override;
};

}  // namespace aidl::android::hardware::health
