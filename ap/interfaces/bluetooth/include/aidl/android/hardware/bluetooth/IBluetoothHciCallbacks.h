/*
 * Brings HCI events and received ACL, SCO and ISO data from the Bluetooth HAL up to the stack. The
 * roles are the reverse of IBluetoothHci: the stack implements the stub and passes it to
 * initialize, and the HAL calls it through the proxy. One callback reports how the initialisation
 * went, and the packet callbacks carry raw bytes. Both ends have to agree on the descriptor and
 * the codes.
 */
#pragma once

// The stack's callbacks of the Bluetooth HCI interface, with the server stub
// (BnBluetoothHciCallbacks) and the client proxy (BpBluetoothHciCallbacks).

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/Status.h"

namespace aidl::android::hardware::bluetooth {

class IBluetoothHciCallbacks : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "b1a6b7f4de5e3b4d7c4ed4a1c2b2c0d8e5a9f317";

  // Offsets run from 0 to 4, so aclDataReceived is 1 and scoDataReceived is 5. A method put in
  // between would shift the codes that existing peers send; one added at the end leaves them as
  // they are.
  static constexpr transaction_code_t TRANSACTION_aclDataReceived = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_hciEventReceived = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_initializationComplete =
      FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_isoDataReceived = FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_scoDataReceived = FIRST_CALL_TRANSACTION + 4;

  IBluetoothHciCallbacks();
  ~IBluetoothHciCallbacks() override;

  static std::shared_ptr<IBluetoothHciCallbacks> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IBluetoothHciCallbacks>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IBluetoothHciCallbacks>* instance);

  virtual ndk::ScopedAStatus aclDataReceived(const std::vector<uint8_t>& in_data) = 0;
  virtual ndk::ScopedAStatus hciEventReceived(const std::vector<uint8_t>& in_event) = 0;
  // Unlike the packet callbacks this takes an enum. Status has int32_t underneath, so SUCCESS
  // stands for 0 and UNKNOWN for 4.
  virtual ndk::ScopedAStatus initializationComplete(Status in_status) = 0;
  virtual ndk::ScopedAStatus isoDataReceived(const std::vector<uint8_t>& in_data) = 0;
  virtual ndk::ScopedAStatus scoDataReceived(const std::vector<uint8_t>& in_data) = 0;
  // This method and the hash have no TRANSACTION_ constant here; OnTransact matches them by codes
  // from aidl_support.
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

class BnBluetoothHciCallbacks : public ndk::BnCInterface<IBluetoothHciCallbacks> {
 public:
  BnBluetoothHciCallbacks();
  ~BnBluetoothHciCallbacks() override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

class BpBluetoothHciCallbacks : public ndk::BpCInterface<IBluetoothHciCallbacks> {
 public:
  explicit BpBluetoothHciCallbacks(const ndk::SpAIBinder& binder);
  ~BpBluetoothHciCallbacks() override;
  ndk::ScopedAStatus aclDataReceived(const std::vector<uint8_t>& in_data) override;
  ndk::ScopedAStatus hciEventReceived(const std::vector<uint8_t>& in_event) override;
  ndk::ScopedAStatus initializationComplete(Status in_status) override;
  ndk::ScopedAStatus isoDataReceived(const std::vector<uint8_t>& in_data) override;
  ndk::ScopedAStatus scoDataReceived(const std::vector<uint8_t>& in_data) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  // The cached values belong to one proxy object, so a new proxy for the same binder starts from
  // -1 again.
  std::atomic<int32_t> cached_version_{-1};
  std::mutex cached_hash_mutex_;
  // Starts as the text -1, which differs from the hash declared above. Hold cached_hash_mutex_ to
  // read or change it.
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::android::hardware::bluetooth
