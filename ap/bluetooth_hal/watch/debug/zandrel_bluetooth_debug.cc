#include "bluetooth_hal/watch/debug/zandrel_bluetooth_debug.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/legacy/offload/data_link_helper.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/log.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::zandrel::watch::bqr {

std::string_view ZandrelWatchBqrErrorToStringView(uint8_t sub_code) {
  switch (sub_code) {
    case 0xB0:
      return "DataLink Disconnection";
    case 0xB1:
      return "DataLink Connection Not Established";
    case 0xB2:
      return "DataLink AP Write Stalled";
    case 0xE0:
      return "Arbitrator Detected Unimplemented Packet Type Error";
    case 0xE1:
      return "Arbitrator Detected Invalid Packet Size";
    case 0xE2:
      return "Arbitrator Detected TX Length Mismatch";
    case 0xF8:
      return "VEK RX Stall";
    case 0xF9:
      return "VEK UART Disabled";
    case 0xFA:
      return "VEK Received Invalid Command";
    case 0xFB:
      return "VEK UART Read Error";
    case 0xFC:
      return "VEK UART Read No Data";
    case 0xFD:
      return "VEK UART Read Timeout";
    case 0xFE:
      return "VEK Debug Error";
    default:
      return "Undefined error code";
  }
}

}  // namespace bluetooth_hal::zandrel::watch::bqr

namespace bluetooth_hal::zandrel::watch::debug {
namespace {

using bluetooth_hal::debug::Coredump;
using bluetooth_hal::debug::CoredumpErrorCode;
using bluetooth_hal::debug::CoredumpPosition;
using bluetooth_hal::debug::DebugCentral;
using bluetooth_hal::util::Log;
using bluetooth_hal::util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.zandrel_watch.debug";
constexpr uint8_t kSocDumpReportId = 19;
constexpr uint8_t kChreDumpReportId = 20;
constexpr int kDataLinkTransportType = 100;
constexpr int kSoftwareRtsTransportType = 101;
constexpr size_t kHexPiece = 64;
constexpr char kStars[] = "*********************************************\n";

}  // namespace

void ZandrelBluetoothDebug::Start() {
  static std::once_flag once;
  static std::shared_ptr<ZandrelBluetoothDebugImpl>* instance =
      new std::shared_ptr<ZandrelBluetoothDebugImpl>();
  std::call_once(once,
                 [] { *instance = hci::HciRouterClient::Create<ZandrelBluetoothDebugImpl>(); });
}

ZandrelBluetoothDebugImpl::ZandrelBluetoothDebugImpl()
    : soc_dump_monitor_(static_cast<bluetooth_hal::bqr::BqrReportId>(kSocDumpReportId)),
      chre_dump_monitor_(static_cast<bluetooth_hal::bqr::BqrReportId>(kChreDumpReportId)) {}

void ZandrelBluetoothDebugImpl::OnBluetoothEnabled() {
  RegisterMonitor(soc_dump_monitor_, hci::MonitorMode::kIntercept);
  RegisterMonitor(chre_dump_monitor_, hci::MonitorMode::kIntercept);
  if (!firmware_version_.empty()) {
    Log(LogSeverity::kInfo, kTag, "Firmware version: " + firmware_version_);
    return;
  }
  Log(LogSeverity::kInfo, kTag, "Sending read local name command for firmware version");
  SendCommand(hci::HalPacket{0x01, 0x14, 0x0C, 0x00});
}

void ZandrelBluetoothDebugImpl::OnCommandCallback(const hci::HalPacket& packet) {
  if (packet.size() < 7 || packet[0] != 0x04) return;
  uint16_t opcode = 0;
  uint8_t status = 0xFF;
  if (packet[1] == 0x0E && packet.size() > 6) {
    opcode = static_cast<uint16_t>(packet[4] | (packet[5] << 8));
    status = packet[6];
  } else if (packet[1] == 0x0F && packet.size() >= 4) {
    opcode = static_cast<uint16_t>(packet[5] | (packet[6] << 8));
    status = packet[3];
  } else {
    return;
  }
  if (opcode != kReadLocalNameOpcode || status != 0) return;
  std::string version;
  for (size_t i = 7; i < packet.size() && packet[i] != 0; ++i) {
    version.push_back(static_cast<char>(packet[i]));
  }
  Log(LogSeverity::kInfo, kTag, "Firmware version: " + version);
  firmware_version_ = version;
}

void ZandrelBluetoothDebugImpl::OnBluetoothChipClosed() { firmware_version_.clear(); }

void ZandrelBluetoothDebugImpl::OnBluetoothDisabled() {
  UnregisterMonitor(soc_dump_monitor_);
  UnregisterMonitor(chre_dump_monitor_);
  chre_dump_buffer_.clear();
}

void ZandrelBluetoothDebugImpl::OnMonitorPacketCallback(hci::MonitorMode,
                                                        const hci::HalPacket& packet) {
  const bluetooth_hal::bqr::BqrEvent event(packet);
  if (!event.IsValid()) return;
  switch (static_cast<uint8_t>(event.GetBqrReportId())) {
    case kSocDumpReportId:
      DebugCentral::Get().GenerateVendorDumpFile(
          kSocDumpFilePrefix, std::vector<uint8_t>(packet.begin(), packet.end()));
      break;
    case kChreDumpReportId:
      HandleChreDebugInfo(packet);
      break;
    default:
      break;
  }
}

void ZandrelBluetoothDebugImpl::HandleChreDebugInfo(const hci::HalPacket& packet) {
  const size_t chunk = packet.size() - 1;
  if (chre_dump_buffer_.size() + chunk > kMaxChreDumpSize) {
    Log(LogSeverity::kError, kTag,
        "HandleChreDebugInfo: CHRE dump exceeds " + std::to_string(kMaxChreDumpSize) +
            " bytes, chunk of " + std::to_string(chunk) + " bytes dropped");
  } else {
    chre_dump_buffer_.insert(chre_dump_buffer_.end(), packet.begin() + 1, packet.end());
  }
  const bool last = packet.size() >= 7 &&
                    static_cast<uint16_t>(packet[5] | (packet[6] << 8)) == kChreLastChunkMarker;
  if (!last) return;
  DebugCentral::Get().GenerateVendorDumpFile(std::string(kDumpDirectory) + kChreDumpFileStart,
                                             chre_dump_buffer_);
  Log(LogSeverity::kInfo, kTag,
      "HandleChreDebugInfo: CHRE dump completed! size=" + std::to_string(chre_dump_buffer_.size()));
  chre_dump_buffer_.clear();
}

void ZandrelBluetoothDebugImpl::OnGenerateCoredump(CoredumpErrorCode error_code,
                                                   uint8_t sub_error_code) {
  const bool root_inflamed = error_code == CoredumpErrorCode::kControllerRootInflamed;
  if (root_inflamed && (sub_error_code >> 4) == 0xB) {
    Log(LogSeverity::kWarning, kTag,
        "OnGenerateCoredump: Datalink error detected, skip CHRE coredump.");
    return;
  }
  if (static_cast<int>(bluetooth_hal::transport::TransportFactory::GetTransportType()) ==
      kDataLinkTransportType) {
    Log(LogSeverity::kWarning, kTag,
        "OnGenerateCoredump: Coredump detected, request for CHRE dump!");
    android::hardware::bluetooth::hci::DataLinkHelper::Get().GetTransportLayerDebugDump();
  }
  std::string reason;
  if (root_inflamed && sub_error_code >= 160) {
    char code[3];
    std::snprintf(code, sizeof(code), "%02x", sub_error_code);
    reason = std::string("Controller Root Inflamed (vendor_error: 0x") + code + ") - " +
             std::string(bqr::ZandrelWatchBqrErrorToStringView(sub_error_code));
  } else {
    reason = DebugCentral::CoredumpErrorCodeToString(error_code, sub_error_code);
  }
  GenerateZandrelCrashInfo(reason, sub_error_code);
}

void ZandrelBluetoothDebugImpl::GenerateZandrelCrashInfo(const std::string& reason,
                                                         uint8_t sub_error_code) {
  const std::string timestamp = DebugCentral::Get().GetCoredumpTimestampString();
  const std::string path = std::string(kCrashInfoFilePrefix) + timestamp + ".txt";
  Log(LogSeverity::kError, kTag,
      "GenerateZandrelCrashInfo: Reason: " + reason +
          ", sub_error_code: " + std::to_string(sub_error_code));
  vek::pathroot::MakeParentDirs(path);
  // Truncated: a second coredump of the episode has the same name, and its
  // lines must not leave the tail of the first behind.
  const int fd =
      vek::pathroot::Open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    Log(LogSeverity::kError, kTag,
        "GenerateZandrelCrashInfo: Failed to open crashinfo file: " + path +
            ", failed: " + std::strerror(error) + "(" + std::to_string(error) + ")");
    return;
  }
  fchmod(fd, 0444);
  Log(LogSeverity::kWarning, kTag,
      "GenerateZandrelCrashInfo: Starting to generate crash info: " + path);
  ++crash_count_;
  const std::string text = "crash_reason: " + reason +
                           "\ncrash_count: " + std::to_string(crash_count_) +
                           "\ntimestamp: " + timestamp + "\n";
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Log(LogSeverity::kError, kTag,
          "GenerateZandrelCrashInfo: Failed to write crashinfo file: " + path);
      break;
    }
    written += static_cast<size_t>(n);
  }
  close(fd);
}

std::vector<Coredump> ZandrelBluetoothDebugImpl::Dump() {
  const int type = static_cast<int>(bluetooth_hal::transport::TransportFactory::GetTransportType());
  std::string transport;
  if (type == kSoftwareRtsTransportType) {
    transport = "Transport Type: Software RTS UART";
  } else if (type == kDataLinkTransportType) {
    transport = "Transport Type: MCU Offload - DataLink";
  } else {
    transport = "Transport Type: Unknown( " + std::to_string(type) + ")";
  }
  return {
      {"Zandrel Transport Information", transport, CoredumpPosition::kBeginning},
      {"Bluetooth Firmware Version", firmware_version_, CoredumpPosition::kBeginning},
      {"", ChreDumpFilesText(), CoredumpPosition::kCustom},
  };
}

std::string ZandrelBluetoothDebugImpl::ChreDumpFilesText() const {
  const std::string directory = vek::pathroot::Resolve(kDumpDirectory);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    Log(LogSeverity::kError, kTag, std::string("Error opening directory: ") + kDumpDirectory);
    return "";
  }
  std::string text;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kChreDumpFileStart, 0) != 0) continue;
    const std::string path = std::string(kDumpDirectory) + name;
    const int fd = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
      Log(LogSeverity::kError, kTag, "Error opening file: " + path);
      continue;
    }
    text += std::string(kStars) + "\n" + "BEGIN of LogFile: " + name + "\n\n" + kStars;
    uint8_t piece[kHexPiece];
    while (true) {
      const ssize_t n = read(fd, piece, sizeof(piece));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", piece[i]);
        text += hex;
      }
      text += "\n";
    }
    close(fd);
    text += std::string(kStars) + "\n" + "END of LogFile: " + name + "\n\n" + kStars;
  }
  closedir(dir);
  return text;
}

}  // namespace bluetooth_hal::zandrel::watch::debug
