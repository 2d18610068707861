#pragma once

// The simulated I/O masters and the targets on their buses (host builds
// only).
//
// The bus takes no time: a queued transaction runs as soon as it is queued,
// and its completion interrupt is raised on the queuing thread. Targets:
// - I2C: a 256-byte register file per address (IomAddI2cDevice); a write's
//   first byte sets the register pointer, the rest are stored from there,
//   and reads continue from the pointer. An address without a target does
//   not acknowledge (AM_HAL_IOM_ERR_I2C_NAK).
// - A target holding SDA low (IomHoldSdaLow): no transaction on that bus
//   ends (queued ones stay queued, blocking ones time out) until the SCL pad
//   has been clocked the given number of times as a GPIO (rising edges).
// - SPI: one target per bus that records every byte it receives and answers
//   with the bytes set by IomSetSpiMiso, repeated (0xFF, the idle line, by
//   default). Full-duplex transfers can be made to time out
//   (IomSpiTimeoutNext).

#include <cstdint>
#include <optional>
#include <vector>

#include "am_hal_iom.h"

namespace am_sim {

void IomAddI2cDevice(uint32_t module, uint8_t address);

// A chip model on an I2C bus, in place of the register file: it sees every
// write's bytes (with the first byte(s) the register address, as the chip
// decodes them) and fills every read. Returning false does not acknowledge.
// Called with the bus's lock held: a model never calls back into the IOM.
class I2cTargetModel {
 public:
  virtual ~I2cTargetModel() = default;
  // `cont`: the write is followed by a read without a stop (a register read).
  virtual bool Write(const uint8_t* bytes, uint32_t size, bool cont) = 0;
  virtual bool Read(uint8_t* bytes, uint32_t size) = 0;
};
// Puts `model` at `address` (nullptr takes it away). PowerOnReset removes
// every model; the simulator's own chips attach themselves again.
void IomAttachI2cModel(uint32_t module, uint8_t address, I2cTargetModel* model);
// Writes / reads the register file of a target directly.
void IomSetI2cRegisters(uint32_t module, uint8_t address, uint8_t offset,
                        const std::vector<uint8_t>& bytes);
std::vector<uint8_t> IomI2cRegisters(uint32_t module, uint8_t address);

void IomHoldSdaLow(uint32_t module, uint32_t scl_pad, uint32_t pulses_to_release);
bool IomBusStuck(uint32_t module);
// Every level change seen on the SCL pad since IomHoldSdaLow (also after
// the target let go), with the microseconds of busy-wait delay (am_util_delay_us)
// elapsed at that moment.
struct SclEdge {
  bool level;
  uint64_t at_us;
};
std::vector<SclEdge> IomSclEdges(uint32_t module);

// A chip model on a SPI bus, in place of the answering bytes: it sees every
// byte clocked out and fills every byte clocked in; `end` is the chip
// select's release. Called with the bus's lock held: a model never calls
// back into the IOM. PowerOnReset removes it.
class SpiTargetModel {
 public:
  virtual ~SpiTargetModel() = default;
  virtual void Transfer(const uint8_t* tx, uint8_t* rx, uint32_t size, bool end) = 0;
};
void IomAttachSpiModel(uint32_t module, SpiTargetModel* model);

void IomSetSpiMiso(uint32_t module, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> IomSpiMosi(uint32_t module);
// The next `count` full-duplex transfers on `module` end with
// AM_HAL_STATUS_TIMEOUT, moving nothing.
void IomSpiTimeoutNext(uint32_t module, uint32_t count);

struct IomTransaction {
  enum class Kind { kBlocking, kQueued, kFullDuplex };
  Kind kind;
  am_hal_iom_dir_e direction;
  uint32_t address;  // I2C address or SPI chip select
  uint32_t size;
  bool cont;
  bool callback;  // queued with a completion callback
};
// The transactions handed to the controller (the latest 8192).
std::vector<IomTransaction> IomTransactions(uint32_t module);
void IomClearTransactions(uint32_t module);

struct IomInfo {
  bool initialised = false;
  bool powered = false;
  bool enabled = false;
  std::optional<am_hal_iom_config_t> config;
  bool lsb_first = false;
  uint32_t int_enable = 0;
  uint32_t queued = 0;  // transactions waiting in the command queue
  uint32_t cq_aborts = 0;
  uint32_t configures = 0;
};
IomInfo GetIom(uint32_t module);

}  // namespace am_sim
