// Messages of the car key nanoapp into the bridge: the input is the
// payload of a nanoapp message from the nanoapp to the HAL's endpoint. No
// router runs, so every command the bridge makes is refused by the core.
#include <cstddef>
#include <cstdint>

#include "bluetooth_hal/watch/extensions/ccc/ccc_ranging_chre_handler.h"

using namespace bluetooth_hal::zandrel::watch::extensions::ccc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CccRangingChreHandlerImpl* handler = new CccRangingChreHandlerImpl();
  ::chre::fbs::NanoappMessageT message;
  message.app_id = CccRangingChreHandler::kNanoappId;
  message.host_endpoint = CccRangingChreHandler::kHostEndpoint;
  message.message_type = 1;
  message.message.assign(data, data + size);
  handler->HandleNanoappMessage(message);
  return 0;
}
