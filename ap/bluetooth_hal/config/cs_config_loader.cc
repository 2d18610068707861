/*
 * Loads channel-sounding calibration commands from JSON and keeps them as ready-made HCI packets.
 * The constructor can try the common file and then a product-specific one; both take the same path
 * of reading, parsing and converting each command to bytes. A new list replaces the old one only
 * when it holds at least one packet. Fetching the list first checks a property that can name
 * another file to load, so the contents may change from one call to the next.
 */
#include "bluetooth_hal/config/cs_config_loader.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "bluetooth_hal/config/json_config.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"
#include "cs_config.pb.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::config {
namespace {

using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.cs_config";

// Puts the product name before the extension: for product abc the name ends in
// _calibration_abc.json.
std::string ProductSpecificPath(const std::string& product) {
  std::string path = kCsCalibrationFile;
  const size_t json = path.rfind(".json");
  if (json != std::string::npos) path.erase(json);
  return path + "_" + product + ".json";
}

// Lays out the type, the opcode low byte first, the length, then sub_opcode ahead of data. Opcode
// 258 (0x0102) becomes 02 01. The length byte is copied from the config, not counted, so the file
// must keep it in step with the bytes that follow.
hci::HalPacket ToPacket(const proto::Command& command) {
  std::vector<uint8_t> bytes{
      static_cast<uint8_t>(command.packet_type()), static_cast<uint8_t>(command.opcode()),
      static_cast<uint8_t>(command.opcode() >> 8), static_cast<uint8_t>(command.payload_length())};
  for (uint32_t value : command.sub_opcode()) bytes.push_back(static_cast<uint8_t>(value));
  for (uint32_t value : command.data()) bytes.push_back(static_cast<uint8_t>(value));
  return hci::HalPacket(std::move(bytes));
}

}  // namespace

CsConfigLoader& CsConfigLoader::GetLoader() {
  static CsConfigLoaderImpl loader;
  return loader;
}

CsConfigLoaderImpl::CsConfigLoaderImpl(bool load_files) {
  if (load_files) LoadConfig();
}

bool CsConfigLoaderImpl::LoadConfig() {
  if (LoadConfigFromFile(kCsCalibrationFile)) {
    Log(LogSeverity::kInfo, kTag,
        std::string("LoadConfig: Successfully loaded calibration config from default file '") +
            kCsCalibrationFile + "'.");
    return true;
  }
  const std::string product =
      util::AndroidBaseWrapper::GetWrapper().GetProperty("ro.product.name", "");
  if (!product.empty()) {
    const std::string path = ProductSpecificPath(product);
    if (LoadConfigFromFile(path)) {
      Log(LogSeverity::kInfo, kTag,
          "LoadConfig: Successfully loaded product-specific calibration config from '" + path +
              "'.");
      return true;
    }
  }
  Log(LogSeverity::kWarning, kTag,
      "LoadConfig: Failed to load calibration config from any source.");
  return false;
}

bool CsConfigLoaderImpl::LoadConfigFromFile(std::string_view path) {
  std::string json;
  return ReadConfigFile(path, kTag, json) && LoadConfigFromString(json);
}

bool CsConfigLoaderImpl::LoadConfigFromString(std::string_view json) {
  proto::CalibrationCommands commands;
  std::string error;
  if (!ParseJsonConfig(json, commands, error)) {
    Log(LogSeverity::kError, kTag,
        "LoadConfigFromString: Failed to parse json content, error: " + error);
    return false;
  }
  std::vector<hci::HalPacket> packets;
  packets.reserve(static_cast<size_t>(commands.commands_size()));
  for (const proto::Command& command : commands.commands()) packets.push_back(ToPacket(command));
  // A file that parses but holds no commands counts as a failure, which lets LoadConfig go on to
  // the product file.
  if (packets.empty()) return false;
  packets_ = std::move(packets);
  Log(LogSeverity::kInfo, kTag, DumpConfigToString());
  return true;
}

std::string CsConfigLoaderImpl::DumpConfigToString() const {
  return "--- CsConfigLoaderImpl State ---\nCS Calibration Commands Loaded: " +
         std::to_string(packets_.size()) + " command(s)\n" + std::string(31, '-') + "\n";
}

// The reference is to the member itself, so a later call that reloads replaces the packets behind
// it.
const std::vector<hci::HalPacket>& CsConfigLoaderImpl::GetCsCalibrationCommands() {
  MaybeReloadConfig();
  return packets_;
}

// Runs on each fetch, so an edited file takes effect without a restart; with the property unset
// the list stays as loaded.
void CsConfigLoaderImpl::MaybeReloadConfig() {
  const std::string path =
      util::AndroidBaseWrapper::GetWrapper().GetProperty(kCsConfigPathProperty, "");
  if (path.empty()) return;
  std::vector<hci::HalPacket> previous = packets_;
  if (LoadConfigFromFile(path)) {
    Log(LogSeverity::kInfo, kTag,
        "MaybeReloadConfig: Successfully reloaded calibration config from property '" + path +
            "'.");
  } else {
    packets_ = std::move(previous);
  }
}

}  // namespace bluetooth_hal::config
