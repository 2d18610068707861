#pragma once

// The initiator of a SPI bus and its configuration. A driver fills
// DoConfigure and DoWriteRead.
//
// Virtual operations, in slot order: destructor, DoConfigure, DoWriteRead.

#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace pw::spi {

enum class ClockPolarity : uint8_t {
  kActiveHigh,  // clock idles low (CPOL 0)
  kActiveLow,   // clock idles high (CPOL 1)
};

enum class ClockPhase : uint8_t {
  kRisingEdge,   // data sampled on the first edge (CPHA 0)
  kFallingEdge,  // data sampled on the second edge (CPHA 1)
};

enum class BitOrder : uint8_t {
  kMsbFirst,
  kLsbFirst,
};

class BitsPerWord {
 public:
  constexpr BitsPerWord(uint8_t bits) : bits_(bits) {}
  constexpr uint8_t operator()() const { return bits_; }
  constexpr bool operator==(const BitsPerWord&) const = default;

 private:
  uint8_t bits_;
};

struct Config {
  ClockPolarity polarity;
  ClockPhase phase;
  BitsPerWord bits_per_word;
  BitOrder bit_order;

  constexpr bool operator==(const Config&) const = default;
};

class Initiator {
 public:
  virtual ~Initiator() = default;

  Status Configure(const Config& config) { return DoConfigure(config); }
  // Clocks `write_buffer` out and `read_buffer` in; either may be empty.
  Status WriteRead(ConstByteSpan write_buffer, ByteSpan read_buffer) {
    return DoWriteRead(write_buffer, read_buffer);
  }

 private:
  virtual Status DoConfigure(const Config& config) = 0;
  virtual Status DoWriteRead(ConstByteSpan write_buffer, ByteSpan read_buffer) = 0;
};

}  // namespace pw::spi
