#include "bluetooth_hal/watch/bqr/zandrel_bqr_handler.h"

#include <cstdio>
#include <iomanip>
#include <memory>
#include <sstream>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::zandrel::bqr {
namespace {

using bluetooth_hal::bqr::BqrVersion;
using bluetooth_hal::bqr::ReadU32;
using bluetooth_hal::bqr::ReadU8;

constexpr char kTag[] = "bluetooth_hal.zandrel.bqr";
constexpr char kGeneralName[] = "ZandrelBqrLinkQualityEventV7";
constexpr char kWatchName[] = "ZandrelWatchBqrLinkQualityEventV7";

// Whether `packet` reaches byte `last`.
bool Reaches(const hci::HalPacket& packet, size_t last) { return packet.size() > last; }

std::string Hex2(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", value);
  return text;
}

std::string Hex4(uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof(text), "%04x", value);
  return text;
}

constexpr const char* kWatchLabels[ZandrelWatchBqrLinkQualityEventV7::kValueCount] = {
    ", ReTx_IPA: ",
    ", ReTx_EPA: ",
    ", Tx_Power_Time_Period: ",
    ", Tx_Power_IPA_Count: ",
    ", Tx_Power_EPA_Count: ",
    ", Tx_Buffer_Time_Period: ",
    ", Tx_Buffer_Overflow: ",
    ", Tx_Buffer_Underflow: ",
    ", Chip_State_Time_Period: ",
    ", Chip_State: ",
    ", Link_State_Period: ",
    ", Link_State_Retransmission_Count: ",
    ", Link_State_Antenna_Switching_Count: ",
    ", Link_State_Flush_Count: ",
    ", Link_State_Type_Count: ",
    ", Link_State_Distribution_Count: ",
    ", Classic_Scan_Active_Time: ",
    ", BLE_Scan_Active_Time: ",
    ", SNR_Time_Period: ",
    ", SNR_Larger_Than_15: ",
    ", SNR_Between_15_And_10: ",
    ", SNR_Between_10_And_5: ",
    ", SNR_Lower_Than_5: ",
};

}  // namespace

// ---- general layout ----

ZandrelBqrLinkQualityEventV7::ZandrelBqrLinkQualityEventV7(const hci::HalPacket& packet)
    : BqrLinkQualityEventV7(packet) {
  if (IsValid()) ParseData();
}

bool ZandrelBqrLinkQualityEventV7::IsValid() const {
  return BqrLinkQualityEventV7::IsValid() && packet_.size() >= kMinVendorSize;
}

void ZandrelBqrLinkQualityEventV7::ParseData() {
  const hci::HalPacket& p = packet_;
  // In printing order; a field and all after it stay 0 once the report
  // ends before its last byte.
  if (!Reaches(p, 149)) return;
  rssi_c0_ = static_cast<int8_t>(ReadU8(p, 149));
  if (!Reaches(p, 150)) return;
  rssi_c1_ = static_cast<int8_t>(ReadU8(p, 150));
  if (!Reaches(p, 151)) return;
  tx_power_c0_ = static_cast<int8_t>(ReadU8(p, 151));
  if (!Reaches(p, 152)) return;
  retx_power_c0_ = static_cast<int8_t>(ReadU8(p, 152));
  if (!Reaches(p, 153)) return;
  tx_power_c1_ = static_cast<int8_t>(ReadU8(p, 153));
  if (!Reaches(p, 154)) return;
  retx_power_c1_ = static_cast<int8_t>(ReadU8(p, 154));
  if (!Reaches(p, 155)) return;
  bf_tx_ = ReadU8(p, 155);
  if (!Reaches(p, 156)) return;
  bf_retx_ = ReadU8(p, 156);
  if (!Reaches(p, 157)) return;
  div_tx_ = ReadU8(p, 157);
  if (!Reaches(p, 158)) return;
  div_retx_ = ReadU8(p, 158);
  if (!Reaches(p, 227)) return;
  overall_link_quality_ = ReadU8(p, 227);
  if (!Reaches(p, 228)) return;
  tx_link_quality_ = ReadU8(p, 228);
  if (!Reaches(p, 229)) return;
  rx_link_quality_ = ReadU8(p, 229);
  if (!Reaches(p, 162)) return;
  total_tx_ = ReadU32(p, 159);
  if (!Reaches(p, 166)) return;
  total_tx_c0_ = ReadU32(p, 163);
  if (!Reaches(p, 170)) return;
  total_tx_c1_ = ReadU32(p, 167);
  if (!Reaches(p, 174)) return;
  total_tx_epa_ = ReadU32(p, 171);
  if (!Reaches(p, 178)) return;
  total_tx_beamforming_ = ReadU32(p, 175);
  if (!Reaches(p, 179)) return;
  agc_gain_c0_ = ReadU8(p, 179);
  if (!Reaches(p, 180)) return;
  agc_gain_c1_ = ReadU8(p, 180);
  if (!Reaches(p, 181)) return;
  digi_agc_gain_c0_ = ReadU8(p, 181);
  if (!Reaches(p, 182)) return;
  digi_agc_gain_c1_ = ReadU8(p, 182);
}

std::string ZandrelBqrLinkQualityEventV7::ToGenericParametersString() const {
  return std::string(kGeneralName) + ": Generic Parameters: " +
         (IsValid() ? BqrLinkQualityEventV7::ToBqrString() : "(Invalid)");
}

std::string ZandrelBqrLinkQualityEventV7::ToVendorParametersString() const {
  return std::string(kGeneralName) +
         ": Vendor Parameters: " + (IsValid() ? ToVendorBqrString() : "(Invalid)");
}

std::string ZandrelBqrLinkQualityEventV7::ToVendorBqrString() const {
  std::ostringstream text;
  text << BqrEvent::ToBqrString() << ", Handle: 0x" << Hex4(GetConnectionHandle())
       << ", RSSI_C0: " << int{rssi_c0_} << ", RSSI_C1: " << int{rssi_c1_}
       << ", TxPw_C0: " << int{tx_power_c0_} << ", ReTxPw_C0: " << int{retx_power_c0_}
       << ", TxPw_C1: " << int{tx_power_c1_} << ", ReTxPw_C1: " << int{retx_power_c1_}
       << ", BFTx: 0x" << Hex2(bf_tx_) << ", BFReTx: 0x" << Hex2(bf_retx_) << ", DivTx: 0x"
       << Hex2(div_tx_) << ", DivReTx: 0x" << Hex2(div_retx_)
       << ", Overall_link_quality: " << unsigned{overall_link_quality_}
       << ", Tx_link_quality: " << unsigned{tx_link_quality_}
       << ", Rx_link_quality: " << unsigned{rx_link_quality_} << ", TotalTx_pkts: " << total_tx_
       << ", TotalTx_pkts_c0: " << total_tx_c0_ << ", TotalTx_pkts_c1: " << total_tx_c1_
       << ", TotalTx_pkts_epa: " << total_tx_epa_
       << ", TotalTx_pkts_beamforming: " << total_tx_beamforming_
       << ", agc_gain_c0: " << unsigned{agc_gain_c0_} << ", agc_gain_c1: " << unsigned{agc_gain_c1_}
       << ", digi_agc_gain_c0: " << unsigned{digi_agc_gain_c0_}
       << ", digi_agc_gain_c1: " << unsigned{digi_agc_gain_c1_};
  return text.str();
}

// ---- watch layout ----

ZandrelWatchBqrLinkQualityEventV7::ZandrelWatchBqrLinkQualityEventV7(const hci::HalPacket& packet)
    : BqrLinkQualityEventV7(packet) {
  if (IsValid()) ParseData();
}

bool ZandrelWatchBqrLinkQualityEventV7::IsValid() const {
  return BqrLinkQualityEventV7::IsValid() && packet_.size() >= kWatchSize;
}

void ZandrelWatchBqrLinkQualityEventV7::ParseData() {
  for (size_t k = 0; k < kValueCount; ++k) {
    const size_t position = 89 + 4 * k;
    if (!Reaches(packet_, position + 3)) return;
    values_[k] = ReadU32(packet_, position);
  }
}

std::string ZandrelWatchBqrLinkQualityEventV7::ToGenericParametersString() const {
  return std::string(kWatchName) + ": Generic Parameters: " +
         (IsValid() ? BqrLinkQualityEventV7::ToBqrString() : "(Invalid)");
}

std::string ZandrelWatchBqrLinkQualityEventV7::ToVendorParametersString() const {
  return std::string(kWatchName) +
         ": Vendor Parameters: " + (IsValid() ? ToVendorBqrString() : "(Invalid)");
}

std::string ZandrelWatchBqrLinkQualityEventV7::ToVendorBqrString() const {
  std::string text = BqrEvent::ToBqrString() + ", Handle: 0x" + Hex4(GetConnectionHandle());
  for (size_t k = 0; k < kValueCount; ++k) text += kWatchLabels[k] + std::to_string(values_[k]);
  return text;
}

// ---- per-packet logging ----

ZandrelBqrPerPacketLoggingEvent::ZandrelBqrPerPacketLoggingEvent(const hci::HalPacket& packet)
    : BqrEvent(packet) {
  ppl_valid_ = BqrEvent::IsValid() && packet_.size() > 8;
  if (!ppl_valid_) return;
  vendor_report_id_ = packet_[5];
  if (vendor_report_id_ != 4 && vendor_report_id_ != 5) return;
  const uint8_t version = packet_[8];
  ppl_valid_ = (version == 1 || version == 3) && (packet_.size() - kFirstEntry) % kEntrySize == 0;
  if (ppl_valid_) ParseData();
}

void ZandrelBqrPerPacketLoggingEvent::ParseData() {
  connection_handle_ = static_cast<uint16_t>(packet_[6] | (packet_[7] << 8));
  version_ = packet_[8];
  entry_count_ = (packet_.size() - kFirstEntry) / kEntrySize;
}

std::string ZandrelBqrPerPacketLoggingEvent::ToString() const {
  return IsValid() ? ToBqrString() : "ZandrelBqrPerPacketLoggingEvent(Invalid)";
}

std::string ZandrelBqrPerPacketLoggingEvent::ToBqrString() const {
  std::ostringstream text;
  text << "PPL Event: conn_handle: " << connection_handle_ << ", version: " << unsigned{version_}
       << ", packet size: " << packet_.size();
  const auto column = [&text](int value, int width) {
    if (width > 0) {
      text << std::left << std::setw(width) << value;
    } else {
      text << value;
    }
  };
  if (version_ == 1) {
    text << "\nC0_RSSI C1_RSSI ReTx  ChNum EpaSt BfSt  Mode  DivSt TxPwr AfhGood RxMrc PktDly";
    for (size_t k = 0; k < entry_count_; ++k) {
      const size_t e = kFirstEntry + kEntrySize * k;
      const uint8_t* b = packet_.data() + e;
      text << "\n";
      column(static_cast<int8_t>(b[0]), 8);
      column(static_cast<int8_t>(b[1]), 8);
      column(b[2] & 0x01, 6);
      column(b[2] >> 1, 6);
      column(b[3] & 0x03, 6);
      column((b[3] >> 2) & 0x07, 6);
      column(b[3] >> 5, 6);
      column(b[4] & 0x03, 6);
      column(b[4] >> 2, 6);
      column((b[5] >> 2) & 0x01, 8);
      column((b[5] >> 3) & 0x03, 6);
      column(b[5] >> 7, 0);
    }
  } else if (version_ == 3) {
    text << "\nC0_RSSI C1_RSSI ReTx  ChNum AntSel  Mode  PktDly  AfhCh LQGood  LQPoor  RxStat  "
            "TxP_dBm AntDivState  Piconet_offset";
    for (size_t k = 0; k < entry_count_; ++k) {
      const size_t e = kFirstEntry + kEntrySize * k;
      const uint8_t* b = packet_.data() + e;
      text << "\n";
      column(static_cast<int8_t>(b[0]), 8);
      column(static_cast<int8_t>(b[1]), 8);
      column(b[2] & 0x01, 6);
      column(b[2] >> 1, 6);
      column(b[3] & 0x01, 8);
      column((b[3] >> 1) & 0x07, 6);
      column((b[3] >> 4) & 0x01, 8);
      column((b[3] >> 5) & 0x01, 6);
      column((b[3] >> 6) & 0x01, 8);
      column(b[3] >> 7, 8);
      column(b[4] & 0x1F, 8);
      column(b[5] & 0x3F, 8);
      column(b[5] >> 6, 13);
      column(b[6], 0);
    }
  } else {
    text << "\nUnknown or unhandled version for detailed logging.";
  }
  return text.str();
}

// ---- handler ----

void ZandrelBqrHandler::Enable() {
  bluetooth_hal::bqr::BqrHandler::RegisterBqrHandler(
      [] { return std::make_unique<ZandrelBqrHandler>(); });
}

void ZandrelBqrHandler::HandleLinkQualityEvent(const BqrEvent& event) {
  using bluetooth_hal::bqr::BqrLinkQualityEventV1ToV3;
  using bluetooth_hal::bqr::BqrLinkQualityEventV4;
  using bluetooth_hal::bqr::BqrLinkQualityEventV5;
  using bluetooth_hal::bqr::BqrLinkQualityEventV6;
  const hci::HalPacket& packet = event.GetPacket();
  const auto log = [](const std::string& text) {
    bluetooth_hal::util::Log(bluetooth_hal::util::LogSeverity::kInfo, kTag, text);
  };
  switch (GetBqrVersion()) {
    case BqrVersion::kV1ToV3:
      log(BqrLinkQualityEventV1ToV3(packet).ToString());
      break;
    case BqrVersion::kV4:
      log(BqrLinkQualityEventV4(packet).ToString());
      break;
    case BqrVersion::kV5:
      log(BqrLinkQualityEventV5(packet).ToString());
      break;
    case BqrVersion::kV6:
      log(BqrLinkQualityEventV6(packet).ToString());
      break;
    case BqrVersion::kV7:
      if (packet.size() == ZandrelWatchBqrLinkQualityEventV7::kWatchSize) {
        const ZandrelWatchBqrLinkQualityEventV7 report(packet);
        log(report.ToGenericParametersString());
        log(report.ToVendorParametersString());
      } else {
        const ZandrelBqrLinkQualityEventV7 report(packet);
        log(report.ToGenericParametersString());
        log(report.ToVendorParametersString());
      }
      break;
    case BqrVersion::kNone:
      break;
  }
}

void ZandrelBqrHandler::HandleUnspecifiedVendorEvent(const BqrEvent& event) {
  if (static_cast<uint8_t>(event.GetBqrReportId()) != ZandrelBqrPerPacketLoggingEvent::kReportId) {
    return;
  }
  bluetooth_hal::util::Log(bluetooth_hal::util::LogSeverity::kInfo, kTag,
                           ZandrelBqrPerPacketLoggingEvent(event.GetPacket()).ToString());
}

}  // namespace bluetooth_hal::zandrel::bqr
