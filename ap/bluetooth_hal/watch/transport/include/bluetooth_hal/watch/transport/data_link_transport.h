#pragma once

// Vendor transport 100: HCI to a controller behind the MCU, every operation
// through the process's data-link helper on the MCU's "Bluetooth" link.
// Packets from the controller reach the HAL with their H4 type in front.
// The transport follows the HAL state: UART speed around the firmware
// download, low-power mode and sniff offload once the controller is ready.

#include <atomic>
#include <functional>

#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/legacy/offload/data_link_helper.h"
#include "bluetooth_hal/transport/transport_interface.h"

namespace bluetooth_hal::zandrel::watch::transport {

inline constexpr int kDataLinkTransportType = 100;

// The Bluetooth mode node of the hardware control: 1 before the link is
// prepared, 2 after it, 3 at cleanup. Until the hardware control is part of
// this build, the request is logged.
using BluetoothModeSetter = std::function<void(int mode)>;

class DataLinkTransportInstance : public bluetooth_hal::transport::TransportInstance,
                                  public virtual bluetooth_hal::transport::Subscriber {
 public:
  DataLinkTransportInstance();
  // For tests: another helper, mode setter and sniff-offload setting.
  DataLinkTransportInstance(android::hardware::bluetooth::hci::DataLinkHelper& helper,
                            BluetoothModeSetter set_mode, bool sniff_offload);
  ~DataLinkTransportInstance() override;

  bool Initialize(bluetooth_hal::transport::TransportInstanceCallback* callback) override;
  void Cleanup() override;
  bool IsTransportActive() const override;
  // False only for a command the helper did not write (the core then
  // completes it as failed); every other packet reports true.
  bool Send(const hci::HalPacket& packet) override;
  bluetooth_hal::transport::TransportType GetInstanceTransportType() const override;
  void NotifyHalStateChange(HalState state) override;

 private:
  android::hardware::bluetooth::hci::DataLinkHelper& helper_;
  BluetoothModeSetter set_mode_;
  bool sniff_offload_;
  std::atomic<bluetooth_hal::transport::TransportInstanceCallback*> callback_{nullptr};
  std::atomic<HalState> hal_state_{HalState::kShutdown};
  bool low_power_mode_ = false;
};

}  // namespace bluetooth_hal::zandrel::watch::transport
