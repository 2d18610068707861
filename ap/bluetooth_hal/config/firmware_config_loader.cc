/*
 * Turns a JSON firmware configuration into what chip bring-up needs: set-up commands, delays and a
 * stream of firmware packets. Loading keeps one entry per transport type; selecting one makes it
 * active, builds its set-up packets and fixes how its files are read. GetNextFirmwareData then
 * opens the listed files in turn, cuts them into records or fixed-size chunks and, if so
 * configured, joins packets into larger buffers. These steps share one read position: file index,
 * descriptor, look-ahead chunk and held-back packet. Without an active entry there is no data and
 * no set-up packet.
 */
#include "bluetooth_hal/config/firmware_config_loader.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/config/json_config.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "firmware_config.pb.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::config {
namespace {

using util::Log;
using util::LogSeverity;
using util::SystemCallWrapper;

constexpr char kTag[] = "bluetooth_hal.fw_config";
constexpr size_t kRecordHeader = 3;  // opcode (2, little-endian), length

SystemCallWrapper& System() { return SystemCallWrapper::GetWrapper(); }

// Repeats a read that a signal interrupted before it delivered anything. A short count is returned
// as it is, so callers compare the result with the length they asked for.
ssize_t ReadRetrying(int fd, void* buffer, size_t length) {
  ssize_t n;
  do {
    n = System().Read(fd, buffer, length);
  } while (n < 0 && errno == EINTR);
  return n;
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

// The set-up command fields in the order of their types.
const google::protobuf::RepeatedField<uint32_t>& SetupField(const proto::SetupCommands& commands,
                                                            int type) {
  switch (static_cast<SetupCommandType>(type)) {
    case SetupCommandType::kReset:
      return commands.hci_reset();
    case SetupCommandType::kReadChipId:
      return commands.hci_read_chip_id();
    case SetupCommandType::kUpdateChipBaudRate:
      return commands.hci_update_chip_baud_rate();
    case SetupCommandType::kSetFastDownload:
      return commands.hci_set_fast_download();
    case SetupCommandType::kDownloadMinidrv:
      return commands.hci_download_minidrv();
    case SetupCommandType::kReadFwVersion:
      return commands.hci_read_fw_version();
    case SetupCommandType::kSetupLowPowerMode:
      return commands.hci_setup_low_power_mode();
    case SetupCommandType::kWriteBdAddress:
      return commands.hci_write_bd_address();
  }
  return commands.hci_reset();
}
// The loops over set-up commands run from 0 to one below this. A new command type needs this
// raised as well as a case in SetupField, or it is neither loaded nor dumped.
constexpr int kSetupCommandTypes = 8;

}  // namespace

const char* SetupCommandTypeToString(SetupCommandType type) {
  switch (type) {
    case SetupCommandType::kReset:
      return "Reset";
    case SetupCommandType::kReadChipId:
      return "ReadChipId";
    case SetupCommandType::kUpdateChipBaudRate:
      return "UpdateChipBaudRate";
    case SetupCommandType::kSetFastDownload:
      return "SetFastDownload";
    case SetupCommandType::kDownloadMinidrv:
      return "DownloadMinidrv";
    case SetupCommandType::kReadFwVersion:
      return "ReadFwVersion";
    case SetupCommandType::kSetupLowPowerMode:
      return "SetupLowPowerMode";
    case SetupCommandType::kWriteBdAddress:
      return "WriteBdAddress";
  }
  return "Unknown";
}

// The lock covers both the making and the first load, so a second thread waits and does not see a
// half-loaded loader. The load result is not checked: if the file is missing the caller still gets
// a loader, just one with no active configuration.
FirmwareConfigLoader& FirmwareConfigLoader::GetLoader() {
  static std::mutex mutex;
  static FirmwareConfigLoaderImpl* loader = nullptr;  // never destroyed
  std::lock_guard lock(mutex);
  if (!loader) {
    loader = new FirmwareConfigLoaderImpl();
    loader->LoadConfigFromFile(kFirmwareConfigFile);
  }
  return *loader;
}

FirmwareConfigLoaderImpl::FirmwareConfigLoaderImpl() = default;

FirmwareConfigLoaderImpl::~FirmwareConfigLoaderImpl() { CloseFile(); }

bool FirmwareConfigLoaderImpl::LoadConfig() { return LoadConfigFromFile(kFirmwareConfigFile); }

bool FirmwareConfigLoaderImpl::LoadConfigFromFile(std::string_view path) {
  std::string json;
  return ReadConfigFile(path, kTag, json) && LoadConfigFromString(json);
}

// True means that the text parsed, not that a configuration was selected: with no entry for a
// usable transport the loader is left with nothing active. On a parse error the earlier
// configuration stays untouched.
bool FirmwareConfigLoaderImpl::LoadConfigFromString(std::string_view json) {
  proto::FirmwareConfigsContainer container;
  std::string error;
  if (!ParseJsonConfig(json, container, error)) {
    Log(LogSeverity::kError, kTag,
        "LoadConfigFromString: Failed to parse json file, error: " + error);
    return false;
  }
  // active_ points into an entry owned by configs_, so it is cleared before the entries are
  // destroyed.
  active_ = nullptr;
  setup_packets_.clear();
  configs_.clear();
  for (const proto::FirmwareConfigForTransport& entry : container.firmware_configs()) {
    // If two entries name the same transport type, the later one replaces the earlier.
    configs_[entry.transport_type()] = std::make_unique<proto::FirmwareConfigForTransport>(entry);
  }
  // A transport already in use decides the entry. Otherwise the first type in the priority list
  // that has an entry wins: with priorities A, B, C and entries for B and C, B is selected.
  const transport::TransportType current = transport::TransportFactory::GetTransportType();
  if (current != transport::TransportType::kUnknown) {
    SelectFirmwareConfiguration(current);
  } else {
    for (transport::TransportType type : HalConfigLoader::GetLoader().GetTransportTypePriority()) {
      if (configs_.count(static_cast<int32_t>(type))) {
        SelectFirmwareConfiguration(type);
        break;
      }
    }
  }
  Log(LogSeverity::kInfo, kTag, DumpConfigToString());
  return true;
}

// Makes one loaded entry active and derives the settings the readers use from it. An unknown type
// leaves the loader with no active entry and no set-up packets, even if another entry was active
// before.
bool FirmwareConfigLoaderImpl::SelectFirmwareConfiguration(transport::TransportType type) {
  const int32_t key = static_cast<int32_t>(type);
  const auto found = configs_.find(key);
  setup_packets_.clear();
  if (found == configs_.end()) {
    Log(LogSeverity::kError, kTag,
        "SelectFirmwareConfiguration: No firmware configuration found for transport type " +
            std::to_string(key));
    active_ = nullptr;
    return false;
  }
  active_ = found->second.get();
  active_type_ = key;
  Log(LogSeverity::kInfo, kTag,
      "SelectFirmwareConfiguration: Selected firmware configuration for transport type " +
          std::to_string(key));
  {
    // Any read in progress belongs to the previous selection, so the open file and the held-back
    // packet are dropped. The index of -1 stands before the first file, because
    // OpenNextFirmwareFile increments it before use.
    std::lock_guard lock(reading_mutex_);
    CloseFile();
    pending_.reset();
    files_.assign(active_->firmware_file_name().begin(), active_->firmware_file_name().end());
    file_index_ = -1;
  }
  if (active_->has_setup_commands()) {
    for (int t = 0; t < kSetupCommandTypes; ++t) {
      const auto& field = SetupField(active_->setup_commands(), t);
      // A command the config leaves out gets no packet, and GetSetupCommandPacket then returns
      // null for it.
      if (field.empty()) continue;
      std::vector<uint8_t> bytes;
      // The config stores each byte as a 32-bit number, of which only the low eight bits are kept.
      for (uint32_t value : field) bytes.push_back(static_cast<uint8_t>(value));
      setup_packets_[t] = std::make_unique<SetupCommandPacket>(static_cast<SetupCommandType>(t),
                                                               hci::HalPacket(std::move(bytes)));
    }
  }
  accumulated_max_ = active_->has_accumulated_buffer_max_size()
                         ? active_->accumulated_buffer_max_size()
                         : kDefaultAccumulatedBufferMax;
  if (active_->has_fixed_size_reading()) {
    fixed_size_ = true;
    chunk_size_ = active_->fixed_size_reading().has_chunk_size()
                      ? active_->fixed_size_reading().chunk_size()
                      : kDefaultChunkSize;
    Log(LogSeverity::kInfo, kTag,
        "SelectFirmwareConfiguration: Data reading method set to FIXED_SIZE, Chunk Size: " +
            std::to_string(chunk_size_) + " bytes");
  } else if (active_->has_command_based_reading()) {
    fixed_size_ = false;
    launch_ram_opcode_ =
        active_->command_based_reading().has_launch_ram_opcode()
            ? static_cast<uint16_t>(active_->command_based_reading().launch_ram_opcode())
            : kDefaultLaunchRamOpcode;
    Log(LogSeverity::kInfo, kTag,
        "SelectFirmwareConfiguration: Data reading method set to COMMAND_BASED, Launch RAM "
        "Opcode: 0x" +
            Hex(launch_ram_opcode_));
  } else {
    fixed_size_ = false;
    launch_ram_opcode_ = kDefaultLaunchRamOpcode;
    Log(LogSeverity::kInfo, kTag,
        "SelectFirmwareConfiguration: Data reading method not specified, defaulting to "
        "COMMAND_BASED, Launch RAM Opcode: 0x" +
            Hex(launch_ram_opcode_));
  }
  return true;
}

// Rewinds to the start of the first file and opens it, so a download can be repeated without
// selecting the configuration again. False also covers a first file that cannot be opened.
bool FirmwareConfigLoaderImpl::ResetFirmwareDataLoadingState() {
  if (!active_ || !active_->has_firmware_folder_name() || active_->firmware_file_name().empty()) {
    Log(LogSeverity::kError, kTag,
        "ResetFirmwareDataLoadingState: No active config, firmware folder not set, or firmware "
        "file list is empty.");
    return false;
  }
  std::lock_guard lock(reading_mutex_);
  CloseFile();
  file_index_ = -1;
  return OpenNextFirmwareFile();
}

// Drops the look-ahead chunk too, since it belongs to the file being closed. pending_ is left
// alone on purpose: a final packet held back by ReadAccumulated must outlive its file, which was
// closed when that packet was read.
void FirmwareConfigLoaderImpl::CloseFile() {
  if (fd_ >= 0) System().Close(fd_);
  fd_ = -1;
  lookahead_.reset();
}

std::string FirmwareConfigLoaderImpl::CurrentFileName() const {
  return file_index_ >= 0 && static_cast<size_t>(file_index_) < files_.size() ? files_[file_index_]
                                                                              : std::string();
}

// Moves on to the next listed file and discards whatever was left of the current one. After a
// failed open the index stays on the failed file, so another call tries the one after it.
bool FirmwareConfigLoaderImpl::OpenNextFirmwareFile() {
  CloseFile();
  pending_.reset();
  ++file_index_;
  if (static_cast<size_t>(file_index_) >= files_.size()) {
    // Holding the index at the file count keeps it from growing when callers go on asking after
    // the end.
    file_index_ = static_cast<int>(files_.size());
    Log(LogSeverity::kInfo, kTag, "OpenNextFirmwareFile: All firmware files processed.");
    return false;
  }
  // Folder and file name are joined as they stand, so the configured folder has to end with its
  // own slash.
  const std::string path = active_->firmware_folder_name() + files_[file_index_];
  Log(LogSeverity::kInfo, kTag, "OpenNextFirmwareFile: Attempting to open firmware file: " + path);
  fd_ = System().Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    Log(LogSeverity::kError, kTag,
        "OpenNextFirmwareFile: Cannot open firmware file: " + path +
            ". Error: " + std::strerror(errno));
    return false;
  }
  Log(LogSeverity::kInfo, kTag, "OpenNextFirmwareFile: Successfully opened firmware file: " + path);
  return true;
}

std::optional<DataPacket> FirmwareConfigLoaderImpl::GetNextFirmwareData() {
  std::lock_guard lock(reading_mutex_);
  if (!active_) {
    Log(LogSeverity::kError, kTag,
        "GetNextFirmwareData: No active firmware configuration selected.");
    return std::nullopt;
  }
  // pending_ is tested first because opening a file clears it. A held-back final packet is left
  // with no file open, and advancing here would lose it.
  if (!pending_ && fd_ < 0 && !OpenNextFirmwareFile()) return std::nullopt;
  if (!active_->has_firmware_data_loading_type()) {
    Log(LogSeverity::kWarning, kTag,
        "GetNextFirmwareData: Data loading type not set, defaulting to PACKET_BY_PACKET.");
    return ReadOnePacket();
  }
  if (active_->firmware_data_loading_type() == proto::ACCUMULATED_BUFFER) return ReadAccumulated();
  return ReadOnePacket();
}

std::optional<DataPacket> FirmwareConfigLoaderImpl::ReadOnePacket() {
  return fixed_size_ ? ReadByFixedSize() : ReadByCommand();
}

// Reads one record: a 3-byte header, then as many payload bytes as its third byte says. The packet
// type 01 is put in front, so header 03 0C 00 becomes packet 01 03 0C 00 with opcode 0x0C03.
std::optional<DataPacket> FirmwareConfigLoaderImpl::ReadByCommand() {
  while (fd_ >= 0 || OpenNextFirmwareFile()) {
    uint8_t header[kRecordHeader];
    // Reaching the end of a file without a launch command also lands here, as a read of 0 bytes;
    // the loop then carries on with the next file.
    if (ReadRetrying(fd_, header, kRecordHeader) != static_cast<ssize_t>(kRecordHeader)) {
      Log(LogSeverity::kError, kTag,
          "ReadByCommand: Failed to read full header for packet in " + CurrentFileName());
      CloseFile();
      continue;
    }
    std::vector<uint8_t> packet{0x01, header[0], header[1], header[2]};
    packet.resize(packet.size() + header[2]);
    if (header[2] > 0 &&
        ReadRetrying(fd_, packet.data() + 4, header[2]) != static_cast<ssize_t>(header[2])) {
      Log(LogSeverity::kError, kTag,
          "ReadByCommand: Failed to read full payload for packet in " + CurrentFileName());
      CloseFile();
      continue;
    }
    const uint16_t opcode = static_cast<uint16_t>(header[0] | (header[1] << 8));
    bool is_final = false;
    // The launch command ends its file: anything after it is not read, and the next call starts on
    // the following file. Final therefore means the last packet of one file, not of the whole
    // list.
    if (opcode == launch_ram_opcode_) {
      Log(LogSeverity::kInfo, kTag,
          "ReadByCommand: Launch RAM command found in file " + CurrentFileName());
      CloseFile();
      is_final = true;
    }
    return DataPacket(hci::HalPacket(std::move(packet)), is_final);
  }
  return std::nullopt;
}

// Reads one chunk ahead in order to know whether the current one is the last. With a chunk size of
// 4, a file of 8 bytes gives 4 and 4 and a file of 6 gives 4 and 2; in both cases only the second
// is final.
std::optional<DataPacket> FirmwareConfigLoaderImpl::ReadByFixedSize() {
  if (fd_ < 0 && !OpenNextFirmwareFile()) return std::nullopt;
  const auto read_chunk = [this]() {
    std::vector<uint8_t> chunk(chunk_size_);
    const ssize_t n = chunk_size_ == 0 ? 0 : ReadRetrying(fd_, chunk.data(), chunk.size());
    // End of file, a read error and a chunk size of zero all come back as an empty chunk.
    chunk.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return chunk;
  };
  std::vector<uint8_t> chunk = lookahead_ ? std::move(*lookahead_) : read_chunk();
  lookahead_.reset();
  if (chunk.empty()) {
    CloseFile();
    return std::nullopt;
  }
  // A chunk shorter than the configured size is taken as the end of the file, so no look-ahead
  // read is made for it.
  bool is_final = chunk.size() < chunk_size_;
  if (!is_final) {
    std::vector<uint8_t> next = read_chunk();
    if (next.empty()) {
      is_final = true;  // the file ended exactly at this chunk
    } else {
      lookahead_ = std::move(next);
    }
  }
  if (is_final) CloseFile();
  return DataPacket(hci::HalPacket(std::move(chunk)), is_final);
}

// Joins packets until the next one would pass the limit, then holds that one for the following
// call. With a limit of 10 and packets of 4, 4 and 4 bytes, the first call returns 8 bytes and the
// third packet opens the next buffer.
std::optional<DataPacket> FirmwareConfigLoaderImpl::ReadAccumulated() {
  std::vector<uint8_t> buffer;
  if (pending_) {
    // A final packet is handed out alone and never merged, so that the caller can still see its
    // final flag; the joined buffer below is always marked as not final.
    if (pending_->IsFinal()) {
      std::optional<DataPacket> alone = std::move(pending_);
      pending_.reset();
      return alone;
    }
    buffer.assign(pending_->GetPacket().begin(), pending_->GetPacket().end());
    // Emptied before more is read, since ReadOnePacket may open another file, and the slot may be
    // filled again below.
    pending_.reset();
  }
  while (buffer.size() <= accumulated_max_) {
    std::optional<DataPacket> packet = ReadOnePacket();
    if (!packet) break;
    const size_t size = packet->GetPacket().size();
    if ((packet->IsFinal() && !buffer.empty()) || buffer.size() + size > accumulated_max_) {
      pending_ = std::move(packet);
      break;
    }
    if (packet->IsFinal()) return packet;
    buffer.insert(buffer.end(), packet->GetPacket().begin(), packet->GetPacket().end());
  }
  if (buffer.empty()) return std::nullopt;
  return DataPacket(hci::HalPacket(std::move(buffer)), false);
}

// The packet stays owned by the loader. The pointer is good until the next successful load or the
// next selection, both of which clear the set-up packets.
const SetupCommandPacket* FirmwareConfigLoaderImpl::GetSetupCommandPacket(
    SetupCommandType type) const {
  if (!active_) {
    Log(LogSeverity::kError, kTag,
        "GetSetupCommandPacket: No active firmware configuration selected.");
    return nullptr;
  }
  const auto found = setup_packets_.find(static_cast<int>(type));
  return found == setup_packets_.end() ? nullptr : found->second.get();
}

// The default stands in both when nothing is active and when the entry leaves the delay out; only
// the first case is logged as an error.
int FirmwareConfigLoaderImpl::GetLoadMiniDrvDelayMs() const {
  if (!active_) {
    Log(LogSeverity::kError, kTag,
        "GetLoadMiniDrvDelayMs: No active firmware configuration selected.");
    return kDefaultLoadMiniDrvDelayMs;
  }
  return active_->has_load_mini_drv_delay_ms() ? static_cast<int>(active_->load_mini_drv_delay_ms())
                                               : kDefaultLoadMiniDrvDelayMs;
}

int FirmwareConfigLoaderImpl::GetLaunchRamDelayMs() const {
  if (!active_) {
    Log(LogSeverity::kError, kTag,
        "GetLaunchRamDelayMs: No active firmware configuration selected.");
    return kDefaultLaunchRamDelayMs;
  }
  return active_->has_launch_ram_delay_ms() ? static_cast<int>(active_->launch_ram_delay_ms())
                                            : kDefaultLaunchRamDelayMs;
}

int FirmwareConfigLoaderImpl::GetFirmwareFileCount() const {
  return active_ ? active_->firmware_file_name_size() : 0;
}

std::string FirmwareConfigLoaderImpl::DumpConfigToString() const {
  std::ostringstream out;
  out << "--- FirmwareConfigLoaderImpl State ---\n"
      << "Loaded Transport Specific Configurations: " << configs_.size() << "\n";
  for (const auto& [type, entry] : configs_) {
    out << "  Transport Type: " << type << "\n"
        << "    Firmware Folder: \"" << entry->firmware_folder_name() << "\"\n"
        << "    Firmware Files:\n";
    if (entry->firmware_file_name().empty()) out << "      (None)\n";
    for (const std::string& name : entry->firmware_file_name())
      out << "      - \"" << name << "\"\n";
    // These values come straight from the parsed entry, so a field left out shows the message's
    // own default, which may differ from the one the getters or the selection put in its place.
    out << "    Chip ID: " << entry->chip_id() << "\n"
        << "    Load MiniDrv Delay (ms): " << entry->load_mini_drv_delay_ms() << "\n"
        << "    Launch RAM Delay (ms): " << entry->launch_ram_delay_ms() << "\n"
        << "    Data Loading Type: "
        << proto::FirmwareDataLoadingType_Name(entry->firmware_data_loading_type()) << "\n"
        << "    Accumulated Buffer Max Size: " << entry->accumulated_buffer_max_size()
        << " bytes\n";
    if (entry->has_fixed_size_reading()) {
      out << "    Data Reading Method: FIXED_SIZE\n"
          << "      Chunk Size: " << entry->fixed_size_reading().chunk_size() << " bytes\n";
    } else if (entry->has_command_based_reading()) {
      out << "    Data Reading Method: COMMAND_BASED\n"
          << "      Launch RAM Opcode: 0x"
          << Hex(entry->command_based_reading().launch_ram_opcode()) << "\n";
    } else {
      out << "    Data Reading Method: (Default) COMMAND_BASED\n";
    }
    out << "    Setup Commands Loaded:\n";
    if (setup_packets_.empty()) out << "      (None)\n";
    for (int t = 0; t < kSetupCommandTypes; ++t) {
      if (!setup_packets_.count(t)) continue;
      out << "      - " << SetupCommandTypeToString(static_cast<SetupCommandType>(t))
          << ": Present\n";
    }
  }
  // active_type_ keeps its last value after a failed selection, so active_ decides whether it is
  // shown.
  if (active_) {
    out << "Active Configuration for Transport Type: " << active_type_ << "\n";
  } else {
    out << "No Active Firmware Configuration Selected.\n";
  }
  out << "-------------------------------------\n";
  return out.str();
}

}  // namespace bluetooth_hal::config
