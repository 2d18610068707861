#pragma once

// CRC-16/CCITT: polynomial 0x1021, no reflection, no final XOR. The usual
// initial value is 0xFFFF; pass a previous result to continue over more data.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"

namespace pw::checksum {

class Crc16Ccitt {
 public:
  static constexpr uint16_t kInitialValue = 0xFFFF;

  static uint16_t Calculate(ConstByteSpan data, uint16_t previous = kInitialValue);
};

}  // namespace pw::checksum
