// Moves one frame each way between memory and a pair of IOS instances by DMA, driven by the MAC
// through a table of C functions. PrepareTransfer takes the power lock and arms the DMA; the two
// completion callbacks meet in HalfDone, and an atomic exchange on completion_armed_ decides
// whether HalfDone or InitiateTransfer calls Complete. A second exchange, on
// transfer_in_progress_, decides whether Complete or AbortTransfer ends the transfer and releases
// the lock. Enable comes first: until then the MAC's other calls have no effect, and a result
// handler set too early is dropped.
#define PW_LOG_MODULE_NAME "KRM"

#include "hardware/ambiq/apollo5/korrima_spi_transport.h"

#include <mutex>

#include "am_hal_cachectrl.h"
#include "am_hal_status.h"
#include "cmsis_core.h"
#include "pw_assert/check.h"
#include "pw_interrupt/context.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

extern "C" void am_ios_interrupt0(void);
extern "C" void am_ios_interrupt1(void);

namespace vek::hardware::ambiq::apollo5 {
namespace {

// The transport whose interrupts the IOS vectors serve.
KorrimaSpiTransportFullDuplex* g_transport = nullptr;

void CheckNotInInterrupt() { PW_CHECK(!pw::interrupt::InInterruptContext()); }

// The cast goes through uintptr_t because the simulated build may have 64-bit pointers, which
// can't be cast straight to a uint32_t.
am_hal_cachectrl_range_t Range(const void* data, uint32_t size) {
  return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), size};
}

IRQn_Type IrqOf(uint32_t instance) {
  return static_cast<IRQn_Type>(AM_HAL_IOS_IRQ_NUMBER(instance));
}

}  // namespace

// One configuration shared by both instances; the constructor fills it and Enable applies it.
am_hal_ios_config_t KorrimaSpiTransportFullDuplex::ios_spi_config_;

// The initialisers are positional, so their order must match the fields of krm_TransportFunctions.
// Each function gets back as its handle the object pointer stored in transport_.
const krm_TransportFunctions KorrimaSpiTransportFullDuplex::kTransportFunctions = {
    &KorrimaSpiTransportFullDuplex::SetResultHandler,
    &KorrimaSpiTransportFullDuplex::PrepareTransfer,
    &KorrimaSpiTransportFullDuplex::InitiateTransfer,
    &KorrimaSpiTransportFullDuplex::AbortTransfer,
};

KorrimaSpiTransportFullDuplex::KorrimaSpiTransportFullDuplex(uint32_t rx_instance,
                                                             uint32_t tx_instance, pad::Group pads)
    : PowerManagedDevice("ios-fd"), instances_{rx_instance, tx_instance}, pads_(pads) {
  ios_spi_config_ = am_hal_ios_config_t{
      .ui32InterfaceSelect = 1,
      .ui32ROBase = 8,
      .ui32FIFOBase = 8,
      .ui32RAMBase = 0x40,
      .ui32FIFOThreshold = 0x20,
      .pui8SRAMBuffer = nullptr,
      .ui32SRAMBufferCap = 0,
      .ui8FullDuplex = 1,
  };
}

void KorrimaSpiTransportFullDuplex::Enable() {
  CheckNotInInterrupt();
  PW_CHECK(!enabled_.load(), "The link transport is enabled once");
  for (int i = 0; i < 2; ++i) {
    PW_CHECK_UINT_EQ(am_hal_ios_initialize(instances_[i], &handles_[i]), AM_HAL_STATUS_SUCCESS);
    // The last argument asks for retained state. At the first power-up there is none to restore;
    // WakeUp and EnterSleep pass true.
    PW_CHECK_UINT_EQ(am_hal_ios_power_ctrl(handles_[i], AM_HAL_SYSCTRL_WAKE, false),
                     AM_HAL_STATUS_SUCCESS);
    PW_CHECK_UINT_EQ(am_hal_ios_configure(handles_[i], &ios_spi_config_), AM_HAL_STATUS_SUCCESS);
  }
  pads_.Start();
  for (void* handle : handles_) am_hal_ios_interrupt_clear(handle, AM_HAL_IOS_INT_ALL);
  am_hal_ios_interrupt_enable(handles_[0], kRxInterruptMask);
  am_hal_ios_interrupt_enable(handles_[1], kTxInterruptMask);
  // Set before the interrupt lines are enabled: a vector that finds no transport returns without
  // clearing the interrupt's status.
  g_transport = this;
  for (uint32_t instance : instances_) {
    NVIC_SetPriority(IrqOf(instance), kIosInterruptPriority);
  }
#if defined(VEK_HOST)
  // On the simulated core each driver installs its vectors.
  hostsim::SetIrqHandler(IrqOf(instances_[0]), &am_ios_interrupt0);
  hostsim::SetIrqHandler(IrqOf(instances_[1]), &am_ios_interrupt1);
#endif
  for (uint32_t instance : instances_) NVIC_EnableIRQ(IrqOf(instance));
  // Set last, since the MAC's functions, WakeUp and EnterSleep test it before they touch the
  // handles.
  enabled_ = 1;
  sleeping_ = 0;
}

void KorrimaSpiTransportFullDuplex::SetResultHandler(void* handle,
                                                     krm_Transport_ResultHandler handler,
                                                     void* context) {
  CheckNotInInterrupt();
  PW_CHECK_NOTNULL(handler);
  auto* self = static_cast<KorrimaSpiTransportFullDuplex*>(handle);
  if (!self->enabled_.load()) return;
  self->result_handler_ = handler;
  self->result_context_ = context;
}

// Drops interrupt flags and FIFO contents left by an earlier or aborted transfer, so that they
// can't count towards the next one.
void KorrimaSpiTransportFullDuplex::ResetInstances() {
  for (void* handle : handles_) {
    am_hal_ios_interrupt_clear(handle, AM_HAL_IOS_INT_ALL);
    am_hal_ios_control(handle, AM_HAL_IOS_REQ_FIFO_RESET, nullptr);
  }
}

void KorrimaSpiTransportFullDuplex::PrepareTransfer(void* handle, uint8_t* tx, uint8_t* rx,
                                                    uint32_t size) {
  CheckNotInInterrupt();
  PW_CHECK(handle != nullptr && tx != nullptr && rx != nullptr);
  auto* self = static_cast<KorrimaSpiTransportFullDuplex*>(handle);
  if (!self->enabled_.load()) return;
  // The exchange claims the transport, so a second PrepareTransfer before the first has completed
  // or been aborted is fatal.
  PW_CHECK(self->transfer_in_progress_.exchange(1) == 0, "A link transfer is in progress");
  // The power manager must not put the peripherals to sleep mid-transfer.
  self->active_lock().lock();
  // Woken only after the lock is held; in the other order the power manager could put the
  // instances back to sleep in between.
  self->WakeUp();
  self->tx_ = tx;
  self->rx_ = rx;
  self->size_ = size;
  const am_hal_cachectrl_range_t rx_range = Range(rx, size);
  const am_hal_cachectrl_range_t tx_range = Range(tx, size);
  // Discards cached receive lines, which could otherwise be written back over the incoming bytes.
  // The clean that follows puts the outgoing frame into memory, where the DMA reads it.
  am_hal_cachectrl_dcache_invalidate(&rx_range, false);
  am_hal_cachectrl_dcache_clean(&tx_range);
  // The flags are cleared before the DMA is armed, because its callbacks may run as soon as it is.
  self->completion_armed_ = 0;
  self->rx_ok_ = 0;
  self->tx_ok_ = 0;
  self->first_half_done_ = 0;
  self->ResetInstances();
  const am_hal_ios_fd_transfer_t transfer = {
      .pui8RxBuffer = rx,
      .pui8TxBuffer = tx,
      .ui32NumBytes = size,
      .pfnRxComplete = &RxDone,
      .pfnTxComplete = &TxDone,
      .pCallbackCtxt = self,
  };
  PW_CHECK_UINT_EQ(am_hal_ios_fd_dma_transfer(self->handles_[0], self->handles_[1], &transfer),
                   AM_HAL_STATUS_SUCCESS);
}

// Call it once per transfer. If the exchange finds 0, the DMA is still running and HalfDone will
// complete later; if it finds 1, both halves are done and the result handler runs inside this
// call.
void KorrimaSpiTransportFullDuplex::InitiateTransfer(void* handle) {
  auto* self = static_cast<KorrimaSpiTransportFullDuplex*>(handle);
  if (self->completion_armed_.exchange(1) != 0) self->Complete();
}

void KorrimaSpiTransportFullDuplex::AbortTransfer(void* handle) {
  CheckNotInInterrupt();
  auto* self = static_cast<KorrimaSpiTransportFullDuplex*>(handle);
  if (!self->enabled_.load()) return;
  // With interrupts masked no completion can run halfway through.
  std::lock_guard lock(self->abort_lock_);
  // Whoever changes the flag from 1 to 0 owns the end of the transfer. When the abort wins, the
  // result handler isn't called, and a later Complete returns at once.
  if (self->transfer_in_progress_.exchange(0) == 0) return;
  am_hal_ios_fd_dma_abort(self->handles_[0], self->handles_[1]);
  self->ResetInstances();
  self->active_lock().unlock();
}

void KorrimaSpiTransportFullDuplex::RxDone(void* context, uint32_t status) {
  auto* self = static_cast<KorrimaSpiTransportFullDuplex*>(context);
  const am_hal_cachectrl_range_t rx_range = Range(self->rx_, self->size_);
  // Repeated after the DMA, since the processor may have read stale lines into the cache
  // meanwhile. It must come before HalfDone, which may run the handler that reads the frame.
  am_hal_cachectrl_dcache_invalidate(&rx_range, false);
  self->rx_ok_ = status == AM_HAL_STATUS_SUCCESS;
  self->HalfDone();
}

void KorrimaSpiTransportFullDuplex::TxDone(void* context, uint32_t status) {
  auto* self = static_cast<KorrimaSpiTransportFullDuplex*>(context);
  self->tx_ok_ = status == AM_HAL_STATUS_SUCCESS;
  self->HalfDone();
}

// The first half finds 0 and leaves. The second finds 1 and then tries completion_armed_: 0 means
// InitiateTransfer is still to come and will complete, 1 means it has been and this half
// completes.
void KorrimaSpiTransportFullDuplex::HalfDone() {
  if (first_half_done_.exchange(1) == 0) return;  // the other half still runs
  if (completion_armed_.exchange(1) != 0) Complete();
}

void KorrimaSpiTransportFullDuplex::Complete() {
  // An abort that came first owns the transfer's end.
  if (transfer_in_progress_.exchange(0) == 0) return;
  active_lock().unlock();
  if (result_handler_ != nullptr) result_handler_(result_context_, rx_ok_.load() && tx_ok_.load());
}

// Does nothing when already awake, so PrepareTransfer can call it every time. Power returns before
// the registers are touched.
void KorrimaSpiTransportFullDuplex::WakeUp() {
  if (!enabled_.load() || sleeping_.exchange(0) == 0) return;
  for (void* handle : handles_) am_hal_ios_power_ctrl(handle, AM_HAL_SYSCTRL_WAKE, true);
  pads_.Wake();
  am_hal_ios_interrupt_enable(handles_[0], kRxInterruptMask);
  am_hal_ios_interrupt_enable(handles_[1], kTxInterruptMask);
  // The lines that EnterSleep turned off.
  for (uint32_t instance : instances_) NVIC_EnableIRQ(IrqOf(instance));
}

// The exchange makes repeated calls harmless. Interrupts are silenced and the FIFOs reset while
// the instances still have power, which goes last.
void KorrimaSpiTransportFullDuplex::EnterSleep() {
  if (!enabled_.load() || sleeping_.exchange(1) != 0) return;
  for (void* handle : handles_) {
    am_hal_ios_interrupt_disable(handle, AM_HAL_IOS_INT_ALL);
    am_hal_ios_interrupt_clear(handle, AM_HAL_IOS_INT_ALL);
  }
  for (uint32_t instance : instances_) NVIC_DisableIRQ(IrqOf(instance));
  for (void* handle : handles_) am_hal_ios_control(handle, AM_HAL_IOS_REQ_FIFO_RESET, nullptr);
  pads_.Sleep();
  for (void* handle : handles_) am_hal_ios_power_ctrl(handle, AM_HAL_SYSCTRL_DEEPSLEEP, true);
}

void KorrimaSpiTransportFullDuplex::HandleIosInterrupt0() {
  uint32_t status = 0;
  am_hal_ios_interrupt_status_get(handles_[0], false, &status);
  // Cleared before servicing, so that an event arriving during the service raises the interrupt
  // again instead of being wiped.
  am_hal_ios_interrupt_clear(handles_[0], status);
  if (status & AM_HAL_IOS_INT_DCMP) am_hal_ios_interrupt_service(handles_[0], status);
}

void KorrimaSpiTransportFullDuplex::HandleIosInterrupt1() {
  uint32_t status = 0;
  am_hal_ios_interrupt_status_get(handles_[1], false, &status);
  am_hal_ios_interrupt_clear(handles_[1], status);
  if (status & AM_HAL_IOS_INT_DCMP) am_hal_ios_interrupt_service(handles_[1], status);
}

}  // namespace vek::hardware::ambiq::apollo5

// The number is the position in the pair, not the IOS instance number: 0 is the receiver and 1 the
// transmitter.
extern "C" void am_ios_interrupt0(void) {
  if (auto* t = vek::hardware::ambiq::apollo5::g_transport) t->HandleIosInterrupt0();
}

extern "C" void am_ios_interrupt1(void) {
  if (auto* t = vek::hardware::ambiq::apollo5::g_transport) t->HandleIosInterrupt1();
}
