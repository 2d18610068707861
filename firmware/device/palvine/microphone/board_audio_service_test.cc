// The board's audio service as the image builds it: over the board's
// microphone, its enable line and the I2S sender, after the board's start-up.

#include <cstdint>

#include "am_bsp_pins.h"
#include "am_sim/audio.h"
#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "audio_doubles.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "vek/device/palvine/adsp_channels.h"
#include "vek/device/palvine/microphone/audio_service.h"
#include "xrb/board.h"

namespace vek::device::palvine::microphone {
namespace {

class BoardAudioServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    hardware::ambiq::apollo5::SteadyClockInternal::ResetForTest();
    hardware::ambiq::apollo5::SteadyTimerCallbackStimer::ResetForTest();
    board_.Init();
    board_.PostSchedulerInit();
  }

  xrb::Board& board_ = xrb::Board::Instance();
  mf_services::audio::test::FakeTransport transport_;
  mf_services::audio::test::FakeDebugLog debug_log_;
};

TEST_F(BoardAudioServiceTest, BuiltOnceOverTheBoardsDrivers) {
  // The board's start-up initialised both drivers; the microphone is off.
  EXPECT_TRUE(am_sim::GetPdm().initialised);
  EXPECT_TRUE(am_sim::GetI2s().initialised);
  EXPECT_FALSE(am_sim::GpioPadLevel(AM_BSP_GPIO_DMIC_EN));

  AudioService& service = GetAudioService(transport_, debug_log_);
  EXPECT_EQ(&service, &GetAudioService());
  EXPECT_EQ(service.Id(), 3u);
  EXPECT_STREQ(service.Name(), "Audio");
  // Every block of the raw DMA buffer is whole cache lines (the driver
  // invalidates a block before reading it).
  for (const auto* raw : {&service.raw_full(), &service.raw_i2s()}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(raw->data) % 32, 0u);
    EXPECT_EQ(raw->block_size * sizeof(int32_t) % 32, 0u);
    EXPECT_EQ(raw->size, 2560u);
  }
  EXPECT_EQ(service.full_view().size, 10240u);
  // More I2S blocks than the sender queues plus the one on its DMA.
  EXPECT_GT(service.i2s_view().block_count,
            hardware::ambiq::apollo5::I2sSender::kMaxQueuedBuffers + 1);
}

TEST_F(BoardAudioServiceTest, RecordsThroughTheEnableLineAndStreamsOverI2s) {
  AudioService& service = GetAudioService(transport_, debug_log_);
  hardware::ambiq::apollo5::Microphone& mic = board_.microphone();
  ASSERT_EQ(mic.ConfigureDmicClk(16000), pw::OkStatus());
  ASSERT_EQ(mic.Enable(), pw::OkStatus());
  EXPECT_TRUE(am_sim::GpioPadLevel(AM_BSP_GPIO_DMIC_EN));
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_PDM0_CLK), 0u);
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_PDM0_DATA), 0u);

  uint32_t filled = 0;
  mic.SetRecordingCallback([&] { ++filled; });
  ASSERT_EQ(service.MicRecordI2sSamples(), pw::OkStatus());
  while (filled == 0) ASSERT_TRUE(hostsim::VirtualClock::Get().AdvanceToNextAlarm());
  service.FormatRxBlockI2s(0);
  mic.StopRecordSamplesDma();
  ASSERT_EQ(mic.Disable(), pw::OkStatus());
  EXPECT_FALSE(am_sim::GpioPadLevel(AM_BSP_GPIO_DMIC_EN));
  EXPECT_EQ(am_sim::GpioConfig(AM_BSP_GPIO_PDM0_CLK), 0u);

  const std::span<int16_t> block = service.i2s_view().BlockSpan(0);
  for (size_t n = 0; n < block.size(); ++n) {
    ASSERT_EQ(block[n], ToPcm16(am_sim::PdmToneSample(16000, n))) << n;
  }

  hardware::ambiq::apollo5::I2sSender& i2s = board_.i2s_sender();
  ASSERT_EQ(i2s.SendFirstChunk(pw::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(block.data()), block.size_bytes())),
            pw::OkStatus());
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_I2S0_CLK), 0u);
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_I2S0_SDIO), 0u);
  for (int i = 0; i < 4 && i2s.IsDmaActive(); ++i)
    hostsim::VirtualClock::Get().AdvanceToNextAlarm();
  EXPECT_EQ(am_sim::I2sSentWords().size() * 2, block.size());
  i2s.StopI2s();
  EXPECT_EQ(am_sim::GpioConfig(AM_BSP_GPIO_I2S0_CLK), 0u);
}

}  // namespace
}  // namespace vek::device::palvine::microphone
