// The suppression, level-control and echo scenes of the voice quality tests,
// and their measures, shared by the tests and the reports (tools/voice).
#ifndef VX_VOICE_SCENES_H
#define VX_VOICE_SCENES_H

#include <cstdint>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_level.h"

namespace vx::kit {

// ---- Speech in noise ------------------------------------------------------------
// Read speech (male voice, 16 kHz) after a 2 s lead-in of noise alone, mixed
// at snr_db; `clean` is the mix's speech part.
struct NoisySpeech {
  std::vector<int16_t> mix;
  std::vector<double> clean;
};
NoisySpeech NoisySpeechScene(const std::vector<double>& noise, double snr_db = 5.0);
// Noise-only segments (20 ms, clean speech 40 dB below its loudest or
// silent) and speech segments (at most 15 dB below), the first second left out.
struct SuppressionMeasure {
  double noise_drop_db = 0;   // noise-only segments: input minus output level
  double speech_diff_db = 0;  // speech segments: output minus clean speech level
  int32_t clipped = 0;        // output samples at full scale
  double shape_db = 0;        // largest per-band deviation of output over input noise
  int32_t noise_segments = 0;
  int32_t speech_segments = 0;
};
// `out` is the input delayed by `delay` samples.
SuppressionMeasure MeasureSuppression(const NoisySpeech& scene, const std::vector<int16_t>& out,
                                      int32_t delay);

// ---- Echo --------------------------------------------------------------------------
// One microphone at `rate`: far-end voiced sound for 5 s through a decaying
// room response of 25 ms, with near-end white noise about 30 dB under the echo
// (the far-only part), then the near-end noise alone for 3 s (the noise-only
// part). `far` is the loudspeaker's signal, `mic` what the microphone hears.
struct FarEcho {
  int32_t rate = 0;
  int32_t far_only = 0;  // samples of the far-only part, from the start
  int32_t total = 0;
  std::vector<int16_t> far;
  std::vector<int16_t> mic;
};
FarEcho EchoScene(int32_t rate);

// ---- Level control ---------------------------------------------------------------
// 6 s of read speech at -30 dBFS, 16 kHz.
std::vector<int16_t> QuietSpeech();
// The level-and-ratio estimator with step-limited gain control on it:
// target -20 dB, rise and fall 10 % a frame at most.
vx_blk_cfg_t SpeechLevelConfig();
// Level (dBFS) of x over the 10 ms frames of [from, to) where the input
// speech `in` is at most 25 dB below its loudest frame.
double ActiveLevelDb(const std::vector<int16_t>& in, const std::vector<int16_t>& x, int32_t from,
                     int32_t to);
// Mean square of n samples in Q31 (full scale 1.0).
int32_t FrameEnergyQ31(const int16_t* x, int32_t n);

}  // namespace vx::kit

#endif  // VX_VOICE_SCENES_H
