#pragma once

// This board's part of the firmware's audio service: the recording calls on
// the board's microphone and the sample conversion from the microphone's
// 32-bit DMA blocks (24-bit samples) to 16-bit samples. The audio sessions,
// microphone users and the DSP audio control belong to the service's base.
//
// The base is a stand-in (AudioServiceBase below) until the firmware's audio
// service lands: it keeps what the board part is given, takes its place on
// the audio queue as service 3 "Audio", and runs nothing; messages to it are
// logged and dropped.

#include <array>
#include <cstdint>

#include "pw_span/span.h"
#include "pw_status/status.h"
#include "vek/hardware/adsp/audio_control_channel.h"
#include "vek/hardware/audio/microphone.h"
#include "vek/mf_services/msgframework/service.h"

namespace vek::mf_services::audio {

// What the board supplies to the audio service.
class AudioServiceBase : public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = 3;
  static constexpr const char* kServiceName = "Audio";

  AudioServiceBase(hardware::audio::Microphone& mic, hardware::audio::I2sSender& i2s_sender,
                   hardware::adsp::AdspAudioController& controller)
      : Service(kServiceId, kServiceName),
        mic_(mic),
        i2s_sender_(i2s_sender),
        controller_(controller) {}

  // Logs and drops the message: nothing handles it yet.
  void Dispatch(const msgframework::Message* message) override;
  void Setup() override { set_up_ = true; }
  void Teardown() override {}
  virtual pw::Status MicRecordFullSamples() = 0;
  virtual pw::Status MicRecordI2sSamples() = 0;
  virtual void FormatRxBlockFull(uint32_t block) = 0;
  virtual void FormatRxBlockI2s(uint32_t block) = 0;
  virtual uint32_t MicStartupSuppressionMs() const = 0;
  virtual bool MicUsersCompatible(uint32_t users) const = 0;

  bool set_up() const { return set_up_; }
  hardware::adsp::AdspAudioController& controller() { return controller_; }

 protected:
  hardware::audio::Microphone& mic_;
  hardware::audio::I2sSender& i2s_sender_;
  hardware::adsp::AdspAudioController& controller_;

 private:
  bool set_up_ = false;
};

}  // namespace vek::mf_services::audio

namespace vek::device::palvine::microphone {

// A ring of equal blocks over a sample buffer.
template <typename Sample>
struct BlockBuffer {
  pw::span<Sample> samples;
  uint32_t block_samples;
  uint32_t blocks() const { return static_cast<uint32_t>(samples.size() / block_samples); }
  pw::span<Sample> block(uint32_t i) const {
    return samples.subspan((i % blocks()) * block_samples, block_samples);
  }
};

// One sample of the microphone (24 bits in 32) as a 16-bit sample.
constexpr int16_t ToPcm16(int32_t sample) { return static_cast<int16_t>(sample >> 8); }

// Converts the block `block` of `source` into the block of the same index
// (modulo its block count) of `destination`.
void FormatRxBlock(const BlockBuffer<int32_t>& source, const BlockBuffer<int16_t>& destination,
                   uint32_t block, hardware::ambiq::apollo5::Microphone* mic);

class AudioService final : public mf_services::audio::AudioServiceBase {
 public:
  static constexpr uint32_t kStartupSuppressionMs = 14;
  static constexpr uint32_t kMaxMicUsers = 2;

  struct Buffers {
    BlockBuffer<int32_t> rx_full;  // the microphone's full-rate DMA ring
    BlockBuffer<int32_t> rx_i2s;   // the DMA ring for the I2S stream
    BlockBuffer<int16_t> full;     // 16-bit samples (10240 on the board)
    BlockBuffer<int16_t> i2s;      // 16-bit samples for I2S
    uint32_t rx_dma_data_offset = 0;
  };

  AudioService(hardware::ambiq::apollo5::Microphone& mic, hardware::audio::I2sSender& i2s_sender,
               hardware::adsp::AdspAudioController& controller, const Buffers& buffers)
      : AudioServiceBase(mic, i2s_sender, controller), mic_hw_(mic), buffers_(buffers) {}

  void Setup() override;
  pw::Status MicRecordFullSamples() override;
  pw::Status MicRecordI2sSamples() override;
  void FormatRxBlockFull(uint32_t block) override;
  void FormatRxBlockI2s(uint32_t block) override;
  uint32_t MicStartupSuppressionMs() const override { return kStartupSuppressionMs; }
  bool MicUsersCompatible(uint32_t users) const override { return users < kMaxMicUsers; }

  const Buffers& buffers() const { return buffers_; }
  hardware::ambiq::apollo5::Microphone& microphone() { return mic_hw_; }
  hardware::audio::I2sSender& i2s_sender() { return i2s_sender_; }

 private:
  hardware::ambiq::apollo5::Microphone& mic_hw_;
  Buffers buffers_;
};

// The board's audio service, built on first use (during the static
// constructors, by the composition root) over the board's microphone and I2S
// sender, its receive rings and sample buffers, and the DSP's audio
// controller. Its dispatcher sets it up on "audio_task".
AudioService& GetAudioService();

}  // namespace vek::device::palvine::microphone
