#pragma once

// The watch's debug material in the common generation: the controller's
// firmware version (its local name, asked once per power-up), SoC dump
// events (quality-report id 19, one file each) and CHRE debug chunks (id
// 20, collected until the chunk marked 0x005A, then one file), a
// crash-information file per coredump (with the MCU's debug dump asked
// first when the controller is behind the MCU), and three dump sections:
// the transport type, the firmware version and the collected CHRE dumps in
// hexadecimal.
//
// The CHRE buffer holds at most kMaxChreDumpSize bytes: a chunk beyond it
// is dropped with an error line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bluetooth_hal/bqr/bqr_handler.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::zandrel::watch::bqr {

// The vendor error name of a root-inflammation sub-code.
std::string_view ZandrelWatchBqrErrorToStringView(uint8_t sub_code);

}  // namespace bluetooth_hal::zandrel::watch::bqr

namespace bluetooth_hal::zandrel::watch::debug {

inline constexpr char kDumpDirectory[] = "/data/vendor/ssrdump/coredump/";
inline constexpr char kSocDumpFilePrefix[] = "/data/vendor/ssrdump/coredump/coredump_bt_socdump_";
inline constexpr char kChreDumpFileStart[] = "coredump_bt_chredump_";
inline constexpr char kCrashInfoFilePrefix[] = "/data/vendor/ssrdump/crashinfo_bt_";
inline constexpr size_t kMaxChreDumpSize = 64 * 1024;

class ZandrelBluetoothDebug {
 public:
  // Makes the process-wide plug-in on the first call.
  static void Start();
};

class ZandrelBluetoothDebugImpl : public hci::HciRouterClient,
                                  public bluetooth_hal::debug::DebugClient {
 public:
  static constexpr uint16_t kReadLocalNameOpcode = 0x0C14;
  static constexpr uint16_t kChreLastChunkMarker = 0x005A;

  ZandrelBluetoothDebugImpl();

  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnBluetoothChipClosed() override;
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;

  void OnGenerateCoredump(bluetooth_hal::debug::CoredumpErrorCode error_code,
                          uint8_t sub_error_code) override;
  std::vector<bluetooth_hal::debug::Coredump> Dump() override;

  const std::string& GetFirmwareVersion() const { return firmware_version_; }

 private:
  void HandleChreDebugInfo(const hci::HalPacket& packet);
  void GenerateZandrelCrashInfo(const std::string& reason, uint8_t sub_error_code);
  std::string ChreDumpFilesText() const;

  bluetooth_hal::bqr::HciBqrEventMonitor soc_dump_monitor_;
  bluetooth_hal::bqr::HciBqrEventMonitor chre_dump_monitor_;
  uint32_t crash_count_ = 0;
  std::string firmware_version_;
  std::vector<uint8_t> chre_dump_buffer_;
};

}  // namespace bluetooth_hal::zandrel::watch::debug
