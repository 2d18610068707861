#pragma once

// Register access of the front end over SPI. Registers are 24 bits wide,
// most significant byte first on the wire and least significant first in
// memory; FIFO reads can switch to 4-byte words. Bit 0 of register 0x00
// selects register reads (1) or writes (0); the driver keeps a shadow of
// that register and never reads it from the chip.

#include <cstdint>

#include "vek/sensors/io.h"

namespace vek::sensors::afe::ti {

// The byte-order half of the register access: every register of a transfer
// is reversed between wire and memory.
class IoImplBase : public SpiIoBase {
 public:
  IoImplBase(uint32_t max_payload, uint8_t* buffer) : SpiIoBase(max_payload, buffer) {}

  void CopyTransferBuffer(uint8_t* destination, const uint8_t* source,
                          uint32_t length) const override;
  void SetRegisterSize(uint8_t size) override { register_size_ = size; }
  uint8_t GetRegisterSize() override { return register_size_; }

  static void ToggleEndianness(uint8_t* destination, const uint8_t* source, uint8_t size);

 private:
  uint8_t register_size_ = 3;
};

namespace gen2 {

class IoImpl : public IoImplBase {
 public:
  static constexpr uint8_t kRegisterBytes = 3;
  // The largest transfer: a whole FIFO batch of 32-bit words.
  static constexpr uint32_t kMaxPayload = 1536;
  static constexpr uint16_t kControlRegister = 0x00;
  static constexpr uint16_t kPageRegister = 0x1F;
  static constexpr uint16_t kFifoRegister = 0xFF;
  static constexpr uint32_t kReadModeBit = 1u << 0;
  static constexpr uint32_t kSoftwareResetBit = 1u << 3;
  static constexpr uint32_t kShadowSetBit = 1u << 4;

  IoImpl() : IoImplBase(kMaxPayload, buffer_) {}

  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;
  vud::VudErr EnableReadMode(bool enable) override;
  vud::VudErr ChangeRegisterPage(uint8_t page) override;
  uint16_t GetNextChunkAddr(uint16_t address) const override;
  vud::VudErr Deinit() override;

  // Convenience for 24-bit registers.
  vud::VudErr Read24(uint16_t address, uint32_t& value);
  vud::VudErr Write24(uint16_t address, uint32_t value);
  // Read, modify with `clear`/`set` masks, write.
  vud::VudErr Update24(uint16_t address, uint32_t clear, uint32_t set);

  uint32_t shadow() const { return shadow_; }

 private:
  vud::VudErr WriteShadow();

  uint32_t shadow_ = 0;
  uint8_t buffer_[kMaxPayload + 1] = {};
};

}  // namespace gen2

// Helpers on any register access (24-bit registers, little-endian in
// memory).
vud::VudErr ReadReg24(Io& io, uint16_t address, uint32_t& value);
vud::VudErr WriteReg24(Io& io, uint16_t address, uint32_t value);
vud::VudErr UpdateReg24(Io& io, uint16_t address, uint32_t clear, uint32_t set);

}  // namespace vek::sensors::afe::ti
