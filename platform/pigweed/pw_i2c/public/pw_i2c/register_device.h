/*
 * Turns each register access into a single initiator call. A write packs address and data into one
 * stack buffer and sends them together, while a read sends the address and fetches the data in the
 * same write-then-read transaction. The 8-bit and 16-bit helpers go through WriteRegisters and
 * ReadRegisters, so address encoding and the length limit are kept in one place. The data byte
 * order matters to the 16-bit helpers alone; spans pass through in the order the caller gives.
 */
#pragma once

// A target with addressed registers on an I2C bus: every access sends the
// register address (1, 2 or 4 bytes, in the register-address byte order)
// and then writes or reads the data (in the data byte order).

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_chrono/system_clock.h"
#include "pw_i2c/address.h"
#include "pw_i2c/initiator.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace pw::i2c {

// The enumerators equal the byte counts, because the code casts them straight to a length. The
// address buffers below hold 4 bytes, so a larger size would need larger buffers.
enum class RegisterAddressSize : uint8_t {
  k1Byte = 1,
  k2Bytes = 2,
  k4Bytes = 4,
};

class RegisterDevice {
 public:
  // The longest data of one write through the built-in buffer.
  static constexpr size_t kMaxWriteBytes = 32;

  // Keeps a reference to the initiator, which must outlive this object.
  constexpr RegisterDevice(Initiator& initiator, Address address,
                           std::endian register_address_order, std::endian data_order,
                           RegisterAddressSize register_address_size)
      : initiator_(initiator),
        address_(address),
        register_address_order_(register_address_order),
        data_order_(data_order),
        register_address_size_(register_address_size) {}

  Initiator& initiator() { return initiator_; }
  Address address() const { return address_; }

  // Writes `data` from `register_address` on; longer than kMaxWriteBytes is
  // OUT_OF_RANGE.
  Status WriteRegisters(uint32_t register_address, ConstByteSpan data,
                        chrono::SystemClock::duration timeout) {
    const size_t address_bytes = static_cast<size_t>(register_address_size_);
    // Must come before the copy: the buffer has room for the longest address plus kMaxWriteBytes
    // and no more.
    if (data.size() > kMaxWriteBytes) return Status::OutOfRange();
    std::array<std::byte, 4 + kMaxWriteBytes> buffer{};
    PutAddress(register_address, buffer.data());
    // The data follows the address directly, whatever its size. With a 2-byte big-endian address
    // 0x0102 and data AA, the bus carries 01 02 AA, 3 bytes.
    std::copy(data.begin(), data.end(), buffer.begin() + address_bytes);
    return initiator_.WriteFor(address_, ConstByteSpan(buffer.data(), address_bytes + data.size()),
                               timeout);
  }
  Status WriteRegister8(uint32_t register_address, uint8_t value,
                        chrono::SystemClock::duration timeout) {
    const std::byte data[1] = {std::byte{value}};
    return WriteRegisters(register_address, data, timeout);
  }
  Status WriteRegister16(uint32_t register_address, uint16_t value,
                         chrono::SystemClock::duration timeout) {
    std::byte data[2];
    PutData16(value, data);
    return WriteRegisters(register_address, data, timeout);
  }

  // Reads `data.size()` bytes from `register_address` on.
  Status ReadRegisters(uint32_t register_address, ByteSpan data,
                       chrono::SystemClock::duration timeout) {
    // Sized for the longest address; the span below sends just the configured part.
    std::array<std::byte, 4> address{};
    PutAddress(register_address, address.data());
    return initiator_.WriteReadFor(
        address_, ConstByteSpan(address.data(), static_cast<size_t>(register_address_size_)), data,
        timeout);
  }
  Result<uint8_t> ReadRegister8(uint32_t register_address, chrono::SystemClock::duration timeout) {
    std::byte data[1];
    const Status status = ReadRegisters(register_address, data, timeout);
    // The data is looked at only after this check, since the array is uninitialized until a read
    // succeeds.
    if (!status.ok()) return status;
    return static_cast<uint8_t>(data[0]);
  }
  Result<uint16_t> ReadRegister16(uint32_t register_address,
                                  chrono::SystemClock::duration timeout) {
    std::byte data[2];
    const Status status = ReadRegisters(register_address, data, timeout);
    if (!status.ok()) return status;
    // Going through uint8_t keeps the values unsigned. Received bytes 12 34 give 0x3412 in
    // little-endian order and 0x1234 in big-endian order.
    const uint16_t first = static_cast<uint8_t>(data[0]);
    const uint16_t second = static_cast<uint8_t>(data[1]);
    return static_cast<uint16_t>(data_order_ == std::endian::little ? first | (second << 8)
                                                                    : (first << 8) | second);
  }

 private:
  // Writes as many bytes as the address size says, so `out` needs room for that many. Higher
  // address bits are dropped: 0x1234 with a 1-byte address becomes 34.
  void PutAddress(uint32_t register_address, std::byte* out) const {
    const size_t n = static_cast<size_t>(register_address_size_);
    for (size_t i = 0; i < n; ++i) {
      // For two big-endian bytes the shifts are 8 and then 0; for little-endian they are 0 and
      // then 8.
      const size_t shift = register_address_order_ == std::endian::big ? 8 * (n - 1 - i) : 8 * i;
      out[i] = std::byte{static_cast<uint8_t>(register_address >> shift)};
    }
  }
  void PutData16(uint16_t value, std::byte* out) const {
    const auto low = std::byte{static_cast<uint8_t>(value & 0xFF)};
    const auto high = std::byte{static_cast<uint8_t>(value >> 8)};
    out[0] = data_order_ == std::endian::little ? low : high;
    out[1] = data_order_ == std::endian::little ? high : low;
  }

  Initiator& initiator_;
  Address address_;
  std::endian register_address_order_;
  std::endian data_order_;
  RegisterAddressSize register_address_size_;
};

}  // namespace pw::i2c
