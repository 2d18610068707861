#pragma once

// Register access of the sensor drivers. `Io` is the interface a driver
// talks to; its implementations carry the bus:
// - IoBase: defaults and the remembered register page (the page the last
//   successful SetRegisterPage selected, never read back from the chip);
// - I2cIoBase: registers of an I2C/I3C device through the framework's I2C
//   utility handle, addressed by one byte;
// - I2cIoBigEndianBase: the same for chips whose multi-byte registers are
//   big-endian, through a transfer buffer the driver gives;
// - SpiIoBase: registers of a SPI device, split into chunks that fit the
//   driver's transfer buffer (address byte plus payload), 10 ms a transfer;
// - RetryableIoBase: retries a failed access up to five tries in a row.
// RegisterDump reads ranges of registers in blocks of at most 64 bytes and
// hands each register to a publisher. An Io object is used by one driver on
// its worker and takes no lock.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "flatbuffers/flatbuffers.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vud/vud_bus.h"
#include "vud/vud_err.h"
#include "vud/vud_i2c_util.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"

namespace vek::sensors {

class Io {
 public:
  virtual ~Io() = default;
  virtual vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) = 0;
  virtual vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) = 0;
  virtual void SetRegisterSize(uint8_t size) = 0;
  // Bytes per register.
  virtual uint8_t GetRegisterSize() = 0;
  virtual vud::VudErr ChangeRegisterPage(uint8_t page) = 0;
  virtual vud::VudErr EnableReadMode(bool enable) = 0;
  virtual vud::VudErr Init(vud::VudRegistryNode* node) = 0;
  virtual vud::VudErr Deinit() = 0;
};

class IoBase : public Io {
 public:
  void SetRegisterSize(uint8_t size) override { (void)size; }
  uint8_t GetRegisterSize() override { return 1; }
  // Without pages: kErrNotSupported.
  vud::VudErr ChangeRegisterPage(uint8_t page) override;
  vud::VudErr EnableReadMode(bool enable) override;

  // No bus access when `page` is already current; a failed change keeps the
  // current page.
  vud::VudErr SetRegisterPage(uint8_t page);
  uint8_t current_page() const { return current_page_; }

  // Read-modify-write of one register of sizeof(T) bytes: the value starts
  // zero-filled, a failed read writes nothing, the write's result is
  // returned.
  template <typename T, typename Modifier>
  vud::VudErr UpdateReg(uint16_t address, Modifier&& modify) {
    T value;
    std::memset(&value, 0, sizeof(value));
    const vud::VudErr err = ReadReg(address, reinterpret_cast<uint8_t*>(&value), sizeof(T));
    if (err != vud::kErrNone) return err;
    modify(value);
    return WriteReg(address, reinterpret_cast<const uint8_t*>(&value), sizeof(T));
  }

 private:
  uint8_t current_page_ = 0;
};

class I2cIoBase : public IoBase {
 public:
  ~I2cIoBase() override;
  // Makes a new bus handle from `node` (replacing the previous one) and,
  // the first time, the connection that keeps it open.
  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr Deinit() override;
  // kErrInvalidState without a connection.
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;

 protected:
  bool connected() const { return connection_ != nullptr; }

 private:
  refcount::reffed_ptr<vud::VudI2cUtilHandle> handle_;
  vud::VudI2cUtilConnection* connection_ = nullptr;
};

class I2cIoBigEndianBase : public I2cIoBase {
 public:
  // `buffer` holds `capacity` bytes for the whole object's life.
  I2cIoBigEndianBase(uint32_t register_width, uint8_t* buffer, size_t capacity)
      : width_(register_width), buffer_(buffer), capacity_(capacity) {}

  // kErrInvalidArg above the buffer's capacity.
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;

  // Reverses every register's bytes; `length` is a multiple of the width.
  void CopyTransferBuffer(uint8_t* destination, const uint8_t* source, uint32_t length) const;
  void ToggleRegisterEndianness(uint8_t* destination, const uint8_t* source) const;

 private:
  uint32_t width_;
  uint8_t* buffer_;
  size_t capacity_;
};

class SpiIoBase : public IoBase {
 public:
  static constexpr size_t kBusNameSize = 128;
  static constexpr uint64_t kTransferTimeoutNs = 10000000;

  // `buffer` holds `max_payload` + 1 bytes for the whole object's life.
  SpiIoBase(uint32_t max_payload, uint8_t* buffer) : max_payload_(max_payload), buffer_(buffer) {}
  ~SpiIoBase() override;

  // Opens the bus named by the node's "bus_name" with the node's SPI
  // configuration (after releasing any client).
  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr Deinit() override;
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  // A null `data` writes zeros.
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;

  // The register address at which the chunk after `address` continues.
  virtual uint16_t GetNextChunkAddr(uint16_t address) const = 0;
  virtual uint8_t FormReadAddressByte(uint16_t address) const {
    return static_cast<uint8_t>(address);
  }
  virtual void CopyTransferBuffer(uint8_t* destination, const uint8_t* source,
                                  uint32_t length) const {
    std::memcpy(destination, source, length);
  }

  vud::VudSpiClient* client() const { return client_; }

 private:
  vud::VudSpiClient* client_ = nullptr;
  uint32_t max_payload_;
  uint8_t* buffer_;
  char bus_name_[kBusNameSize] = {};
};

class RetryableIoBase : public IoBase {
 public:
  static constexpr int kMaxTries = 5;

  explicit RetryableIoBase(Io& wrapped) : wrapped_(wrapped) {}

  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;
  // Both stop at once when the wrapped object does not implement them.
  vud::VudErr ChangeRegisterPage(uint8_t page) override;
  vud::VudErr EnableReadMode(bool enable) override;
  void SetRegisterSize(uint8_t size) override { wrapped_.SetRegisterSize(size); }
  uint8_t GetRegisterSize() override { return wrapped_.GetRegisterSize(); }
  vud::VudErr Init(vud::VudRegistryNode* node) override { return wrapped_.Init(node); }
  vud::VudErr Deinit() override { return wrapped_.Deinit(); }

 private:
  template <typename Op>
  vud::VudErr Retry(Op&& op, bool stop_when_unsupported);

  Io& wrapped_;
};

// One entry of a dumpable-register list.
struct RegisterRange {
  uint8_t page;
  uint16_t address;
  uint16_t count;
};

class RegisterDump {
 public:
  static constexpr uint32_t kReadBufferSize = 64;
  using Publisher = pw::Function<void(uint8_t page, uint16_t address, uint32_t value)>;

  // `register_width` is 1 to 4 bytes (values are assembled little-endian).
  RegisterDump(IoBase& io, uint32_t register_width, Publisher publisher)
      : io_(io), width_(register_width), publisher_(std::move(publisher)) {}

  // Stops at the first range that fails and selects the page that was
  // current before; the first range error wins over the page restore's.
  vud::VudErr Dump(pw::span<const RegisterRange> ranges);

 private:
  vud::VudErr ProcessRegisterRange(const RegisterRange& range);
  void PublishRegisters(uint8_t page, uint16_t address, uint32_t count);

  IoBase& io_;
  uint32_t width_;
  Publisher publisher_;
  uint8_t buffer_[kReadBufferSize] = {};
};

// Appends one VudMsgRegister table per register to `offsets`, which holds
// the total register count of the ranges.
class RegisterPublisher {
 public:
  RegisterPublisher(flatbuffers::FlatBufferBuilder& builder,
                    flatbuffers::Offset<vud::VudMsgRegister>* offsets, uint32_t capacity)
      : builder_(builder), offsets_(offsets), capacity_(capacity) {}

  void operator()(uint8_t page, uint16_t address, uint32_t value);
  uint32_t count() const { return index_; }

 private:
  flatbuffers::FlatBufferBuilder& builder_;
  flatbuffers::Offset<vud::VudMsgRegister>* offsets_;
  uint32_t capacity_;
  uint32_t index_ = 0;
};

// The sum of the ranges' counts.
uint32_t GetRegisterCount(pw::span<const RegisterRange> ranges);

}  // namespace vek::sensors
