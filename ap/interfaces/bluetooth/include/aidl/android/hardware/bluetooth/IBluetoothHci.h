/*
 * Carries HCI commands and data from the Bluetooth stack down to its HAL over binder. A client
 * first hands initialize a callback object, through which events and received data come back, then
 * sends packets as byte vectors. The proxy turns a method into a transaction under a fixed code,
 * and the stub's binder turns that code back into a call on the implementation. Both ends share
 * the descriptor and the codes, while the version and hash tell a peer which interface the other
 * end was built with.
 */
#pragma once

// The Bluetooth HCI interface that the HAL serves to the stack, with the
// server stub (BnBluetoothHci) and the client proxy (BpBluetoothHci).

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/IBluetoothHciCallbacks.h"

namespace aidl::android::hardware::bluetooth {

class IBluetoothHci : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "3f8d2ea1c5b74e0a9d6c1b2f7e4a8c0d5b9e6f21";

  // The codes are the wire contract: FIRST_CALL_TRANSACTION is 1, so close is 1 and sendScoData is
  // 6. Renumbering one breaks peers built with the old value, and kMethodNames in the source file
  // follows the same order.
  static constexpr transaction_code_t TRANSACTION_close = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_initialize = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_sendAclData = FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_sendHciCommand = FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_sendIsoData = FIRST_CALL_TRANSACTION + 4;
  static constexpr transaction_code_t TRANSACTION_sendScoData = FIRST_CALL_TRANSACTION + 5;

  IBluetoothHci();
  ~IBluetoothHci() override;

  static std::shared_ptr<IBluetoothHci> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IBluetoothHci>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IBluetoothHci>* instance);

  virtual ndk::ScopedAStatus close() = 0;
  virtual ndk::ScopedAStatus initialize(
      const std::shared_ptr<IBluetoothHciCallbacks>& in_callback) = 0;
  virtual ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& in_data) = 0;
  virtual ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& in_command) = 0;
  virtual ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& in_data) = 0;
  virtual ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& in_data) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Leaves the six HCI methods pure virtual for the implementation to fill in. The version and hash
// are final, so a derived class can't report different ones.
class BnBluetoothHci : public ndk::BnCInterface<IBluetoothHci> {
 public:
  BnBluetoothHci();
  ~BnBluetoothHci() override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

class BpBluetoothHci : public ndk::BpCInterface<IBluetoothHci> {
 public:
  explicit BpBluetoothHci(const ndk::SpAIBinder& binder);
  ~BpBluetoothHci() override;
  ndk::ScopedAStatus close() override;
  ndk::ScopedAStatus initialize(const std::shared_ptr<IBluetoothHciCallbacks>& in_callback) override;
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& in_data) override;
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& in_command) override;
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& in_data) override;
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& in_data) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  // Starts at -1, which can't be mistaken for the version 1 declared above. It is atomic because
  // several threads may use one proxy.
  std::atomic<int32_t> cached_version_{-1};
  // Goes with cached_hash_: a string can't be replaced atomically as the version can, so it needs
  // a lock.
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

}  // namespace aidl::android::hardware::bluetooth
