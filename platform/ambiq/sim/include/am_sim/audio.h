#pragma once

// The simulated microphone behind PDM 0 and the simulated listener behind
// I2S 0 (host builds only).
//
// PDM: while enabled, an armed DMA block fills with a test tone at the
// configured sample rate (decimation 25: 48 kHz, 60: 16 kHz, 50: 8 kHz) once
// the block's duration has passed on the virtual clock; the DMA-complete
// interrupt then rises. The tone: 1 kHz, 24-bit samples (PdmToneSample).
// I2S: each buffer given to the DMA is recorded as sent; the DMA-complete
// interrupt rises after the buffer's duration on the virtual clock.

#include <cstdint>
#include <vector>

namespace am_sim {

// Sample n (counted from enabling PDM) of the microphone's tone at `rate`.
int32_t PdmToneSample(uint32_t rate_hz, uint64_t n);

struct PdmInfo {
  bool initialised = false;
  bool powered = false;
  bool enabled = false;
  uint32_t sample_rate_hz = 0;  // from the configuration (0: unknown)
  uint32_t left_gain = 0;
  uint32_t right_gain = 0;
  uint32_t clock_speed = 0;
  uint32_t decimation = 0;
  uint32_t int_enable = 0;
  bool dma_running = false;
  uint64_t blocks_filled = 0;
};
PdmInfo GetPdm();

struct I2sInfo {
  bool initialised = false;
  bool powered = false;
  bool enabled = false;
  uint32_t sample_rate_hz = 0;
  bool dma_running = false;
  uint32_t transfers = 0;
};
I2sInfo GetI2s();
// Every 32-bit word sent so far.
std::vector<uint32_t> I2sSentWords();
void I2sClearSent();

}  // namespace am_sim
