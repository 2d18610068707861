// The microphone on the simulated PDM, the I2S sender on the simulated I2S
// and the board's sample conversion between them.

#include <array>
#include <cstring>
#include <vector>

#include "am_sim/audio.h"
#include "am_sim/sim.h"
#include "audio_doubles.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "vek/device/palvine/microphone/audio_service.h"
#include "vek/hardware/audio/microphone.h"

namespace vek::device::palvine::microphone {
namespace {

using hardware::ambiq::apollo5::I2sSender;
using hardware::ambiq::apollo5::Microphone;

struct ClockDouble : hardware::DeviceClock {
  pw::Status DoEnable() override {
    on = true;
    return pw::OkStatus();
  }
  pw::Status DoDisable() override {
    on = false;
    return pw::OkStatus();
  }
  bool on = false;
};

class AudioTest : public ::testing::Test {
 protected:
  AudioTest() {
    freertos::test::ResetPort();
    am_sim::PowerOnReset();
    mic_.Init();
    i2s_.Init();
  }

  ClockDouble clock_;
  Microphone mic_{clock_, {}};
  I2sSender i2s_{{}};
};

TEST_F(AudioTest, MicrophoneConfigurationPerRate) {
  struct Case {
    uint32_t rate;
    uint32_t decimation;
    uint32_t clock_speed;
  };
  for (const Case& c : {Case{48000, 25, 3}, Case{16000, 60, 4}, Case{8000, 50, 11}}) {
    ASSERT_EQ(mic_.ConfigureDmicClk(c.rate), pw::OkStatus());
    ASSERT_EQ(mic_.ChangeInputGain(5), pw::OkStatus());
    ASSERT_EQ(mic_.Enable(), pw::OkStatus());
    EXPECT_TRUE(clock_.on);
    const am_sim::PdmInfo info = am_sim::GetPdm();
    EXPECT_EQ(info.decimation, c.decimation);
    EXPECT_EQ(info.clock_speed, c.clock_speed);
    EXPECT_EQ(info.sample_rate_hz, c.rate);
    EXPECT_EQ(info.left_gain, 13u);
    EXPECT_EQ(info.right_gain, 13u);
    EXPECT_EQ(mic_.Disable(), pw::OkStatus());
    EXPECT_FALSE(clock_.on);
  }
}

TEST_F(AudioTest, MicrophoneRefusals) {
  EXPECT_EQ(mic_.ChangeInputGain(16), pw::Status::OutOfRange());
  EXPECT_EQ(mic_.ConfigureDmicClk(44100), pw::Status::Unimplemented());
  alignas(4) std::array<uint8_t, 4 * 64> buffer{};
  EXPECT_EQ(mic_.RecordBytesDma(buffer, 4, 16), pw::Status::PermissionDenied());
  ASSERT_EQ(mic_.Enable(), pw::OkStatus());
  EXPECT_EQ(mic_.ChangeInputGain(3), pw::Status::Unavailable());
  EXPECT_EQ(mic_.ChangeInputGain(0), pw::OkStatus());  // unchanged
  EXPECT_EQ(mic_.ChangeSampleRate(16000), pw::Status::Unavailable());
  EXPECT_EQ(mic_.ConfigureDmicClk(16000), pw::Status::Unavailable());
  EXPECT_EQ(mic_.RecordBytesDma(buffer, 2, 16), pw::Status::InvalidArgument());
  EXPECT_EQ(mic_.RecordBytesDma(buffer, 4, 16), pw::OkStatus());
  EXPECT_EQ(mic_.RecordBytesDma(buffer, 4, 16), pw::Status::PermissionDenied());
  EXPECT_TRUE(mic_.IsDmaActive());
  mic_.StopRecordSamplesDma();
  EXPECT_FALSE(mic_.IsDmaActive());
}

TEST(AudioConversionTest, Samples) {
  EXPECT_EQ(ToPcm16(0x00123456), 0x1234);
  EXPECT_EQ(ToPcm16(-256), -1);
  EXPECT_EQ(ToPcm16(0x007FFFFF), 0x7FFF);
  EXPECT_EQ(ToPcm16(static_cast<int32_t>(0xFF800000)), static_cast<int16_t>(0x8000));
}

TEST_F(AudioTest, I2sQueueRefusalsAndOverflow) {
  alignas(4) std::array<uint8_t, 12> odd{};
  EXPECT_EQ(i2s_.QueueForDma(pw::span<const uint8_t>(odd.data(), 10)),
            pw::Status::InvalidArgument());
  EXPECT_EQ(i2s_.QueueForDma(pw::span<const uint8_t>(odd.data() + 2, 8)),
            pw::Status::InvalidArgument());
  alignas(4) std::array<std::array<uint32_t, 2>, 16> buffers{};
  for (uint32_t i = 0; i < buffers.size(); ++i) buffers[i] = {i, i};
  auto bytes = [&](size_t i) {
    return pw::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffers[i].data()), 8);
  };
  EXPECT_EQ(i2s_.SendNextChunk(bytes(0)), pw::Status::Unavailable());
  std::vector<pw::Status> callbacks;
  i2s_.SetSendingCallback([&](pw::Status s) { callbacks.push_back(s); });
  ASSERT_EQ(i2s_.SendFirstChunk(bytes(0)), pw::OkStatus());
  EXPECT_EQ(i2s_.SendFirstChunk(bytes(0)), pw::Status::Unavailable());
  for (size_t i = 1; i <= 15; ++i) ASSERT_EQ(i2s_.SendNextChunk(bytes(i)), pw::OkStatus());
  EXPECT_EQ(i2s_.queued(), 14u);
  EXPECT_EQ(i2s_.ChangeSampleRateHz(8000), pw::Status::FailedPrecondition());
  // Let everything go out: buffer 1 was dropped.
  for (int i = 0; i < 40; ++i) hostsim::VirtualClock::Get().AdvanceToNextAlarm();
  const std::vector<uint32_t> sent = am_sim::I2sSentWords();
  std::vector<uint32_t> firsts;
  for (size_t i = 0; i < sent.size(); i += 2) firsts.push_back(sent[i]);
  std::vector<uint32_t> expected = {0};
  for (uint32_t i = 2; i <= 15; ++i) expected.push_back(i);
  EXPECT_EQ(firsts, expected);
  ASSERT_FALSE(callbacks.empty());
  EXPECT_EQ(callbacks.back(), pw::Status::Cancelled());
  i2s_.StopI2s();
  EXPECT_FALSE(i2s_.IsActive());
}

TEST_F(AudioTest, I2sStreamIsTheMicrophoneToneShiftedRight) {
  constexpr uint32_t kBlock = AudioServiceBase::kI2sBlockSamples;
  alignas(32) static std::array<int32_t, AudioService::kRawWords> raw{};
  alignas(32) static std::array<int16_t, AudioServiceBase::kRxSamples> pcm{};
  const AudioServiceBase::AudioBuffer<int32_t> raw_i2s{raw.data(), raw.size(), kBlock, 20};
  const AudioServiceBase::AudioBuffer<int16_t> pcm_i2s{pcm.data(), pcm.size(), kBlock, 80};
  struct Service {
    Microphone& mic;
    const AudioServiceBase::AudioBuffer<int32_t>& raw_i2s;
    const AudioServiceBase::AudioBuffer<int16_t>& pcm_i2s;
    pw::Status MicRecordI2sSamples() {
      return mic.RecordBytesDma(
          pw::span<uint8_t>(reinterpret_cast<uint8_t*>(raw_i2s.data), raw_i2s.size * 4),
          Microphone::kBytesPerSample, raw_i2s.block_size);
    }
    void FormatRxBlockI2s(uint32_t block) { FormatRxBlock(raw_i2s, pcm_i2s, block, &mic); }
  } service{mic_, raw_i2s, pcm_i2s};
  const pw::span<int16_t> pcm_stream(pcm.data(), 8 * kBlock);

  ASSERT_EQ(mic_.ConfigureDmicClk(16000), pw::OkStatus());
  ASSERT_EQ(mic_.Enable(), pw::OkStatus());
  uint32_t filled = 0;
  mic_.SetRecordingCallback([&] { ++filled; });
  ASSERT_EQ(service.MicRecordI2sSamples(), pw::OkStatus());
  // Convert each block as it completes (the audio thread's work).
  for (uint32_t block = 0; block < 8; ++block) {
    while (filled <= block) ASSERT_TRUE(hostsim::VirtualClock::Get().AdvanceToNextAlarm());
    service.FormatRxBlockI2s(block);
  }
  mic_.StopRecordSamplesDma();
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  constexpr size_t kChunk = kBlock * sizeof(int16_t);
  ASSERT_EQ(i2s_.SendFirstChunk(pw::span<const uint8_t>(bytes, kChunk)), pw::OkStatus());
  for (size_t b = 1; b < 8; ++b) {
    ASSERT_EQ(i2s_.SendNextChunk(pw::span<const uint8_t>(bytes + b * kChunk, kChunk)),
              pw::OkStatus());
  }
  for (int i = 0; i < 20; ++i) hostsim::VirtualClock::Get().AdvanceToNextAlarm();
  const std::vector<uint32_t> words = am_sim::I2sSentWords();
  ASSERT_EQ(words.size() * 2, pcm_stream.size());
  std::vector<int16_t> stream(words.size() * 2);
  std::memcpy(stream.data(), words.data(), words.size() * 4);
  for (size_t n = 0; n < stream.size(); ++n) {
    ASSERT_EQ(stream[n], ToPcm16(am_sim::PdmToneSample(16000, n))) << n;
  }
  EXPECT_NE(stream[4], 0);  // a tone, not silence
  i2s_.StopI2s();
}

// The board refuses a sender with passthrough and a receive DMA offset.
class BoardAudioServiceDeathTest : public ::testing::Test,
                                   public mf_services::audio::test::AudioHarness {
 protected:
  alignas(32) static inline std::array<int32_t, AudioService::kRawWords> raw_{};
  AudioServiceBase::Dependencies Parts(hardware::audio::I2sSender& sender) {
    return {mic_,
            sender,
            std::span<int16_t, AudioServiceBase::kRxSamples>(rx_),
            power_,
            controller_,
            transport_,
            debug_log_,
            ready_,
            rtt_client_,
            rtt_state_,
            ttw_client_,
            uploader_,
            mf_services::audio::test::kMute};
  }
};

TEST_F(BoardAudioServiceDeathTest, PassthroughSenderOrADmaOffsetIsFatal) {
  struct Passthrough : mf_services::audio::test::FakeI2sSender {
    bool PassthroughSupported() const override { return true; }
  } sender;
  AudioService passthrough(Parts(sender), {nullptr, raw_, 0});
  EXPECT_DEATH(passthrough.Setup(), "i2s_sender_.PassthroughSupported");
  AudioService offset(Parts(i2s_), {nullptr, raw_, 4});
  EXPECT_DEATH(offset.Setup(), "rx_dma_data_offset == 0u");
}

TEST_F(BoardAudioServiceDeathTest, BoardHooksAndViews) {
  AudioService service(Parts(i2s_), {nullptr, raw_, 0});
  pw::Vector<mf_services::audio::MicUser, 4> users;
  users.push_back(mf_services::audio::MicUser::kAp);
  EXPECT_TRUE(service.MicUsersCompatible(users));
  users.push_back(mf_services::audio::MicUser::kChre);
  EXPECT_FALSE(service.MicUsersCompatible(users));
  EXPECT_EQ(service.MicStartupSuppressionMs(), 14u);
  EXPECT_EQ(service.I2sFakeExtraMuteBuffers(), 0u);
  EXPECT_EQ(service.I2sExtraMuteBuffers(), 1u);
  EXPECT_EQ(service.raw_full().block_count, 5u);
  EXPECT_EQ(service.raw_i2s().block_count, 20u);
  EXPECT_EQ(service.full_view().block_count, 20u);
  EXPECT_EQ(service.i2s_view().block_count, 80u);
  // Raw I2S block 21 (ring slot 1) becomes receive block 21 of 80.
  raw_[AudioServiceBase::kI2sBlockSamples] = 0x123456;
  service.FormatRxBlockI2s(21);
  EXPECT_EQ(service.i2s_view().Block(21)[0], 0x1234);
}

}  // namespace
}  // namespace vek::device::palvine::microphone
