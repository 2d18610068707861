#pragma once

// An I2C target address (7 bits here: the buses of this firmware use no
// 10-bit addresses).

#include <cstdint>

namespace pw::i2c {

class Address {
 public:
  static constexpr uint16_t kMaxSevenBitAddress = 0x7F;

  template <uint16_t kAddress>
  static constexpr Address SevenBit() {
    static_assert(kAddress <= kMaxSevenBitAddress);
    return Address(kAddress);
  }
  // An address above 0x7F keeps its low seven bits.
  static constexpr Address SevenBit(uint16_t address) {
    return Address(address & kMaxSevenBitAddress);
  }

  constexpr uint8_t GetSevenBit() const { return static_cast<uint8_t>(address_); }
  constexpr bool operator==(const Address&) const = default;

 private:
  constexpr explicit Address(uint16_t address) : address_(address) {}
  uint16_t address_;
};

}  // namespace pw::i2c
