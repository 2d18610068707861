/*
 * Decodes Bluetooth quality reports from raw HCI vendor events into typed fields and prints them
 * as one line of text. The BqrEvent constructor checks the common head and derives the event type
 * from the report ID; the subclass constructors then read their fields at fixed byte offsets, if
 * the type matches and the packet is long enough. Later layouts extend earlier ones, so
 * constructors run from the oldest layout to the newest, and ToBqrString likewise prints the
 * inherited part first. Multi-byte values are little-endian and go through the ReadU8, ReadU16 and
 * ReadU32 helpers.
 */
#include "bluetooth_hal/bqr/bqr_event.h"

#include <cinttypes>
#include <cstdio>

namespace bluetooth_hal::bqr {
namespace {

// The head is the H4 packet type, the event code, the parameter length, the sub-event code and the
// report ID. Report fields therefore start at byte 5, and the offsets further down count from the
// H4 byte, not from the HCI event.
constexpr size_t kHeadSize = 5;
constexpr uint8_t kH4Event = 0x04;
constexpr uint8_t kVendorEvent = 0xFF;
constexpr uint8_t kQualityReportSubEvent = 0x58;

// Pads with zeros to at least the given number of digits and never cuts a longer value: Hex(0x2a,
// 4) gives "002a". A 32-bit value needs eight digits, which fits the buffer with its terminator.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*x", digits, value);
  return text;
}

// ", <label><value>" for each label and value, in order.
template <typename Values>
void AppendCounters(std::string& text, const char* const* labels, const Values& values) {
  // The labels come as a bare pointer without a length, so the caller must supply at least
  // values.size() of them, in the order of the values. Values of type uint8_t are printed as
  // numbers too, since std::to_string promotes them to int.
  for (size_t i = 0; i < values.size(); ++i) {
    text += ", ";
    text += labels[i];
    text += std::to_string(values[i]);
  }
}

}  // namespace

// There is no default label, so -Wswitch can point out an enumerator without a case. The ID is
// cast from a raw packet byte and may match no enumerator; such values fall out of the switch to
// the text at the end, as kNone does.
std::string BqrReportIdToString(BqrReportId id) {
  switch (id) {
    case BqrReportId::kMonitoring:
      return "Monitoring";
    case BqrReportId::kApproachLsto:
      return "Appro LSTO";
    case BqrReportId::kA2dpChoppy:
      return "A2DP Choppy";
    case BqrReportId::kScoChoppy:
      return "SCO Choppy";
    case BqrReportId::kRootInflammation:
      return "Root Inflammation";
    case BqrReportId::kEnergyMonitoring:
      return "Energy Monitoring";
    case BqrReportId::kLeAudioChoppy:
      return "LE Audio Choppy";
    case BqrReportId::kConnectFail:
      return "Connect Fail";
    case BqrReportId::kAdvanceRfStats:
      return "Advance RF Stats";
    case BqrReportId::kAdvanceRfStatsPeriodic:
      return "Advance RF Stats Periodic";
    case BqrReportId::kControllerHealthMonitor:
      return "Controller Health Monitor";
    case BqrReportId::kControllerHealthMonitorPeriodic:
      return "Controller Health Monitor Periodic";
    case BqrReportId::kNone:
      break;
  }
  return "Unknown BQR Report ID";
}

// Several report IDs share one layout, and the event type says which: an A2DP choppy report and a
// connect-fail report are both read as link quality. An unknown ID gives kNone, which keeps the
// subclass constructors from reading fields out of it.
BqrEventType BqrReportIdToEventType(BqrReportId id) {
  switch (id) {
    case BqrReportId::kMonitoring:
    case BqrReportId::kApproachLsto:
    case BqrReportId::kA2dpChoppy:
    case BqrReportId::kScoChoppy:
    case BqrReportId::kLeAudioChoppy:
    case BqrReportId::kConnectFail:
      return BqrEventType::kLinkQuality;
    case BqrReportId::kRootInflammation:
      return BqrEventType::kRootInflammation;
    case BqrReportId::kEnergyMonitoring:
      return BqrEventType::kEnergyMonitoring;
    case BqrReportId::kAdvanceRfStats:
    case BqrReportId::kAdvanceRfStatsPeriodic:
      return BqrEventType::kAdvanceRfStats;
    case BqrReportId::kControllerHealthMonitor:
    case BqrReportId::kControllerHealthMonitorPeriodic:
      return BqrEventType::kControllerHealthMonitor;
    case BqrReportId::kNone:
      break;
  }
  return BqrEventType::kNone;
}

// Packet types count from 1 while the array counts from 0: 1 is "ID", 17 is "DH1" and 25, the
// last, is "2DH5". Both 0 and 26 get the fallback.
std::string BqrPacketTypeToString(uint8_t packet_type) {
  static constexpr const char* kNames[] = {"ID",   "NULL", "POLL", "FHS", "HV1",  "HV2",  "HV3",
                                           "DV",   "EV3",  "EV4",  "EV5", "2EV3", "2EV5", "3EV3",
                                           "3EV5", "DM1",  "DH1",  "DM3", "DH3",  "DM5",  "DH5",
                                           "AUX1", "2DH1", "2DH3", "2DH5"};
  // Taken from the array itself, so the range check follows when a name is added. The order of the
  // names is the numbering, so new ones belong at the end.
  constexpr size_t kCount = sizeof(kNames) / sizeof(kNames[0]);
  if (packet_type >= 1 && packet_type <= kCount) return kNames[packet_type - 1];
  return "UnKnown ";
}

// A position past the end reads as 0 instead of touching memory outside the packet. A zero field
// can thus mean a missing byte, which is why the constructors check the length before they read.
uint8_t ReadU8(const hci::HalPacket& packet, size_t position) {
  return position < packet.size() ? packet[position] : 0;
}

// Low byte first: 0x34 0x12 reads as 0x1234. If only the first byte is inside the packet, the high
// half is 0.
uint16_t ReadU16(const hci::HalPacket& packet, size_t position) {
  return static_cast<uint16_t>(ReadU8(packet, position) | (ReadU8(packet, position + 1) << 8));
}

// The upper half is widened to uint32_t before the shift. Without the cast it would be promoted to
// a signed int, and a value of 0x8000 or more would be shifted into the sign bit. The bytes 0x34
// 0x12 0x78 0x56 give 0x56781234.
uint32_t ReadU32(const hci::HalPacket& packet, size_t position) {
  return static_cast<uint32_t>(ReadU16(packet, position)) |
         (static_cast<uint32_t>(ReadU16(packet, position + 2)) << 16);
}

// ---- BqrEvent ----

BqrEvent::BqrEvent(const hci::HalPacket& packet) : packet_(packet) {
  // The size test must come first, since the && chain then guards the direct indexing of bytes 0
  // to 4. Byte 2, the parameter length, is not compared here; the length used is that of the
  // packet itself.
  valid_ = packet.size() >= kHeadSize && packet[0] == kH4Event && packet[1] == kVendorEvent &&
           packet[3] == kQualityReportSubEvent;
  if (!valid_) return;
  // An ID that is not known leaves valid_ true but sets the event type to kNone. For the
  // end-to-end test's packet 04 FF 05 58 05 00 10 AB, byte 4 is 0x05, which selects root
  // inflammation.
  report_id_ = static_cast<BqrReportId>(packet[4]);
  event_type_ = BqrReportIdToEventType(report_id_);
}

// Gives "name(Invalid)" or "name: body". The callers pass an empty body when the event is invalid,
// so fields that were not read do not reach the text.
std::string BqrEvent::Frame(const char* name, bool valid, const std::string& body) const {
  if (!valid) return std::string(name) + "(Invalid)";
  return std::string(name) + ": " + body;
}

std::string BqrEvent::ToString() const {
  return Frame("BqrEvent", IsValid(), IsValid() ? ToBqrString() : std::string());
}

std::string BqrEvent::ToBqrString() const { return BqrReportIdToString(report_id_); }

// ---- link quality ----

BqrLinkQualityEventBase::BqrLinkQualityEventBase(const hci::HalPacket& packet) : BqrEvent(packet) {
  // A packet of another type or one that is too short leaves the fields below at their initial
  // values. The last read covers bytes 48 to 51, so this common part takes 52 bytes.
  if (!Fits(BqrEventType::kLinkQuality, kMinSize)) return;
  packet_type_ = ReadU8(packet_, 5);
  connection_handle_ = ReadU16(packet_, 6);
  connection_role_ = ReadU8(packet_, 8);
  // The transmit power and RSSI bytes are signed, and the cast restores the sign: 0xC4 becomes
  // -60. SNR and the channel counts stay unsigned.
  tx_power_level_ = static_cast<int8_t>(ReadU8(packet_, 9));
  rssi_ = static_cast<int8_t>(ReadU8(packet_, 10));
  snr_ = ReadU8(packet_, 11);
  unused_afh_channel_count_ = ReadU8(packet_, 12);
  afh_select_unideal_channel_count_ = ReadU8(packet_, 13);
  lsto_ = ReadU16(packet_, 14);
  connection_piconet_clock_ = ReadU32(packet_, 16);
  retransmission_count_ = ReadU32(packet_, 20);
  no_rx_count_ = ReadU32(packet_, 24);
  nak_count_ = ReadU32(packet_, 28);
  last_tx_ack_timestamp_ = ReadU32(packet_, 32);
  flow_off_count_ = ReadU32(packet_, 36);
  last_flow_on_timestamp_ = ReadU32(packet_, 40);
  buffer_overflow_bytes_ = ReadU32(packet_, 44);
  buffer_underflow_bytes_ = ReadU32(packet_, 48);
}

std::string BqrLinkQualityEventBase::ToBqrString() const {
  std::string text = BqrReportIdToString(report_id_);
  text += ", Handle: 0x" + Hex(connection_handle_, 4);
  text += ", " + BqrPacketTypeToString(packet_type_);
  // Role 0 is printed as Central and any other value as Peripheral, so an unexpected role byte
  // does not stand out in the text.
  text += connection_role_ == 0 ? ", Central" : ", Peripheral";
  text += ", PwLv: " + std::to_string(tx_power_level_);
  text += ", RSSI: " + std::to_string(rssi_);
  text += ", SNR: " + std::to_string(snr_);
  text += ", UnusedCh: " + std::to_string(unused_afh_channel_count_);
  text += ", UnidealCh: " + std::to_string(afh_select_unideal_channel_count_);
  text += ", LSTO: " + std::to_string(lsto_);
  text += ", Connection Piconet Clock: " + std::to_string(connection_piconet_clock_);
  text += ", ReTx: " + std::to_string(retransmission_count_);
  text += ", NoRx: " + std::to_string(no_rx_count_);
  text += ", NAK: " + std::to_string(nak_count_);
  text += ", LastTX: " + std::to_string(last_tx_ack_timestamp_);
  text += ", FlowOff: " + std::to_string(flow_off_count_);
  text += ", LastFlowOn: " + std::to_string(last_flow_on_timestamp_);
  text += ", Overflow: " + std::to_string(buffer_overflow_bytes_);
  text += ", Underflow: " + std::to_string(buffer_underflow_bytes_);
  return text;
}

std::string BqrLinkQualityEventBase::ToString() const {
  return Frame("BqrLinkQualityEventBase", IsValid(), IsValid() ? ToBqrString() : "");
}

// Adds no fields to the base; it only sets version_. Constructors further down the chain overwrite
// version_ when their own layout fits, so it ends at the newest layout the packet is long enough
// for, not at the version the caller hoped for.
BqrLinkQualityEventV1ToV3::BqrLinkQualityEventV1ToV3(const hci::HalPacket& packet)
    : BqrLinkQualityEventBase(packet) {
  if (Fits(BqrEventType::kLinkQuality, kMinSize)) version_ = 3;
}

std::string BqrLinkQualityEventV1ToV3::ToBqrString() const {
  return BqrLinkQualityEventBase::ToBqrString();
}

std::string BqrLinkQualityEventV1ToV3::ToString() const {
  return Frame("BqrLinkQualityEventV1ToV3", IsValid(), IsValid() ? ToBqrString() : "");
}

// These counters follow directly on the common part, from byte 52 to byte 75. V5 does not build on
// this class, because it places other fields at those offsets.
BqrLinkQualityEventV4::BqrLinkQualityEventV4(const hci::HalPacket& packet)
    : BqrLinkQualityEventV1ToV3(packet) {
  if (!Fits(BqrEventType::kLinkQuality, kMinSize)) return;
  version_ = 4;
  tx_total_packets_ = ReadU32(packet_, 52);
  tx_unacked_packets_ = ReadU32(packet_, 56);
  tx_flushed_packets_ = ReadU32(packet_, 60);
  tx_last_subevent_packets_ = ReadU32(packet_, 64);
  crc_error_packets_ = ReadU32(packet_, 68);
  rx_duplicate_packets_ = ReadU32(packet_, 72);
}

std::string BqrLinkQualityEventV4::ToBqrString() const {
  std::string text = BqrLinkQualityEventV1ToV3::ToBqrString();
  static constexpr const char* kLabels[] = {
      "TxTotal: ", "TxUnAcked: ", "TxFlushed: ", "TxLastSubEvent: ", "CRCError: ", "RxDuplicate: "};
  AppendCounters(text, kLabels,
                 std::array<uint32_t, 6>{tx_total_packets_, tx_unacked_packets_,
                                         tx_flushed_packets_, tx_last_subevent_packets_,
                                         crc_error_packets_, rx_duplicate_packets_});
  return text;
}

std::string BqrLinkQualityEventV4::ToString() const {
  return Frame("BqrLinkQualityEventV4", IsValid(), IsValid() ? ToBqrString() : "");
}

// Derives from V1ToV3 and not from V4, since the address and the calibration count take bytes 52
// to 58. That moves the same six counters up by seven bytes: the transmit total sits at 52 in V4
// and at 59 here.
BqrLinkQualityEventV5::BqrLinkQualityEventV5(const hci::HalPacket& packet)
    : BqrLinkQualityEventV1ToV3(packet) {
  if (!Fits(BqrEventType::kLinkQuality, kMinSize)) return;
  version_ = 5;
  // Least significant byte first on the wire; the address's first byte is
  // its most significant one.
  for (size_t i = 0; i < address_.size(); ++i) address_[i] = ReadU8(packet_, 57 - i);
  calibration_failed_item_count_ = ReadU8(packet_, 58);
  tx_total_packets_ = ReadU32(packet_, 59);
  tx_unacked_packets_ = ReadU32(packet_, 63);
  tx_flushed_packets_ = ReadU32(packet_, 67);
  tx_last_subevent_packets_ = ReadU32(packet_, 71);
  crc_error_packets_ = ReadU32(packet_, 75);
  rx_duplicate_packets_ = ReadU32(packet_, 79);
}

std::string BqrLinkQualityEventV5::ToBqrString() const {
  std::string text = BqrLinkQualityEventV1ToV3::ToBqrString();
  text += ", Address: " + address_.ToString();
  text += ", FailedCount: " + std::to_string(calibration_failed_item_count_);
  static constexpr const char* kLabels[] = {
      "TxTotal: ", "TxUnAcked: ", "TxFlushed: ", "TxLastSubEvent: ", "CRCError: ", "RxDuplicate: "};
  AppendCounters(text, kLabels,
                 std::array<uint32_t, 6>{tx_total_packets_, tx_unacked_packets_,
                                         tx_flushed_packets_, tx_last_subevent_packets_,
                                         crc_error_packets_, rx_duplicate_packets_});
  return text;
}

std::string BqrLinkQualityEventV5::ToString() const {
  return Frame("BqrLinkQualityEventV5", IsValid(), IsValid() ? ToBqrString() : "");
}

// Continues after V5's last counter, which ends at byte 82. If the packet stops there, the V5
// fields are still filled while the two read here keep their initial values.
BqrLinkQualityEventV6::BqrLinkQualityEventV6(const hci::HalPacket& packet)
    : BqrLinkQualityEventV5(packet) {
  if (!Fits(BqrEventType::kLinkQuality, kMinSize)) return;
  version_ = 6;
  rx_unreceived_packets_ = ReadU32(packet_, 83);
  coex_info_mask_ = ReadU16(packet_, 87);
}

std::string BqrLinkQualityEventV6::ToBqrString() const {
  std::string text = BqrLinkQualityEventV5::ToBqrString();
  text += ", RxUnreceived: " + std::to_string(rx_unreceived_packets_);
  text += ", CoexInfoMask: 0x" + Hex(coex_info_mask_, 4);
  return text;
}

std::string BqrLinkQualityEventV6::ToString() const {
  return Frame("BqrLinkQualityEventV6", IsValid(), IsValid() ? ToBqrString() : "");
}

// Reads nothing beyond V6 and only raises version_, so its text differs from V6's just in the
// class name that ToString puts in front.
BqrLinkQualityEventV7::BqrLinkQualityEventV7(const hci::HalPacket& packet)
    : BqrLinkQualityEventV6(packet) {
  if (Fits(BqrEventType::kLinkQuality, kMinSize)) version_ = 7;
}

std::string BqrLinkQualityEventV7::ToBqrString() const {
  return BqrLinkQualityEventV6::ToBqrString();
}

std::string BqrLinkQualityEventV7::ToString() const {
  return Frame("BqrLinkQualityEventV7", IsValid(), IsValid() ? ToBqrString() : "");
}

// ---- root inflammation ----

BqrRootInflammationEvent::BqrRootInflammationEvent(const hci::HalPacket& packet)
    : BqrEvent(packet) {
  if (!Fits(BqrEventType::kRootInflammation, kMinSize)) return;
  error_code_ = ReadU8(packet_, 5);
  vendor_error_code_ = ReadU8(packet_, 6);
  // The length check above must come first: the subtraction is unsigned and would wrap to a huge
  // number for a packet shorter than kMinSize. What remains is the count of vendor bytes after the
  // fixed fields; the bytes themselves are not decoded.
  vendor_parameter_size_ = packet_.size() - kMinSize;
}

std::string BqrRootInflammationEvent::ToBqrString() const {
  std::string text = BqrReportIdToString(report_id_);
  text += ", Error Code:0x" + Hex(error_code_, 2);
  text += ", Vendor Error Code:0x" + Hex(vendor_error_code_, 2);
  text += ", Vendor Parameter Size:" + std::to_string(vendor_parameter_size_);
  return text;
}

std::string BqrRootInflammationEvent::ToString() const {
  return Frame("BqrRootInflammationEvent", IsValid(), IsValid() ? ToBqrString() : "");
}

// ---- energy monitoring ----

BqrEnergyMonitoringEvent::BqrEnergyMonitoringEvent(const hci::HalPacket& packet)
    : BqrEvent(packet) {
  // The single-byte power levels at 31 and 48 push the 32-bit fields after them off four-byte
  // alignment, so the offsets do not advance evenly. Reading byte by byte makes that harmless,
  // whereas a plain struct laid over the packet would get padding.
  if (!Fits(BqrEventType::kEnergyMonitoring, kMinSize)) return;
  average_current_ = ReadU16(packet_, 5);
  idle_time_ = ReadU32(packet_, 7);
  idle_energy_ = ReadU32(packet_, 11);
  active_time_ = ReadU32(packet_, 15);
  active_energy_ = ReadU32(packet_, 19);
  bredr_tx_time_ = ReadU32(packet_, 23);
  bredr_tx_energy_ = ReadU32(packet_, 27);
  bredr_tx_power_level_ = static_cast<int8_t>(ReadU8(packet_, 31));
  bredr_rx_time_ = ReadU32(packet_, 32);
  bredr_rx_energy_ = ReadU32(packet_, 36);
  le_tx_time_ = ReadU32(packet_, 40);
  le_tx_energy_ = ReadU32(packet_, 44);
  le_tx_power_level_ = static_cast<int8_t>(ReadU8(packet_, 48));
  le_rx_time_ = ReadU32(packet_, 49);
  le_rx_energy_ = ReadU32(packet_, 53);
}

// Prints the current, power levels and times but not the energy fields, and unlike the link
// quality text it does not begin with the report name.
std::string BqrEnergyMonitoringEvent::ToBqrString() const {
  return "Avg_Cur_Pwr: " + std::to_string(average_current_) +
         " mA, BEr_Tx_Plv: " + std::to_string(bredr_tx_power_level_) +
         " dBm, Le_Tx_Plv: " + std::to_string(le_tx_power_level_) +
         " dBm, Idle_Tm: " + std::to_string(idle_time_) +
         " ms, Act_Tm: " + std::to_string(active_time_) +
         " ms, BEr_Tx_Tm: " + std::to_string(bredr_tx_time_) +
         " ms, BEr_Rx_Tm: " + std::to_string(bredr_rx_time_) +
         " ms, Le_Tx_Tm: " + std::to_string(le_tx_time_) +
         " ms, Le_Rx_Tm: " + std::to_string(le_rx_time_) + " ms";
}

std::string BqrEnergyMonitoringEvent::ToString() const {
  return Frame("BqrEnergyMonitoringEvent", IsValid(), IsValid() ? ToBqrString() : "");
}

BqrEnergyMonitoringEventV6::BqrEnergyMonitoringEventV6(const hci::HalPacket& packet)
    : BqrEnergyMonitoringEvent(packet) {
  if (!Fits(BqrEventType::kEnergyMonitoring, kMinSize)) return;
  // Seven values, matching the seven labels in ToBqrString, fill bytes 57 to 84. V7 goes on at
  // byte 85, so a change in the size of times_ would make the two layouts overlap or leave a gap.
  for (size_t i = 0; i < times_.size(); ++i) times_[i] = ReadU32(packet_, 57 + 4 * i);
}

std::string BqrEnergyMonitoringEventV6::ToBqrString() const {
  static constexpr const char* kLabels[] = {"Rpt_Dur: ",
                                            "Rx_Act_1_Chain: ",
                                            "Rx_Act_2_Chain: ",
                                            "Tx_iPA_Act_1_Chain: ",
                                            "Tx_iPA_Act_2_Chain: ",
                                            "Tx_xPA_Act_1_Chain: ",
                                            "Tx_xPA_Act_2_Chain: "};
  std::string text = BqrEnergyMonitoringEvent::ToBqrString();
  for (size_t i = 0; i < times_.size(); ++i) {
    text += std::string(", ") + kLabels[i] + std::to_string(times_[i]) + " ms";
  }
  return text;
}

std::string BqrEnergyMonitoringEventV6::ToString() const {
  return Frame("BqrEnergyMonitoringEventV6", IsValid(), IsValid() ? ToBqrString() : "");
}

BqrEnergyMonitoringEventV7::BqrEnergyMonitoringEventV7(const hci::HalPacket& packet)
    : BqrEnergyMonitoringEventV6(packet) {
  if (!Fits(BqrEventType::kEnergyMonitoring, kMinSize)) return;
  bredr_rx_active_scan_time_ = ReadU32(packet_, 85);
  le_rx_active_scan_time_ = ReadU32(packet_, 89);
}

std::string BqrEnergyMonitoringEventV7::ToBqrString() const {
  return BqrEnergyMonitoringEventV6::ToBqrString() +
         ", BR/EDR_Rx_Act_Scan: " + std::to_string(bredr_rx_active_scan_time_) +
         " ms, LE_Rx_Act_Scan: " + std::to_string(le_rx_active_scan_time_) + " ms";
}

std::string BqrEnergyMonitoringEventV7::ToString() const {
  return Frame("BqrEnergyMonitoringEventV7", IsValid(), IsValid() ? ToBqrString() : "");
}

// ---- advanced RF statistics ----

BqrAdvanceRfStatsEvent::BqrAdvanceRfStatsEvent(const hci::HalPacket& packet) : BqrEvent(packet) {
  if (!Fits(BqrEventType::kAdvanceRfStats, kMinSize)) return;
  extension_id_ = ReadU8(packet_, 5);
  time_period_ = ReadU32(packet_, 6);
  // The 19 counters take 76 bytes, from 10 to 85, and V7 continues at 86. Their order on the wire
  // is the order of the labels in ToBqrString, so one cannot be rearranged without the other.
  for (size_t i = 0; i < counters_.size(); ++i) counters_[i] = ReadU32(packet_, 10 + 4 * i);
}

std::string BqrAdvanceRfStatsEvent::ToBqrString() const {
  static constexpr const char* kLabels[kCounterCount] = {
      "TW_Pw_iPA_BF: ",       "TW_Pw_ePA_BF: ",       "TW_Pw_iPA_Div: ",
      "TW_Pw_ePA_Div: ",      "RSSI_Chain_>-50: ",    "RSSI_Chain_-50_-55: ",
      "RSSI_Chain_-55_-60: ", "RSSI_Chain_-60_-65: ", "RSSI_Chain_-65_-70: ",
      "RSSI_Chain_-70_-75: ", "RSSI_Chain_-75_-80: ", "RSSI_Chain_-80_-85: ",
      "RSSI_Chain_-85_-90: ", "RSSI_Chain_<-90: ",    "RSSI_Delta_<2: ",
      "RSSI_Delta_2_5: ",     "RSSI_Delta_5_8: ",     "RSSI_Delta_8_11: ",
      "RSSI_Delta_>11: "};
  std::string text = "Time Period:" + std::to_string(time_period_) + " ms";
  text += ", Extension id: " + std::to_string(extension_id_);
  AppendCounters(text, kLabels, counters_);
  return text;
}

std::string BqrAdvanceRfStatsEvent::ToString() const {
  return Frame("BqrAdvanceRfStatsEvent", IsValid(), IsValid() ? ToBqrString() : "");
}

BqrAdvanceRfStatsEventV7::BqrAdvanceRfStatsEventV7(const hci::HalPacket& packet)
    : BqrAdvanceRfStatsEvent(packet) {
  if (!Fits(BqrEventType::kAdvanceRfStats, kMinSize)) return;
  antenna_switch_count_ = ReadU32(packet_, 86);
  for (size_t i = 0; i < retransmissions_.size(); ++i) {
    retransmissions_[i] = ReadU32(packet_, 90 + 4 * i);
  }
  // The channel counts are one byte apiece, unlike the counters around them, so the step is 1 and
  // not 4. The four retransmission counters end at byte 105, these take 106 to 109, and the queue
  // count starts at 110.
  for (size_t i = 0; i < channel_counts_.size(); ++i) {
    channel_counts_[i] = ReadU8(packet_, 106 + i);
  }
  tx_buffer_queue_count_ = ReadU32(packet_, 110);
}

std::string BqrAdvanceRfStatsEventV7::ToBqrString() const {
  static constexpr const char* kRetransmissionLabels[] = {
      "Re_Tx_iPA_BF: ", "Re_Tx_ePA_BF: ", "Re_Tx_iPA_Div: ", "Re_Tx_ePA_Div: "};
  static constexpr const char* kChannelLabels[] = {
      "Ch_Cnt_good: ", "Ch_Cnt_OK: ", "Ch_Cnt_Bad: ", "Ch_Cnt_Verybad: "};
  // The inherited text comes first, then the V7 fields in packet order. The two label arrays must
  // keep as many entries as retransmissions_ and channel_counts_ have, because AppendCounters
  // cannot check it.
  std::string text = BqrAdvanceRfStatsEvent::ToBqrString();
  text += ", Ant_Switch_Count: " + std::to_string(antenna_switch_count_);
  AppendCounters(text, kRetransmissionLabels, retransmissions_);
  AppendCounters(text, kChannelLabels, channel_counts_);
  text += ", TX_Buf_Que_Cnt: " + std::to_string(tx_buffer_queue_count_);
  return text;
}

std::string BqrAdvanceRfStatsEventV7::ToString() const {
  return Frame("BqrAdvanceRfStatsEventV7", IsValid(), IsValid() ? ToBqrString() : "");
}

}  // namespace bluetooth_hal::bqr
