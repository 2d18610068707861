#pragma once

// SAR transmit-power caps of the controller per radio technology (BR, EDR,
// BLE), sent as the vendor command 0xFF00: caps given by a caller, or
// looked up by area code in the region table of the properties. At every
// Bluetooth enable the configuration and the properties are read again and
// the default region power is applied. Caps above 80 are lowered to 80 and
// negative caps raised to 0; without high resolution a cap is sent in
// units of 4.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::zandrel::watch::extensions::sar {

// BR, EDR, BLE.
using TechCaps = std::array<uint8_t, 3>;

inline constexpr char kRegionTableEnabledProperty[] = "vendor.bluetooth.region_table.enabled";
inline constexpr char kDefaultPowerProperty[] = "persist.vendor.bluetooth.region_table.default";
inline constexpr char kRegionTableProperty[] = "persist.vendor.bluetooth.region_table";

// Fields up to each delimiter; an empty field between two delimiters
// counts, a delimiter at the very end adds none.
std::vector<std::string> SplitString(const std::string& text, char delimiter);

class BluetoothSarHandler : public hci::HciRouterClient {
 public:
  static constexpr uint16_t kSarOpcode = 0xFF00;
  static constexpr uint8_t kMaxCap = 80;

  BluetoothSarHandler();
  ~BluetoothSarHandler() override;

  static uint8_t ScopeCap(int8_t cap, bool high_resolution);
  static hci::HalPacket BuildCommand(const TechCaps& chain0, const TechCaps& chain1,
                                     const std::array<uint8_t, 6>& beamforming,
                                     bool high_resolution);

  bool SetBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble);
  bool SetBluetoothAreaCode(int32_t area_code);
  void InitializeWithConfigAndProperty();

  void OnBluetoothEnabled() override;
  void OnCommandCallback(const hci::HalPacket& event) override;

 private:
  bool SendCaps(const TechCaps& caps);

  std::mutex mutex_;
  bool high_resolution_ = false;
  bool region_table_enabled_ = false;
  TechCaps default_power_{80, 80, 80};
  std::unordered_map<int32_t, TechCaps> region_table_;
};

}  // namespace bluetooth_hal::zandrel::watch::extensions::sar
