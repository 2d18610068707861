#pragma once

// How the controller is brought up on the active transport: its set-up
// commands, its firmware files cut into packets (streamed from the files,
// never held whole), and two delays of the sequence. Read from
// "/vendor/etc/bluetooth/firmware_config.json".

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/transport/transport_type.h"

namespace bluetooth_hal::config {

namespace proto {
class FirmwareConfigForTransport;
}

inline constexpr char kFirmwareConfigFile[] = "/vendor/etc/bluetooth/firmware_config.json";

enum class SetupCommandType : int {
  kReset = 0,
  kReadChipId = 1,
  kUpdateChipBaudRate = 2,
  kSetFastDownload = 3,
  kDownloadMinidrv = 4,
  kReadFwVersion = 5,
  kSetupLowPowerMode = 6,
  kWriteBdAddress = 7,
};
const char* SetupCommandTypeToString(SetupCommandType type);

class FirmwarePacket {
 public:
  enum Kind : int { kSetupCommand = 0, kData = 1 };
  FirmwarePacket(Kind kind, hci::HalPacket packet) : kind_(kind), packet_(std::move(packet)) {}
  virtual ~FirmwarePacket() = default;
  Kind GetKind() const { return kind_; }
  const hci::HalPacket& GetPacket() const { return packet_; }

 private:
  Kind kind_;
  hci::HalPacket packet_;
};

class SetupCommandPacket : public FirmwarePacket {
 public:
  SetupCommandPacket(SetupCommandType type, hci::HalPacket packet)
      : FirmwarePacket(kSetupCommand, std::move(packet)), type_(type) {}
  SetupCommandType GetCommandType() const { return type_; }

 private:
  SetupCommandType type_;
};

class DataPacket : public FirmwarePacket {
 public:
  DataPacket(hci::HalPacket packet, bool is_final)
      : FirmwarePacket(kData, std::move(packet)), final_(is_final) {}
  // Ends a firmware file: the provisioner waits for its completion.
  bool IsFinal() const { return final_; }

 private:
  bool final_;
};

class FirmwareConfigLoader {
 public:
  virtual ~FirmwareConfigLoader() = default;
  static FirmwareConfigLoader& GetLoader();

  virtual bool LoadConfig() = 0;
  virtual bool LoadConfigFromFile(std::string_view path) = 0;
  virtual bool LoadConfigFromString(std::string_view json) = 0;
  virtual std::string DumpConfigToString() const = 0;
  virtual bool SelectFirmwareConfiguration(transport::TransportType type) = 0;
  // Back to the first firmware file (opened).
  virtual bool ResetFirmwareDataLoadingState() = 0;
  // The next packet or buffer of the firmware; none at the end.
  virtual std::optional<DataPacket> GetNextFirmwareData() = 0;
  virtual const SetupCommandPacket* GetSetupCommandPacket(SetupCommandType type) const = 0;
  virtual int GetLoadMiniDrvDelayMs() const = 0;
  virtual int GetLaunchRamDelayMs() const = 0;
  virtual int GetFirmwareFileCount() const = 0;
};

class FirmwareConfigLoaderImpl : public FirmwareConfigLoader {
 public:
  static constexpr uint16_t kDefaultLaunchRamOpcode = 0xFC4E;
  static constexpr uint32_t kDefaultChunkSize = 200;
  static constexpr uint32_t kDefaultAccumulatedBufferMax = 32768;
  static constexpr int kDefaultLoadMiniDrvDelayMs = 50;
  static constexpr int kDefaultLaunchRamDelayMs = 250;

  FirmwareConfigLoaderImpl();
  ~FirmwareConfigLoaderImpl() override;

  bool LoadConfig() override;
  bool LoadConfigFromFile(std::string_view path) override;
  bool LoadConfigFromString(std::string_view json) override;
  std::string DumpConfigToString() const override;
  bool SelectFirmwareConfiguration(transport::TransportType type) override;
  bool ResetFirmwareDataLoadingState() override;
  std::optional<DataPacket> GetNextFirmwareData() override;
  const SetupCommandPacket* GetSetupCommandPacket(SetupCommandType type) const override;
  int GetLoadMiniDrvDelayMs() const override;
  int GetLaunchRamDelayMs() const override;
  int GetFirmwareFileCount() const override;

 private:
  bool OpenNextFirmwareFile();
  void CloseFile();
  std::optional<DataPacket> ReadOnePacket();
  std::optional<DataPacket> ReadByCommand();
  std::optional<DataPacket> ReadByFixedSize();
  std::optional<DataPacket> ReadAccumulated();
  std::string CurrentFileName() const;

  std::unordered_map<int32_t, std::unique_ptr<proto::FirmwareConfigForTransport>> configs_;
  const proto::FirmwareConfigForTransport* active_ = nullptr;
  int32_t active_type_ = 0;
  std::unordered_map<int, std::unique_ptr<SetupCommandPacket>> setup_packets_;
  std::mutex reading_mutex_;
  std::vector<std::string> files_;
  int file_index_ = -1;
  std::optional<DataPacket> pending_;
  int fd_ = -1;
  // Fixed-size reading reads one chunk ahead, so that the last chunk of a
  // file is final even when the file's length is a multiple of the chunk.
  std::optional<std::vector<uint8_t>> lookahead_;
  bool fixed_size_ = false;
  uint16_t launch_ram_opcode_ = kDefaultLaunchRamOpcode;
  uint32_t chunk_size_ = kDefaultChunkSize;
  uint32_t accumulated_max_ = kDefaultAccumulatedBufferMax;
};

}  // namespace bluetooth_hal::config
