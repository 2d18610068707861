// Fuzz target: the first line of "bdaddr.txt" as the address provisioning
// reads it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bluetooth_hal/legacy/hci/bd_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\n'));
  (void)android::hardware::bluetooth::hci::ParseBdAddress(text);
  return 0;
}
