/*
 * Computes the CRC bit by bit, without a table or stored state.
 */
#include "pw_checksum/crc16_ccitt.h"

namespace pw::checksum {

uint16_t Crc16Ccitt::Calculate(ConstByteSpan data, uint16_t previous) {
  uint16_t crc = previous;
  for (std::byte b : data) {
    // Lines the byte up with bit 15, which the loop shifts out first.
    crc = static_cast<uint16_t>(crc ^ (static_cast<uint16_t>(b) << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                : static_cast<uint16_t>(crc << 1);
    }
  }
  // Empty data returns `previous` unchanged.
  return crc;
}

}  // namespace pw::checksum
