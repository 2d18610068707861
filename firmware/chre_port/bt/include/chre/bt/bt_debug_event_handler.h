#pragma once

// Watches the controller's quality reports (vendor event 0x58) and debug
// information (0x57): collection is paused when the controller reports
// debug information (report id 0x13, or event 0x57); every such event goes
// on to the host.

#include "chre/bt/bt_arbiter.h"
#include "chre/bt/bt_debug_collector.h"

namespace chre {

class BtDebugEventHandler {
 public:
  static constexpr uint8_t kControllerDebugInfoReportId = 0x13;

  BtDebugEventHandler(BtArbiter& arbiter, BtDebugCollector& debugCollector);

 private:
  void onQualityReport(uint8_t* event, uint32_t length);
  void onDebugInfo(uint8_t* event, uint32_t length);

  BtArbiter& mArbiter;
  BtDebugCollector& mDebugCollector;
};

}  // namespace chre
