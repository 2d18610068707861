// The multi-microphone suppression chain (noise tracking, noise power
// composition, per-bin gain update) on one channel, for the peer report:
// 20 ms frames of 16 kHz audio through a 512-point transform (a tapered
// window of 512 samples, 320 new each frame, whose squares add up to one),
// the chain's gain_1 on every bin, and overlap-add. Noise frames are those
// the energy activity detector finds without speech. Host tool only.
#ifndef VX_CHAIN_SUPPRESSOR_H
#define VX_CHAIN_SUPPRESSOR_H

#include <cstdint>
#include <vector>

namespace vx::peers {

// The output is aligned with the input. `gains`, when given, receives the
// gain_1 curve (Q14, 257 bins) of every frame.
std::vector<int16_t> RunChain(const std::vector<int16_t>& in,
                              std::vector<std::vector<int16_t>>* gains = nullptr);

}  // namespace vx::peers

#endif  // VX_CHAIN_SUPPRESSOR_H
