/*
 * Watches two kinds of vendor event from the arbiter and pauses the debug history when one signals
 * controller debug data. Both handlers then pass the event on to the host unchanged.
 */
#include "chre/bt/bt_debug_event_handler.h"

namespace chre {
namespace {
// Event code, length, sub-event 0x58, report id.
constexpr uint32_t kQualityReportPrefix = 4;
}  // namespace

// The callbacks capture this, so the handler must stay at its address for as long as the arbiter
// can call them.
BtDebugEventHandler::BtDebugEventHandler(BtArbiter& arbiter, BtDebugCollector& debugCollector)
    : mArbiter(arbiter), mDebugCollector(debugCollector) {
  mArbiter.registerEventHandler(
      BtArbiter::EventType::VENDOR_SPECIFIC, hci_event::kVendorQualityReport,
      [this](uint8_t* event, uint32_t length) { onQualityReport(event, length); });
  mArbiter.registerEventHandler(
      BtArbiter::EventType::VENDOR_SPECIFIC, hci_event::kVendorDebugInfo,
      [this](uint8_t* event, uint32_t length) { onDebugInfo(event, length); });
}

void BtDebugEventHandler::onQualityReport(uint8_t* event, uint32_t length) {
  // The length test comes first because the report id is the fourth byte; a shorter event is just
  // forwarded. Other report ids leave collecting as it is.
  if (length >= kQualityReportPrefix && event[3] == kControllerDebugInfoReportId) {
    mDebugCollector.pause();
  }
  mArbiter.sendEventToHost(event, length);
}

void BtDebugEventHandler::onDebugInfo(uint8_t* event, uint32_t length) {
  // Pausing before forwarding keeps the records that led up to the event from being pushed out by
  // later ones.
  mDebugCollector.pause();
  mArbiter.sendEventToHost(event, length);
}

}  // namespace chre
