/*
 * Parsing happens on construction: a report object takes its own copy of the packet, and its
 * getters and texts work from that object alone. Newer layouts derive from older ones and read on
 * where the older one ends, so a V7 link report is also a V6, a V5 and a V1ToV3 report. IsValid is
 * virtual, but ToString and ToBqrString are not, so the text depends on the static type. Callers
 * must therefore construct the class that matches the controller's version.
 */
#pragma once
// Bluetooth quality reports: vendor events (code 0xFF, sub-event 0x58)
// that carry link quality, energy use, RF statistics and the controller's
// own failures. One class per report layout; positions count from the H4
// type byte, fields are little-endian, and a report too short for its
// class, or of another kind, is invalid with every field read as 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::bqr {

// Several ids share one event type: 1 to 4, 7 and 8 are link quality, 9 and 10 RF statistics, 11
// and 12 health monitoring.
enum class BqrReportId : uint8_t {
  kNone = 0x00,
  kMonitoring = 0x01,
  kApproachLsto = 0x02,
  kA2dpChoppy = 0x03,
  kScoChoppy = 0x04,
  kRootInflammation = 0x05,
  kEnergyMonitoring = 0x06,
  kLeAudioChoppy = 0x07,
  kConnectFail = 0x08,
  kAdvanceRfStats = 0x09,
  kAdvanceRfStatsPeriodic = 0x0A,
  kControllerHealthMonitor = 0x0B,
  kControllerHealthMonitorPeriodic = 0x0C,
};

enum class BqrEventType : uint8_t {
  kNone = 0,
  kLinkQuality = 1,
  kRootInflammation = 2,
  kEnergyMonitoring = 3,
  kAdvanceRfStats = 4,
  kControllerHealthMonitor = 5,
};

// The report version the controller speaks: 0 unknown, 3 for versions 1
// to 3, then 4 .. 7.
enum class BqrVersion : uint8_t {
  kNone = 0,
  kV1ToV3 = 3,
  kV4 = 4,
  kV5 = 5,
  kV6 = 6,
  kV7 = 7,
};

std::string BqrReportIdToString(BqrReportId id);
BqrEventType BqrReportIdToEventType(BqrReportId id);
std::string BqrPacketTypeToString(uint8_t packet_type);

// Little-endian field reads that give 0 past the end of the packet.
uint8_t ReadU8(const hci::HalPacket& packet, size_t position);
uint16_t ReadU16(const hci::HalPacket& packet, size_t position);
uint32_t ReadU32(const hci::HalPacket& packet, size_t position);

// Covers just the five-byte head, up to the report id. An unlisted id still counts as valid, so a
// valid head says nothing about the length or content of the body.
class BqrEvent {
 public:
  explicit BqrEvent(const hci::HalPacket& packet);
  virtual ~BqrEvent() = default;
  BqrEvent(const BqrEvent&) = default;
  BqrEvent& operator=(const BqrEvent&) = default;

  virtual bool IsValid() const { return valid_; }
  BqrReportId GetBqrReportId() const { return report_id_; }
  BqrEventType GetBqrEventType() const { return event_type_; }
  const hci::HalPacket& GetPacket() const { return packet_; }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  // Whether the head is valid, the kind is `type` and the packet holds
  // `min_size` bytes: the condition under which a class parses its body.
  bool Fits(BqrEventType type, size_t min_size) const {
    return valid_ && event_type_ == type && packet_.size() >= min_size;
  }
  // "<name>: <body>" when valid, else "<name>(Invalid)".
  std::string Frame(const char* name, bool valid, const std::string& body) const;

  hci::HalPacket packet_;
  bool valid_ = false;
  BqrReportId report_id_ = BqrReportId::kNone;
  BqrEventType event_type_ = BqrEventType::kNone;
};

class BqrLinkQualityEventBase : public BqrEvent {
 public:
  // The body runs from byte 5 to 51: the packet type, handle, role and five further single-byte
  // fields with the 16-bit lsto_ fill 5-15, and nine 32-bit fields fill 16-51.
  static constexpr size_t kMinSize = 52;
  explicit BqrLinkQualityEventBase(const hci::HalPacket& packet);
  // kMinSize is looked up in the class that holds this function. A derived class that declares a
  // longer kMinSize must override IsValid too, or the shorter limit stays in force.
  bool IsValid() const override { return Fits(BqrEventType::kLinkQuality, kMinSize); }
  // The version of the longest layout of this object's chain that the
  // packet fits, 0 when it fits none.
  virtual uint8_t GetVersion() const { return version_; }
  // IsValid resolves to the most derived class, so a 60-byte packet in a V4 object gives 0
  // although the base layout fits.
  uint16_t GetConnectionHandle() const { return IsValid() ? connection_handle_ : 0; }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  uint8_t version_ = 0;
  uint8_t packet_type_ = 0;
  uint16_t connection_handle_ = 0;
  uint8_t connection_role_ = 0;
  // Signed, as is rssi_: byte 0xFE is -2. snr_ is unsigned, so 0xC4 there is 196, not -60.
  int8_t tx_power_level_ = 0;
  int8_t rssi_ = 0;
  uint8_t snr_ = 0;
  uint8_t unused_afh_channel_count_ = 0;
  uint8_t afh_select_unideal_channel_count_ = 0;
  uint16_t lsto_ = 0;
  uint32_t connection_piconet_clock_ = 0;
  uint32_t retransmission_count_ = 0;
  uint32_t no_rx_count_ = 0;
  uint32_t nak_count_ = 0;
  uint32_t last_tx_ack_timestamp_ = 0;
  uint32_t flow_off_count_ = 0;
  uint32_t last_flow_on_timestamp_ = 0;
  uint32_t buffer_overflow_bytes_ = 0;
  uint32_t buffer_underflow_bytes_ = 0;
};

// Has no size or fields of its own: the base layout of 52 bytes is the whole report.
class BqrLinkQualityEventV1ToV3 : public BqrLinkQualityEventBase {
 public:
  explicit BqrLinkQualityEventV1ToV3(const hci::HalPacket& packet);
  std::string ToString() const;
  std::string ToBqrString() const;
};

class BqrLinkQualityEventV4 : public BqrLinkQualityEventV1ToV3 {
 public:
  // Six 32-bit counters follow the base layout: 52 + 24 = 76.
  static constexpr size_t kMinSize = 76;
  explicit BqrLinkQualityEventV4(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kLinkQuality, kMinSize); }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  // The six transmit/receive counters of versions 4 and 5, in text order.
  std::string CountersText() const;
  uint32_t tx_total_packets_ = 0;
  uint32_t tx_unacked_packets_ = 0;
  uint32_t tx_flushed_packets_ = 0;
  uint32_t tx_last_subevent_packets_ = 0;
  uint32_t crc_error_packets_ = 0;
  uint32_t rx_duplicate_packets_ = 0;
};

// Derives from V1ToV3 and not from V4, because bytes 52-58 hold the address and the failed count
// here, which moves the counters to 59. Reading one version's report through the other's class
// gives wrong values without making it invalid.
class BqrLinkQualityEventV5 : public BqrLinkQualityEventV1ToV3 {
 public:
  // 52 bytes of base, 6 of address, 1 of failed count and 24 of counters make 83.
  static constexpr size_t kMinSize = 83;
  explicit BqrLinkQualityEventV5(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kLinkQuality, kMinSize); }
  // Does not check IsValid, unlike GetConnectionHandle.
  const hci::BluetoothAddress& GetAddress() const { return address_; }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  // Stored most significant byte first, while the packet carries it least significant first.
  hci::BluetoothAddress address_;
  uint8_t calibration_failed_item_count_ = 0;
  uint32_t tx_total_packets_ = 0;
  uint32_t tx_unacked_packets_ = 0;
  uint32_t tx_flushed_packets_ = 0;
  uint32_t tx_last_subevent_packets_ = 0;
  uint32_t crc_error_packets_ = 0;
  uint32_t rx_duplicate_packets_ = 0;
};

class BqrLinkQualityEventV6 : public BqrLinkQualityEventV5 {
 public:
  // Adds the 32-bit unreceived count at 83 and the 16-bit mask at 87: 83 + 4 + 2 = 89.
  static constexpr size_t kMinSize = 89;
  explicit BqrLinkQualityEventV6(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kLinkQuality, kMinSize); }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  uint32_t rx_unreceived_packets_ = 0;
  uint16_t coex_info_mask_ = 0;
};

// Has the same length and fields as V6 and inherits its IsValid; the texts carry the V7 name and
// the version reads 7.
class BqrLinkQualityEventV7 : public BqrLinkQualityEventV6 {
 public:
  explicit BqrLinkQualityEventV7(const hci::HalPacket& packet);
  std::string ToString() const;
  std::string ToBqrString() const;
};

class BqrRootInflammationEvent : public BqrEvent {
 public:
  static constexpr size_t kMinSize = 7;
  explicit BqrRootInflammationEvent(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kRootInflammation, kMinSize); }
  // Reads 0 for a report that is too short, because the field then keeps its initial value. Check
  // IsValid to tell that from a real code 0.
  uint8_t GetErrorCode() const { return error_code_; }
  uint8_t GetVendorErrorCode() const { return vendor_error_code_; }
  std::string ToString() const;
  std::string ToBqrString() const;

 private:
  uint8_t error_code_ = 0;
  uint8_t vendor_error_code_ = 0;
  // Number of bytes after the first seven: a ten-byte report has 3.
  size_t vendor_parameter_size_ = 0;
};

class BqrEnergyMonitoringEvent : public BqrEvent {
 public:
  // From byte 5: one 16-bit field, twelve 32-bit fields and two single-byte power levels, so 5 + 2
  // + 48 + 2 = 57.
  static constexpr size_t kMinSize = 57;
  explicit BqrEnergyMonitoringEvent(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kEnergyMonitoring, kMinSize); }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  uint16_t average_current_ = 0;
  uint32_t idle_time_ = 0;
  uint32_t idle_energy_ = 0;
  uint32_t active_time_ = 0;
  uint32_t active_energy_ = 0;
  uint32_t bredr_tx_time_ = 0;
  uint32_t bredr_tx_energy_ = 0;
  // Signed, at byte 31 between the transmit and receive fields: 0xF6 is -10 dBm.
  int8_t bredr_tx_power_level_ = 0;
  uint32_t bredr_rx_time_ = 0;
  uint32_t bredr_rx_energy_ = 0;
  uint32_t le_tx_time_ = 0;
  uint32_t le_tx_energy_ = 0;
  int8_t le_tx_power_level_ = 0;
  uint32_t le_rx_time_ = 0;
  uint32_t le_rx_energy_ = 0;
};

class BqrEnergyMonitoringEventV6 : public BqrEnergyMonitoringEvent {
 public:
  static constexpr size_t kMinSize = 85;
  explicit BqrEnergyMonitoringEventV6(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kEnergyMonitoring, kMinSize); }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  // Seven 32-bit durations at 57-84, in text order: the report duration, then two receive-chain
  // and four transmit-chain times.
  std::array<uint32_t, 7> times_{};
};

class BqrEnergyMonitoringEventV7 : public BqrEnergyMonitoringEventV6 {
 public:
  // Two more 32-bit scan times, at 85 and 89, bring 85 to 93.
  static constexpr size_t kMinSize = 93;
  explicit BqrEnergyMonitoringEventV7(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kEnergyMonitoring, kMinSize); }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  uint32_t bredr_rx_active_scan_time_ = 0;
  uint32_t le_rx_active_scan_time_ = 0;
};

class BqrAdvanceRfStatsEvent : public BqrEvent {
 public:
  static constexpr size_t kMinSize = 86;
  // Sets both the array size and the layout: after the extension id at 5 and the period at 6-9, 19
  // counters of four bytes from 10 end at 86, which is kMinSize.
  static constexpr size_t kCounterCount = 19;
  explicit BqrAdvanceRfStatsEvent(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kAdvanceRfStats, kMinSize); }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  uint8_t extension_id_ = 0;
  uint32_t time_period_ = 0;
  std::array<uint32_t, kCounterCount> counters_{};
};

class BqrAdvanceRfStatsEventV7 : public BqrAdvanceRfStatsEvent {
 public:
  // From 86 on: 4 bytes of switch count, 16 of retransmissions, 4 of channel counts and 4 of queue
  // count, so 86 + 28 = 114.
  static constexpr size_t kMinSize = 114;
  explicit BqrAdvanceRfStatsEventV7(const hci::HalPacket& packet);
  bool IsValid() const override { return Fits(BqrEventType::kAdvanceRfStats, kMinSize); }
  std::string ToString() const;
  std::string ToBqrString() const;

 protected:
  uint32_t antenna_switch_count_ = 0;
  std::array<uint32_t, 4> retransmissions_{};
  // Single bytes at 106-109, unlike the 32-bit counters around them, in the order good, OK, bad,
  // very bad.
  std::array<uint8_t, 4> channel_counts_{};
  uint32_t tx_buffer_queue_count_ = 0;
};

}  // namespace bluetooth_hal::bqr
