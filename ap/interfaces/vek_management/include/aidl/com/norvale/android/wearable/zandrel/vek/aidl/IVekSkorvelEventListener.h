#pragma once

// The listener a client gives for MCU logging events (two-way calls).

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "aidl/com/norvale/android/wearable/zandrel/vek/aidl/VekSkorvelEventPii.h"

namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl {

class IVekSkorvelEventListener : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 2;
  static inline const std::string hash = "472e69801bc6185a7ef0e383237b2c1ddbfb0b3d";
  static constexpr transaction_code_t TRANSACTION_onVekSkorvelEvent = FIRST_CALL_TRANSACTION + 0;

  IVekSkorvelEventListener();
  ~IVekSkorvelEventListener() override;
  static std::shared_ptr<IVekSkorvelEventListener> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IVekSkorvelEventListener>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IVekSkorvelEventListener>* instance);

  virtual ndk::ScopedAStatus onVekSkorvelEvent(const VekSkorvelEventPii& in_event) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

class BnVekSkorvelEventListener : public ndk::BnCInterface<IVekSkorvelEventListener> {
 public:
  BnVekSkorvelEventListener();
  ~BnVekSkorvelEventListener() override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

class BpVekSkorvelEventListener : public ndk::BpCInterface<IVekSkorvelEventListener> {
 public:
  explicit BpVekSkorvelEventListener(const ndk::SpAIBinder& binder);
  ~BpVekSkorvelEventListener() override;
  ndk::ScopedAStatus onVekSkorvelEvent(const VekSkorvelEventPii& in_event) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl
