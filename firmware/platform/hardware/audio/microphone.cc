#define PW_LOG_MODULE_NAME "AUDIO"

#include "vek/hardware/audio/microphone.h"

#include <cstring>
#include <mutex>

#include "am_hal_cachectrl.h"
#include "am_hal_status.h"
#include "am_util_delay.h"
#include "cmsis_core.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_status/try.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

extern "C" void am_pdm0_isr(void);
extern "C" void am_dspi2s0_isr(void);

namespace vek::hardware::ambiq::apollo5 {
namespace {

Microphone* g_microphone = nullptr;
I2sSender* g_i2s_sender = nullptr;

struct RateConfig {
  uint32_t rate_hz;
  uint32_t decimation;
  uint32_t clock_speed;
};
constexpr RateConfig kRates[] = {{48000, 25, 3}, {16000, 60, 4}, {8000, 50, 11}};
constexpr uint32_t kGainBase = 8;

const RateConfig* FindRate(uint32_t rate_hz) {
  for (const RateConfig& r : kRates) {
    if (r.rate_hz == rate_hz) return &r;
  }
  return nullptr;
}

pw::Status FromHal(uint32_t status) {
  switch (status) {
    case AM_HAL_STATUS_SUCCESS:
      return pw::OkStatus();
    case AM_HAL_STATUS_INVALID_HANDLE:
    case AM_HAL_STATUS_INVALID_ARG:
      return pw::Status::InvalidArgument();
    case AM_HAL_STATUS_IN_USE:
      return pw::Status::ResourceExhausted();
    case AM_HAL_STATUS_INVALID_OPERATION:
      return pw::Status::FailedPrecondition();
    default:
      return pw::Status::Internal();
  }
}

am_hal_cachectrl_range_t Range(const void* data, size_t size) {
  return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), static_cast<uint32_t>(size)};
}

void InstallVector(int irq, void (*handler)()) {
#if defined(VEK_HOST)
  hostsim::SetIrqHandler(irq, handler);
#else
  (void)irq;
  (void)handler;
#endif
}

}  // namespace

void Microphone::Init() {
  PW_CHECK_UINT_EQ(am_hal_pdm_initialize(0, &pdm_), AM_HAL_STATUS_SUCCESS);
  g_microphone = this;
  InstallVector(PDM0_IRQn, &am_pdm0_isr);
}

pw::Status Microphone::Enable() {
  if (enabled_.load()) return pw::OkStatus();
  PW_TRY(clock_.Enable());
  PW_TRY(FromHal(am_hal_pdm_power_control(pdm_, AM_HAL_SYSCTRL_WAKE, false)));
  const RateConfig* rate = FindRate(sample_rate_hz_);
  if (rate == nullptr) return pw::Status::Unimplemented();
  config_.eLeftGain = kGainBase + gain_step_;
  config_.eRightGain = kGainBase + gain_step_;
  config_.ui32DecimationRate = rate->decimation;
  config_.ePDMClkSpeed = rate->clock_speed;
  PW_TRY(FromHal(am_hal_pdm_configure(pdm_, &config_)));
  PW_TRY(FromHal(am_hal_pdm_enable(pdm_)));
  pads_.Start();
  enabled_ = true;
  return pw::OkStatus();
}

pw::Status Microphone::Disable() {
  StopRecordSamplesDma();
  if (!enabled_.exchange(false)) return pw::OkStatus();
  pads_.Stop();
  am_hal_pdm_disable(pdm_);
  am_hal_pdm_power_control(pdm_, AM_HAL_SYSCTRL_DEEPSLEEP, false);
  return clock_.Disable();
}

pw::Status Microphone::ChangeSampleRate(uint32_t rate_hz) {
  if (rate_hz == sample_rate_hz_) return pw::OkStatus();
  if (enabled_.load()) return pw::Status::Unavailable();
  return ConfigureDmicClk(rate_hz);
}

pw::Status Microphone::ConfigureDmicClk(uint32_t rate_hz) {
  if (enabled_.load()) return pw::Status::Unavailable();
  if (FindRate(rate_hz) == nullptr) return pw::Status::Unimplemented();
  sample_rate_hz_ = rate_hz;
  return pw::OkStatus();
}

pw::Status Microphone::ChangeInputGain(uint8_t step) {
  if (step > kMaxGainStep) return pw::Status::OutOfRange();
  if (step == gain_step_) return pw::OkStatus();
  if (enabled_.load()) return pw::Status::Unavailable();
  gain_step_ = step;
  return pw::OkStatus();
}

pw::Status Microphone::RecordBytesDma(pw::span<uint8_t> buffer, uint32_t bytes_per_sample,
                                      uint32_t block_samples) {
  if (recording_.load()) {
    PW_LOG_WARN("RecordBytesDma(): Recording already in progress");
    return pw::Status::PermissionDenied();
  }
  if (!enabled_.load()) {
    PW_LOG_WARN("RecordBytesDma(): Mic not enabled");
    return pw::Status::PermissionDenied();
  }
  if (bytes_per_sample != kBytesPerSample) return pw::Status::InvalidArgument();
  // The ring needs whole, word-aligned blocks.
  if (block_samples == 0 || reinterpret_cast<uintptr_t>(buffer.data()) % 4 != 0) {
    return pw::Status::InvalidArgument();
  }
  const uint32_t blocks = static_cast<uint32_t>(buffer.size() / kBytesPerSample / block_samples);
  if (blocks == 0) return pw::Status::InvalidArgument();
  std::memset(buffer.data(), 0, buffer.size());
  ring_ = reinterpret_cast<uint32_t*>(buffer.data());
  block_words_ = block_samples;
  blocks_ = blocks;
  next_block_ = 0;
  const am_hal_pdm_transfer_t first{ring_, block_words_ * 4};
  next_block_ = 1 % blocks_;
  am_hal_pdm_interrupt_clear(pdm_, AM_HAL_PDM_INT_ALL);
  am_hal_pdm_interrupt_enable(pdm_, AM_HAL_PDM_INT_DCMP | AM_HAL_PDM_INT_DERR);
  NVIC_SetPriority(static_cast<IRQn_Type>(PDM0_IRQn), kInterruptPriority);
  NVIC_EnableIRQ(static_cast<IRQn_Type>(PDM0_IRQn));
  PW_TRY(FromHal(am_hal_pdm_dma_start(pdm_, &first)));
  am_util_delay_us(10);
  recording_ = true;
  QueueNextBlock();
  return pw::OkStatus();
}

void Microphone::QueueNextBlock() {
  const am_hal_pdm_transfer_t next{ring_ + next_block_ * block_words_, block_words_ * 4};
  next_block_ = (next_block_ + 1) % blocks_;
  am_hal_pdm_dma_start(pdm_, &next);
}

void Microphone::StopRecordSamplesDma() {
  if (!recording_.exchange(false)) return;
  am_hal_pdm_dma_stop(pdm_);
  NVIC_DisableIRQ(static_cast<IRQn_Type>(PDM0_IRQn));
  am_hal_pdm_interrupt_clear(pdm_, AM_HAL_PDM_INT_ALL);
  am_hal_pdm_interrupt_disable(pdm_, AM_HAL_PDM_INT_ALL);
}

void Microphone::HandleInterrupt() {
  uint32_t status = 0;
  am_hal_pdm_interrupt_status_get(pdm_, &status, true);
  am_hal_pdm_interrupt_clear(pdm_, status);
  if ((status & AM_HAL_PDM_INT_DCMP) && recording_.load()) {
    QueueNextBlock();
    am_hal_pdm_interrupt_service(pdm_, status);
    if (callback_ != nullptr) callback_();
  } else {
    am_hal_pdm_interrupt_service(pdm_, status);
  }
}

void Microphone::InvalidateChunk(pw::span<const uint8_t> chunk) {
  const am_hal_cachectrl_range_t range = Range(chunk.data(), chunk.size());
  am_hal_cachectrl_dcache_invalidate(&range, false);
}

void I2sSender::Init() {
  PW_CHECK_UINT_EQ(am_hal_i2s_initialize(0, &i2s_), AM_HAL_STATUS_SUCCESS);
  wake_lock_.Init();
  g_i2s_sender = this;
  InstallVector(I2S0_IRQn, &am_dspi2s0_isr);
}

size_t I2sSender::queued() const {
  std::lock_guard lock(lock_);
  return queue_.size();
}

pw::Status I2sSender::QueueForDma(pw::span<const uint8_t> buffer) {
  if (reinterpret_cast<uintptr_t>(buffer.data()) % 4 != 0 || buffer.size() % 4 != 0) {
    return pw::Status::InvalidArgument();
  }
  const am_hal_cachectrl_range_t range = Range(buffer.data(), buffer.size());
  am_hal_cachectrl_dcache_clean(&range);
  std::lock_guard lock(lock_);
  if (queue_.full()) queue_.pop_front();  // the oldest goes
  queue_.push_back(buffer);
  return pw::OkStatus();
}

pw::Status I2sSender::SendFirstChunk(pw::span<const uint8_t> buffer) {
  if (dma_active_.load()) return pw::Status::Unavailable();
  {
    std::lock_guard lock(lock_);
    queue_.clear();
  }
  PW_TRY(QueueForDma(buffer));
  StartI2s();
  return pw::OkStatus();
}

pw::Status I2sSender::SendNextChunk(pw::span<const uint8_t> buffer) {
  if (!dma_active_.load()) return pw::Status::Unavailable();
  return QueueForDma(buffer);
}

void I2sSender::StartI2s() {
  active_ = true;
  uint32_t status = am_hal_i2s_power_control(i2s_, AM_HAL_SYSCTRL_WAKE, false);
  if (status != AM_HAL_STATUS_SUCCESS)
    PW_LOG_ERROR("StartI2s(): pwr ctl fail %u", static_cast<unsigned>(status));
  config_.ui32SampleRateHz = sample_rate_hz_;
  config_.ui32BitsPerSample = 16;
  config_.ui32Channels = 2;
  status = am_hal_i2s_configure(i2s_, &config_);
  if (status != AM_HAL_STATUS_SUCCESS)
    PW_LOG_ERROR("StartI2s(): cfg fail %u", static_cast<unsigned>(status));
  status = am_hal_i2s_enable(i2s_);
  if (status != AM_HAL_STATUS_SUCCESS)
    PW_LOG_ERROR("StartI2s(): enable fail %u", static_cast<unsigned>(status));
  pads_.Start();
  am_hal_i2s_interrupt_clear(i2s_, AM_HAL_I2S_INT_ALL);
  am_hal_i2s_interrupt_enable(i2s_, AM_HAL_I2S_INT_TXDMACPL);
  NVIC_SetPriority(static_cast<IRQn_Type>(I2S0_IRQn), kInterruptPriority);
  NVIC_EnableIRQ(static_cast<IRQn_Type>(I2S0_IRQn));
  pw::span<const uint8_t> first;
  {
    std::lock_guard lock(lock_);
    if (!queue_.empty()) {
      first = queue_.front();
      queue_.pop_front();
    }
  }
  const am_hal_i2s_transfer_t transfer{reinterpret_cast<const uint32_t*>(first.data()),
                                       static_cast<uint32_t>(first.size() / 4)};
  status = am_hal_i2s_dma_configure(i2s_, &config_, &transfer);
  if (status != AM_HAL_STATUS_SUCCESS)
    PW_LOG_ERROR("StartI2s(): dmacfg fail %u", static_cast<unsigned>(status));
  status = am_hal_i2s_dma_transfer_start(i2s_, &transfer);
  if (status != AM_HAL_STATUS_SUCCESS) {
    uint32_t fifo = 0;
    am_hal_i2s_interrupt_status_get(i2s_, &fifo, false);
    PW_CRASH("StartI2s(): DMA Transfer Start Failed %u, fifostat: 0x%x",
             static_cast<unsigned>(status), static_cast<unsigned>(fifo));
  }
  wake_lock_.lock();
  dma_active_ = true;
  if (callback_ != nullptr) callback_(pw::OkStatus());
}

void I2sSender::StopI2s() {
  if (!active_.load()) {
    PW_LOG_INFO("StopI2s(): is_active_=%u, is_dma_active_=%u", active_.load() ? 1u : 0u,
                dma_active_.load() ? 1u : 0u);
    return;
  }
  am_hal_i2s_dma_transfer_complete(i2s_);
  am_hal_i2s_interrupt_disable(i2s_, AM_HAL_I2S_INT_ALL);
  am_hal_i2s_interrupt_clear(i2s_, AM_HAL_I2S_INT_ALL);
  NVIC_DisableIRQ(static_cast<IRQn_Type>(I2S0_IRQn));
  NVIC_ClearPendingIRQ(static_cast<IRQn_Type>(I2S0_IRQn));
  pads_.Stop();
  am_hal_i2s_disable(i2s_);
  am_hal_i2s_power_control(i2s_, AM_HAL_SYSCTRL_DEEPSLEEP, false);
  const bool was_dma_active = dma_active_.exchange(false);
  active_ = false;
  if (was_dma_active) wake_lock_.unlock();
}

void I2sSender::HandleInterrupt() {
  uint32_t status = 0;
  am_hal_i2s_interrupt_status_get(i2s_, &status, true);
  am_hal_i2s_interrupt_clear(i2s_, status);
  if (!dma_active_.load()) {
    PW_LOG_WARN("HandleInterrupt(): unexpected isr! %u 0x%x", dma_active_.load() ? 1u : 0u,
                static_cast<unsigned>(status));
    return;
  }
  if (!(status & AM_HAL_I2S_INT_TXDMACPL)) return;
  pw::span<const uint8_t> next;
  bool have_next = false;
  {
    std::lock_guard lock(lock_);
    if (!queue_.empty()) {
      next = queue_.front();
      queue_.pop_front();
      have_next = true;
    }
  }
  if (have_next) {
    am_hal_i2s_dma_transfer_continue(i2s_, reinterpret_cast<const uint32_t*>(next.data()),
                                     static_cast<uint32_t>(next.size() / 4));
    if (callback_ != nullptr) callback_(pw::OkStatus());
  } else {
    am_hal_i2s_dma_transfer_complete(i2s_);
    frame_errors_.fetch_add(1);
    if (callback_ != nullptr) callback_(pw::Status::Cancelled());
  }
}

pw::Status I2sSender::ChangeSampleRateHz(uint32_t rate_hz) {
  if (active_.load()) {
    PW_LOG_WARN("I2sSender: Cannot update sample rate mid operation");
    return pw::Status::FailedPrecondition();
  }
  sample_rate_hz_ = rate_hz;
  return pw::OkStatus();
}

}  // namespace vek::hardware::ambiq::apollo5

extern "C" void am_pdm0_isr(void) {
  if (vek::hardware::ambiq::apollo5::g_microphone != nullptr) {
    vek::hardware::ambiq::apollo5::g_microphone->HandleInterrupt();
  }
}

extern "C" void am_dspi2s0_isr(void) {
  if (vek::hardware::ambiq::apollo5::g_i2s_sender != nullptr) {
    vek::hardware::ambiq::apollo5::g_i2s_sender->HandleInterrupt();
  }
}
