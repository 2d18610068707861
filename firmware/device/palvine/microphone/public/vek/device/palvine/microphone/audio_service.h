#pragma once

// This board's audio service: the firmware's audio service with the board's
// hooks. The microphone records 24-bit samples in 32-bit words by DMA into
// one raw buffer of 2560 words, seen as five 512-word blocks for the full
// view or twenty 128-word blocks for the I2S stream; each recorded block is
// converted into the matching block of the service's 16-bit receive
// buffer. One user at a time; 14 ms of the microphone's start are zeroed.

#include <array>
#include <cstdint>
#include <span>

#include "pw_status/status.h"
#include "vek/hardware/audio/microphone.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/audio/audio_service.h"
#include "vek/mf_services/debug_log/debug_log_service.h"

namespace vek::device::palvine::microphone {

using mf_services::audio::AudioServiceBase;

// One sample of the microphone (24 bits in 32) as a 16-bit sample.
constexpr int16_t ToPcm16(int32_t sample) { return static_cast<int16_t>(sample >> 8); }

// Converts block `block` of `source` into the block of the same index
// (modulo each one's block count) of `destination`, after invalidating the
// source block's cache lines (when `mic` is given).
void FormatRxBlock(const AudioServiceBase::AudioBuffer<int32_t>& source,
                   const AudioServiceBase::AudioBuffer<int16_t>& destination, uint32_t block,
                   hardware::ambiq::apollo5::Microphone* mic);

class AudioService final : public AudioServiceBase, public AudioServiceBase::Owner {
 public:
  static constexpr uint32_t kStartupSuppressionMs = 14;
  static constexpr uint32_t kMaxMicUsers = 2;
  static constexpr size_t kRawWords = 2560;
  static constexpr size_t kMuteBytes = 132;

  struct BoardParts {
    hardware::ambiq::apollo5::Microphone* mic;  // the PDM driver (null in tests)
    std::span<int32_t, kRawWords> raw;
    uint32_t rx_dma_data_offset = 0;
  };

  AudioService(const Dependencies& dependencies, const BoardParts& board);

  void Setup() override;

  // The board hooks.
  bool MicUsersCompatible(const pw::Vector<mf_services::audio::MicUser>& users) override {
    return users.size() < kMaxMicUsers;
  }
  uint32_t MicStartupSuppressionMs() override { return kStartupSuppressionMs; }
  uint32_t I2sFakeExtraMuteBuffers() override { return 0; }
  uint32_t I2sExtraMuteBuffers() override { return 1; }
  pw::Status MicRecordFullSamples() override;
  pw::Status MicRecordI2sSamples() override;
  void FormatRxBlockFull(uint32_t block) override;
  void FormatRxBlockI2s(uint32_t block) override;

  const AudioBuffer<int32_t>& raw_full() const { return raw_full_; }
  const AudioBuffer<int32_t>& raw_i2s() const { return raw_i2s_; }

 private:
  pw::Status Record(const AudioBuffer<int32_t>& view);

  hardware::audio::Microphone& mic_;
  hardware::ambiq::apollo5::Microphone* mic_hw_;
  std::span<int32_t, kRawWords> raw_;
  uint32_t rx_dma_data_offset_;
  AudioBuffer<int32_t> raw_full_;
  AudioBuffer<int32_t> raw_i2s_;
};

// The board's audio service, built at the first call (by the composition
// root, during the static constructors) over the board's microphone and I2S
// sender, the DSP's audio controller, the AP power monitor, `transport`,
// `debug_log` and the sensor clients. Its dispatcher sets it up on
// "audio_task".
AudioService& GetAudioService(mf_services::ap::PellakTransport& transport,
                              mf_services::debug_log::DebugLogServiceInterface& debug_log);
// The instance built by the call above.
AudioService& GetAudioService();

}  // namespace vek::device::palvine::microphone
