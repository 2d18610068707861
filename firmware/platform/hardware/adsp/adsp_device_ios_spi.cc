// Moves one packet per transfer, in one direction, between memory and the SPI slave block by DMA,
// and drives and watches the two ready lines. PrepareTransfer wakes the block if it sleeps and
// arms the DMA, sending if it is given a packet and receiving if not. The block's interrupt
// reaches the object through g_device; the completion path checks the byte counts and copies a
// received packet out before ops_ hears the result. EnterSleep and WakeUp do nothing until Enable
// has finished.
#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/adsp_device_ios_spi.h"

#include <cstring>
#include <mutex>

#include "am_hal_cachectrl.h"
#include "am_hal_gpio.h"
#include "am_hal_status.h"
#include "cmsis_core.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_sync/interrupt_spin_lock.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

extern "C" void am_ios_interrupt(void);

namespace vek::hardware::adsp {
namespace {

using pw::digital_io::State;

AdspDeviceIosSpi* g_device = nullptr;

// The DMA receives here; the packet is copied out once it is complete.
alignas(32) uint8_t g_rx_dma_buffer[kPacketBytes];

am_hal_ios_config_t g_ios_config = {
    .ui32InterfaceSelect = 1,  // SPI mode 0
    .ui32ROBase = 0,
    .ui32FIFOBase = 0,
    .ui32RAMBase = 256,
    .ui32FIFOThreshold = 32,
    .pui8SRAMBuffer = nullptr,
    .ui32SRAMBufferCap = 0,
    .ui8FullDuplex = 0,
};

// Sending can starve the FIFO and receiving can overrun it, so each direction listens for its own
// fault.
constexpr uint32_t kTxInterrupts =
    AM_HAL_IOS_INT_DCMP | AM_HAL_IOS_INT_DERR | AM_HAL_IOS_INT_FUNDFL;
constexpr uint32_t kRxInterrupts = AM_HAL_IOS_INT_DCMP | AM_HAL_IOS_INT_DERR | AM_HAL_IOS_INT_FOVFL;
constexpr uint32_t kErrorBit = 1u << 3;

am_hal_cachectrl_range_t Range(const void* data, uint32_t size) {
  return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), size};
}

IRQn_Type IosIrq() { return static_cast<IRQn_Type>(IOSLAVE_IRQn); }

// Interrupts masked while the IOS is re-armed.
pw::sync::InterruptSpinLock g_arm_lock;

}  // namespace

// miso_ may be null; PrepareTransfer then leaves the pin's configuration alone.
AdspDeviceIosSpi::AdspDeviceIosSpi(ambiq::apollo5::DigitalOut& mcu_ready,
                                   ambiq::apollo5::DigitalInInterrupt& adsp_ready,
                                   ambiq::apollo5::pad::Group pads, uint32_t miso_pin)
    : PowerManagedDevice("adsp"),
      mcu_ready_(mcu_ready),
      adsp_ready_(adsp_ready),
      pads_(pads),
      miso_(pads.Find(miso_pin)) {}

void AdspDeviceIosSpi::Enable(AdspDeviceOps* ops) {
  ops_ = ops;
  wake_lock_.Init();
  PW_CHECK_OK(mcu_ready_.Enable());
  PW_CHECK_OK(adsp_ready_.Enable());
  // The peer's line drives the link: its active edge asks for a transfer or agrees to ours, its
  // inactive edge ends one.
  const pw::Status handler_status = adsp_ready_.SetInterruptHandler(
      pw::digital_io::InterruptTrigger::kBothEdges, [this](State state) {
        if (state == State::kActive) {
          ops_->HandleReady();
        } else {
          ops_->HandleComplete();
        }
      });
  PW_CHECK_OK(handler_status);
  PW_LOG_INFO("ADSP IOS SPI starting, adsp_ready=%d", IsPeerReady() ? 1 : 0);
  PW_CHECK_OK(adsp_ready_.EnableInterruptHandler());
  PW_CHECK_UINT_EQ(am_hal_ios_initialize(kIosModule, &ios_), AM_HAL_STATUS_SUCCESS);
  // This first power-up has no saved state to restore, unlike the one in WakeUp.
  PW_CHECK_UINT_EQ(am_hal_ios_power_ctrl(ios_, AM_HAL_SYSCTRL_WAKE, false), AM_HAL_STATUS_SUCCESS);
  PW_CHECK_UINT_EQ(am_hal_ios_configure(ios_, &g_ios_config), AM_HAL_STATUS_SUCCESS);
  pads_.Start();
  am_hal_ios_interrupt_clear(ios_, AM_HAL_IOS_INT_ALL);
  // Set before the interrupt is enabled, since am_ios_interrupt does nothing while it is null.
  g_device = this;
  NVIC_SetPriority(IosIrq(), kIosInterruptPriority);
#if defined(VEK_HOST)
  // On the simulated core each driver installs its vector.
  hostsim::SetIrqHandler(IOSLAVE_IRQn, &am_ios_interrupt);
#endif
  NVIC_EnableIRQ(IosIrq());
  enabled_ = 1;
  sleeping_ = 0;
}

// The error flag and both counters are reset before arming, because TransferDone judges the
// transfer by them.
void AdspDeviceIosSpi::PrepareTransfer(const packet* tx, packet* rx) {
  transfer_error_ = false;
  tx_ = tx;
  rx_ = rx;
  transfer_length_ = kTransferBytes;
  received_bytes_ = 0;
  transmitted_bytes_ = 0;
  WakeUp();
  // With interrupts masked, the block's handler cannot run between the abort of the old transfer
  // and the start of the new one.
  std::lock_guard lock(g_arm_lock);
  am_hal_ios_dma_abort(ios_);
  am_hal_ios_interrupt_disable(ios_, AM_HAL_IOS_INT_ALL);
  if (tx != nullptr) {
    if (miso_ != nullptr) am_hal_gpio_pinconfig(miso_->pin, *miso_->config);
    am_hal_ios_interrupt_enable(ios_, kTxInterrupts);
  } else {
    // The DSP sends: we leave MISO undriven.
    if (miso_ != nullptr) am_hal_gpio_pinconfig(miso_->pin, am_hal_gpio_pincfg_disabled);
    am_hal_ios_interrupt_enable(ios_, kRxInterrupts);
  }
  am_hal_ios_interrupt_clear(ios_, AM_HAL_IOS_INT_ALL);
  am_hal_ios_dma_transfer_t transfer{};
  transfer.ui32NumBytes = kTransferBytes;
  transfer.pfnComplete = &DmaComplete;
  transfer.pCallbackCtxt = this;
  if (tx != nullptr) {
    // The DMA reads memory, not the cache, so the packet's bytes are written back first.
    const am_hal_cachectrl_range_t range = Range(tx, kTransferBytes);
    am_hal_cachectrl_dcache_clean(&range);
    transfer.pui8Buffer = const_cast<uint8_t*>(tx->bytes());
    transfer.bTransmit = true;
    transfer.pui32BytesMoved = &transmitted_bytes_;
  } else {
    // Writes dirty lines back now; evicted later, they would overwrite what the DMA has received.
    const am_hal_cachectrl_range_t range = Range(g_rx_dma_buffer, kTransferBytes);
    am_hal_cachectrl_dcache_clean(&range);
    transfer.pui8Buffer = g_rx_dma_buffer;
    transfer.bTransmit = false;
    transfer.pui32BytesMoved = &received_bytes_;
  }
  PW_CHECK_UINT_EQ(am_hal_ios_dma_transfer(ios_, &transfer), AM_HAL_STATUS_SUCCESS);
}

void AdspDeviceIosSpi::DmaComplete(void* context, uint32_t status) {
  auto* self = static_cast<AdspDeviceIosSpi*>(context);
  self->TransferDone(status == AM_HAL_STATUS_SUCCESS ? pw::OkStatus() : pw::Status::DataLoss());
}

// Only one direction's counter was handed to the DMA, so the other must still be 0. A short count,
// or an error noted by the interrupt, also gives DataLoss. On a send rx_ is not written, and the
// owner sees it as it was prepared.
void AdspDeviceIosSpi::TransferDone(pw::Status status) {
  const bool failed = !status.ok() || transfer_error_.load();
  pw::Status result = pw::OkStatus();
  if (tx_ != nullptr) {
    if (failed || transmitted_bytes_ != transfer_length_ || received_bytes_ != 0) {
      result = pw::Status::DataLoss();
    }
  } else {
    if (failed || received_bytes_ != transfer_length_ || transmitted_bytes_ != 0) {
      result = pw::Status::DataLoss();
    } else {
      const am_hal_cachectrl_range_t range = Range(g_rx_dma_buffer, kTransferBytes);
      // Discards cached copies, so that the memcpy reads what the DMA wrote.
      am_hal_cachectrl_dcache_invalidate(&range, false);
      std::memcpy(rx_->bytes(), g_rx_dma_buffer, kTransferBytes);
    }
  }
  ops_->TransferDone(result);
}

void AdspDeviceIosSpi::HandleIosInterrupt() {
  uint32_t status = 0;
  // Reads the enabled sources only, and clears them before servicing so that an event arriving
  // meanwhile stays pending.
  am_hal_ios_interrupt_status_get(ios_, true, &status);
  am_hal_ios_interrupt_clear(ios_, status);
  // Set before servicing, which can lead to DmaComplete and so to the check of this flag.
  if (status & kErrorBit) transfer_error_ = true;
  am_hal_ios_interrupt_service(ios_, status);
}

void AdspDeviceIosSpi::AbortTransfer() { am_hal_ios_dma_abort(ios_); }

void AdspDeviceIosSpi::NotifyReady() { mcu_ready_.SetState(State::kActive).IgnoreError(); }
void AdspDeviceIosSpi::NotifyComplete() { mcu_ready_.SetState(State::kInactive).IgnoreError(); }
bool AdspDeviceIosSpi::IsPeerReady() { return adsp_ready_.SampleState() == State::kActive; }
void AdspDeviceIosSpi::HandleReady() { ops_->HandleReady(); }
void AdspDeviceIosSpi::HandleComplete() { ops_->HandleComplete(); }

// One lock holds the device active, the other makes the idle path choose normal over deep sleep.
// WakelockRelease undoes them in reverse order.
void AdspDeviceIosSpi::WakelockAcquire() {
  active_lock().lock();
  wake_lock_.lock();
}

void AdspDeviceIosSpi::WakelockRelease() {
  wake_lock_.unlock();
  active_lock().unlock();
}

// The sources are silenced and a pending interrupt dropped before power goes, so the handler does
// not run for a block that is off. WakeUp does not enable them again; PrepareTransfer does.
void AdspDeviceIosSpi::EnterSleep() {
  if (enabled_.load() == 0 || sleeping_.load() != 0) return;
  am_hal_ios_interrupt_disable(ios_, AM_HAL_IOS_INT_ALL);
  am_hal_ios_interrupt_clear(ios_, AM_HAL_IOS_INT_ALL);
  NVIC_ClearPendingIRQ(IosIrq());
  pads_.Sleep();
  am_hal_ios_power_ctrl(ios_, AM_HAL_SYSCTRL_DEEPSLEEP, true);
  sleeping_ = 1;
}

// Power returns before the pads, the reverse of EnterSleep.
void AdspDeviceIosSpi::WakeUp() {
  if (enabled_.load() == 0 || sleeping_.load() == 0) return;
  am_hal_ios_power_ctrl(ios_, AM_HAL_SYSCTRL_WAKE, true);
  pads_.Wake();
  sleeping_ = 0;
}

}  // namespace vek::hardware::adsp

extern "C" void am_ios_interrupt(void) {
  if (vek::hardware::adsp::g_device != nullptr) vek::hardware::adsp::g_device->HandleIosInterrupt();
}
