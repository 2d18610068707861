#pragma once

// The CCC digital-key vendor HCI commands and events, fixed once for both
// HAL generations: time sync (command 0xFD63, vendor event 0xD0) and ranging
// reports (command 0xFF00 with sub-opcodes 3 and 4, vendor events 0xD1 and
// 0xD2). Common-generation packets carry the H4 type byte in front; legacy
// ones start at the opcode or event code. Peer addresses travel least
// significant byte first and are held in display order.

#include <array>
#include <cstdint>
#include <vector>

#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::extensions::ccc {

using hci::BluetoothAddress;
using hci::HalPacket;

// Which generation a packet is built for or read from.
enum class Generation : uint8_t {
  kCommon,  // H4 type byte first; unknown LMP event ids written as 0x00
  kLegacy,  // no H4 byte; unknown LMP event ids left out
};

// The Bluetooth address type, passed to and from the controller unchanged.
using AddressType = uint8_t;
inline constexpr AddressType kDefaultAddressType = 1;

enum class CccDirection : uint8_t { kTx = 0, kRx = 1, kUndefined = 255 };
enum class CccLmpEventId : uint8_t { kConnectInd = 0, kLlPhyUpdateInd = 1, kUndefined = 255 };

struct CccTimestamp {
  uint64_t system_time = 0;
  uint64_t bluetooth_time = 0;
};

inline constexpr uint16_t kTimesyncOpcode = 0xFD63;
inline constexpr uint16_t kRangingOpcode = 0xFF00;
inline constexpr uint8_t kVendorEventCode = 0xFF;
inline constexpr uint8_t kTimesyncSubEvent = 0xD0;
inline constexpr uint8_t kPresenceReportSubEvent = 0xD1;
inline constexpr uint8_t kConfidenceReportSubEvent = 0xD2;
inline constexpr uint8_t kLmpCodeConnectInd = 0xFF;
inline constexpr uint8_t kLmpCodePhyUpdateInd = 0x18;

// The link-layer code of an identifier (0x00 for one without a code) and the
// identifier of a code (kUndefined for an unknown one).
uint8_t LmpEventCode(CccLmpEventId id);
CccLmpEventId LmpEventIdFromCode(uint8_t code);

class BluetoothCccTimesyncCommand {
 public:
  enum Operation : uint8_t { kAdd = 1, kRemove = 2 };

  static HalPacket CreateAddCommand(const BluetoothAddress& address, AddressType type,
                                    CccDirection direction,
                                    const std::vector<CccLmpEventId>& events,
                                    Generation generation = Generation::kCommon);
  static HalPacket CreateRemoveCommand(const BluetoothAddress& address, AddressType type,
                                       Generation generation = Generation::kCommon);

 private:
  static void AppendFixedHeader(HalPacket& packet, uint8_t parameter_length, Generation generation);
};

// A time-sync event; 26 bytes with the H4 byte (25 without), event code
// 0xFF, sub-event 0xD0. The parameter length byte is not looked at.
class BluetoothCccTimesyncEvent {
 public:
  explicit BluetoothCccTimesyncEvent(const HalPacket& packet,
                                     Generation generation = Generation::kCommon);

  bool IsValid() const { return valid_; }
  const BluetoothAddress& GetAddress() const { return address_; }
  AddressType GetAddressType() const { return address_type_; }
  CccDirection GetDirection() const;
  uint64_t GetTimestamp() const { return timestamp_; }
  CccLmpEventId GetEventId() const;
  uint8_t GetLmpEventCode() const { return lmp_event_code_; }
  uint8_t GetToggleCount() const { return toggle_count_; }
  uint16_t GetTimesyncOffset() const { return timesync_offset_; }
  uint16_t GetEventCount() const { return event_count_; }

 private:
  HalPacket packet_;
  bool valid_ = false;
  BluetoothAddress address_;
  AddressType address_type_ = 0;
  uint8_t direction_ = 0;
  uint64_t timestamp_ = 0;
  uint8_t lmp_event_code_ = 0;
  uint8_t toggle_count_ = 0;
  uint16_t timesync_offset_ = 0;
  uint16_t event_count_ = 0;
};

enum class CccOperation : uint8_t { kStop = 0, kStart = 1, kStopAll = 2 };
// Bytes of the controller; values outside the names are passed on unchanged.
enum class CccPresenceReport : uint8_t { kUnspecified = 0, kAbsence = 1, kPresence = 2 };
enum class CccConfidenceLevel : uint8_t { kNone = 0, kLow = 1, kMed = 2, kHigh = 3 };

// The configuration of a confidence report, written unchanged into the
// command. The eight bytes are the low-exit, low-entry, medium-exit,
// medium-entry, high-exit and high-entry thresholds, the level to report and
// the motion-trigger flag.
struct CccConfidenceReportConfig {
  uint16_t poll_rate = 0;
  std::array<uint8_t, 8> bytes{};
};

class CccCommandGenerator {
 public:
  // 21 bytes in the common generation (20 in the legacy one).
  static HalPacket GeneratePresenceReportCommand(const BluetoothAddress& address, AddressType type,
                                                 CccOperation operation, int8_t rssi_threshold,
                                                 uint16_t scan_interval, uint16_t scan_window,
                                                 uint16_t lost_timeout, bool motion_trigger,
                                                 Generation generation = Generation::kCommon);
  // The long form: parameter length 17, the 16-bit poll rate.
  static HalPacket GenerateConfidenceReportCommand(CccOperation operation,
                                                   uint16_t connection_handle,
                                                   const CccConfidenceReportConfig& config,
                                                   Generation generation = Generation::kCommon);
  // The legacy short form: parameter length 16, the poll rate's low byte;
  // a stop is zero from the poll rate on.
  static HalPacket GenerateShortConfidenceReportCommand(CccOperation operation,
                                                        uint16_t connection_handle,
                                                        const CccConfidenceReportConfig& config);
};

// A presence report event: 12 bytes with the H4 byte (11 without), event
// code 0xFF, sub-event 0xD1.
class PresenceReportEvent {
 public:
  explicit PresenceReportEvent(const HalPacket& packet,
                               Generation generation = Generation::kCommon);
  bool IsValid() const { return valid_; }
  const BluetoothAddress& GetAddress() const { return address_; }
  AddressType GetAddressType() const { return address_type_; }
  CccPresenceReport GetPresenceReport() const { return report_; }

 private:
  HalPacket packet_;
  bool valid_ = false;
  BluetoothAddress address_;
  AddressType address_type_ = 0;
  CccPresenceReport report_ = CccPresenceReport::kUnspecified;
};

// A confidence report event: 7 bytes with the H4 byte (6 without), event
// code 0xFF, sub-event 0xD2.
class ConfidenceReportEvent {
 public:
  explicit ConfidenceReportEvent(const HalPacket& packet,
                                 Generation generation = Generation::kCommon);
  bool IsValid() const { return valid_; }
  uint16_t GetConnectionHandle() const { return connection_handle_; }
  CccConfidenceLevel GetConfidenceLevel() const { return level_; }

 private:
  HalPacket packet_;
  bool valid_ = false;
  uint16_t connection_handle_ = 0;
  CccConfidenceLevel level_ = CccConfidenceLevel::kNone;
};

// The answer to a CCC command: a Command Complete with status 0, or (common
// generation only) a Command Status with status 0.
bool IsCccCommandSuccess(const HalPacket& event, Generation generation = Generation::kCommon);

}  // namespace bluetooth_hal::extensions::ccc
