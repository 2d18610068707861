// The direction estimator's quality scenes, shared by its tests and the
// direction report (tools/voice): a talker rendered as a plane wave onto the
// kit's 3 cm square array in diffuse noise, the estimator's tuning for it,
// and the 512-point spectra it is fed every 20 ms at 16 kHz.
#ifndef VX_DIRECTION_SCENES_H
#define VX_DIRECTION_SCENES_H

#include <cstdint>
#include <vector>

#include "mm_doa.h"

namespace vx::kit {

// Matrix (or pairwise) tuning for the square array at 16 kHz, N = 512: pair 0
// is microphones (1, 0) along +x, pair 1 is (3, 0) along +y, 31 candidates 6
// degrees apart, bins 8 .. 179, sectors starting at -15, 75, 165 and 255
// degrees (each centred on 30, 120, 210, 300), background time constant 20
// frames, a direction present 6 dB over the level.
mm_doa_tuning_t SquareDirectionTuning(bool pairwise);

// Packed bins (real part low) of the 512-point Hann-windowed transform of each
// microphone's 512 samples before `end`, one scale for all microphones (the
// largest part at 16000).
std::vector<std::vector<int32_t>> DirectionSpectra(const std::vector<std::vector<int16_t>>& x,
                                                   int32_t end);

// A scene: 1 s of diffuse noise alone, then `talk_s` seconds of the kit's
// voiced signal from `deg` degrees (from `deg2` after `switch_s` seconds of
// talk when deg2 >= 0), the noise 10 dB below the talker's power. Without
// `talker` the noise stays alone and every frame after the first second is
// flagged active, as a detector fooled by the noise would flag it.
// Activity otherwise comes from the clean talker: frames within 10 dB of its
// mean frame power.
struct DirectionFrame {
  double time_s = 0;
  bool active = false;
  int32_t truth = -1;  // talker azimuth, -1 while there is none
  int32_t primary = 0;
  int32_t map_peak = 0;  // degree of the largest az_max
  int32_t flag_count = 0;
  int32_t target_az = 0;  // azimuth reported for the first candidate pair
  uint8_t map[360] = {};
};
// `pairwise`: pairwise scoring, the azimuth histogram rebuilt every
// update_period frames from microphone 0's bin energies, and the target
// tracker (mm_doa_search's variant for pairwise mode). `mode_bits` join the
// tuning's mode word (bit 19: the vote variant).
std::vector<DirectionFrame> RunDirectionScene(int32_t deg, int32_t deg2, double switch_s,
                                              double talk_s, bool talker, bool pairwise = false,
                                              uint32_t mode_bits = 0);

// Sector of an azimuth under SquareDirectionTuning's boundaries.
int32_t SquareSectorOf(int32_t deg);
// Distance of two azimuths on the circle, 0 .. 180.
int32_t AngleDistance(int32_t a, int32_t b);

}  // namespace vx::kit

#endif  // VX_DIRECTION_SCENES_H
