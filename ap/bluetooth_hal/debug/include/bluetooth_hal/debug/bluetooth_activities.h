#pragma once

// Follows the controller's connection events through the router: which
// connection handles are open (with the peer behind each) and how many,
// the last 64 connection events for dumps, and listeners of the count.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::hci {

// Six bytes, most significant first; the text hides the first four.
class BluetoothAddress : public std::array<uint8_t, 6> {
 public:
  BluetoothAddress() : std::array<uint8_t, 6>{} {}
  std::string ToString() const;
};

class BluetoothActivities {
 public:
  virtual ~BluetoothActivities() = default;

  static void Start();
  static BluetoothActivities& Get();

  virtual bool HasConnectedDevice() const = 0;
  virtual bool IsConnected(uint16_t handle) const = 0;
  virtual size_t GetConnectionHandleCount() const = 0;
  // The listener is not called at registration; calling the returned
  // closure removes it (again: harmless).
  virtual std::function<void()> RegisterConnectionCountChangedCallback(
      std::function<void(int)> callback) = 0;
};

class BluetoothActivitiesImpl : public BluetoothActivities,
                                public HciRouterClient,
                                public debug::DebugClient {
 public:
  static constexpr size_t kMaxHistory = 64;

  struct ConnectionActivity {
    uint16_t connection_handle = 0;
    BluetoothAddress address;
    std::string event;
    std::string status;
    std::string timestamp;
  };

  BluetoothActivitiesImpl();

  bool HasConnectedDevice() const override;
  bool IsConnected(uint16_t handle) const override;
  size_t GetConnectionHandleCount() const override;
  std::function<void()> RegisterConnectionCountChangedCallback(
      std::function<void(int)> callback) override;

  void OnCommandCallback(const HalPacket&) override {}
  void OnMonitorPacketCallback(MonitorMode mode, const HalPacket& packet) override;
  void OnBluetoothChipReady() override;
  void OnBluetoothChipClosed() override;
  std::vector<debug::Coredump> Dump() override;

  void OnAllDevicesDisconnected();

 private:
  void HandleBleMetaEvent(const HalPacket& packet);
  void HandleConnectCompleteEvent(const HalPacket& packet);
  void HandleDisconnectCompleteEvent(const HalPacket& packet);
  void RecordActivity(uint16_t handle, const BluetoothAddress& address, std::string event,
                      uint8_t status);
  void NotifyCount();

  mutable std::recursive_mutex mutex_;
  std::deque<ConnectionActivity> history_;
  std::unordered_map<uint16_t, BluetoothAddress> connected_;
  std::unordered_map<uint32_t, std::function<void(int)>> listeners_;
  uint32_t next_registration_ = 0;
};

// "0x" and the value in lowercase hex, zero-padded to `width` digits.
std::string ToHexString(uint16_t value, int width);
// The name of an HCI status code; 26 and above give "Unknown result code".
std::string StatusName(uint8_t status);

}  // namespace bluetooth_hal::hci
