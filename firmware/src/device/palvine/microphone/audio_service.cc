// Starts microphone recording into the DMA rings and converts finished blocks to 16-bit samples. A
// caller runs Setup, starts one of the two recordings, and formats a block once the microphone
// reports it filled.
#define PW_LOG_MODULE_NAME "AUDIO"

#include "vek/device/palvine/microphone/audio_service.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::audio {

void AudioServiceBase::Dispatch(const msgframework::Message* message) {
  PW_LOG_WARN("Audio: message 0x%04x not handled", static_cast<unsigned>(message->Type()));
}

}  // namespace vek::mf_services::audio

namespace vek::device::palvine::microphone {

void FormatRxBlock(const BlockBuffer<int32_t>& source, const BlockBuffer<int16_t>& destination,
                   uint32_t block, hardware::ambiq::apollo5::Microphone* mic) {
  const pw::span<int32_t> in = source.block(block);
  const pw::span<int16_t> out = destination.block(block);
  // The DMA writes memory behind the CPU cache, so stale lines must be dropped before the samples
  // are read. A null mic skips this step.
  if (mic != nullptr) {
    mic->InvalidateChunk(pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(in.data()),
                                                 in.size_bytes()));
  }
  // The shorter block sets the count, so blocks of unequal size never overrun; surplus output
  // samples keep their old values.
  const size_t n = in.size() < out.size() ? in.size() : out.size();
  for (size_t i = 0; i < n; ++i) out[i] = ToPcm16(in[i]);
}

void AudioService::Setup() {
  PW_CHECK(!i2s_sender_.PassthroughSupported());
  // FormatRxBlock reads each block from its first sample and applies no offset, so a non-zero one
  // stops the program here.
  PW_CHECK(buffers_.rx_dma_data_offset == 0u);
  AudioServiceBase::Setup();
}

pw::Status AudioService::MicRecordFullSamples() {
  const auto& rx = buffers_.rx_full;
  return mic_.RecordBytesDma(
      pw::span<uint8_t>(reinterpret_cast<uint8_t*>(rx.samples.data()), rx.samples.size_bytes()),
      hardware::ambiq::apollo5::Microphone::kBytesPerSample, rx.block_samples);
}

pw::Status AudioService::MicRecordI2sSamples() {
  const auto& rx = buffers_.rx_i2s;
  // The whole ring is handed over along with its block length. The board's I2S ring is 4 blocks of
  // 160 four-byte samples, 2560 bytes.
  return mic_.RecordBytesDma(
      pw::span<uint8_t>(reinterpret_cast<uint8_t*>(rx.samples.data()), rx.samples.size_bytes()),
      hardware::ambiq::apollo5::Microphone::kBytesPerSample, rx.block_samples);
}

void AudioService::FormatRxBlockFull(uint32_t block) {
  FormatRxBlock(buffers_.rx_full, buffers_.full, block, &mic_hw_);
}

void AudioService::FormatRxBlockI2s(uint32_t block) {
  FormatRxBlock(buffers_.rx_i2s, buffers_.i2s, block, &mic_hw_);
}

}  // namespace vek::device::palvine::microphone
