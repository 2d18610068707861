// Beam-scan filters for a two-microphone array: the tuning the EF set-up
// loads into the beam scan's coefficient sets.
#ifndef VOICE_VX_BEAM_FILTERS_H
#define VOICE_VX_BEAM_FILTERS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "efnn_speech.h"

namespace vx::kit {

// Seven beams looking at 0, 30, ..., 180 degrees (azimuth of OntoMics) for two
// microphones at (x, y) metres, sampled at `rate`. Beam b forms
//   target    T = (x0(t - D - a0) + x1(t - D - a1)) / 2
//   reference R = (x0(t - D - a0) - x1(t - D - a1)) / 2
// where a0 - a1 is the arrival-time difference of a plane wave from the look
// direction (split evenly, a0 = -a1) and D = 15.5 samples, so that the look
// direction adds in T and cancels in R. Each delay is a 32-tap Hann-windowed
// sinc low-pass (edge 2 kHz, where a voice has most of its power and two
// close microphones still see the same noise) in Q15, tap 31 on the newest
// sample. Beams 0..5 take the inputs
// (mic0, mic1, mic0, mic1); the last beam takes (mic1, mic0, mic1, mic0), so
// its filters are laid out for the swapped order.
void DesignBeamFilters(const std::vector<std::pair<double, double>>& mics, double rate,
                       int16_t (*coefs)[EFNN_BEAM_FILTERS][EFNN_BEAM_TAPS]);

// The look direction of beam b, degrees.
inline double BeamLookDeg(int32_t b) { return 30.0 * b; }

}  // namespace vx::kit

#endif  // VOICE_VX_BEAM_FILTERS_H
