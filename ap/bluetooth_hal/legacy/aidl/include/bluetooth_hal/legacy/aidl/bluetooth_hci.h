#pragma once

// The legacy generation's server of the Bluetooth HCI interface. It brings
// the controller up through the shim and the bring-up protocol, provisions
// the address, passes the stack's packets to the flow control and the
// controller's back (with a few held back while the vendor snoop log
// captures), watches its own close with a 1 s timer and follows the death of
// the stack.
//
// One setup lock, waited for at most 4 s, serialises opening, closing and
// the coexistence device's reset demand; a close that cannot take it
// returns -110 and changes nothing.

#include <android/binder_auto_utils.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "aidl/android/hardware/bluetooth/IBluetoothHci.h"
#include "bluetooth_hal/legacy/common/alarm_timer.h"
#include "bluetooth_hal/legacy/hci/hci_flow_control.h"
#include "pw_chrono/system_clock.h"
#include "pw_sync/binary_semaphore.h"

namespace android::hardware::bluetooth::aidl::btlinux {

using ::aidl::android::hardware::bluetooth::IBluetoothHciCallbacks;

// 0 for fewer than 2 bytes, else byte 0 * 256 + byte 1 (the opcode swapped).
uint16_t GetCommandOpcode(const std::vector<uint8_t>& command);
// The first Set Event Mask with the Sniff Subrating event (bit 45) cleared.
std::vector<uint8_t> GetModifiedEventMask(const std::vector<uint8_t>& command);
bool IsControllerDebugDumpOpcode(const std::vector<uint8_t>& command);

class BluetoothHci;

class BluetoothDeathRecipient {
 public:
  explicit BluetoothDeathRecipient(BluetoothHci* hci);
  ~BluetoothDeathRecipient();

  void linkToDeath(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks);
  void unlinkToDeath(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks);
  void serviceDied();

  std::atomic<bool> died{false};

 private:
  BluetoothHci* hci_;
  std::mutex mutex_;
  std::shared_ptr<IBluetoothHciCallbacks> callbacks_;
  AIBinder_DeathRecipient* recipient_;
};

class BluetoothHci : public ::aidl::android::hardware::bluetooth::BnBluetoothHci {
 public:
  static constexpr int32_t kInvalidArgument = -22;
  static constexpr int32_t kTimedOut = -110;

  BluetoothHci();
  ~BluetoothHci() override;

  binder_status_t dump(int fd, const char** args, uint32_t num_args) override;
  ndk::ScopedAStatus close() override;
  ndk::ScopedAStatus initialize(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) override;
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& command) override;
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& data) override;

  // The coexistence device's demand for a controller reset.
  void resetBtCallback();
  bool is_open() const { return flow_control_.load() != nullptr; }

 private:
  class SetupLock;

  ndk::ScopedAStatus initialize_impl(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks);
  ndk::ScopedAStatus perform_init();
  void perform_close();
  void close_controller();
  bool open_coex_dev();
  void sendDataToController(uint8_t type, const std::vector<uint8_t>& data);
  // Enables the extension services that wait for the setup lock.
  void startZandrelHalExtensions(hci::HciFlowControl* flow);
  bool StartWatchCloseTimer();
  bool StopWatchCloseTimer();
  void CloseWatchTimeout();
  bool LockSetup();
  void UnlockSetup();

  std::unique_ptr<AlarmTimer> close_watch_;
  bool event_mask_changed_ = false;
  std::atomic<hci::HciFlowControl*> flow_control_{nullptr};
  pw::sync::BinarySemaphore setup_;
  std::shared_ptr<BluetoothDeathRecipient> death_recipient_;
  std::function<void(const std::shared_ptr<BluetoothDeathRecipient>&)> unlink_;
  pw::chrono::SystemClock::time_point close_started_;
};

// The process's stack callbacks (empty while none are connected).
std::shared_ptr<IBluetoothHciCallbacks> GetStackCallbacks();

}  // namespace android::hardware::bluetooth::aidl::btlinux
