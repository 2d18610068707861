// Reads and writes the front end's 24-bit registers over SPI. The free helpers turn a value into
// three bytes, low byte first, and work with any Io; the transfer copy reverses the bytes within
// each register. IoImpl adds the chip's rule that registers are read in read mode and written
// outside it, and switches the mode as needed through the control register. That register can't be
// read back, so shadow_ remembers its contents and has to follow every write to it.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/io_impl.h"

#include "pw_log/log.h"

namespace vek::sensors::afe::ti {

// Turns 12 34 56 into 56 34 12. The two buffers must not overlap, as a reversal in place would
// overwrite bytes before they are read.
void IoImplBase::ToggleEndianness(uint8_t* destination, const uint8_t* source, uint8_t size) {
  for (uint8_t i = 0; i < size; ++i) destination[i] = source[size - 1 - i];
}

void IoImplBase::CopyTransferBuffer(uint8_t* destination, const uint8_t* source,
                                    uint32_t length) const {
  // A size of 0 is taken as 1, since the loop below would otherwise never advance.
  const uint8_t size = register_size_ == 0 ? 1 : register_size_;
  uint32_t at = 0;
  // Each register is reversed on its own: six bytes at size 3 become bytes 2 1 0 and then 5 4 3,
  // so the registers keep their order.
  for (; at + size <= length; at += size) ToggleEndianness(destination + at, source + at, size);
  // A trailing partial register (never produced by the driver) is copied
  // as it is.
  for (; at < length; ++at) destination[at] = source[at];
}

vud::VudErr ReadReg24(Io& io, uint16_t address, uint32_t& value) {
  uint8_t bytes[3] = {};
  const vud::VudErr err = io.ReadReg(address, bytes, sizeof(bytes));
  if (err == vud::kErrNone) {
    // The first byte is the lowest: 56 34 12 gives 0x123456. On an error `value` is left as the
    // caller had it.
    value = bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16);
  }
  return err;
}

vud::VudErr WriteReg24(Io& io, uint16_t address, uint32_t value) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16)};
  return io.WriteReg(address, bytes, sizeof(bytes));
}

// Clears first and sets afterwards, so a field is replaced by passing its mask and its new bits:
// 0x0FF with clear 0x1E0 and set 0x100 becomes 0x11F. A failed read writes nothing. It takes two
// transfers, so no other writer of the same register may come in between.
vud::VudErr UpdateReg24(Io& io, uint16_t address, uint32_t clear, uint32_t set) {
  uint32_t value = 0;
  const vud::VudErr err = ReadReg24(io, address, value);
  if (err != vud::kErrNone) return err;
  return WriteReg24(io, address, ((value & ~clear) | set) & 0xFFFFFF);
}

namespace gen2 {

vud::VudErr IoImpl::WriteShadow() {
  const uint8_t bytes[3] = {static_cast<uint8_t>(shadow_), static_cast<uint8_t>(shadow_ >> 8),
                            static_cast<uint8_t>(shadow_ >> 16)};
  const uint8_t size = GetRegisterSize();
  // The control register is always three bytes, while the caller may have another register size
  // set for its own transfer; that size is put back whatever the result.
  SetRegisterSize(kRegisterBytes);
  const vud::VudErr err = SpiIoBase::WriteReg(kControlRegister, bytes, sizeof(bytes));
  SetRegisterSize(size);
  return err;
}

vud::VudErr IoImpl::EnableReadMode(bool enable) {
  // Skips the transfer when the shadow already shows the wanted mode, so runs of reads or of
  // writes pay for one switch.
  if (((shadow_ & kReadModeBit) != 0) == enable) return vud::kErrNone;
  if (enable) {
    shadow_ |= kReadModeBit;
  } else {
    shadow_ &= ~kReadModeBit;
  }
  return WriteShadow();
}

vud::VudErr IoImpl::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  if (client() == nullptr) {
    PW_LOG_ERROR("Null spi_client on register %x read", address);
    return vud::kErrInvalidArg;
  }
  const uint8_t size = GetRegisterSize();
  if (size == 0 || length % size != 0) return vud::kErrInvalidValue;
  if (address == kControlRegister) {
    // The control register is write-only on the wire: answer from the
    // shadow.
    for (uint32_t i = 0; i < length; ++i) {
      // Shifts by the byte's place within its register, low byte first; bytes past the third read
      // as 0.
      data[i] = i < 3 ? static_cast<uint8_t>(shadow_ >> (8 * (i % size))) : 0;
    }
    return vud::kErrNone;
  }
  // The FIFO register is the exception: it is read without switching to read mode.
  if (address != kFifoRegister) {
    const vud::VudErr err = EnableReadMode(true);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to enable read", static_cast<int>(err));
      return err;
    }
  }
  return SpiIoBase::ReadReg(address, data, length);
}

vud::VudErr IoImpl::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  if (client() == nullptr) {
    PW_LOG_ERROR("Null spi_client on register %x write", address);
    return vud::kErrInvalidArg;
  }
  if (length % kRegisterBytes != 0) return vud::kErrInvalidValue;
  if (address == kControlRegister) {
    uint32_t value = 0;
    if (data != nullptr && length >= 3)
      value = data[0] | (data[1] << 8) | (uint32_t{data[2]} << 16);
    // The caller's reset bit goes out to the chip but is kept out of the shadow. Otherwise the
    // next mode switch, which sends the whole shadow, would reset the chip again.
    shadow_ = (value & ~kSoftwareResetBit) | kShadowSetBit;
    return SpiIoBase::WriteReg(address, data, length);
  }
  const vud::VudErr err = EnableReadMode(false);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to enable write", static_cast<int>(err));
    return err;
  }
  return SpiIoBase::WriteReg(address, data, length);
}

vud::VudErr IoImpl::ChangeRegisterPage(uint8_t page) {
  // Just the lowest bit selects the page, so 2 picks page 0.
  return WriteReg24(*this, kPageRegister, page & 1u);
}

// A long FIFO read keeps returning to the same address, while other transfers move on: the chunk
// after 0x10 starts at 0x190.
uint16_t IoImpl::GetNextChunkAddr(uint16_t address) const {
  return address == kFifoRegister ? kFifoRegister : static_cast<uint16_t>(address + 0x180);
}

vud::VudErr IoImpl::Deinit() {
  const vud::VudErr err = SpiIoBase::Deinit();
  // Forgets the mode along with the connection, so the next register read turns read mode on
  // again.
  shadow_ = 0;
  return err;
}

vud::VudErr IoImpl::Read24(uint16_t address, uint32_t& value) {
  return ReadReg24(*this, address, value);
}
vud::VudErr IoImpl::Write24(uint16_t address, uint32_t value) {
  return WriteReg24(*this, address, value);
}
vud::VudErr IoImpl::Update24(uint16_t address, uint32_t clear, uint32_t set) {
  return UpdateReg24(*this, address, clear, set);
}

}  // namespace gen2
}  // namespace vek::sensors::afe::ti
