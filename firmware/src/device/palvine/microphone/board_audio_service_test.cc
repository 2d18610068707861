// The board's audio service as the image builds it: over the board's
// microphone, its enable line and the I2S sender, after the board's start-up.

#include <cstdint>

#include "am_bsp_pins.h"
#include "am_sim/audio.h"
#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"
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
};

TEST_F(BoardAudioServiceTest, BuiltOverTheBoardsDriversAndSetUp) {
  // The board's start-up initialised both drivers; the microphone is off.
  EXPECT_TRUE(am_sim::GetPdm().initialised);
  EXPECT_TRUE(am_sim::GetI2s().initialised);
  EXPECT_FALSE(am_sim::GpioPadLevel(AM_BSP_GPIO_DMIC_EN));

  AudioService& service = GetAudioService();
  EXPECT_EQ(&service, &GetAudioService());
  EXPECT_EQ(service.Id(), 3u);
  EXPECT_STREQ(service.Name(), "Audio");
  EXPECT_EQ(&service.microphone(), &board_.microphone());
  EXPECT_EQ(&service.i2s_sender(), &board_.i2s_sender());
  EXPECT_EQ(&service.controller(), &hardware::adsp::GetAdspAudioController());
  const AudioService::Buffers& buffers = service.buffers();
  EXPECT_EQ(buffers.full.samples.size(), 10240u);
  EXPECT_EQ(buffers.rx_dma_data_offset, 0u);
  // Every block of the DMA rings is whole cache lines (the driver
  // invalidates a block before reading it).
  for (const auto* rx : {&buffers.rx_full, &buffers.rx_i2s}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rx->samples.data()) % 32, 0u);
    EXPECT_EQ(rx->block_samples * sizeof(int32_t) % 32, 0u);
    EXPECT_GE(rx->blocks(), 2u);
  }
  // More I2S blocks than the sender queues plus the one on its DMA.
  EXPECT_GT(buffers.i2s.blocks(), hardware::ambiq::apollo5::I2sSender::kMaxQueuedBuffers + 1);

  service.Setup();
  EXPECT_TRUE(service.set_up());

  // Until the audio sessions are built, a message to the service (the
  // shell's motion gate, say) is logged and dropped.
  pw::log_host::ScopedCapture log;
  const mf_services::msgframework::Message gate(0x317);
  service.Dispatch(&gate);
  EXPECT_TRUE(log.Contains("Audio: message 0x0317 not handled"));
}

TEST_F(BoardAudioServiceTest, RecordsThroughTheEnableLineAndStreamsOverI2s) {
  AudioService& service = GetAudioService();
  service.Setup();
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

  const pw::span<int16_t> block = service.buffers().i2s.block(0);
  for (size_t n = 0; n < block.size(); ++n) {
    ASSERT_EQ(block[n], ToPcm16(am_sim::PdmToneSample(16000, n))) << n;
  }

  hardware::ambiq::apollo5::I2sSender& i2s = board_.i2s_sender();
  ASSERT_EQ(i2s.SendFirstChunk(pw::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(block.data()), block.size_bytes())),
            pw::OkStatus());
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_I2S0_CLK), 0u);
  EXPECT_NE(am_sim::GpioConfig(AM_BSP_GPIO_I2S0_SDIO), 0u);
  for (int i = 0; i < 4 && i2s.IsDmaActive(); ++i) hostsim::VirtualClock::Get().AdvanceToNextAlarm();
  EXPECT_EQ(am_sim::I2sSentWords().size() * 2, block.size());
  i2s.StopI2s();
  EXPECT_EQ(am_sim::GpioConfig(AM_BSP_GPIO_I2S0_CLK), 0u);
}

}  // namespace
}  // namespace vek::device::palvine::microphone
