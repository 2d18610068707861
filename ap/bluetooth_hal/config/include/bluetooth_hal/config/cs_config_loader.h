#pragma once

// The channel-sounding calibration commands: read from their JSON file (a
// product-specific file stands in when the common one is unusable), each
// turned into a ready-to-send HCI command, and picked up again from the
// file a property names without restarting the HAL.

#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::config {

inline constexpr char kCsCalibrationFile[] =
    "/vendor/etc/bluetooth/bluetooth_channel_sounding_calibration.json";
inline constexpr char kCsConfigPathProperty[] = "persist.vendor.bluetooth.cs_config_path";

class CsConfigLoader {
 public:
  virtual ~CsConfigLoader() = default;

  // The process-wide loader; it has tried the files before it is returned.
  static CsConfigLoader& GetLoader();

  virtual bool LoadConfig() = 0;
  virtual bool LoadConfigFromFile(std::string_view path) = 0;
  virtual bool LoadConfigFromString(std::string_view json) = 0;
  virtual std::string DumpConfigToString() const = 0;
  // Rereads the file the property names, if any, then the list; empty
  // means no calibration. Use the list before the next call.
  virtual const std::vector<hci::HalPacket>& GetCsCalibrationCommands() = 0;
};

class CsConfigLoaderImpl : public CsConfigLoader {
 public:
  // With `load_files`, LoadConfig runs at construction.
  explicit CsConfigLoaderImpl(bool load_files = true);

  bool LoadConfig() override;
  bool LoadConfigFromFile(std::string_view path) override;
  bool LoadConfigFromString(std::string_view json) override;
  std::string DumpConfigToString() const override;
  const std::vector<hci::HalPacket>& GetCsCalibrationCommands() override;

 private:
  void MaybeReloadConfig();

  std::vector<hci::HalPacket> packets_;
};

}  // namespace bluetooth_hal::config
