#pragma once

// The Binder face of the HCI service: serves the Bluetooth HCI interface to
// the stack and adapts it to BluetoothHci; follows the stack's death.

#include <android/binder_auto_utils.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "aidl/android/hardware/bluetooth/IBluetoothHci.h"
#include "bluetooth_hal/bluetooth_hci.h"

namespace bluetooth_hal {

using aidl::android::hardware::bluetooth::IBluetoothHciCallbacks;

// The stack's callbacks object as a BluetoothHciCallback; results of the
// remote calls are ignored.
class HciProxyCallback : public BluetoothHciCallback {
 public:
  explicit HciProxyCallback(std::shared_ptr<IBluetoothHciCallbacks> callbacks)
      : callbacks_(std::move(callbacks)) {}

  void InitializationComplete(BluetoothHciStatus status) override;
  void HciEventReceived(const hci::HalPacket& packet) override;
  void AclDataReceived(const hci::HalPacket& packet) override;
  void ScoDataReceived(const hci::HalPacket& packet) override;
  void IsoDataReceived(const hci::HalPacket& packet) override;

 private:
  std::shared_ptr<IBluetoothHciCallbacks> callbacks_;
};

class BluetoothHalDeathRecipient {
 public:
  BluetoothHalDeathRecipient();
  ~BluetoothHalDeathRecipient();

  void LinkToDeath(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks);
  void UnlinkToDeath(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks);
  void ServiceDied();
  bool HasDied() const;

 private:
  mutable std::mutex mutex_;
  bool has_died_ = false;
  std::shared_ptr<IBluetoothHciCallbacks> callbacks_;
  AIBinder_DeathRecipient* recipient_ = nullptr;
};

class HciProxyAidl : public aidl::android::hardware::bluetooth::BnBluetoothHci {
 public:
  static std::shared_ptr<HciProxyAidl> Create();
  HciProxyAidl();

  ndk::ScopedAStatus initialize(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) override;
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& command) override;
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus close() override;
  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;

 private:
  std::shared_ptr<BluetoothHalDeathRecipient> death_recipient_;
  std::mutex mutex_;
  std::function<void(const std::shared_ptr<BluetoothHalDeathRecipient>&)> unlink_;
};

// Registers the service under the interface descriptor + "/default".
bool PublishHciService(const std::shared_ptr<HciProxyAidl>& service);
// The calling thread serves Binder calls from then on; does not return.
[[noreturn]] void JoinServiceThreadPool();

}  // namespace bluetooth_hal
