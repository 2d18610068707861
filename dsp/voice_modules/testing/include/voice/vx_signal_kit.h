// Test signals and measures for the voice modules' tests: WAV files, seeded
// tones and noises, speech-like signals, mixing at an exact SNR, convolution,
// fractional delays onto a microphone geometry, and the measures the tests
// compare with (SNR, segmental level, ERLE, tone level, THD+N, delay).
#ifndef VOICE_VX_SIGNAL_KIT_H
#define VOICE_VX_SIGNAL_KIT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx::kit {

// ---- WAV files (16-bit PCM, interleaved channels) ----------------------------
struct Wav {
  int32_t rate = 0;
  int32_t channels = 0;
  std::vector<int16_t> samples;
};

// Parses a RIFF/WAVE image; false unless it holds 16-bit PCM (plain or in the
// extensible format) with at least one channel. Chunks other than "fmt " and
// "data" are skipped.
bool ParseWav(const uint8_t* data, size_t size, Wav* out);
std::vector<uint8_t> FormatWav(const Wav& wav);
bool ReadWav(const std::string& path, Wav* out);
bool WriteWav(const std::string& path, const Wav& wav);
// One channel of `samples` at `rate`.
bool WriteMonoWav(const std::string& path, int32_t rate, const std::vector<int16_t>& samples);

// ---- Signals (seeded, deterministic) ---------------------------------------
struct Rng {
  uint32_t s;
  uint32_t Next() {
    s = s * 1664525u + 1013904223u;
    return s;
  }
  double Uniform() { return (double)(int32_t)Next() / 2147483648.0; }  // [-1, 1)
};

int16_t Clip(double v);
std::vector<int16_t> Tone(int32_t n, double freq, double rate, double amp, double phase = 0.0);
std::vector<int16_t> Noise(int32_t n, double amp, uint32_t seed);  // white, uniform
std::vector<double> WhiteNoise(int32_t n, uint32_t seed);          // unit RMS
std::vector<double> PinkNoise(int32_t n, uint32_t seed);           // unit RMS, -3 dB/octave
// Voiced speech-like signal: gliding pitch, harmonics falling at 12 dB per
// octave above 500 Hz, syllable envelope.
std::vector<int16_t> Voiced(int32_t n, double rate, uint32_t seed);
// Voiced stretches, noise bursts and pauses over about 40 dB of level.
std::vector<int16_t> Speech(int32_t n, double rate, uint32_t seed);
// Read speech: fixed sentences rendered at build time by espeak-ng in the
// voice "male" or "female" (both at about 100 Hz), "male_high" (about 140 to
// 170 Hz) or "female_us" (about 180 to 240 Hz), converted by sox to `rate`
// (8, 16, 32 or 48 kHz). About 12 s each. Empty (with a message) when the
// file is missing.
std::vector<int16_t> RenderedSpeech(const std::string& voice, int32_t rate);
// A WAV rendered at build time beside the speech (e.g. the sox tones), by
// file name; false when it is missing or not 16-bit PCM.
bool ReadRenderedWav(const std::string& name, Wav* out);
// Several voiced talkers at once, unit RMS.
std::vector<double> Babble(int32_t n, double rate, uint32_t seed, int talkers = 6);

// speech + noise with the noise scaled so that the speech-to-noise power
// ratio is snr_db; both are scaled down together when the sum would clip.
// The scaled parts come back beside the mix.
struct Mix {
  std::vector<int16_t> mix;
  std::vector<double> speech;
  std::vector<double> noise;
};
Mix MixAtSnr(const std::vector<int16_t>& speech, const std::vector<double>& noise, double snr_db);
// Convolution with an impulse response (same length as x).
std::vector<int16_t> Convolve(const std::vector<int16_t>& x, const std::vector<double>& h);
// Echo-path scenes: a decaying random impulse response of n taps (time
// constant tau samples, a direct tap `gain` at 10 samples), and x with white
// noise `db` below its power added (seeded).
std::vector<double> DecayingResponse(int32_t n, uint32_t seed, double gain, double tau = 70.0);
std::vector<int16_t> AddNoiseBelow(const std::vector<int16_t>& x, double db, uint32_t seed);
// White noise of the given RMS as 16-bit samples.
std::vector<int16_t> WhiteNoise16(int32_t n, double rms, uint32_t seed);
// x delayed by a fractional number of samples (windowed sinc, 32 taps a side).
std::vector<int16_t> FractionalDelay(const std::vector<int16_t>& x, double delay);
// One signal per microphone: a plane wave from azimuth `deg` (0 = along +x)
// over microphones at (x, y) metres, delayed relative to the origin plus
// `base` samples so that every delay is positive.
std::vector<std::vector<int16_t>> OntoMics(const std::vector<int16_t>& x, double rate, double deg,
                                           const std::vector<std::pair<double, double>>& mics,
                                           double base = 40.0);
// A diffuse noise field over the same geometry: `directions` independent
// noises (white, or pink with `pink`), arriving as plane waves from azimuths
// evenly spaced around the circle, each taken onto the microphones by
// OntoMics and summed so that every microphone carries `rms` (full scale
// 32768). The directions lie in the microphones' plane, so the coherence of
// two microphones d apart is J0(k d): close ones share the low frequencies,
// far apart they are nearly independent.
std::vector<std::vector<int16_t>> DiffuseNoise(int32_t n, double rate,
                                               const std::vector<std::pair<double, double>>& mics,
                                               double rms, uint32_t seed, int32_t directions = 16,
                                               bool pink = false);

// ---- Direction-estimator tuning from an array geometry -----------------------
// The words of the direction estimator's tuning that depend on the array: per
// microphone configuration (both get the same here) and pair, the spacing
// mantissa and exponent, the Q15 steering factor and the microphone table.
//
// `pairs` names two microphone pairs (first, second) of `mics` (metres, the
// plane of OntoMics). A pair's measured phase is that of its first microphone
// less that of its second, so a pair points from its second microphone to its
// first; in matrix mode the map's azimuth is that of OntoMics when pair 0
// points along +x and pair 1 along +y (the two must be perpendicular: the
// band half-width is 0). Pairwise mode needs both pairs to share their first
// microphone; its table is written as m0, m1, m2, m3 = pair 0, the second of
// pair 1 and m0 again; its histogram and reported azimuths are those of
// OntoMics under the same rule (pair 0 along +x, pair 1 along +y).
//
// Matrix mode: the per-bin phase step is sin x 2^39 / 343 x g / 2^15 x s /
// 2^15, in units where 2^(26 - e) is half a turn at 128 x the bin, so
// g s = (rate / n) d 2^(25 - e) with d the pair's spacing in metres: e = 0,
// s = d 2^15 rounded and g the rest (32000 for 16 kHz and n = 512).
// Pairwise mode: the spacing is d 2^26 as a mantissa below 2^15 shifted left
// by its exponent + 10.
struct DirectionArray {
  int16_t spacing[2][2];
  int16_t spacing_exp[2][2];
  int16_t steer_gain[2];
  int16_t pair_mics[2][2][2];
};
DirectionArray DirectionArrayTuning(const std::vector<std::pair<double, double>>& mics,
                                    const std::pair<int, int> (&pairs)[2], double rate,
                                    int32_t fft_n, bool pairwise);
// The two arrays of the direction tests, centred on the origin: four
// microphones on a 3 cm square (counter-clockwise from (-x, -y)) and three on
// a line along x with 2 cm between neighbours.
std::vector<std::pair<double, double>> SquareArray3cm();
std::vector<std::pair<double, double>> LineArray2cm();

// ---- Measures ------------------------------------------------------------------
// got[from .. to) against want delayed by `delay`.
double SnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got, int32_t delay,
             int32_t from, int32_t to);
std::pair<int32_t, double> BestDelay(const std::vector<int16_t>& want,
                                     const std::vector<int16_t>& got, int32_t max_delay,
                                     int32_t from, int32_t to);
// Delay of b against a (b ~ a delayed) by cross-correlation, 0 .. max_delay.
int32_t DelayByXcorr(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                     int32_t max_delay);
double RmsDb(const std::vector<int16_t>& x, int32_t from, int32_t to);  // 0 dB = full scale
// Mean over segments of each segment's level in dB (silent segments skipped).
double SegmentalLevelDb(const std::vector<int16_t>& x, int32_t segment);
// Echo return loss enhancement: mic power over residual power, in dB.
double ErleDb(const std::vector<int16_t>& mic, const std::vector<int16_t>& residual, int32_t from,
              int32_t to);
// Peak level in dB (full scale 0 dB) of the tone `freq` in x (by projection).
double ToneDb(const std::vector<int16_t>& x, double freq, double rate, int32_t from, int32_t to);
// Everything but the tone `freq`, relative to the tone, in dB (negative).
double ThdnDb(const std::vector<int16_t>& x, double freq, double rate, int32_t from, int32_t to);

}  // namespace vx::kit

#endif  // VOICE_VX_SIGNAL_KIT_H
