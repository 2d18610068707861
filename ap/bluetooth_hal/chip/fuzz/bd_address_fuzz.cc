// The device's Bluetooth address text (first line of the address file or
// the property) into the write-address command: an accepted text gives six
// bytes that print back to a text the parser accepts as the same address.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bluetooth_hal/chip/chip_provisioner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto address = bluetooth_hal::chip::ParseBluetoothAddress(text);
  if (!address) return 0;
  const bluetooth_hal::hci::HalPacket packet =
      bluetooth_hal::chip::MakeWriteBdAddressPacket(*address);
  if (packet.size() != 10 || packet[0] != 0x01 || packet[3] != 0x06) abort();
  char printed[18];
  std::snprintf(printed, sizeof(printed), "%02x:%02x:%02x:%02x:%02x:%02x", (*address)[5],
                (*address)[4], (*address)[3], (*address)[2], (*address)[1], (*address)[0]);
  const auto again = bluetooth_hal::chip::ParseBluetoothAddress(printed);
  if (!again || *again != *address) abort();
  return 0;
}
