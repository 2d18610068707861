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

// ---- Two talkers ---------------------------------------------------------------
// Read speech on the square array at 16 kHz: the male voice from 30 degrees
// and the female one from 150 at the same power, from 0.5 s into each
// sentence, with diffuse noise 25 dB below either in the mix. n is 0 when
// the rendered speech is missing.
struct TwoTalkers {
  std::vector<std::vector<int16_t>> near, far, mix;  // 4 microphones each
  int32_t n = 0;
  explicit TwoTalkers(double seconds);
  // DirectionSpectra of frame `end` with one scale for all: the mix's four
  // microphones, then the near talker's, then the far one's.
  std::vector<std::vector<int32_t>> Spectra(int32_t end) const;
};

// The direction-window gain of beam 0 looking at 30 degrees with inner
// half-width `inner` (a window of twice that) and outer `outer`, the gain
// following its raw value; the per-bin directions from the candidate tracker
// on pairs (1, 0) along +x and (3, 0) along +y, each scored per bin over 31
// candidate sines by its steered cross-spectrum. Levels summed over bins
// 8 .. 180 of every frame; `gains`, when given, gets gain_main (257 bins)
// of every frame.
struct DirectionGainRun {
  double near_in = 0, near_out = 0, far_in = 0, far_out = 0;
  int32_t unity = 0, gains = 0, near_bins = 0, far_bins = 0;
};
DirectionGainRun RunTwoTalkerDirectionGain(const TwoTalkers& scene, int16_t inner, int16_t outer,
                                           std::vector<std::vector<int16_t>>* gains = nullptr);

// Sector of an azimuth under SquareDirectionTuning's boundaries.
int32_t SquareSectorOf(int32_t deg);
// Distance of two azimuths on the circle, 0 .. 180.
int32_t AngleDistance(int32_t a, int32_t b);

}  // namespace vx::kit

#endif  // VX_DIRECTION_SCENES_H
