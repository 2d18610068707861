#pragma once

// The digital microphone on PDM 0 and the I2S sender to the SoC's DSP.
//
// Microphone: PDM capture into a ring of DMA blocks. The PDM interrupt
// queues the next block and calls the recording callback, which must only
// signal the audio thread. Configuration runs on the audio thread.
//
// I2sSender: transmits queued 4-byte-aligned buffers with DMA. Up to 14
// buffers wait; a full queue drops its oldest. The queue is shared with the
// I2S interrupt under an interrupt spin lock; the sending callback runs in
// the interrupt (OK: a buffer went out, CANCELLED: the queue ran dry).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "am_hal_i2s.h"
#include "am_hal_pdm.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/cpu/core_wake_lock.h"
#include "pw_containers/inline_deque.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"

namespace vek::hardware {

// A clock or enable line a device needs while it runs.
class DeviceClock {
 public:
  virtual ~DeviceClock() = default;
  pw::Status Enable() { return DoEnable(); }
  pw::Status Disable() { return DoDisable(); }

 private:
  virtual pw::Status DoEnable() = 0;
  virtual pw::Status DoDisable() = 0;
};

namespace audio {

class Microphone {
 public:
  virtual ~Microphone() = default;
  virtual pw::Status Enable() = 0;
  virtual pw::Status Disable() = 0;
  virtual pw::Status RecordBytesDma(pw::span<uint8_t> buffer, uint32_t bytes_per_sample,
                                    uint32_t block_samples) = 0;
  virtual void StopRecordSamplesDma() = 0;
  virtual pw::Status ChangeSampleRate(uint32_t rate_hz) = 0;
  virtual pw::Status ChangeInputGain(uint8_t step) = 0;
  virtual bool IsEnabled() const = 0;
  virtual bool IsDmaActive() const = 0;
  virtual uint32_t sample_rate_hz() const = 0;
  virtual uint8_t gain_step() const = 0;
  // The samples of one DMA block of the current recording (0 before any).
  virtual uint32_t dma_block_samples() const = 0;
  // Called in the PDM interrupt for every block filled.
  virtual void SetRecordingCallback(pw::Function<void()>&& callback) = 0;
};

class I2sSender {
 public:
  virtual ~I2sSender() = default;
  virtual pw::Status SendFirstChunk(pw::span<const uint8_t> buffer) = 0;
  virtual pw::Status SendNextChunk(pw::span<const uint8_t> buffer) = 0;
  virtual void StopI2s() = 0;
  virtual bool PassthroughSupported() const { return false; }
  // Passthrough mode (microphone straight to I2S); no sender of this
  // firmware has it.
  virtual void StartPassthrough() {}
  virtual pw::Status ChangeSampleRateHz(uint32_t rate_hz) = 0;
  virtual bool IsActive() const = 0;
  // Times the queue ran dry under the DMA (each a CANCELLED callback).
  virtual size_t frame_errors() const = 0;
  // Called in the I2S interrupt: OK when a buffer went out, CANCELLED when
  // the queue ran dry.
  virtual void SetSendingCallback(pw::Function<void(pw::Status)>&& callback) = 0;
};

}  // namespace audio

namespace ambiq::apollo5 {

class Microphone final : public audio::Microphone {
 public:
  static constexpr uint32_t kDefaultSampleRateHz = 48000;
  static constexpr uint8_t kMaxGainStep = 15;
  static constexpr uint32_t kBytesPerSample = 4;
  static constexpr uint32_t kInterruptPriority = 0x40;

  // `pads`: the PDM's clock and data pads, routed while it is on.
  Microphone(DeviceClock& clock, pad::Group pads) : clock_(clock), pads_(pads) {}

  void Init();
  pw::Status Enable() override;
  pw::Status Disable() override;
  pw::Status ChangeSampleRate(uint32_t rate_hz) override;
  pw::Status ConfigureDmicClk(uint32_t rate_hz);
  pw::Status ChangeInputGain(uint8_t step) override;
  pw::Status RecordBytesDma(pw::span<uint8_t> buffer, uint32_t bytes_per_sample,
                            uint32_t block_samples) override;
  void StopRecordSamplesDma() override;
  // The PDM interrupt.
  void HandleInterrupt();
  // Before the CPU reads a block the DMA filled.
  void InvalidateChunk(pw::span<const uint8_t> chunk);

  uint32_t GetCurrentDmaDescriptorSize() const { return block_words_ * 4; }
  uint32_t dma_block_samples() const override { return block_words_; }
  bool IsDmaActive() const override { return recording_.load(); }
  bool IsEnabled() const override { return enabled_.load(); }
  uint32_t sample_rate_hz() const override { return sample_rate_hz_; }
  uint8_t gain_step() const override { return gain_step_; }
  uint32_t next_block() const { return next_block_; }
  void SetRecordingCallback(pw::Function<void()>&& callback) override {
    callback_ = std::move(callback);
  }

 private:
  void QueueNextBlock();

  DeviceClock& clock_;
  const pad::Group pads_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> recording_{false};
  uint32_t sample_rate_hz_ = kDefaultSampleRateHz;
  uint8_t gain_step_ = 0;
  am_hal_pdm_config_t config_{};
  void* pdm_ = nullptr;
  uint32_t* ring_ = nullptr;
  uint32_t block_words_ = 0;
  uint32_t blocks_ = 0;
  uint32_t next_block_ = 0;
  pw::Function<void()> callback_;
};

class I2sSender final : public audio::I2sSender {
 public:
  static constexpr size_t kMaxQueuedBuffers = 14;
  static constexpr uint32_t kDefaultSampleRateHz = 16000;
  static constexpr uint32_t kInterruptPriority = 0x40;

  // `pads`: I2S 0's pads, routed while it sends.
  explicit I2sSender(pad::Group pads) : pads_(pads) {}

  void Init();
  pw::Status SendFirstChunk(pw::span<const uint8_t> buffer) override;
  pw::Status SendNextChunk(pw::span<const uint8_t> buffer) override;
  pw::Status QueueForDma(pw::span<const uint8_t> buffer);
  void StartI2s();
  void StopI2s() override;
  void HandleInterrupt();
  pw::Status ChangeSampleRateHz(uint32_t rate_hz) override;
  bool IsActive() const override { return active_.load(); }
  bool IsDmaActive() const { return dma_active_.load(); }
  size_t frame_errors() const override { return frame_errors_.load(); }
  size_t queued() const;
  void SetSendingCallback(pw::Function<void(pw::Status)>&& callback) override {
    callback_ = std::move(callback);
  }

 private:
  const pad::Group pads_;
  uint32_t sample_rate_hz_ = kDefaultSampleRateHz;
  am_hal_i2s_config_t config_{};
  void* i2s_ = nullptr;
  std::atomic<bool> active_{false};
  std::atomic<bool> dma_active_{false};
  std::atomic<size_t> frame_errors_{0};
  cpu::CoreWakeLock wake_lock_{"i2s_sender"};
  mutable pw::sync::InterruptSpinLock lock_;
  pw::InlineDeque<pw::span<const uint8_t>, kMaxQueuedBuffers> queue_;
  pw::Function<void(pw::Status)> callback_;
};

}  // namespace ambiq::apollo5
}  // namespace vek::hardware
