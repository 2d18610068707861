#pragma once

// The common generation's channel-sounding work: the controller's
// capabilities (read at every enable) offered to the peer, the calibration
// commands of the configuration, sessions or the peer's ranging-setting
// reply, and one synthetic Ranging Service notification per procedure for
// sessions that ask for it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSoundingSession.h"
#include "aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSoundingSessionCallback.h"
#include "bluetooth_hal/extensions/cs/cs_formats.h"
#include "bluetooth_hal/hci/hci_monitor.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::extensions::cs {

using aidl::android::hardware::bluetooth::ranging::IBluetoothChannelSoundingSession;
using aidl::android::hardware::bluetooth::ranging::IBluetoothChannelSoundingSessionCallback;

class BluetoothChannelSoundingHandler : public hci::HciRouterClient {
 public:
  // Through HciRouterClient::Create, which registers the monitors.
  static std::shared_ptr<BluetoothChannelSoundingHandler> Create();
  BluetoothChannelSoundingHandler();
  ~BluetoothChannelSoundingHandler() override;

  bool GetVendorSpecificData(VendorSpecificList* out);
  bool GetSupportedSessionTypes(std::optional<std::vector<int32_t>>* out);
  bool GetMaxSupportedCsSecurityLevel(int32_t* out);
  bool OpenSession(const BluetoothChannelSoundingParameters& parameters,
                   const std::shared_ptr<IBluetoothChannelSoundingSessionCallback>& callback,
                   std::shared_ptr<IBluetoothChannelSoundingSession>* out);
  void HandleVendorSpecificReply(
      uint32_t connection_handle, const VendorSpecificList& list,
      const std::shared_ptr<IBluetoothChannelSoundingSessionCallback>& callback);

  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;
  void HandleCsSubevent(const hci::HalPacket& packet);

 private:
  struct SessionTracker {
    BluetoothChannelSoundingParameters parameters;
    VendorSpecificList vendor_specific_data;
    uint16_t last_procedure_counter = 0xFFFF;
    bool fake_notification = false;
  };

  void RegisterMonitors();

  std::mutex mutex_;
  std::vector<uint8_t> local_capability_;
  std::unordered_map<uint16_t, SessionTracker> sessions_;
  hci::HciMonitor subevent_result_monitor_;
  hci::HciMonitor procedure_enable_monitor_;
};

}  // namespace bluetooth_hal::extensions::cs
