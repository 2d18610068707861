/*
 * Moves register bytes between sensor drivers and I2C or SPI devices, with page tracking, retries
 * and register dumps on top. An I2C or SPI object has to pass Init before its accessors reach the
 * bus; until then they return kErrInvalidState, except for SPI accesses of zero length. Big-endian
 * I2C and SPI route data through a buffer supplied by the driver, whereas plain I2C hands the
 * caller's pointer straight to the handle. A dump selects each range's page, reads blocks into its
 * own buffer, passes the assembled values to a publisher and then goes back to the page it started
 * on.
 */
#include "vek/sensors/io.h"

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"

namespace vek::sensors {

using vud::VudErr;

// On a chip that keeps this default, SetRegisterPage still succeeds for page 0, the initial
// current page.
VudErr IoBase::ChangeRegisterPage(uint8_t page) {
  (void)page;
  return vud::kErrNotSupported;
}

// RetryableIoBase takes this code as final, so a chip without a read mode costs one call and no
// log line.
VudErr IoBase::EnableReadMode(bool enable) {
  (void)enable;
  return vud::kErrNotSupported;
}

VudErr IoBase::SetRegisterPage(uint8_t page) {
  if (page == current_page_) return vud::kErrNone;
  const VudErr err = ChangeRegisterPage(page);
  // Recorded only after success, so a later request for the same page tries the switch again
  // instead of being skipped.
  if (err == vud::kErrNone) current_page_ = page;
  return err;
}

// --- I2C ---

I2cIoBase::~I2cIoBase() { (void)I2cIoBase::Deinit(); }

VudErr I2cIoBase::Init(vud::VudRegistryNode* node) {
  auto* handle = new (vud::kVudHeapLowPower) vud::VudI2cUtilHandle();
  if (handle == nullptr) {
    PW_LOG_ERROR("Failed to allocate bus handle on initializing registry node %s", node->name());
    return vud::kErrNoMem;
  }
  // Takes over the reference the new object starts with, so no extra count is added.
  handle_.reset(handle, refcount::kAdoptRef);
  VudErr err = handle_->Init(node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init bus handle", static_cast<int>(err));
    return err;
  }
  if (connection_ == nullptr) {
    connection_ = new (vud::kVudHeapLowPower) vud::VudI2cUtilConnection(handle_.get());
    if (connection_ == nullptr) return vud::kErrNoMem;
  }
  return vud::kErrNone;
}

// Clearing the pointers lets the destructor run this again after an explicit Deinit, since
// deleting null does nothing.
VudErr I2cIoBase::Deinit() {
  delete connection_;  // closes the handle it opened
  connection_ = nullptr;
  handle_ = nullptr;
  return vud::kErrNone;
}

VudErr I2cIoBase::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  if (connection_ == nullptr) {
    PW_LOG_ERROR("null connection ptr");
    return vud::kErrInvalidState;
  }
  // Only the low eight address bits are used: 0x0112 would select 0x12.
  return connection_->handle()->Read(static_cast<uint8_t>(address), data, length);
}

VudErr I2cIoBase::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  if (connection_ == nullptr) {
    PW_LOG_ERROR("null connection ptr");
    return vud::kErrInvalidState;
  }
  return connection_->handle()->Write(static_cast<uint8_t>(address), data, length);
}

VudErr I2cIoBigEndianBase::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  // Checked before buffer_ is touched; a length equal to the capacity passes.
  if (length > capacity_) {
    PW_LOG_ERROR("I2C read exceeds max size %zu", capacity_);
    return vud::kErrInvalidArg;
  }
  if (!connected()) {
    PW_LOG_ERROR("I2C not initialized");
    return vud::kErrInvalidState;
  }
  const VudErr err = I2cIoBase::ReadReg(address, buffer_, length);
  // The caller's bytes change only after a successful read.
  if (err == vud::kErrNone) CopyTransferBuffer(data, buffer_, length);
  return err;
}

VudErr I2cIoBigEndianBase::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  if (length > capacity_) {
    PW_LOG_ERROR("I2C write exceeds max size %zu", capacity_);
    return vud::kErrInvalidArg;
  }
  if (!connected()) {
    PW_LOG_ERROR("I2C not initialized");
    return vud::kErrInvalidState;
  }
  // The swap goes into buffer_ because the caller's data is const and stays in its own order.
  CopyTransferBuffer(buffer_, data, length);
  return I2cIoBase::WriteReg(address, buffer_, length);
}

void I2cIoBigEndianBase::CopyTransferBuffer(uint8_t* destination, const uint8_t* source,
                                            uint32_t length) const {
  if (width_ == 0) return;
  // Handles whole registers only: width 2 and length 4 give offsets 0 and 2.
  for (uint32_t offset = 0; offset + width_ <= length; offset += width_) {
    ToggleRegisterEndianness(destination + offset, source + offset);
  }
}

void I2cIoBigEndianBase::ToggleRegisterEndianness(uint8_t* destination,
                                                  const uint8_t* source) const {
  // The two ranges must not overlap: reversing in place at width 2 would overwrite byte 0 before
  // it is copied to byte 1.
  for (uint32_t i = 0; i < width_; ++i) destination[i] = source[width_ - 1 - i];
}

// --- SPI ---

SpiIoBase::~SpiIoBase() { (void)SpiIoBase::Deinit(); }

// Because the old client goes first, a failed Init leaves client_ null and later accesses cannot
// use the previous bus.
VudErr SpiIoBase::Init(vud::VudRegistryNode* node) {
  (void)Deinit();
  vud::VudRegistryPropValue name;
  VudErr err = node->GetPropValue("bus_name", &name);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("get bus_name failed - %d", static_cast<int>(err));
    return err;
  }
  // A property without text counts as an empty name, which keeps strlen off a null pointer.
  const char* text = name.Get() != nullptr ? name.Get() : "";
  // Leaves room for the terminator: 127 characters fit, 128 do not.
  if (std::strlen(text) >= kBusNameSize) {
    PW_LOG_ERROR("unsupported bus_name len");
    return vud::kErrNotSupported;
  }
  std::memcpy(bus_name_, text, std::strlen(text) + 1);
  vud::VudSpiConfig config;
  err = vud::VudSpiMgr::GetConfig(node, &config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("get spi_config failed failed - %d", static_cast<int>(err));
    return err;
  }
  err = vud::VudSpiMgr::OpenBus(bus_name_, config, &client_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to open SPI bus - %d", static_cast<int>(err));
    client_ = nullptr;
  }
  return err;
}

VudErr SpiIoBase::Deinit() {
  vud::VudBusClientRelease()(client_);
  client_ = nullptr;
  return vud::kErrNone;
}

VudErr SpiIoBase::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  // An empty access needs no bus, so it succeeds even before Init.
  if (length != 0 && client_ == nullptr) return vud::kErrInvalidState;
  uint32_t done = 0;
  while (done < length) {
    // The last chunk may be shorter: 10 bytes with a payload of 4 go as 4, 4 and 2.
    const uint32_t chunk = length - done < max_payload_ ? length - done : max_payload_;
    // Rebuilt for each chunk, because the address moves on and the transfer also receives into
    // buffer_.
    buffer_[0] = FormReadAddressByte(address);
    const VudErr err = client_->Transfer(buffer_, buffer_, chunk + 1, kTransferTimeoutNs);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("read register failed %d", static_cast<int>(err));
      // Chunks copied before the failure stay in `data`.
      return err;
    }
    // Byte 0 was received while the address went out, so register data starts at byte 1.
    CopyTransferBuffer(data + done, buffer_ + 1, chunk);
    address = GetNextChunkAddr(address);
    done += chunk;
  }
  return vud::kErrNone;
}

VudErr SpiIoBase::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  if (length != 0 && client_ == nullptr) return vud::kErrInvalidState;
  uint32_t done = 0;
  while (done < length) {
    const uint32_t chunk = length - done < max_payload_ ? length - done : max_payload_;
    // Writes send the plain address byte; FormReadAddressByte applies to reads alone.
    buffer_[0] = static_cast<uint8_t>(address);
    if (data != nullptr) {
      CopyTransferBuffer(buffer_ + 1, data + done, chunk);
    } else {
      std::memset(buffer_ + 1, 0, chunk);
    }
    const VudErr err = client_->Transfer(buffer_, buffer_, chunk + 1, kTransferTimeoutNs);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("write register failed %d", static_cast<int>(err));
      // Chunks sent before the failure are not rolled back.
      return err;
    }
    address = GetNextChunkAddr(address);
    done += chunk;
  }
  return vud::kErrNone;
}

// --- Retries ---

template <typename Op>
VudErr RetryableIoBase::Retry(Op&& op, bool stop_when_unsupported) {
  VudErr err = op();
  if (err == vud::kErrNone) return err;
  // Returns before the log line, because repeating an unimplemented operation cannot help.
  if (stop_when_unsupported && err == vud::kErrNotSupported) return err;
  PW_LOG_ERROR("io failed on first try %d. Retry", static_cast<int>(err));
  // The first call counts as a try, so at most four follow. The caller gets the last error, not
  // the first.
  for (int tries = 1; tries < kMaxTries && err != vud::kErrNone; ++tries) {
    err = op();
    if (stop_when_unsupported && err == vud::kErrNotSupported) break;
  }
  return err;
}

VudErr RetryableIoBase::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  return Retry([&] { return wrapped_.ReadReg(address, data, length); }, false);
}

VudErr RetryableIoBase::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  return Retry([&] { return wrapped_.WriteReg(address, data, length); }, false);
}

VudErr RetryableIoBase::ChangeRegisterPage(uint8_t page) {
  // Reaches the wrapped object's ChangeRegisterPage directly, so the page remembered by
  // SetRegisterPage lives in this wrapper.
  return Retry([&] { return wrapped_.ChangeRegisterPage(page); }, true);
}

VudErr RetryableIoBase::EnableReadMode(bool enable) {
  return Retry([&] { return wrapped_.EnableReadMode(enable); }, true);
}

// --- Register dump ---

uint32_t GetRegisterCount(pw::span<const RegisterRange> ranges) {
  uint32_t total = 0;
  for (const RegisterRange& range : ranges) total += range.count;
  return total;
}

VudErr RegisterDump::Dump(pw::span<const RegisterRange> ranges) {
  // A width outside 1-4 would read nothing per block (or more than a value
  // holds).
  if (width_ == 0 || width_ > sizeof(uint32_t)) return vud::kErrInvalidArg;
  const uint8_t page = io_.current_page();
  VudErr result = vud::kErrNone;
  for (const RegisterRange& range : ranges) {
    result = ProcessRegisterRange(range);
    if (result != vud::kErrNone) break;
  }
  // Runs after a failed range too, and costs no bus access if the page never moved.
  const VudErr restored = io_.SetRegisterPage(page);
  return result != vud::kErrNone ? result : restored;
}

VudErr RegisterDump::ProcessRegisterRange(const RegisterRange& range) {
  VudErr err = io_.SetRegisterPage(range.page);
  // Without the right page nothing is read, so values of another page are not published under this
  // one.
  if (err != vud::kErrNone) return err;
  // Rounded down so that no register straddles two blocks: width 3 gives 21 registers, 63 bytes.
  const uint32_t per_block = kReadBufferSize / width_;
  uint16_t address = range.address;
  uint32_t remaining = range.count;
  while (remaining > 0) {
    const uint32_t n = remaining < per_block ? remaining : per_block;
    err = io_.ReadReg(address, buffer_, n * width_);
    if (err != vud::kErrNone) return err;
    PublishRegisters(range.page, address, n);
    // Addresses count registers, not bytes: at width 4 a full block moves the address by 16.
    address = static_cast<uint16_t>(address + n);
    remaining -= n;
  }
  return vud::kErrNone;
}

void RegisterDump::PublishRegisters(uint8_t page, uint16_t address, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    // Bytes 04 05 06 07 become 0x07060504. Widening to uint32_t first keeps the shift by 24 out of
    // a signed int's sign bit.
    for (uint32_t b = 0; b < width_; ++b) value |= uint32_t{buffer_[i * width_ + b]} << (8 * b);
    publisher_(page, static_cast<uint16_t>(address + i), value);
  }
}

void RegisterPublisher::operator()(uint8_t page, uint16_t address, uint32_t value) {
  // Surplus registers are dropped, so count() stays at the capacity and equals the entries filled.
  if (index_ >= capacity_) return;  // more registers than the ranges count
  offsets_[index_++] = vud::CreateVudMsgRegister(builder_, page, address, value);
}

}  // namespace vek::sensors
