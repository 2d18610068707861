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

// Double talk at `rate`: the far end (read speech, female voice) through a
// mildly clipping loudspeaker (at 70 % of its peak) and a room of RT60 about
// 250 ms (a DecayingResponse of 150 ms behind 20 ms of delay) for 7 s, the
// near end (read speech, male voice) from 4 s to the end (10 s): 4 s far
// only, 3 s double talk, 3 s near only. The echo is as loud as the near
// speech; pink noise and babble, equal parts, lie snr_db under the near
// speech throughout. One scene per SNR, sharing the echo. `near` is the
// clean near speech as the microphone hears it (the truth).
struct DoubleTalk {
  int32_t rate = 0;
  int32_t near_start = 0;  // the near speech from here on
  int32_t far_end = 0;     // the far speech up to here
  int32_t total = 0;
  double snr_db = 0;
  std::vector<int16_t> far;
  std::vector<int16_t> mic;
  std::vector<double> near;
};
// Empty when the rendered speech is missing.
std::vector<DoubleTalk> DoubleTalkScenes(int32_t rate, const std::vector<double>& snrs_db);
// ERLE over the far-only part after 2 s; over the near-only part (its first
// half second left out), 20 ms segments where the truth is 40 dB below its
// loudest (noise-only: input minus output level) or at most 15 dB below
// (speech: output minus truth level). `out` is the input delayed by `delay`.
struct DoubleTalkMeasure {
  double erle_db = 0;
  double noise_drop_db = 0;
  double speech_diff_db = 0;
  int32_t noise_segments = 0;
  int32_t speech_segments = 0;
};
DoubleTalkMeasure MeasureDoubleTalk(const DoubleTalk& s, const std::vector<int16_t>& out,
                                    int32_t delay);
// The delay (a multiple of `step`, at most `max`) at which `out` best
// matches the truth over the near-only part.
int32_t DoubleTalkDelay(const DoubleTalk& s, const std::vector<int16_t>& out, int32_t max,
                        int32_t step);

// Double talk in a room at `rate`: `mics` microphones on a line 15 mm apart
// (the first nearest the talker), the talker (read speech, male voice) at
// 0 degrees along it, `fars` far channels of read speech (female voices, the
// second 4 dB under the first) from a loudspeaker reaching each microphone
// through its own 512-tap path, the echo at the first microphone 10 dB above
// the talker there; diffuse pink noise (16 directions) 10 dB under the
// talker at every microphone throughout. 0 .. 7 s far only, 7 .. 10 s double
// talk, 10 .. 12 s far only, 12 .. 18 s near only. With `far_noise` the
// far channels carry pink noise instead, as loud as the speech would be.
// `echo`, `near` and `noise` are the first microphone's parts (the truth).
struct RoomDoubleTalk {
  int32_t rate = 0;
  int32_t near_from = 0;   // double talk from here
  int32_t near_pause = 0;  // far only again from here
  int32_t far_end = 0;     // near only from here
  int32_t total = 0;
  std::vector<std::vector<int16_t>> far;
  std::vector<std::vector<int16_t>> mic;
  std::vector<double> echo, near, noise;
};
// Empty microphones when the rendered speech is missing.
RoomDoubleTalk RoomDoubleTalkScene(int32_t rate, int32_t mics, int32_t fars,
                                   bool far_noise = false);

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
