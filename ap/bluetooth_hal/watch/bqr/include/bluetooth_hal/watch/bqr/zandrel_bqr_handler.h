#pragma once

// The watch's quality-report handler: link-quality reports of version 7 in
// the controller's two vendor layouts (the watch layout of exactly 181
// bytes, and the general one of more than 248), and the vendor trace report
// (id 0x20) as a per-packet logging table. It only logs. Every field is read
// only when the report reaches its last byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/bqr/bqr_handler.h"
#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::zandrel::bqr {

using bluetooth_hal::bqr::BqrEvent;
using bluetooth_hal::bqr::BqrLinkQualityEventV7;

// The general vendor layout: valid above 248 bytes.
class ZandrelBqrLinkQualityEventV7 : public BqrLinkQualityEventV7 {
 public:
  static constexpr size_t kMinVendorSize = 249;

  explicit ZandrelBqrLinkQualityEventV7(const hci::HalPacket& packet);
  bool IsValid() const override;
  void ParseData();
  std::string ToGenericParametersString() const;
  std::string ToVendorParametersString() const;
  std::string ToVendorBqrString() const;

 private:
  int8_t rssi_c0_ = 0;
  int8_t rssi_c1_ = 0;
  int8_t tx_power_c0_ = 0;
  int8_t retx_power_c0_ = 0;
  int8_t tx_power_c1_ = 0;
  int8_t retx_power_c1_ = 0;
  uint8_t bf_tx_ = 0;
  uint8_t bf_retx_ = 0;
  uint8_t div_tx_ = 0;
  uint8_t div_retx_ = 0;
  uint8_t overall_link_quality_ = 0;
  uint8_t tx_link_quality_ = 0;
  uint8_t rx_link_quality_ = 0;
  uint32_t total_tx_ = 0;
  uint32_t total_tx_c0_ = 0;
  uint32_t total_tx_c1_ = 0;
  uint32_t total_tx_epa_ = 0;
  uint32_t total_tx_beamforming_ = 0;
  uint8_t agc_gain_c0_ = 0;
  uint8_t agc_gain_c1_ = 0;
  uint8_t digi_agc_gain_c0_ = 0;
  uint8_t digi_agc_gain_c1_ = 0;
};

// The watch layout: valid above 180 bytes; 23 counters at 89 + 4k.
class ZandrelWatchBqrLinkQualityEventV7 : public BqrLinkQualityEventV7 {
 public:
  static constexpr size_t kWatchSize = 181;
  static constexpr size_t kValueCount = 23;

  explicit ZandrelWatchBqrLinkQualityEventV7(const hci::HalPacket& packet);
  bool IsValid() const override;
  void ParseData();
  std::string ToGenericParametersString() const;
  std::string ToVendorParametersString() const;
  std::string ToVendorBqrString() const;

 private:
  std::array<uint32_t, kValueCount> values_{};
};

// The vendor trace report (id 0x20): per-packet logging of vendor ids 4
// and 5, versions 1 and 3, 7 bytes an entry from byte 9.
class ZandrelBqrPerPacketLoggingEvent : public BqrEvent {
 public:
  static constexpr uint8_t kReportId = 0x20;
  static constexpr size_t kEntrySize = 7;
  static constexpr size_t kFirstEntry = 9;

  explicit ZandrelBqrPerPacketLoggingEvent(const hci::HalPacket& packet);
  bool IsValid() const override { return ppl_valid_; }
  void ParseData();
  std::string ToString() const;
  std::string ToBqrString() const;

 private:
  bool ppl_valid_ = false;
  uint8_t vendor_report_id_ = 0;
  uint16_t connection_handle_ = 0;
  uint8_t version_ = 0;
  size_t entry_count_ = 0;
};

class ZandrelBqrHandler : public bluetooth_hal::bqr::BqrHandler {
 public:
  // Makes the core build this handler when its quality-report handling
  // starts.
  static void Enable();

  void HandleLinkQualityEvent(const BqrEvent& event) override;
  void HandleUnspecifiedVendorEvent(const BqrEvent& event) override;
};

}  // namespace bluetooth_hal::zandrel::bqr
