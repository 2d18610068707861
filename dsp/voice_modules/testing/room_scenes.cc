// Echo and talker scenes in rooms, and their measures.
#include "voice/vx_room_scenes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace vx::rooms {
namespace {

constexpr double kPi = 3.14159265358979323846;

// xorshift32: this file's own random source.
class Random {
 public:
  explicit Random(uint32_t seed) : s_(seed * 2654435761u + 0x9E3779B9u) {
    // Zero maps to itself under the shifts and xors of Next(), so a zero state would return 0 for
    // ever.
    if (s_ == 0) s_ = 1;
  }
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  // The top 24 bits over 2^24, so the largest result is 1 - 2^-24 and 1.0 is never reached.
  double Unit() { return (Next() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
  // Box-Muller with two draws per value, keeping one of its pair. The floor of 1e-12 on u keeps
  // the logarithm finite when Unit() returns 0.
  double Gauss() {
    const double u = std::max(Unit(), 1e-12), v = Unit();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * kPi * v);
  }

 private:
  uint32_t s_;
};

// Two-pole resonator at f Hz with bandwidth b Hz, unit gain near its peak.
class Resonator {
 public:
  // The coefficients are worked out anew on each call while y1_ and y2_ carry over, so f can glide
  // from sample to sample without a break. For b > 0 the pole radius r stays below 1: 80 Hz at 16
  // kHz gives about 0.984.
  double Run(double x, double f, double b, double rate) {
    const double r = std::exp(-kPi * b / rate);
    const double a1 = 2 * r * std::cos(2 * kPi * f / rate), a2 = -r * r;
    const double y = (1 - r) * x + a1 * y1_ + a2 * y2_;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double y1_ = 0, y2_ = 0;
};

// Three resonance frequencies in Hz; Talker glides from one entry of the table to another.
struct Vowel {
  double f1, f2, f3;
};
constexpr Vowel kVowels[] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
                             {530, 1840, 2480}, {660, 1720, 2410}, {490, 1350, 1690},
                             {570, 840, 2410},  {440, 1020, 2240}};
constexpr int kVowelCount = sizeof(kVowels) / sizeof(kVowels[0]);

// In-place radix-2 transform. The size must be a power of two, which Convolve sees to; the inverse
// divides by n, so forward and then inverse gives the input back.
void Fft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  // Bit-reversal order: j counts with its carry running from the top bit down, for n = 8 as 4, 2,
  // 6, 1, 5, 3, 7. Swapping only when i < j exchanges each pair once; a second swap would undo the
  // first.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = 2 * kPi / static_cast<double>(len) * (inverse ? 1 : -1);
    const std::complex<double> w(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk(1, 0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
  if (inverse) {
    for (auto& v : a) v /= static_cast<double>(n);
  }
}

// x convolved with h, as long as x.
std::vector<double> Convolve(const std::vector<double>& x, const std::vector<double>& h) {
  // The full result has x + h - 1 samples, so a transform at least x + h long keeps its tail from
  // wrapping round onto the start. Lengths 3 and 2 give n = 8.
  size_t n = 1;
  while (n < x.size() + h.size()) n <<= 1;
  std::vector<std::complex<double>> a(n), b(n);
  for (size_t i = 0; i < x.size(); ++i) a[i] = x[i];
  for (size_t i = 0; i < h.size(); ++i) b[i] = h[i];
  Fft(a, false);
  Fft(b, false);
  for (size_t i = 0; i < n; ++i) a[i] *= b[i];
  Fft(a, true);
  std::vector<double> y(x.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = a[i].real();
  return y;
}

double Peak(const std::vector<double>& x) {
  double p = 0;
  for (double v : x) p = std::max(p, std::fabs(v));
  return p;
}

void Scale(std::vector<double>& x, double g) {
  for (double& v : x) v *= g;
}

// Amplitude ratio, not power: -20 dB gives 0.1.
double FromDb(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

// Builds phrases of one to three syllables with pauses between them and scales the whole to a peak
// of 1. Pitch pulses pass a glottal filter and three formant resonators in series; some syllables
// open with a hiss. Each random draw advances the one generator, so adding, removing or reordering
// a draw changes everything after it for the same seed. `active`, when given, is 1 within
// syllables and 0 in pauses.
std::vector<double> Talker(double seconds, int32_t rate, double f0_hz, uint32_t seed,
                           std::vector<uint8_t>* active) {
  const int32_t n = static_cast<int32_t>(seconds * rate);
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  if (active != nullptr) active->assign(static_cast<size_t>(n), 0);
  Random rnd(seed);
  Resonator f1, f2, f3, hiss;
  const double glottal = std::exp(-2 * kPi * 200.0 / rate);
  double g1 = 0, g2 = 0, prev = 0, phase = 0;
  // Held to 0.35 of the rate so that the hiss stays below half of it: 2800 Hz at 8 kHz, the full
  // 5000 Hz at 16 kHz.
  const double fric_hz = std::min(5000.0, 0.35 * rate);
  const double intonation = rnd.Unit() * 2 * kPi;
  int32_t at = static_cast<int32_t>(0.1 * rate);
  int vowel = static_cast<int>(rnd.Next() % kVowelCount);
  while (at < n) {
    const int syllables = 1 + static_cast<int>(rnd.Next() % 3);
    for (int k = 0; k < syllables && at < n; ++k) {
      const int next = static_cast<int>(rnd.Next() % kVowelCount);
      // A voiced part of 120 to 300 ms; about three syllables in ten get an onset of 60 to 100 ms
      // before it.
      const int32_t len = static_cast<int32_t>((0.12 + 0.18 * rnd.Unit()) * rate);
      const int32_t fric =
          rnd.Unit() < 0.3 ? static_cast<int32_t>((0.06 + 0.04 * rnd.Unit()) * rate) : 0;
      const double stress = 0.6 + 0.4 * rnd.Unit();
      const int32_t syllable_start = at;
      for (int32_t i = 0; i < fric + len && at < n; ++i, ++at) {
        double v = 0;
        if (i < fric) {
          // An unvoiced onset: noise through a high resonance, rising and falling.
          const double e = std::sin(kPi * (i + 0.5) / fric);
          v = 0.5 * e * hiss.Run(rnd.Gauss(), fric_hz, 1500, rate);
        } else {
          const int32_t j = i - fric;
          const double u = static_cast<double>(j) / len;
          // Raised-cosine rise over the first 20 % of the voiced part, level to 70 %, then a fall
          // to zero, so that syllables join the pauses without a click.
          const double e = u < 0.2   ? 0.5 - 0.5 * std::cos(kPi * u / 0.2)
                           : u > 0.7 ? 0.5 + 0.5 * std::cos(kPi * (u - 0.7) / 0.3)
                                     : 1.0;
          const double t = static_cast<double>(at) / rate;
          // Pitch in three factors: a slow 0.7 Hz swing of 12 %, a fall from 1.05 to 0.95 over the
          // syllable, and 1 % random jitter per sample.
          const double f0 = f0_hz * (1 + 0.12 * std::sin(2 * kPi * 0.7 * t + intonation)) *
                            (1.05 - 0.1 * u) * (1 + 0.01 * rnd.Gauss());
          // The phase counts pitch periods and gives one unit pulse at each wrap. Keeping the
          // remainder, and not resetting to 0, holds the average pitch exact when a period is not
          // a whole number of samples.
          phase += f0 / rate;
          double pulse = 0;
          if (phase >= 1) {
            phase -= 1;
            pulse = 1;
          }
          // Glottal low-pass (two poles at 200 Hz), then the lips' difference.
          g1 = glottal * g1 + pulse;
          g2 = glottal * g2 + g1;
          const double src = g2 - prev;
          prev = g2;
          const Vowel& a = kVowels[vowel];
          const Vowel& b = kVowels[next];
          // The glide to the next vowel ends at two thirds of the voiced part; the rest holds the
          // target.
          const double w = std::min(1.0, u * 1.5);
          v = src;
          v = f1.Run(v, a.f1 + (b.f1 - a.f1) * w, 80, rate);
          v = f2.Run(v, a.f2 + (b.f2 - a.f2) * w, 100, rate) * 4;
          v = f3.Run(v, std::min(a.f3 + (b.f3 - a.f3) * w, 0.45 * rate), 150, rate) * 4;
          v *= e * stress;
        }
        out[static_cast<size_t>(at)] = v;
        if (active != nullptr) (*active)[static_cast<size_t>(at)] = 1;
      }
      // Each syllable at its stress (an RMS of `stress`): the formants'
      // gains alone would spread the vowels over some 20 dB.
      double e = 0;
      for (int32_t i = syllable_start; i < at; ++i)
        e += out[static_cast<size_t>(i)] * out[static_cast<size_t>(i)];
      // A sum above zero also means that at least one sample was written, so the division by the
      // length is sound even when the signal's end cuts the syllable short.
      if (e > 0) {
        const double g = stress / std::sqrt(e / (at - syllable_start));
        for (int32_t i = syllable_start; i < at; ++i) out[static_cast<size_t>(i)] *= g;
      }
      // The next syllable starts from the vowel this one ended on.
      vowel = next;
    }
    at += static_cast<int32_t>((0.08 + 0.25 * rnd.Unit()) * rate);  // a pause
  }
  const double p = Peak(out);
  if (p > 0) Scale(out, 1.0 / p);
  return out;
}

// A unit direct tap after at most 4 ms, then Gaussian taps under a decaying envelope that starts
// at 0.5. For 64 ms at 16 kHz: 1024 taps, the direct one at 64, a tail of 959 and tau about 208
// samples.
std::vector<double> RoomResponse(double length_ms, int32_t rate, uint32_t seed) {
  const int32_t len = std::max<int32_t>(2, static_cast<int32_t>(length_ms * rate / 1000.0));
  // The limit of len / 6 leaves room for a tail in short responses: 10 ms at 16 kHz has 160 taps,
  // so the direct tap moves from 64 to 26. With the minimum of 2 taps the tail is still 1, which
  // keeps tau above zero.
  const int32_t delay = std::min(static_cast<int32_t>(0.004 * rate), len / 6);
  std::vector<double> h(static_cast<size_t>(len), 0.0);
  h[static_cast<size_t>(delay)] = 1.0;
  Random rnd(seed ^ 0x51ED270Bu);
  const double tail = len - delay - 1;
  const double tau = tail / std::log(100.0);  // 40 dB over the tail
  for (int32_t i = delay + 1; i < len; ++i) {
    h[static_cast<size_t>(i)] = 0.5 * std::exp(-(i - delay - 1) / tau) * rnd.Gauss();
  }
  return h;
}

// The far end plays first, then the near talker, with noise throughout. The parts stay as
// unclipped doubles beside the 16-bit microphone sum. The seeds seed * 7 + 1 to + 4 give the far
// talker, room, near talker and noise a sequence each.
RoomScene MakeRoomScene(const RoomSpec& spec) {
  RoomScene s;
  s.spec = spec;
  const int32_t rate = spec.rate;
  s.frame = rate / 50;
  // Both parts are cut down to whole 20 ms frames: 1.01 s at 16 kHz becomes 50 frames of 320, or
  // 16000 samples. The far/near border therefore falls on a frame boundary.
  s.far_end = static_cast<int32_t>(spec.far_s * rate) / s.frame * s.frame;
  s.total = s.far_end + static_cast<int32_t>(spec.near_s * rate) / s.frame * s.frame;
  const size_t n = static_cast<size_t>(s.total);
  std::vector<double> far(n, 0.0);
  // At -90 dBFS or below the far end is silent; the talker below follows the same rule.
  if (spec.far_dbfs > -90) {
    const std::vector<double> f = Talker(spec.far_s, rate, 205, spec.seed * 7 + 1);
    for (size_t i = 0; i < f.size() && i < static_cast<size_t>(s.far_end); ++i) {
      far[i] = f[i] * FromDb(spec.far_dbfs) * 32767.0;
    }
  }
  s.far.resize(n);
  // Talker peaks at 1, so levels up to 0 dBFS fit in 16 bits here.
  for (size_t i = 0; i < n; ++i) s.far[i] = static_cast<int16_t>(std::lround(far[i]));
  for (size_t i = 0; i < n; ++i) far[i] = s.far[i];  // the echo of what is played
  s.echo = Convolve(far, RoomResponse(spec.room_ms, rate, spec.seed * 7 + 2));
  const double ep = Peak(s.echo);
  // The echo's peak is set 10 dB under the far end's nominal peak, whatever gain the room response
  // has. A silent far end leaves ep at 0 and the echo at zero.
  if (ep > 0) Scale(s.echo, FromDb(spec.far_dbfs - 10) * 32767.0 / ep);
  s.talk.assign(n, 0.0);
  std::vector<uint8_t> act;
  if (spec.talker_dbfs > -90) {
    const std::vector<double> t = Talker(spec.near_s, rate, 115, spec.seed * 7 + 3, &act);
    for (size_t i = 0; i < t.size() && s.far_end + i < n; ++i) {
      s.talk[s.far_end + i] = t[i] * FromDb(spec.talker_dbfs) * 32767.0;
    }
  }
  // Pink noise (a sum of one-pole low-passes over white noise).
  Random rnd(spec.seed * 7 + 4);
  s.noise.assign(n, 0.0);
  double b0 = 0, b1 = 0, b2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = rnd.Gauss();
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    s.noise[i] = b0 + b1 + b2 + w * 0.1848;
  }
  // The noise level is an RMS over the whole scene, whereas the speech and echo levels are peaks;
  // equal dBFS figures are not equally loud.
  double np = 0;
  for (double v : s.noise) np += v * v;
  np = std::sqrt(np / static_cast<double>(n));
  Scale(s.noise, FromDb(spec.noise_dbfs) * 32767.0 / np);
  s.mic.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double v = std::lround(s.echo[i] + s.talk[i] + s.noise[i]);
    s.mic[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  const int32_t frames = s.total / s.frame;
  s.far_active.assign(static_cast<size_t>(frames), 0);
  for (int32_t f = 0; f < frames; ++f) {
    const int32_t a = f * s.frame;
    if (a + s.frame > s.far_end) break;
    double e = 0, z = 0;
    for (int32_t i = a; i < a + s.frame; ++i) {
      e += s.echo[static_cast<size_t>(i)] * s.echo[static_cast<size_t>(i)];
      z += s.noise[static_cast<size_t>(i)] * s.noise[static_cast<size_t>(i)];
    }
    // A frame counts as active when its echo holds more than ten times the noise's energy, 10 dB.
    // Frames after far_end stay 0, even where the echo's tail runs on.
    s.far_active[static_cast<size_t>(f)] = e > 10 * z ? 1 : 0;
  }
  // The near talker's activity, for its level.
  s.talk_active.assign(n, 0);
  // `act` starts at the near talker's first sample, hence the offset by far_end. It is empty for a
  // silent talker, and the flags then stay 0.
  for (size_t i = 0; i < act.size() && s.far_end + i < n; ++i)
    s.talk_active[s.far_end + i] = act[i];
  return s;
}

// Mean square relative to full scale, with the range clamped to the signal; an empty range gives
// 0. A constant 16384 gives 0.25, about -6 dB through Db.
double Power(const Samples& x, int32_t from, int32_t to) {
  from = std::max<int32_t>(from, 0);
  to = std::min<int32_t>(to, static_cast<int32_t>(x.size()));
  double e = 0;
  for (int32_t i = from; i < to; ++i)
    e += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
  return to > from ? e / (to - from) / (32768.0 * 32768.0) : 0;
}

// The floor makes silence -200 dB instead of minus infinity.
double Db(double power) { return 10 * std::log10(std::max(power, 1e-20)); }

double PeakDbfs(const Samples& x, int32_t from, int32_t to) {
  int32_t p = 0;
  for (int32_t i = std::max(from, 0); i < std::min<int32_t>(to, static_cast<int32_t>(x.size()));
       ++i) {
    // Widened before the absolute value, so -32768 counts as 32768, exactly 0 dB. An all-zero
    // range reads as a peak of 1, about -90.3 dB.
    p = std::max(p, std::abs(static_cast<int32_t>(x[static_cast<size_t>(i)])));
  }
  return 20 * std::log10(std::max(p, 1) / 32768.0);
}

int32_t Clipped(const Samples& x, int32_t from, int32_t to) {
  int32_t c = 0;
  for (int32_t i = std::max(from, 0); i < std::min<int32_t>(to, static_cast<int32_t>(x.size()));
       ++i) {
    const int16_t v = x[static_cast<size_t>(i)];
    if (v == 32767 || v == -32768) ++c;
  }
  return c;
}

// Tries each lag from 0 to max and keeps the highest normalised correlation, so the gain of `out`
// does not matter but its sign does. The range must lie within `ref`; only `out` is checked for
// its end.
int32_t BestLag(const Samples& ref, const Samples& out, int32_t from, int32_t to, int32_t max) {
  int32_t best = 0;
  double best_c = -2;
  for (int32_t d = 0; d <= max; ++d) {
    double xy = 0, xx = 0, yy = 0;
    for (int32_t i = from; i < to && i + d < static_cast<int32_t>(out.size()); ++i) {
      const double x = ref[static_cast<size_t>(i)], y = out[static_cast<size_t>(i + d)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : -1;
    // Strictly greater, so the smallest lag wins a tie; when either signal is silent each lag
    // scores -1 and the result is 0.
    if (c > best_c) {
      best_c = c;
      best = d;
    }
  }
  return best;
}

EchoMeasure MeasureEcho(const RoomScene& s, const Samples& out, int32_t lag) {
  EchoMeasure m;
  const int32_t half = s.far_end / 2;
  // Moved back by the lag so that sample i lines up with the microphone's sample i; the end that
  // `out` does not reach stays zero.
  Samples shifted(s.mic.size(), 0);
  for (size_t i = 0; i + static_cast<size_t>(lag) < out.size(); ++i)
    shifted[i] = out[i + static_cast<size_t>(lag)];
  // Only the second half of the far part enters the ERLE, while the frame figures below cover
  // active frames from the start.
  m.erle_db = Db(Power(s.mic, half, s.far_end)) - Db(Power(shifted, half, s.far_end));
  // Also the value returned when no frame is active.
  m.worst_frame_db = -100;
  for (size_t f = 0; f < s.far_active.size(); ++f) {
    if (s.far_active[f] == 0) continue;
    const int32_t a = static_cast<int32_t>(f) * s.frame;
    // A band split and merge spreads a frame's sound a few milliseconds
    // into its neighbours: the output frame stands against the loudest of
    // the microphone's frame and the two beside it.
    double mic = Power(s.mic, a, a + s.frame);
    if (a >= s.frame) mic = std::max(mic, Power(s.mic, a - s.frame, a));
    mic = std::max(mic, Power(s.mic, a + s.frame, a + 2 * s.frame));
    const double d = Db(Power(shifted, a, a + s.frame)) - Db(mic);
    ++m.far_frames;
    if (d > 0) ++m.louder_frames;
    m.worst_frame_db = std::max(m.worst_frame_db, d);
  }
  m.clipped = Clipped(out, 0, static_cast<int32_t>(out.size()));
  return m;
}

// Mean level over the talker's active samples only, so pauses do not pull it down. `from` and `to`
// are scene positions; the lag applies to `x` alone. Without an active sample the result is -200,
// the same as Db gives for silence.
double TalkerLevelDb(const RoomScene& s, const Samples& x, int32_t lag, int32_t from, int32_t to) {
  double e = 0;
  int64_t count = 0;
  for (int32_t i = std::max(from, 0); i < std::min(to, s.total); ++i) {
    if (s.talk_active[static_cast<size_t>(i)] == 0) continue;
    const size_t j = static_cast<size_t>(i + lag);
    if (j >= x.size()) break;
    e += static_cast<double>(x[j]) * x[j];
    ++count;
  }
  return count > 0 ? Db(e / static_cast<double>(count) / (32768.0 * 32768.0)) : -200;
}

}  // namespace vx::rooms
