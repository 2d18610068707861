// The board's audio service over the board's microphone and I2S sender.

#include <array>
#include <cstdint>

#include "vek/device/palvine/adsp_channels.h"
#include "vek/device/palvine/microphone/audio_service.h"
#include "xrb/board.h"

namespace vek::device::palvine::microphone {
namespace {

// 10 ms blocks: 480 samples at 48 kHz, 160 at 16 kHz (the I2S stream).
constexpr uint32_t kFullBlockSamples = 480;
constexpr uint32_t kI2sBlockSamples = 160;
// The microphone's DMA rings: four blocks of 32-bit samples each.
constexpr uint32_t kRxBlocks = 4;
// The 16-bit samples: 10240 at full rate; for I2S more blocks than the
// sender queues (14) and the one on its DMA, so a queued block is never
// overwritten.
constexpr uint32_t kFullSamples = 10240;
constexpr uint32_t kI2sBlocks = 16;

// The DMA writes the rings and the sender reads the 16-bit blocks: whole
// cache lines in shared SRAM, so a block's cache maintenance touches nothing
// else.
alignas(32) std::array<int32_t, kRxBlocks * kFullBlockSamples> g_rx_full;
alignas(32) std::array<int32_t, kRxBlocks * kI2sBlockSamples> g_rx_i2s;
alignas(32) std::array<int16_t, kFullSamples> g_full;
alignas(32) std::array<int16_t, kI2sBlocks * kI2sBlockSamples> g_i2s;

static_assert(kFullBlockSamples * sizeof(int32_t) % 32 == 0);
static_assert(kI2sBlockSamples * sizeof(int32_t) % 32 == 0);
static_assert(kI2sBlockSamples * sizeof(int16_t) % 4 == 0);  // an I2S DMA buffer

}  // namespace

AudioService& GetAudioService() {
  xrb::Board& board = xrb::Board::Instance();
  static AudioService service(
      board.microphone(), board.i2s_sender(), hardware::adsp::GetAdspAudioController(),
      AudioService::Buffers{{g_rx_full, kFullBlockSamples},
                            {g_rx_i2s, kI2sBlockSamples},
                            {g_full, kFullBlockSamples},
                            {g_i2s, kI2sBlockSamples},
                            /*rx_dma_data_offset=*/0});
  return service;
}

}  // namespace vek::device::palvine::microphone
