// What board drivers see in programs that link no Bluetooth offload (board
// tests, tools): no offload, nothing runs, nothing is reported. The offload
// (and the drivers' test stand-in) define these for real and take
// precedence.

#include "chre/bt_offload/board_api.h"

namespace chre {

__attribute__((weak)) bool btIsInitialized() { return false; }

__attribute__((weak)) pw::Status btEnqueueWork(void (*)(void*), void*) {
  return pw::Status::FailedPrecondition();
}

__attribute__((weak)) void btReportBqrError(ArbitratorErrorCode, const char*) {}

}  // namespace chre
