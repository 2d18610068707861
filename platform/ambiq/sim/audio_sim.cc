// PDM 0 with its simulated microphone and I2S 0 with its simulated
// listener, timed on the virtual clock (am_sim/audio.h).

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "am_hal_i2s.h"
#include "am_hal_pdm.h"
#include "am_hal_status.h"
#include "am_sim/audio.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

// Simulates a microphone and an audio output behind the am_hal_pdm and am_hal_i2s C calls. Each
// peripheral has one state object under its own mutex, and its transfers end when a virtual clock
// alarm fires. For the microphone, power, configure, enable and DMA start come in that order; the
// alarm callback then fills the block with a sine tone, latches a status bit and moves on to the
// queued block. For I2S the words are copied when a transfer starts, and the alarm only marks its
// end. Callbacks raise interrupts after dropping the lock.
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0x200000;  // a quarter of the 24-bit range

// Rounds up so that a transfer never ends early. With 1000 ticks a second, one sample at 48000 Hz
// would give (1000 + 47999) / 48000 = 1 tick rather than 0. A rate of 0 gives 1 tick instead of a
// division by zero.
uint64_t TicksFor(uint64_t samples, uint32_t rate) {
  return rate == 0 ? 1 : (samples * hostsim::kTicksPerSecond + rate - 1) / rate;
}

// A decimation outside the table gives 0, which the rest of the code accepts: TicksFor then
// returns 1 and PdmToneSample returns 0, so a block of zeros completes one tick after it is armed.
uint32_t RateOfDecimation(uint32_t decimation) {
  switch (decimation) {
    case 25:
      return 48000;
    case 60:
      return 16000;
    case 50:
      return 8000;
    default:
      return 0;
  }
}

// A null block means that no DMA is running, and info.dma_running follows it. A buffer is queued
// in next only while block is set, so the two form a queue of at most two buffers.
struct Pdm {
  std::mutex mutex;
  PdmInfo info;
  uint32_t int_status = 0;
  uint32_t* block = nullptr;  // being filled
  uint32_t block_bytes = 0;
  uint32_t* next = nullptr;  // armed behind it
  uint32_t next_bytes = 0;
  // Runs on from block to block, which keeps the tone's phase continuous across buffer boundaries;
  // enabling the microphone sets it back to 0.
  uint64_t sample_index = 0;
  hostsim::VirtualClock::AlarmId alarm{};
  bool alarm_created = false;
};

struct I2s {
  std::mutex mutex;
  I2sInfo info;
  uint32_t int_status = 0;
  uint32_t int_enable = 0;
  // Grows with each transfer until I2sClearSent or ResetAudio empties it, so a test sees several
  // buffers as one stream.
  std::vector<uint32_t> sent;
  hostsim::VirtualClock::AlarmId alarm{};
  bool alarm_created = false;
};

Pdm& P() {
  static Pdm pdm;
  return pdm;
}
I2s& S() {
  static I2s i2s;
  return i2s;
}

void PdmBlockDue();
void I2sBufferDue();

// The alarm is created on first use and then reused; alarm_created keeps a second one from being
// made. The caller sets block_bytes first, since the due time is derived from it.
void ArmPdmAlarm(Pdm& p) {  // lock held
  auto& clock = hostsim::VirtualClock::Get();
  if (!p.alarm_created) {
    p.alarm = clock.CreateAlarm(&PdmBlockDue);
    p.alarm_created = true;
  }
  // A sample takes one 32-bit word, hence the division by 4: 640 bytes at 16000 Hz are 160
  // samples, due 10 ms from now.
  clock.SetAlarm(p.alarm, clock.Now() + TicksFor(p.block_bytes / 4, p.info.sample_rate_hz));
}

// Runs when the current block's time is up and writes all its samples at once, so the buffer stays
// untouched until then and must remain valid that long.
void PdmBlockDue() {
  bool raise = false;
  {
    Pdm& p = P();
    std::lock_guard lock(p.mutex);
    // am_hal_pdm_disable leaves the alarm armed, so a block can fall due with the microphone off.
    // It is then neither filled nor counted, and no interrupt follows.
    if (!p.info.enabled || p.block == nullptr) return;
    for (uint32_t i = 0; i < p.block_bytes / 4; ++i) {
      p.block[i] = static_cast<uint32_t>(PdmToneSample(p.info.sample_rate_hz, p.sample_index++));
    }
    ++p.info.blocks_filled;
    p.int_status |= AM_HAL_PDM_INT_DCMP;
    raise = (p.int_status & p.info.int_enable) != 0;
    // The queued buffer takes over and its slot becomes free. The interrupt handler has one block
    // time to queue another with am_hal_pdm_dma_start; otherwise the next call here finds nothing
    // queued and DMA stops.
    p.block = p.next;
    p.block_bytes = p.next_bytes;
    p.next = nullptr;
    p.info.dma_running = p.block != nullptr;
    if (p.block != nullptr) {
      ArmPdmAlarm(p);
    } else {
      p.int_status |= AM_HAL_PDM_INT_OVF;  // the microphone ran on with nowhere to go
    }
  }
  // Raised after the lock is gone because a handler may call am_hal_pdm functions, which take the
  // same non-recursive mutex.
  if (raise) hostsim::RaiseIrq(PDM0_IRQn);
}

// Marks the end of a transfer; the words themselves were stored by SendI2s. dma_running stays true
// until am_hal_i2s_dma_transfer_complete clears it.
void I2sBufferDue() {
  bool raise = false;
  {
    I2s& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.info.dma_running) return;
    s.int_status |= AM_HAL_I2S_INT_TXDMACPL;
    raise = (s.int_status & s.int_enable) != 0;
  }
  if (raise) hostsim::RaiseIrq(I2S0_IRQn);
}

// Copies the words at once, so the simulation does not read the caller's buffer again after this
// returns. Only the completion interrupt waits for the playing time.
void SendI2s(I2s& s, const uint32_t* words, uint32_t count) {  // lock held
  s.sent.insert(s.sent.end(), words, words + count);
  ++s.info.transfers;
  s.info.dma_running = true;
  auto& clock = hostsim::VirtualClock::Get();
  if (!s.alarm_created) {
    s.alarm = clock.CreateAlarm(&I2sBufferDue);
    s.alarm_created = true;
  }
  // Two channels of 16-bit samples per word.
  clock.SetAlarm(s.alarm, clock.Now() + TicksFor(count, s.info.sample_rate_hz));
}

}  // namespace

// Depends on its arguments alone, so a test can compute the expected value of any sample. At 16000
// Hz, n = 4 is a quarter period and gives 0x200000; n = 12 gives -0x200000, which PdmBlockDue
// stores as 0xFFE00000.
int32_t PdmToneSample(uint32_t rate_hz, uint64_t n) {
  if (rate_hz == 0) return 0;
  const double phase = 2.0 * M_PI * kToneHz * static_cast<double>(n) / rate_hz;
  return static_cast<int32_t>(std::lround(kToneAmplitude * std::sin(phase)));
}

PdmInfo GetPdm() {
  std::lock_guard lock(P().mutex);
  return P().info;
}

I2sInfo GetI2s() {
  std::lock_guard lock(S().mutex);
  return S().info;
}

// Returns a copy made under the lock, so later transfers do not change what the caller holds.
std::vector<uint32_t> I2sSentWords() {
  std::lock_guard lock(S().mutex);
  return S().sent;
}

void I2sClearSent() {
  std::lock_guard lock(S().mutex);
  S().sent.clear();
}

namespace internal {
// The alarms outlive a reset: they are cancelled and kept for reuse. The inner scope releases the
// microphone's mutex before the I2S one is taken, so the two are never held together here.
void ResetAudio() {
  {
    Pdm& p = P();
    std::lock_guard lock(p.mutex);
    if (!p.alarm_created) {
      p.alarm = hostsim::VirtualClock::Get().CreateAlarm(&PdmBlockDue);
      p.alarm_created = true;
    }
    hostsim::VirtualClock::Get().CancelAlarm(p.alarm);
    p.info = {};
    p.int_status = 0;
    p.block = p.next = nullptr;
    p.sample_index = 0;
  }
  I2s& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.alarm_created) {
    s.alarm = hostsim::VirtualClock::Get().CreateAlarm(&I2sBufferDue);
    s.alarm_created = true;
  }
  hostsim::VirtualClock::Get().CancelAlarm(s.alarm);
  s.info = {};
  s.int_status = 0;
  s.int_enable = 0;
  s.sent.clear();
}
}  // namespace internal

}  // namespace am_sim

using am_sim::P;
using am_sim::S;

namespace {
// The one instance of each.
int g_pdm_handle;
int g_i2s_handle;
// A handle is the address of its int, whose value is not used. Null and the other peripheral's
// handle both fail the comparison.
bool IsPdm(void* h) { return h == &g_pdm_handle; }
bool IsI2s(void* h) { return h == &g_i2s_handle; }
}  // namespace

extern "C" {

// A second call without am_hal_pdm_deinitialize in between returns AM_HAL_STATUS_IN_USE and leaves
// *ppHandle unwritten.
uint32_t am_hal_pdm_initialize(uint32_t ui32Module, void** ppHandle) {
  if (ui32Module != 0 || ppHandle == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(P().mutex);
  if (P().info.initialised) return AM_HAL_STATUS_IN_USE;
  P().info.initialised = true;
  *ppHandle = &g_pdm_handle;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pdm_deinitialize(void* pHandle) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(P().mutex);
  P().info.initialised = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pdm_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState, bool) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(P().mutex);
  P().info.powered = ePowerState == AM_HAL_SYSCTRL_WAKE;
  return AM_HAL_STATUS_SUCCESS;
}

// Needs the module to be powered. The new rate takes effect when the next block is armed; an alarm
// already set keeps its time.
uint32_t am_hal_pdm_configure(void* pHandle, const am_hal_pdm_config_t* psConfig) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(P().mutex);
  if (!P().info.powered) return AM_HAL_STATUS_INVALID_OPERATION;
  auto& info = P().info;
  info.left_gain = psConfig->eLeftGain;
  info.right_gain = psConfig->eRightGain;
  info.clock_speed = psConfig->ePDMClkSpeed;
  info.decimation = psConfig->ui32DecimationRate;
  info.sample_rate_hz = am_sim::RateOfDecimation(psConfig->ui32DecimationRate);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pdm_enable(void* pHandle) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(P().mutex);
  if (!P().info.powered) return AM_HAL_STATUS_INVALID_OPERATION;
  P().info.enabled = true;
  P().sample_index = 0;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pdm_disable(void* pHandle) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(P().mutex);
  P().info.enabled = false;
  return AM_HAL_STATUS_SUCCESS;
}

// The count is in bytes, and fewer than 4 would hold no whole sample. The first buffer starts the
// DMA and the second waits behind it.
uint32_t am_hal_pdm_dma_start(void* pHandle, const am_hal_pdm_transfer_t* psTransfer) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransfer == nullptr || psTransfer->pui32TargetAddr == nullptr ||
      psTransfer->ui32TotalCount < 4) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  auto& p = P();
  std::lock_guard lock(p.mutex);
  if (!p.info.enabled) return AM_HAL_STATUS_INVALID_OPERATION;
  if (p.block == nullptr) {
    p.block = psTransfer->pui32TargetAddr;
    p.block_bytes = psTransfer->ui32TotalCount;
    p.info.dma_running = true;
    am_sim::ArmPdmAlarm(p);
  } else {
    // With a buffer already waiting, the new one replaces it without an error.
    p.next = psTransfer->pui32TargetAddr;
    p.next_bytes = psTransfer->ui32TotalCount;
  }
  return AM_HAL_STATUS_SUCCESS;
}

// Drops both buffers. The one in progress receives no samples, since they are written only when
// the block falls due.
uint32_t am_hal_pdm_dma_stop(void* pHandle) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  auto& p = P();
  std::lock_guard lock(p.mutex);
  p.block = p.next = nullptr;
  p.info.dma_running = false;
  if (p.alarm_created) hostsim::VirtualClock::Get().CancelAlarm(p.alarm);
  return AM_HAL_STATUS_SUCCESS;
}

// Changes the mask alone. A status bit that is already pending raises nothing here; the next
// completed block does.
uint32_t am_hal_pdm_interrupt_enable(void* pHandle, uint32_t ui32IntMask) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(P().mutex);
  P().info.int_enable |= ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pdm_interrupt_disable(void* pHandle, uint32_t ui32IntMask) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(P().mutex);
  P().info.int_enable &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pdm_interrupt_clear(void* pHandle, uint32_t ui32IntMask) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(P().mutex);
  P().int_status &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pdm_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly) {
  if (!IsPdm(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (pui32Status == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(P().mutex);
  *pui32Status = P().int_status & (bEnabledOnly ? P().info.int_enable : AM_HAL_PDM_INT_ALL);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pdm_interrupt_service(void* pHandle, uint32_t) {
  return IsPdm(pHandle) ? AM_HAL_STATUS_SUCCESS : AM_HAL_STATUS_INVALID_HANDLE;
}

// Unlike the PDM call, this succeeds again on a module that is already initialised and returns the
// same handle.
uint32_t am_hal_i2s_initialize(uint32_t ui32Module, void** ppHandle) {
  if (ui32Module != 0 || ppHandle == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(S().mutex);
  S().info.initialised = true;
  *ppHandle = &g_i2s_handle;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_deinitialize(void* pHandle) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(S().mutex);
  S().info.initialised = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState, bool) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(S().mutex);
  S().info.powered = ePowerState == AM_HAL_SYSCTRL_WAKE;
  return AM_HAL_STATUS_SUCCESS;
}

// Keeps only the sample rate of the configuration; SendI2s reads it for each transfer, so a change
// applies from the next one.
uint32_t am_hal_i2s_configure(void* pHandle, const am_hal_i2s_config_t* psConfig) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(S().mutex);
  if (!S().info.powered) return AM_HAL_STATUS_INVALID_OPERATION;
  S().info.sample_rate_hz = psConfig->ui32SampleRateHz;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_enable(void* pHandle) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(S().mutex);
  S().info.enabled = true;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_disable(void* pHandle) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(S().mutex);
  S().info.enabled = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_dma_configure(void* pHandle, const am_hal_i2s_config_t*,
                                  const am_hal_i2s_transfer_t*) {
  return IsI2s(pHandle) ? AM_HAL_STATUS_SUCCESS : AM_HAL_STATUS_INVALID_HANDLE;
}

uint32_t am_hal_i2s_dma_transfer_start(void* pHandle, const am_hal_i2s_transfer_t* psTransfer) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransfer == nullptr || psTransfer->pui32TxTargetAddr == nullptr) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  auto& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.info.enabled) return AM_HAL_STATUS_INVALID_OPERATION;
  am_sim::SendI2s(s, psTransfer->pui32TxTargetAddr, psTransfer->ui32TxTotalCount);
  return AM_HAL_STATUS_SUCCESS;
}

// Does the same work as am_hal_i2s_dma_transfer_start with the buffer passed directly: the words
// join the sent stream and the completion alarm is set from the current time.
uint32_t am_hal_i2s_dma_transfer_continue(void* pHandle, const uint32_t* pui32Words,
                                          uint32_t ui32Words) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (pui32Words == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  auto& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.info.enabled) return AM_HAL_STATUS_INVALID_OPERATION;
  am_sim::SendI2s(s, pui32Words, ui32Words);
  return AM_HAL_STATUS_SUCCESS;
}

// Cancels a completion that is still to come. A status bit already latched stays until
// am_hal_i2s_interrupt_clear.
uint32_t am_hal_i2s_dma_transfer_complete(void* pHandle) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  auto& s = S();
  std::lock_guard lock(s.mutex);
  s.info.dma_running = false;
  if (s.alarm_created) hostsim::VirtualClock::Get().CancelAlarm(s.alarm);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_interrupt_enable(void* pHandle, uint32_t ui32IntMask) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(S().mutex);
  S().int_enable |= ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_interrupt_disable(void* pHandle, uint32_t ui32IntMask) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(S().mutex);
  S().int_enable &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_interrupt_clear(void* pHandle, uint32_t ui32IntMask) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  std::lock_guard lock(S().mutex);
  S().int_status &= ~ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly) {
  if (!IsI2s(pHandle)) return AM_HAL_STATUS_INVALID_HANDLE;
  if (pui32Status == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(S().mutex);
  *pui32Status = S().int_status & (bEnabledOnly ? S().int_enable : AM_HAL_I2S_INT_ALL);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_i2s_interrupt_service(void* pHandle, uint32_t) {
  return IsI2s(pHandle) ? AM_HAL_STATUS_SUCCESS : AM_HAL_STATUS_INVALID_HANDLE;
}

}  // extern "C"
