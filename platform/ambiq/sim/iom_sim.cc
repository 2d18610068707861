// IOM: the I/O masters, their command queues and the targets on their buses
// (am_sim/iom.h).

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "am_hal_iom.h"
#include "am_hal_status.h"
#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

// Simulates the I/O master modules in memory: the am_hal_iom_* calls drive per-module state, while
// the am_sim functions put targets on a bus, script faults and read back what happened. A handle
// is the address of a Module inside one static Iom, whose mutex guards the transfer state. A
// module must be initialised, powered, configured and enabled before it accepts transfers.
// Blocking transfers go straight to Run; queued ones pass through Drain, which stores a completion
// and reports the interrupt, and am_hal_iom_interrupt_service later runs the callbacks. A bus held
// by IomHoldSdaLow stalls the queue until OnScl has counted enough clock pulses.
constexpr size_t kTransactionLimit = 8192;
// A register block of 0x400 bytes held as 256 words; am_sim_iom_register checks its index against
// this.
constexpr uint32_t kRegisterWords = 0x400 / 4;

// A plain register-file device. The pointer persists between transfers, so a write that sends one
// byte selects where the next read starts.
struct I2cTarget {
  std::array<uint8_t, 256> registers{};
  uint8_t pointer = 0;
};

// A transaction waiting for the bus. The transfer descriptor is copied but the data buffers are
// only pointed to, so they must stay valid until Drain runs the entry.
struct Queued {
  am_hal_iom_transfer_t transfer;
  am_hal_iom_callback_t callback;
  void* context;
};

// The outcome of a queued transaction that had a callback, kept until the interrupt service call
// delivers it.
struct Completed {
  am_hal_iom_callback_t callback;
  void* context;
  uint32_t status;
};

// One I/O master. Its address doubles as the HAL handle, so a reset assigns over the object in
// place and does not replace it.
struct Module {
  uint32_t number = 0;
  IomInfo info;
  std::array<uint32_t, kRegisterWords> registers{};
  std::map<uint8_t, I2cTarget> i2c_targets;
  // Models are borrowed pointers: they must outlive their attachment. Where both maps hold an
  // address, Run picks the model.
  std::map<uint8_t, I2cTargetModel*> i2c_models;
  SpiTargetModel* spi_model = nullptr;
  bool stuck = false;
  // Rising SCL edges still needed to free the bus. If it is 0 while the bus is stuck, no number of
  // pulses frees it.
  uint32_t pulses_to_release = 0;
  std::vector<SclEdge> scl_edges;
  // Must not become empty, because NextMiso takes a remainder by its size.
  std::vector<uint8_t> miso = {0xFF};
  size_t miso_at = 0;
  std::vector<uint8_t> mosi;
  uint32_t spi_timeouts = 0;
  // Outside a running Drain, entries remain here only while the bus is stuck.
  std::deque<Queued> queue;
  std::deque<Completed> completed;
  uint32_t int_status = 0;
  std::vector<IomTransaction> transactions;
};

struct Iom {
  // Recursive because Run calls target models with the lock held, and a model may call back into
  // these functions on the same thread.
  std::recursive_mutex mutex;
  std::array<Module, AM_REG_IOM_NUM_MODULES> modules;
  Iom() {
    for (uint32_t m = 0; m < AM_REG_IOM_NUM_MODULES; ++m) modules[m].number = m;
  }
};

// Built on first use and kept at a fixed address, which is what lets Module addresses serve as
// handles.
Iom& I() {
  static Iom iom;
  return iom;
}

// Compares addresses without dereferencing the handle, so null or a foreign pointer simply yields
// nullptr.
Module* FromHandle(void* handle) {
  for (auto& module : I().modules) {
    if (&module == handle) return &module;
  }
  return nullptr;
}

bool Ready(const Module& m) { return m.info.initialised && m.info.powered && m.info.enabled; }

void Record(Module& m, IomTransaction::Kind kind, const am_hal_iom_transfer_t& t, bool callback) {
  // At 8192 entries the oldest 4096 are dropped and the new one becomes entry 4097. Dropping half
  // at once keeps the costly front erase rare.
  if (m.transactions.size() >= kTransactionLimit) {
    m.transactions.erase(m.transactions.begin(), m.transactions.begin() + kTransactionLimit / 2);
  }
  m.transactions.push_back(
      {kind, t.eDirection, t.uPeerInfo.ui32I2CDevAddr, t.ui32NumBytes, t.bContinue, callback});
}

uint8_t NextMiso(Module& m) {
  // The script repeats: with three bytes loaded and miso_at at 4, the index is 4 % 3 = 1, the
  // second byte.
  const uint8_t byte = m.miso[m.miso_at % m.miso.size()];
  ++m.miso_at;
  return byte;
}

// False as well for a module without a configuration, so callers need their own Ready check.
bool IsI2c(const Module& m) {
  return m.info.config.has_value() && m.info.config->eInterfaceMode == AM_HAL_IOM_I2C_MODE;
}

// Moves one half-duplex transfer's bytes; the transaction's status.
uint32_t Run(Module& m, const am_hal_iom_transfer_t& t) {
  auto* tx = reinterpret_cast<const uint8_t*>(t.pui32TxBuffer);
  auto* rx = reinterpret_cast<uint8_t*>(t.pui32RxBuffer);
  if (IsI2c(m)) {
    const auto model = m.i2c_models.find(static_cast<uint8_t>(t.uPeerInfo.ui32I2CDevAddr));
    // A model answers for the address before the register-file targets are looked at, and its
    // refusal is reported as a NAK.
    if (model != m.i2c_models.end()) {
      const bool acked = t.eDirection == AM_HAL_IOM_TX
                             ? model->second->Write(tx, t.ui32NumBytes, t.bContinue)
                             : model->second->Read(rx, t.ui32NumBytes);
      return acked ? static_cast<uint32_t>(AM_HAL_STATUS_SUCCESS)
                   : static_cast<uint32_t>(AM_HAL_IOM_ERR_I2C_NAK);
    }
    auto target = m.i2c_targets.find(static_cast<uint8_t>(t.uPeerInfo.ui32I2CDevAddr));
    // An address nobody answers on is a NAK. With a target present, a zero-length write succeeds
    // and leaves the pointer alone, so it works as a presence probe.
    if (target == m.i2c_targets.end()) return AM_HAL_IOM_ERR_I2C_NAK;
    I2cTarget& device = target->second;
    if (t.eDirection == AM_HAL_IOM_TX) {
      for (uint32_t i = 0; i < t.ui32NumBytes; ++i) {
        // The first byte written selects the register and the rest are data. Writing 0x10, 0xAA,
        // 0xBB stores 0xAA at 0x10 and 0xBB at 0x11, and leaves the pointer at 0x12.
        if (i == 0) {
          device.pointer = tx[0];
        } else {
          // The 8-bit pointer wraps from 0xFF to 0x00, so the index stays inside the 256
          // registers.
          device.registers[device.pointer++] = tx[i];
        }
      }
    } else {
      // Reads carry on from wherever the last write or read left the pointer.
      for (uint32_t i = 0; i < t.ui32NumBytes; ++i) rx[i] = device.registers[device.pointer++];
    }
    return AM_HAL_STATUS_SUCCESS;
  }
  if (m.spi_model != nullptr) {
    // The unused direction is passed as nullptr, and the last argument is true when the transfer
    // does not ask to continue.
    m.spi_model->Transfer(t.eDirection == AM_HAL_IOM_TX ? tx : nullptr,
                          t.eDirection == AM_HAL_IOM_TX ? nullptr : rx, t.ui32NumBytes,
                          !t.bContinue);
    return AM_HAL_STATUS_SUCCESS;
  }
  if (t.eDirection == AM_HAL_IOM_TX) {
    m.mosi.insert(m.mosi.end(), tx, tx + t.ui32NumBytes);
    // SPI shifts both lines together, so the MISO bytes clocked during a write are skipped. After
    // a one-byte command, a read starts at the second scripted byte.
    m.miso_at += t.ui32NumBytes;
  } else {
    for (uint32_t i = 0; i < t.ui32NumBytes; ++i) rx[i] = NextMiso(m);
  }
  return AM_HAL_STATUS_SUCCESS;
}

// Tests the two low address bits, as the HAL buffers are word pointers. Null has both clear, so it
// passes.
bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

uint32_t QueueDepth(const Module& m) {
  if (!m.info.config.has_value()) return 0;
  // The buffer length is in words, hence the factor of 4, and a partial entry is rounded away. A
  // length of 0 gives depth 0, which makes the non-blocking call refuse every transfer.
  return m.info.config->ui32NBTxnBufLength * 4 / AM_HAL_IOM_CQ_ENTRY_BYTES;
}

// Runs queued transactions while the bus is free; whether the line rises.
bool Drain(Module& m) {
  while (!m.stuck && !m.queue.empty()) {
    // Copied and popped before Run, so the entry is already off the queue if a model calls back
    // in.
    const Queued q = m.queue.front();
    m.queue.pop_front();
    const uint32_t status = Run(m, q.transfer);
    // Without a callback the status is dropped and no interrupt bit is set.
    if (q.callback != nullptr) {
      m.completed.push_back({q.callback, q.context, status});
      m.int_status |= AM_HAL_IOM_INT_CMDCMP;
    }
  }
  m.info.queued = static_cast<uint32_t>(m.queue.size());
  // Looks at the accumulated status, so a bit still uncleared from earlier work also asks for the
  // interrupt.
  return (m.int_status & m.info.int_enable) != 0;
}

// Pad watcher for the SCL line: logs the edge and, when the last needed pulse arrives, frees the
// bus and runs what was waiting.
void OnScl(uint32_t module, bool level) {
  uint64_t at = 0;
  {
    // Taken and released before the IOM mutex, so this function does not hold the two together.
    std::lock_guard state_lock(internal::StateMutex());
    at = internal::MutableState().delayed_us;
  }
  bool raise = false;
  internal::DeferredPadChanges pads;  // the models' pad changes after the lock
  {
    std::lock_guard lock(I().mutex);
    Module& m = I().modules[module];
    m.scl_edges.push_back({level, at});
    if (!m.stuck) return;
    // Only rising edges count. With 9 pulses requested, the ninth rising edge brings the counter
    // to 0 and releases the bus.
    if (level && m.pulses_to_release > 0 && --m.pulses_to_release == 0) {
      m.stuck = false;
      raise = Drain(m);
    }
  }
  // Raised after the mutex is released, so the interrupt is not signalled with the module state
  // locked.
  if (raise) hostsim::RaiseIrq(AM_HAL_IOM_IRQ_NUMBER(module));
}

}  // namespace

namespace internal {
void ResetIom() {
  std::lock_guard lock(I().mutex);
  for (auto& module : I().modules) {
    // Saved across the assignment, which would otherwise leave the number at 0 and point the
    // module at the wrong interrupt.
    const uint32_t number = module.number;
    module = Module{};
    module.number = number;
  }
}
}  // namespace internal

void IomAddI2cDevice(uint32_t module, uint8_t address) {
  std::lock_guard lock(I().mutex);
  // The map lookup itself creates the target with zeroed registers; a target already there keeps
  // its contents.
  if (module < AM_REG_IOM_NUM_MODULES) I().modules[module].i2c_targets[address];
}

void IomAttachI2cModel(uint32_t module, uint8_t address, I2cTargetModel* model) {
  std::lock_guard lock(I().mutex);
  if (module >= AM_REG_IOM_NUM_MODULES) return;
  auto& models = I().modules[module].i2c_models;
  // Detaching a model uncovers a register-file target at the same address, if there is one.
  if (model == nullptr) {
    models.erase(address);
  } else {
    models[address] = model;
  }
}

// While a model is attached, SPI data bypasses the MISO script and the MOSI log; nullptr brings
// them back.
void IomAttachSpiModel(uint32_t module, SpiTargetModel* model) {
  std::lock_guard lock(I().mutex);
  if (module < AM_REG_IOM_NUM_MODULES) I().modules[module].spi_model = model;
}

void IomSetI2cRegisters(uint32_t module, uint8_t address, uint8_t offset,
                        const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(I().mutex);
  if (module >= AM_REG_IOM_NUM_MODULES) return;
  // Creates the target if the address is new. The device's own pointer is not moved.
  I2cTarget& target = I().modules[module].i2c_targets[address];
  // Wraps at the end of the file: three bytes from offset 0xFE land in 0xFE, 0xFF and 0x00.
  for (size_t i = 0; i < bytes.size(); ++i) target.registers[(offset + i) & 0xFF] = bytes[i];
}

// Copies out the 256 registers. An address without a register-file target gives an empty vector,
// even if a model serves it.
std::vector<uint8_t> IomI2cRegisters(uint32_t module, uint8_t address) {
  std::lock_guard lock(I().mutex);
  if (module >= AM_REG_IOM_NUM_MODULES) return {};
  auto& targets = I().modules[module].i2c_targets;
  auto it = targets.find(address);
  if (it == targets.end()) return {};
  return std::vector<uint8_t>(it->second.registers.begin(), it->second.registers.end());
}

void IomHoldSdaLow(uint32_t module, uint32_t scl_pad, uint32_t pulses_to_release) {
  if (module >= AM_REG_IOM_NUM_MODULES) return;
  {
    std::lock_guard lock(I().mutex);
    Module& m = I().modules[module];
    m.stuck = true;
    m.pulses_to_release = pulses_to_release;
    // The edge log restarts here, so it shows the pulses sent since the hold began.
    m.scl_edges.clear();
  }
  // Registered after the mutex is released. The callback captures the module index by value.
  GpioWatch(scl_pad, [module](bool level) { OnScl(module, level); });
}

bool IomBusStuck(uint32_t module) {
  std::lock_guard lock(I().mutex);
  return module < AM_REG_IOM_NUM_MODULES && I().modules[module].stuck;
}

std::vector<SclEdge> IomSclEdges(uint32_t module) {
  std::lock_guard lock(I().mutex);
  return module < AM_REG_IOM_NUM_MODULES ? I().modules[module].scl_edges : std::vector<SclEdge>();
}

void IomSetSpiMiso(uint32_t module, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(I().mutex);
  if (module >= AM_REG_IOM_NUM_MODULES) return;
  // An empty script is replaced by a single 0xFF, an idle-high line, which keeps the list
  // non-empty for NextMiso.
  I().modules[module].miso = bytes.empty() ? std::vector<uint8_t>{0xFF} : bytes;
  I().modules[module].miso_at = 0;
}

// Bytes accumulate until ResetIom; reading them does not clear the log.
std::vector<uint8_t> IomSpiMosi(uint32_t module) {
  std::lock_guard lock(I().mutex);
  return module < AM_REG_IOM_NUM_MODULES ? I().modules[module].mosi : std::vector<uint8_t>();
}

// Replaces the remaining count instead of adding to it. Only the full-duplex transfer consumes it.
void IomSpiTimeoutNext(uint32_t module, uint32_t count) {
  std::lock_guard lock(I().mutex);
  if (module < AM_REG_IOM_NUM_MODULES) I().modules[module].spi_timeouts = count;
}

std::vector<IomTransaction> IomTransactions(uint32_t module) {
  std::lock_guard lock(I().mutex);
  return module < AM_REG_IOM_NUM_MODULES ? I().modules[module].transactions
                                         : std::vector<IomTransaction>();
}

void IomClearTransactions(uint32_t module) {
  std::lock_guard lock(I().mutex);
  if (module < AM_REG_IOM_NUM_MODULES) I().modules[module].transactions.clear();
}

IomInfo GetIom(uint32_t module) {
  std::lock_guard lock(I().mutex);
  return module < AM_REG_IOM_NUM_MODULES ? I().modules[module].info : IomInfo{};
}

}  // namespace am_sim

using am_sim::FromHandle;
using am_sim::I;
using am_sim::internal::LogCall;

extern "C" {

uint32_t am_hal_iom_initialize(uint32_t ui32Module, void** ppHandle) {
  if (ppHandle == nullptr || ui32Module >= AM_REG_IOM_NUM_MODULES) {
    return AM_HAL_STATUS_OUT_OF_RANGE;
  }
  LogCall("am_hal_iom_initialize(%u)", ui32Module);
  std::lock_guard lock(I().mutex);
  am_sim::Module& m = I().modules[ui32Module];
  // A second initialise without an uninitialise is refused and leaves *ppHandle untouched.
  if (m.info.initialised) return AM_HAL_STATUS_INVALID_OPERATION;
  m.info.initialised = true;
  *ppHandle = &m;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_uninitialize(void* pHandle) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_iom_uninitialize(%u)", m->number);
  // The module must be disabled first. Attached targets, models and the traffic logs survive an
  // uninitialise.
  if (m->info.enabled) return AM_HAL_STATUS_IN_USE;
  m->info.initialised = false;
  m->info.powered = false;
  m->info.config.reset();
  m->info.int_enable = 0;
  m->int_status = 0;
  m->queue.clear();
  m->completed.clear();
  m->info.queued = 0;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_power_ctrl(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                               bool bRetainState) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_iom_power_ctrl(%u, %d, %s)", m->number, static_cast<int>(ePowerState),
          bRetainState ? "true" : "false");
  m->info.powered = ePowerState == AM_HAL_SYSCTRL_WAKE;
  // Without retention the module must be configured and enabled again after waking. With
  // retention, waking alone makes it ready if it was before.
  if (!m->info.powered && !bRetainState) {
    m->info.config.reset();
    m->info.enabled = false;
    m->info.int_enable = 0;
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_configure(void* pHandle, const am_hal_iom_config_t* psConfig) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  // Configuration is accepted only between power-up and enable, so settings cannot change under an
  // enabled module.
  if (!m->info.powered || m->info.enabled) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_iom_configure(%u, %s, %u Hz, spi mode %d, %u words)", m->number,
          psConfig->eInterfaceMode == AM_HAL_IOM_I2C_MODE ? "i2c" : "spi", psConfig->ui32ClockFreq,
          static_cast<int>(psConfig->eSpiMode), psConfig->ui32NBTxnBufLength);
  // A null buffer of length 0 is valid: it gives a queue depth of 0, leaving blocking transfers
  // usable.
  if (psConfig->pNBTxnBuf == nullptr && psConfig->ui32NBTxnBufLength != 0) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  m->info.config = *psConfig;
  ++m->info.configures;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_enable(void* pHandle) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  if (!m->info.powered || !m->info.config.has_value()) return AM_HAL_STATUS_INVALID_OPERATION;
  m->info.enabled = true;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_disable(void* pHandle) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  // Clears just the flag; waiting transactions and undelivered completions are left in place.
  m->info.enabled = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_control(void* pHandle, am_hal_iom_request_e eReq, void* pArgs) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  if (eReq != AM_HAL_IOM_REQ_SPI_LSB || pArgs == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  // Recorded for GetIom; the bytes Run moves are not reversed.
  m->info.lsb_first = *static_cast<bool*>(pArgs);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_blocking_transfer(void* pHandle, am_hal_iom_transfer_t* psTransaction) {
  // Declared before the lock guard so that it is destroyed after the mutex has been released.
  am_sim::internal::DeferredPadChanges pads;  // the models' pad changes after the lock
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransaction == nullptr || psTransaction->eDirection == AM_HAL_IOM_FULLDUPLEX ||
      psTransaction->ui32NumBytes > AM_HAL_IOM_MAX_TXNSIZE) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  if (!am_sim::Ready(*m)) return AM_HAL_STATUS_INVALID_OPERATION;
  const void* buffer = psTransaction->eDirection == AM_HAL_IOM_TX
                           ? static_cast<const void*>(psTransaction->pui32TxBuffer)
                           : static_cast<const void*>(psTransaction->pui32RxBuffer);
  if (!am_sim::Aligned(buffer)) return AM_HAL_STATUS_INVALID_ARG;
  // Logged before the bus is tested, so an attempt that times out still appears among the
  // transactions.
  am_sim::Record(*m, am_sim::IomTransaction::Kind::kBlocking, *psTransaction, false);
  if (m->stuck) return AM_HAL_STATUS_TIMEOUT;
  return am_sim::Run(*m, *psTransaction);
}

// On a free bus the transfer runs before this returns, yet its callback still waits for the
// interrupt service call.
uint32_t am_hal_iom_nonblocking_transfer(void* pHandle, am_hal_iom_transfer_t* psTransaction,
                                         am_hal_iom_callback_t pfnCallback, void* pCallbackCtxt) {
  bool raise = false;
  uint32_t number = 0;
  am_sim::internal::DeferredPadChanges pads;  // the models' pad changes after the lock
  {
    std::lock_guard lock(I().mutex);
    am_sim::Module* m = FromHandle(pHandle);
    if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
    if (psTransaction == nullptr || psTransaction->eDirection == AM_HAL_IOM_FULLDUPLEX ||
        psTransaction->ui32NumBytes > AM_HAL_IOM_MAX_TXNSIZE) {
      return AM_HAL_STATUS_INVALID_ARG;
    }
    if (!am_sim::Ready(*m)) return AM_HAL_STATUS_INVALID_OPERATION;
    // A free bus empties the queue at once, so a non-zero depth is reached only while the bus is
    // stuck.
    if (m->queue.size() >= am_sim::QueueDepth(*m)) return AM_HAL_STATUS_OUT_OF_RANGE;
    am_sim::Record(*m, am_sim::IomTransaction::Kind::kQueued, *psTransaction,
                   pfnCallback != nullptr);
    m->queue.push_back({*psTransaction, pfnCallback, pCallbackCtxt});
    raise = am_sim::Drain(*m);
    number = m->number;
  }
  if (raise) hostsim::RaiseIrq(AM_HAL_IOM_IRQ_NUMBER(number));
  // Success means the transfer was accepted; a NAK from its target reaches the callback's status
  // instead.
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_spi_blocking_fullduplex(void* pHandle, am_hal_iom_transfer_t* psTransaction) {
  am_sim::internal::DeferredPadChanges pads;  // the models' pad changes after the lock
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransaction == nullptr || psTransaction->eDirection != AM_HAL_IOM_FULLDUPLEX ||
      psTransaction->ui32NumBytes > AM_HAL_IOM_MAX_TXNSIZE || am_sim::IsI2c(*m)) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  if (!am_sim::Ready(*m)) return AM_HAL_STATUS_INVALID_OPERATION;
  am_sim::Record(*m, am_sim::IomTransaction::Kind::kFullDuplex, *psTransaction, false);
  // Each injected timeout uses up one attempt and moves no data: with a count of 2, two calls fail
  // and the third goes through.
  if (m->spi_timeouts > 0) {
    --m->spi_timeouts;
    return AM_HAL_STATUS_TIMEOUT;
  }
  auto* tx = reinterpret_cast<const uint8_t*>(psTransaction->pui32TxBuffer);
  auto* rx = reinterpret_cast<uint8_t*>(psTransaction->pui32RxBuffer);
  if (m->spi_model != nullptr) {
    m->spi_model->Transfer(tx, rx, psTransaction->ui32NumBytes, !psTransaction->bContinue);
    return AM_HAL_STATUS_SUCCESS;
  }
  for (uint32_t i = 0; i < psTransaction->ui32NumBytes; ++i) {
    // The outgoing byte is saved before rx is written, so one buffer can serve for both
    // directions.
    m->mosi.push_back(tx[i]);
    rx[i] = am_sim::NextMiso(*m);
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_CQAbort(void* pHandle) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_iom_CQAbort(%u)", m->number);
  ++m->info.cq_aborts;
  // Dropped transactions get no callback. Completions already stored stay deliverable, and a stuck
  // bus stays stuck.
  m->queue.clear();
  m->info.queued = 0;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_interrupt_enable(void* pHandle, uint32_t ui32IntMask) {
  bool raise = false;
  uint32_t number = 0;
  am_sim::internal::DeferredPadChanges pads;  // the models' pad changes after the lock
  {
    std::lock_guard lock(I().mutex);
    am_sim::Module* m = FromHandle(pHandle);
    if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
    m->info.int_enable |= ui32IntMask;
    // Status latches while masked, so enabling a bit that is already set raises the interrupt
    // right away.
    raise = (m->int_status & m->info.int_enable) != 0;
    number = m->number;
  }
  if (raise) hostsim::RaiseIrq(AM_HAL_IOM_IRQ_NUMBER(number));
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_interrupt_disable(void* pHandle, uint32_t ui32IntMask) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  m->info.int_enable &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_interrupt_clear(void* pHandle, uint32_t ui32IntMask) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  // Clears status bits only; stored completions wait for the service call.
  m->int_status &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_interrupt_status_get(void* pHandle, bool bEnabledOnly,
                                         uint32_t* pui32IntStatus) {
  std::lock_guard lock(I().mutex);
  am_sim::Module* m = FromHandle(pHandle);
  if (m == nullptr || !m->info.initialised || pui32IntStatus == nullptr) {
    return AM_HAL_STATUS_INVALID_HANDLE;
  }
  *pui32IntStatus = m->int_status & (bEnabledOnly ? m->info.int_enable : ~0u);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_iom_interrupt_service(void* pHandle, uint32_t ui32IntMask) {
  std::deque<am_sim::Completed> done;
  {
    std::lock_guard lock(I().mutex);
    am_sim::Module* m = FromHandle(pHandle);
    if (m == nullptr || !m->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
    // Without the command-complete bit in the mask, completions stay queued for a later call.
    if ((ui32IntMask & AM_HAL_IOM_INT_CMDCMP) == 0) return AM_HAL_STATUS_SUCCESS;
    // Taking the whole list under the lock lets the callbacks run without it. A transfer they
    // start adds its completion to the emptied list, not to the one being walked.
    done.swap(m->completed);
  }
  for (const am_sim::Completed& c : done) c.callback(c.context, c.status);
  return AM_HAL_STATUS_SUCCESS;
}

volatile uint32_t* am_sim_iom_register(uint32_t ui32Module, uint32_t ui32Offset) {
  // A shared dummy word for out-of-range requests, so the caller still gets a writable address.
  static volatile uint32_t nowhere;
  if (ui32Module >= AM_REG_IOM_NUM_MODULES || ui32Offset / 4 >= am_sim::kRegisterWords) {
    return &nowhere;
  }
  // Converts a byte offset to a word index: 0x3FC is word 255, the last, while 0x400 goes to the
  // dummy.
  return reinterpret_cast<volatile uint32_t*>(&I().modules[ui32Module].registers[ui32Offset / 4]);
}

}  // extern "C"
