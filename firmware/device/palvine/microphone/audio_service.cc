#define PW_LOG_MODULE_NAME "AUDIO"

#include "vek/device/palvine/microphone/audio_service.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::device::palvine::microphone {

void FormatRxBlock(const AudioServiceBase::AudioBuffer<int32_t>& source,
                   const AudioServiceBase::AudioBuffer<int16_t>& destination, uint32_t block,
                   hardware::ambiq::apollo5::Microphone* mic) {
  const std::span<int32_t> in = source.BlockSpan(block);
  const std::span<int16_t> out = destination.BlockSpan(block);
  if (mic != nullptr) {
    mic->InvalidateChunk(
        pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(in.data()), in.size_bytes()));
  }
  const size_t n = in.size() < out.size() ? in.size() : out.size();
  for (size_t i = 0; i < n; ++i) out[i] = ToPcm16(in[i]);
}

AudioService::AudioService(const Dependencies& dependencies, const BoardParts& board)
    : AudioServiceBase(*this, dependencies),
      mic_(dependencies.microphone),
      mic_hw_(board.mic),
      raw_(board.raw),
      rx_dma_data_offset_(board.rx_dma_data_offset),
      raw_full_{board.raw.data(), kRawWords, kFullBlockSamples,
                static_cast<uint32_t>(kRawWords / kFullBlockSamples)},
      raw_i2s_{board.raw.data(), kRawWords, kI2sBlockSamples,
               static_cast<uint32_t>(kRawWords / kI2sBlockSamples)} {}

void AudioService::Setup() {
  PW_CHECK(!i2s_sender().PassthroughSupported(), "!i2s_sender_.PassthroughSupported()");
  PW_CHECK(rx_dma_data_offset_ == 0u, "rx_dma_data_offset == 0u");
  AudioServiceBase::Setup();
}

pw::Status AudioService::Record(const AudioBuffer<int32_t>& view) {
  return mic_.RecordBytesDma(
      pw::span<uint8_t>(reinterpret_cast<uint8_t*>(raw_.data()), raw_.size_bytes()),
      hardware::ambiq::apollo5::Microphone::kBytesPerSample, view.block_size);
}

pw::Status AudioService::MicRecordFullSamples() { return Record(raw_full_); }

pw::Status AudioService::MicRecordI2sSamples() { return Record(raw_i2s_); }

void AudioService::FormatRxBlockFull(uint32_t block) {
  FormatRxBlock(raw_full_, full_view(), block, mic_hw_);
}

void AudioService::FormatRxBlockI2s(uint32_t block) {
  FormatRxBlock(raw_i2s_, i2s_view(), block, mic_hw_);
}

}  // namespace vek::device::palvine::microphone
