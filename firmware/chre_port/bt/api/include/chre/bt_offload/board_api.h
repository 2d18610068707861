#pragma once

// What board drivers may ask of the Bluetooth offload, whichever offload the
// program links (the firmware's, or a test's stand-in): run work on the
// offload's worker and report an error to the host's Bluetooth stack.

#include <cstdint>

#include "pw_status/status.h"

namespace chre {

// Vendor error byte of the quality reports the firmware sends to the host.
enum class ArbitratorErrorCode : uint8_t {
  kUnknownPacketType = 0xE0,
  kUartWriteFailed = 0xE2,
  kNoFreeBuffer = 0xF8,
  kHostWakeWithUartDisabled = 0xF9,
  kApLinkMessageUnhandled = 0xFA,
  kUnexpectedUartReadStatus = 0xFB,
  kNoPacketTypeInTime = 0xFC,
  kPacketNotCompleteInTime = 0xFD,
  kControllerDebugReport = 0xFE,
};

// Whether the offload has been built (btInit).
bool btIsInitialized();
// Runs function(data) on the offload's worker thread; safe from interrupts.
// FAILED_PRECONDITION before btInit, RESOURCE_EXHAUSTED when the queue is
// full.
pw::Status btEnqueueWork(void (*function)(void* data), void* data);
// Reports `code` to the host as a quality report (worker thread only).
void btReportBqrError(ArbitratorErrorCode code, const char* message);

}  // namespace chre
