// Hands the channel-sounding service to the common HAL's extension
// initialisers when the program starts (linked as an object library, so the
// initialiser is kept).

#include "bluetooth_hal/bluetooth_hal.h"
#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding.h"

namespace bluetooth_hal::extensions::cs {
namespace {

const bool kRegistered = [] {
  BluetoothHalRegisterExtension(RangingV1Initializer);
  return true;
}();

}  // namespace
}  // namespace bluetooth_hal::extensions::cs
