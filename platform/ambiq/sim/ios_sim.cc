// IOS: the SPI responder instances, their interrupts and the full-duplex DMA
// that an initiator on the other end of the bus clocks (am_sim::IosClock).

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "am_hal_ios.h"
#include "am_hal_status.h"
#include "am_sim/ios.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

// Simulates the SPI responder instances in memory: HAL calls arm a DMA on an instance, and
// IosClock plays the initiator that clocks bytes through it. A full-duplex DMA pairs two
// instances, with the descriptor held on the receiving one; a one-direction DMA uses a single
// instance. Clocking moves the data, disarms the DMA, stores a completion, latches status bits and
// raises the interrupts that are enabled. The callback runs later, from
// am_hal_ios_interrupt_service. One mutex guards the instances, and both interrupts and callbacks
// are issued after it is released.
struct Completion {
  am_hal_ios_callback_t callback = nullptr;
  void* context = nullptr;
  uint32_t status = AM_HAL_STATUS_SUCCESS;
};

// One responder, whose address is the HAL handle. It has room for one undelivered completion.
struct Instance {
  uint32_t module = 0;
  IosInfo info;
  // One-shot fault: the next Complete on this instance reports failure and clears it.
  bool fail_next = false;
  bool has_completion = false;
  Completion completion;
  // The armed full-duplex DMA (on the receiving instance).
  Instance* tx_pair = nullptr;
  // Meaningful only while tx_pair is set. Its buffers belong to the caller and must stay valid
  // until the DMA is clocked or aborted.
  am_hal_ios_fd_transfer_t transfer{};
  // The armed one-direction DMA (instance 0).
  bool half_armed = false;
  // Meaningful only while half_armed is set, with the same demand on the caller's buffer.
  am_hal_ios_dma_transfer_t half{};
};

struct Ios {
  // Not recursive, so nothing called with it held may enter these functions again on the same
  // thread.
  std::mutex mutex;
  std::array<Instance, AM_HAL_IOS_MAX_MODULES> instances;
  Ios() {
    for (uint32_t m = 0; m < AM_HAL_IOS_MAX_MODULES; ++m) instances[m].module = m;
  }
};

Ios& I() {
  static Ios ios;
  return ios;
}

// Matches by address alone and does not dereference the argument, so an unknown handle gives
// nullptr.
Instance* FromHandle(void* handle) {
  for (auto& instance : I().instances) {
    if (&instance == handle) return &instance;
  }
  return nullptr;
}

int Irq(const Instance& instance) { return AM_HAL_IOS_IRQ_NUMBER(instance.module); }

// Unlike the IOM there is no enable step: initialise, power and configure are enough.
bool Ready(const Instance& instance) {
  return instance.info.initialised && instance.info.powered && instance.info.configured;
}

// Sets status bits; returns whether the instance's interrupt line rises.
bool SetStatus(Instance& instance, uint32_t bits) {
  // Bits accumulate until cleared, and those outside the enable mask are latched too, so enabling
  // them later still raises the interrupt.
  instance.info.int_status |= bits;
  return (instance.info.int_status & instance.info.int_enable) != 0;
}

// Stores the outcome for the service call and does not run the callback itself. A completion not
// yet collected is overwritten.
void Complete(Instance& instance, am_hal_ios_callback_t callback, void* context, bool ok) {
  // An injected failure changes only the status given to the callback; the interrupt bits and
  // IosClock's result still follow the real sizes.
  const bool failed = !ok || instance.fail_next;
  instance.fail_next = false;
  instance.has_completion = true;
  instance.completion = {callback, context, failed ? AM_HAL_STATUS_FAIL : AM_HAL_STATUS_SUCCESS};
}

}  // namespace

namespace internal {
void ResetIos() {
  std::lock_guard lock(I().mutex);
  for (auto& instance : I().instances) {
    const uint32_t module = instance.module;
    instance = Instance{};
    instance.module = module;
  }
}
}  // namespace internal

// Plays one chip-select's worth of clocks. The receiving instance's state picks the path:
// one-direction DMA, nothing armed, or full-duplex pair.
IosClockResult IosClock(uint32_t module, const uint8_t* mosi, uint8_t* miso, size_t size) {
  // Collected under the lock and raised after it, since the mutex is not recursive.
  std::vector<int> irqs;
  IosClockResult result;
  {
    std::lock_guard lock(I().mutex);
    if (module >= AM_HAL_IOS_MAX_MODULES) return IosClockResult::kNotConfigured;
    Instance& rx = I().instances[module];
    Instance* tx = rx.tx_pair;
    // An unready instance, or an unready partner, answers with 0xFF and leaves the armed DMA as it
    // was.
    if (!Ready(rx) || (tx != nullptr && !Ready(*tx))) {
      std::memset(miso, 0xFF, size);
      return IosClockResult::kNotConfigured;
    }
    if (tx == nullptr && rx.half_armed) {
      const am_hal_ios_dma_transfer_t t = rx.half;
      const bool exact = t.ui32NumBytes == size;
      // Copies no more than either side holds: with 64 bytes armed and 32 clocked, or the reverse,
      // n is 32.
      const size_t n = std::min<size_t>(size, t.ui32NumBytes);
      // Filled first, so the bytes past n read 0xFF, as does the whole reply when the DMA only
      // receives.
      std::memset(miso, 0xFF, size);
      if (t.bTransmit) {
        std::memcpy(miso, t.pui8Buffer, n);
      } else {
        std::memcpy(t.pui8Buffer, mosi, n);
      }
      if (t.pui32BytesMoved != nullptr) *t.pui32BytesMoved = static_cast<uint32_t>(n);
      // One clocking ends the DMA even if the sizes differ, so it must be armed again before the
      // next.
      rx.half_armed = false;
      rx.info.dma_armed = false;
      Complete(rx, t.pfnComplete, t.pCallbackCtxt, exact);
      // A size mismatch sets the error bit alongside completion, so the service path still runs
      // and delivers the failure.
      if (SetStatus(rx, AM_HAL_IOS_INT_DCMP | (exact ? 0 : AM_HAL_IOS_INT_DERR)))
        irqs.push_back(Irq(rx));
      result = exact ? IosClockResult::kDelivered : IosClockResult::kSizeMismatch;
    } else if (tx == nullptr) {
      std::memset(miso, 0xFF, size);
      // With nothing armed, incoming bytes have no place to go and outgoing ones no source, so
      // both the overflow and underflow bits are set. No completion is stored.
      if (SetStatus(rx, AM_HAL_IOS_INT_FOVFL | AM_HAL_IOS_INT_FUNDFL)) irqs.push_back(Irq(rx));
      result = IosClockResult::kNotArmed;
    } else {
      // Copied because the steps below disarm the instance that holds the descriptor.
      const am_hal_ios_fd_transfer_t t = rx.transfer;
      const bool exact = t.ui32NumBytes == size;
      const size_t n = exact ? size : std::min<size_t>(size, t.ui32NumBytes);
      std::memcpy(t.pui8RxBuffer, mosi, n);
      std::memcpy(miso, t.pui8TxBuffer, n);
      // Pads a reply shorter than the clocking: with 32 bytes armed and 64 clocked, miso[32] to
      // miso[63] become 0xFF.
      if (n < size) std::memset(miso + n, 0xFF, size - n);
      rx.tx_pair = nullptr;
      rx.info.dma_armed = false;
      Complete(rx, t.pfnRxComplete, t.pCallbackCtxt, exact);
      // Both sides store their own completion with the same context. The failure flag is per
      // instance, so an injected fault can hit one side alone.
      Complete(*tx, t.pfnTxComplete, t.pCallbackCtxt, exact);
      const uint32_t error = exact ? 0 : AM_HAL_IOS_INT_FDERR;
      if (SetStatus(rx, AM_HAL_IOS_INT_DCMP | error)) irqs.push_back(Irq(rx));
      // The transmitting side also gets the FDTX bit, which tells its interrupt apart from the
      // receiver's.
      if (SetStatus(*tx, AM_HAL_IOS_INT_DCMP | AM_HAL_IOS_INT_FDTX | error))
        irqs.push_back(Irq(*tx));
      result = exact ? IosClockResult::kDelivered : IosClockResult::kSizeMismatch;
    }
  }
  // The receiver's interrupt goes first, because it was added first.
  for (int irq : irqs) hostsim::RaiseIrq(irq);
  return result;
}

// Stays pending until a DMA on that instance completes; clocking an unarmed instance does not use
// it up.
void IosFailNextDma(uint32_t module) {
  std::lock_guard lock(I().mutex);
  if (module < AM_HAL_IOS_MAX_MODULES) I().instances[module].fail_next = true;
}

IosInfo GetIos(uint32_t module) {
  std::lock_guard lock(I().mutex);
  return module < AM_HAL_IOS_MAX_MODULES ? I().instances[module].info : IosInfo{};
}

}  // namespace am_sim

using am_sim::FromHandle;
using am_sim::I;
using am_sim::internal::LogCall;

extern "C" {

uint32_t am_hal_ios_initialize(uint32_t ui32Module, void** ppHandle) {
  if (ppHandle == nullptr || ui32Module >= AM_HAL_IOS_MAX_MODULES) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_ios_initialize(%u)", ui32Module);
  std::lock_guard lock(I().mutex);
  auto& instance = I().instances[ui32Module];
  // An instance already initialised is refused, and *ppHandle is not written.
  if (instance.info.initialised) return AM_HAL_STATUS_IN_USE;
  instance.info.initialised = true;
  *ppHandle = &instance;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_uninitialize(void* pHandle) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_ios_uninitialize(%u)", instance->module);
  // Kept across the reset below, as Irq derives the interrupt number from it. The reset also drops
  // an armed DMA and an undelivered completion.
  const uint32_t module = instance->module;
  *instance = am_sim::Instance{};
  instance->module = module;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_power_ctrl(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                               bool bRetainState) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr || !instance->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_ios_power_ctrl(%u, %d, %s)", instance->module, static_cast<int>(ePowerState),
          bRetainState ? "true" : "false");
  if (ePowerState == AM_HAL_SYSCTRL_WAKE) {
    instance->info.powered = true;
  } else {
    instance->info.powered = false;
    // Without retention the configuration and interrupt state are lost.
    if (!bRetainState) {
      // After a wake without retention, Ready stays false until the instance is configured again.
      instance->info.configured = false;
      instance->info.int_enable = 0;
    }
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_configure(void* pHandle, const am_hal_ios_config_t* psConfig) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr || !instance->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  // Power must come first. An instance that is already configured may be configured again.
  if (!instance->info.powered) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_ios_configure(%u, if=%u ro=%u fifo=%u ram=0x%x thr=0x%x fd=%u)", instance->module,
          psConfig->ui32InterfaceSelect, psConfig->ui32ROBase, psConfig->ui32FIFOBase,
          psConfig->ui32RAMBase, psConfig->ui32FIFOThreshold, psConfig->ui8FullDuplex);
  auto& info = instance->info;
  info.configured = true;
  info.interface_select = psConfig->ui32InterfaceSelect;
  info.ro_base = psConfig->ui32ROBase;
  info.fifo_base = psConfig->ui32FIFOBase;
  info.ram_base = psConfig->ui32RAMBase;
  info.fifo_threshold = psConfig->ui32FIFOThreshold;
  // Decides which DMA call the instance accepts: the full-duplex one needs it set on both
  // instances, the one-direction one needs it clear.
  info.full_duplex = psConfig->ui8FullDuplex;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_control(void* pHandle, am_hal_ios_request_e eRequest, void* pArgs) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr || !instance->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  // The FIFO reset is the one request supported, and it is merely counted for GetIos.
  if (eRequest != AM_HAL_IOS_REQ_FIFO_RESET) return AM_HAL_STATUS_INVALID_ARG;
  ++instance->info.fifo_resets;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_interrupt_enable(void* pHandle, uint32_t ui32IntMask) {
  bool raise = false;
  int irq = 0;
  {
    std::lock_guard lock(I().mutex);
    auto* instance = FromHandle(pHandle);
    if (instance == nullptr || !instance->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
    LogCall("am_hal_ios_interrupt_enable(%u, 0x%x)", instance->module, ui32IntMask);
    instance->info.int_enable |= ui32IntMask;
    // Status latched while the bits were masked takes effect now, so a DMA that finished before
    // the enable still interrupts.
    raise = (instance->info.int_status & instance->info.int_enable) != 0;
    irq = am_sim::Irq(*instance);
  }
  if (raise) hostsim::RaiseIrq(irq);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_interrupt_disable(void* pHandle, uint32_t ui32IntMask) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr || !instance->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_ios_interrupt_disable(%u, 0x%x)", instance->module, ui32IntMask);
  // Masks the bits without clearing their status; enabling them again raises the interrupt if they
  // are still set.
  instance->info.int_enable &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_interrupt_clear(void* pHandle, uint32_t ui32IntMask) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr || !instance->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  // Leaves a stored completion alone, so clearing status before calling the service function does
  // not lose the callback.
  instance->info.int_status &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_interrupt_status_get(void* pHandle, bool bEnabledOnly,
                                         uint32_t* pui32IntStatus) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr || !instance->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
  if (pui32IntStatus == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  *pui32IntStatus =
      instance->info.int_status & (bEnabledOnly ? instance->info.int_enable : AM_HAL_IOS_INT_ALL);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_interrupt_service(void* pHandle, uint32_t ui32IntMask) {
  am_sim::Completion completion;
  {
    std::lock_guard lock(I().mutex);
    auto* instance = FromHandle(pHandle);
    if (instance == nullptr || !instance->info.initialised) return AM_HAL_STATUS_INVALID_HANDLE;
    // Nothing to deliver is not an error: the call succeeds without running a callback, and
    // without the DCMP bit a stored completion is kept.
    if (!(ui32IntMask & AM_HAL_IOS_INT_DCMP) || !instance->has_completion) {
      return AM_HAL_STATUS_SUCCESS;
    }
    // Cleared before the callback runs, so a completion is delivered once and a DMA started inside
    // the callback can store its own.
    instance->has_completion = false;
    completion = instance->completion;
  }
  // Runs without the lock, so the callback can arm the next transfer. A null callback is allowed.
  if (completion.callback != nullptr) completion.callback(completion.context, completion.status);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_fd_dma_transfer(void* pRxHandle, void* pTxHandle,
                                    const am_hal_ios_fd_transfer_t* psTransfer) {
  std::lock_guard lock(I().mutex);
  auto* rx = FromHandle(pRxHandle);
  auto* tx = FromHandle(pTxHandle);
  // The two sides must differ, since each needs its own completion slot and interrupt.
  if (rx == nullptr || tx == nullptr || rx == tx) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransfer == nullptr || psTransfer->pui8RxBuffer == nullptr ||
      psTransfer->pui8TxBuffer == nullptr || psTransfer->ui32NumBytes == 0) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  if (!am_sim::Ready(*rx) || !am_sim::Ready(*tx) || !rx->info.full_duplex ||
      !tx->info.full_duplex) {
    return AM_HAL_STATUS_INVALID_OPERATION;
  }
  if (rx->tx_pair != nullptr) return AM_HAL_STATUS_IN_USE;
  // Setting the partner is what arms the transfer: IosClock takes the full-duplex path when this
  // is not null.
  rx->tx_pair = tx;
  // The descriptor is copied, so the caller's struct need not outlive this call, though the two
  // buffers must.
  rx->transfer = *psTransfer;
  rx->info.dma_armed = true;
  rx->info.dma_size = psTransfer->ui32NumBytes;
  // Discards completions left over from an earlier DMA, so the next service call cannot report
  // them for this one.
  rx->has_completion = false;
  tx->has_completion = false;
  return AM_HAL_STATUS_SUCCESS;
}

// Disarms without running callbacks and succeeds even if nothing was armed. Status bits already
// latched are left set.
uint32_t am_hal_ios_fd_dma_abort(void* pRxHandle, void* pTxHandle) {
  std::lock_guard lock(I().mutex);
  auto* rx = FromHandle(pRxHandle);
  auto* tx = FromHandle(pTxHandle);
  if (rx == nullptr || tx == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_ios_fd_dma_abort(%u, %u)", rx->module, tx->module);
  rx->tx_pair = nullptr;
  rx->info.dma_armed = false;
  rx->has_completion = false;
  tx->has_completion = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_dma_transfer(void* pHandle, const am_hal_ios_dma_transfer_t* psTransfer) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransfer == nullptr || psTransfer->pui8Buffer == nullptr || psTransfer->ui32NumBytes == 0) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  if (!am_sim::Ready(*instance) || instance->info.full_duplex) {
    return AM_HAL_STATUS_INVALID_OPERATION;
  }
  if (instance->half_armed) return AM_HAL_STATUS_IN_USE;
  instance->half_armed = true;
  instance->half = *psTransfer;
  // Starts the count at zero. The pointer is kept in the descriptor and written again by IosClock,
  // so its target must remain valid until then.
  if (psTransfer->pui32BytesMoved != nullptr) *psTransfer->pui32BytesMoved = 0;
  instance->info.dma_armed = true;
  instance->info.dma_size = psTransfer->ui32NumBytes;
  // Drops a stale completion, so what the service call delivers next belongs to this transfer.
  instance->has_completion = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_ios_dma_abort(void* pHandle) {
  std::lock_guard lock(I().mutex);
  auto* instance = FromHandle(pHandle);
  if (instance == nullptr) return AM_HAL_STATUS_INVALID_HANDLE;
  // IosClock tests this flag, so later clocking finds nothing armed and leaves the caller's buffer
  // untouched.
  instance->half_armed = false;
  instance->info.dma_armed = false;
  instance->has_completion = false;
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"
