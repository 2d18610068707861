#pragma once

// The board's binding of the bus framework: bus names "vek_i2c_%u" and
// "vek_spi_%u" name the board's I2C initiators and SPI devices by the bus
// number of the board's lists. A number the board did not list, or listed
// without a device, is a fatal check. Transfers go straight to the
// initiator (100 ms deadline) or device, which serialise their peripheral;
// the board fixed their rates, so the client configuration's are not used.
// The board's I2C client does not support CCC transfers.

#include <cstdint>
#include <utility>

#include "pw_i2c/initiator.h"
#include "pw_span/span.h"
#include "pw_spi/device.h"
#include "vud/vud_bus.h"

namespace vud {

using VudVekI2cInitiatorEntry = std::pair<uint8_t, pw::i2c::Initiator*>;
using VudVekSpiDeviceEntry = std::pair<uint8_t, pw::spi::Device*>;

class VudVekI2cBus : public VudI2cBus {
 public:
  explicit VudVekI2cBus(pw::i2c::Initiator* initiator) : initiator_(initiator) {}
  pw::i2c::Initiator* initiator() const { return initiator_; }

 private:
  pw::i2c::Initiator* initiator_;
};

class VudVekSpiDevice : public VudSpiBus {
 public:
  explicit VudVekSpiDevice(pw::spi::Device* device) : device_(device) {}
  pw::spi::Device* device() const { return device_; }

 private:
  pw::spi::Device* device_;
};

class VudVekI2cClient : public VudI2cClient {
 public:
  static constexpr uint32_t kTimeoutMs = 100;
  using VudI2cClient::VudI2cClient;

 protected:
  VudErr TransferDerived(const uint8_t* tx, uint32_t tx_len, uint8_t* rx, uint32_t rx_len,
                         uint64_t timeout_ns) override;
};

class VudVekSpiClient : public VudSpiClient {
 public:
  using VudSpiClient::VudSpiClient;

 protected:
  VudErr TransferDerived(const uint8_t* tx, uint8_t* rx, uint32_t len,
                         uint64_t timeout_ns) override;
};

// The span is not copied: the board's array outlives the controller.
class VudVekI2cController : public VudI2cController {
 public:
  explicit VudVekI2cController(pw::span<const VudVekI2cInitiatorEntry> initiators)
      : initiators_(initiators) {}
  // kErrNoMem (6) for a name off the pattern.
  VudErr CreateBus(const char* name, refcount::reffed_ptr<VudI2cBus>* out) override;
  VudErr CreateClient(VudI2cBus* bus, const VudI2cConfig& config, VudI2cClient** out) override;

 private:
  pw::span<const VudVekI2cInitiatorEntry> initiators_;
};

class VudVekSpiController : public VudSpiController {
 public:
  explicit VudVekSpiController(pw::span<const VudVekSpiDeviceEntry> devices) : devices_(devices) {}
  // kErrNotFound (7) for a name off the pattern.
  VudErr CreateBus(const char* name, refcount::reffed_ptr<VudSpiBus>* out) override;
  VudErr CreateClient(VudSpiBus* bus, const VudSpiConfig& config, VudSpiClient** out) override;

 private:
  pw::span<const VudVekSpiDeviceEntry> devices_;
};

// The single board controller of each kind, made by sensor bring-up once
// the registry is loaded (SPI first).
class VudVekI2cControllerMgr {
 public:
  static VudErr Init(pw::span<const VudVekI2cInitiatorEntry> initiators);
  static void Deinit();
};

class VudVekSpiControllerMgr {
 public:
  static VudErr Init(pw::span<const VudVekSpiDeviceEntry> devices);
  static void Deinit();
};

}  // namespace vud
