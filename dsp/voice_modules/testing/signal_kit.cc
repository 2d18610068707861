// Test signals and measures for the voice modules' tests.
#include "voice/vx_signal_kit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vx::kit {
namespace {

// Makes and reads 16-bit WAV images, generates repeatable test signals, mixes them and measures
// the result. Signals are either 16-bit samples, which pass through Clip, or doubles scaled to an
// RMS of 1 that the caller brings to a level. Each seeded generator builds its own random source,
// so no state is shared and the same arguments give the same signal. A test usually takes a
// generator's output, shapes it with MixAtSnr, Convolve or FractionalDelay, and then reads it with
// the level, SNR, delay or tone measures. Ranges are half-open sample indices that the caller
// keeps inside the vectors.
constexpr double kPi = 3.14159265358979323846;
// The sub-format of an extensible "fmt " chunk that holds integer PCM.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Each byte is widened before the shift, because a top byte of 0x80 or more would otherwise shift
// into the sign bit of an int. Reading byte by byte also works at odd addresses and on hosts of
// either byte order.
uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

// Mean square over [from, to), in squared sample units. An empty range gives 0 instead of a
// division by zero.
double Power(const std::vector<int16_t>& x, int32_t from, int32_t to) {
  double s = 0;
  for (int32_t i = from; i < to; ++i) s += (double)x[i] * x[i];
  return to > from ? s / (to - from) : 0;
}

// Scales the whole vector to an RMS of 1. Silence and an empty vector keep a gain of 0, so no
// division by zero occurs. For {3, 4} the mean square is 12.5, the gain 0.283 and the result about
// {0.85, 1.13}.
std::vector<double> UnitRms(std::vector<double> v) {
  double s = 0;
  for (double x : v) s += x * x;
  const double g = s > 0 ? 1.0 / std::sqrt(s / v.size()) : 0;
  for (double& x : v) x *= g;
  return v;
}

}  // namespace

// Walks the chunks until the first "data" chunk that follows a usable "fmt ", skipping chunks of
// other kinds. Nothing is written to out before every check has passed, so a refused image leaves
// it as it was. The length in the RIFF header is not consulted; size is what bounds each read.
bool ParseWav(const uint8_t* data, size_t size, Wav* out) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool have_fmt = false;
  int32_t rate = 0, channels = 0;
  size_t at = 12;
  // The subtraction is unsigned, so at must not pass size or it would wrap to a huge value. The
  // 12-byte check above and the check at the end of the loop keep that rule.
  while (size - at >= 8) {
    const uint8_t* c = data + at;
    const uint32_t len = Le32(c + 4);
    // Compares against the bytes left instead of adding len to at, since a length near 2^32 could
    // overflow a 32-bit sum and slip through.
    if (len > size - at - 8) return false;
    const uint8_t* body = c + 8;
    if (std::memcmp(c, "fmt ", 4) == 0) {
      // The length test comes first because the fields behind it lie in the first 16 bytes. Zero
      // channels must be refused here, as the data chunk divides by the count.
      if (len < 16 || Le16(body + 14) != 16 || Le16(body + 2) == 0) return false;
      // PCM, or the extensible format (what tools write for more than two
      // channels) whose sub-format is PCM with all 16 bits valid.
      const uint16_t tag = Le16(body);
      // The test for 40 bytes guards the reads of the valid-bit count at 18 and of the sub-format
      // at 24 to 39.
      const bool extensible_pcm = tag == 0xFFFE && len >= 40 && Le16(body + 18) == 16 &&
                                  std::memcmp(body + 24, kPcmSubFormat, 16) == 0;
      if (tag != 1 && !extensible_pcm) return false;
      channels = Le16(body + 2);
      // A rate of 2^31 or more turns negative in this cast and is then refused at the data chunk.
      rate = (int32_t)Le32(body + 4);
      have_fmt = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (!have_fmt || rate <= 0) return false;
      // Keeps whole frames only. Ten bytes of stereo hold five samples, which round down to two
      // frames, so four samples are read and the rest is dropped.
      const size_t n = len / 2 / (size_t)channels * (size_t)channels;
      out->rate = rate;
      out->channels = channels;
      out->samples.resize(n);
      for (size_t i = 0; i < n; ++i) out->samples[i] = (int16_t)Le16(body + 2 * i);
      return true;
    }
    // Chunks start at even offsets, and the pad byte after an odd length is not counted in len. A
    // chunk of 5 bytes therefore advances by 8 + 5 + 1 = 14.
    at += 8 + (size_t)len + (len & 1);
    if (at > size) return false;
  }
  return false;
}

// Builds the plain 44-byte header followed by the interleaved samples, the layout ParseWav reads
// back. Rate and channels are written as given, without a check.
std::vector<uint8_t> FormatWav(const Wav& wav) {
  const uint32_t bytes = (uint32_t)(wav.samples.size() * 2);
  std::vector<uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF length leaves out its own 8-byte chunk header: 44 - 8 = 36, plus the samples.
  Put32(b, 36 + bytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, (uint16_t)wav.channels);
  Put32(b, (uint32_t)wav.rate);
  // Bytes per second, then bytes per frame: 16 kHz stereo gives 64000 and 4.
  Put32(b, (uint32_t)(wav.rate * wav.channels * 2));
  Put16(b, (uint16_t)(wav.channels * 2));
  Put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, bytes);
  for (int16_t s : wav.samples) Put16(b, (uint16_t)s);
  return b;
}

// Loads the whole file first, since the parser works on one complete image. An empty file is
// refused by the parser's size check before any byte is touched.
bool ReadWav(const std::string& path, Wav* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> b;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
  std::fclose(f);
  return ParseWav(b.data(), b.size(), out);
}

bool WriteWav(const std::string& path, const Wav& wav) {
  const std::vector<uint8_t> b = FormatWav(wav);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, because buffered bytes may fail only when they are flushed.
  return std::fclose(f) == 0 && ok;
}

bool WriteMonoWav(const std::string& path, int32_t rate, const std::vector<int16_t>& samples) {
  Wav w;
  w.rate = rate;
  w.channels = 1;
  w.samples = samples;
  return WriteWav(path, w);
}

// Rounds to nearest with halves going up, so 2.5 becomes 3 and -2.5 becomes -2. The limits are
// applied while the value is still a double, because converting an out-of-range double to int16_t
// is undefined.
int16_t Clip(double v) {
  const double r = std::floor(v + 0.5);
  return (int16_t)(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

// amp is the peak in 16-bit units and phase is in radians. The angle is computed afresh from i, so
// no rounding error builds up over long tones.
std::vector<int16_t> Tone(int32_t n, double freq, double rate, double amp, double phase) {
  std::vector<int16_t> v(n);
  for (int32_t i = 0; i < n; ++i) v[i] = Clip(amp * std::sin(2 * kPi * freq * i / rate + phase));
  return v;
}

std::vector<int16_t> Noise(int32_t n, double amp, uint32_t seed) {
  Rng g{seed};
  std::vector<int16_t> v(n);
  for (auto& s : v) s = Clip(amp * g.Uniform());
  return v;
}

// The scaling covers all n samples, so a longer call with the same seed does not start with
// exactly the shorter call's values; they differ by a constant factor.
std::vector<double> WhiteNoise(int32_t n, uint32_t seed) {
  Rng g{seed};
  std::vector<double> v(n);
  for (auto& s : v) s = g.Uniform();
  return UnitRms(v);
}

std::vector<double> PinkNoise(int32_t n, uint32_t seed) {
  // White noise through a sum of first-order sections (about -3 dB/octave
  // from 20 Hz to 20 kHz at 48 kHz).
  Rng g{seed};
  // The filter starts from zero. Its slowest section, with a pole at 0.99886, takes roughly 900
  // samples per time constant, so the lowest frequencies build up over the first few thousand
  // samples.
  double b[7] = {};
  std::vector<double> v(n);
  for (auto& s : v) {
    const double w = g.Uniform();
    b[0] = 0.99886 * b[0] + w * 0.0555179;
    b[1] = 0.99332 * b[1] + w * 0.0750759;
    b[2] = 0.96900 * b[2] + w * 0.1538520;
    b[3] = 0.86650 * b[3] + w * 0.3104856;
    b[4] = 0.55000 * b[4] + w * 0.5329522;
    b[5] = -0.7616 * b[5] - w * 0.0168980;
    s = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
    // Set after the sum so that the next sample uses it: this term is the white input delayed by
    // one sample.
    b[6] = w * 0.115926;
  }
  return UnitRms(v);
}

namespace {

// Sums the harmonics of a pitch that swings 50 Hz either side of f0_base, under a syllable-shaped
// envelope. The result is not normalised; Voiced and Babble each set their own level.
std::vector<double> VoicedRaw(int32_t n, double rate, uint32_t seed, double f0_base) {
  Rng g{seed};
  std::vector<double> v(n);
  double phase = 0;
  // The seed picks one of four syllable lengths from 0.17 to 0.23 s and one of five pitch periods
  // from 1 to 1.3 s. Seed 31 gives 0.23 s and 1.075 s.
  const int32_t syllable = (int32_t)(rate * (0.17 + 0.06 * ((seed >> 3) % 4) / 3.0));
  const double wobble = 1.0 + 0.3 * ((seed % 5) / 4.0);
  for (int32_t i = 0; i < n; ++i) {
    const double env = 0.2 + 0.8 * std::sin(kPi * (double)(i % syllable) / syllable);
    const double f0 = f0_base + 50 * std::sin(2 * kPi * i / (rate * wobble));
    // The phase is accumulated because the pitch moves. Multiplying the current pitch by the time
    // would make the phase jump.
    phase += 2 * kPi * f0 / rate;
    double x = 0;
    // Harmonics stop below 0.45 of the rate so that none folds back. At 16 kHz and a pitch of 120
    // Hz the limit is 7200 Hz, which leaves 59 of them.
    for (int h = 1; h * f0 < rate * 0.45 && h <= 60; ++h) {
      const double f = h * f0;
      // Flat up to 500 Hz, then falling by 12 dB per octave: a harmonic at 1000 Hz gets 0.25.
      x += std::sin(h * phase) * (f < 500 ? 1.0 : (500 * 500) / (f * f));
    }
    v[i] = env * x + 0.0002 * g.Uniform();
  }
  return v;
}

}  // namespace

std::vector<int16_t> Voiced(int32_t n, double rate, uint32_t seed) {
  const std::vector<double> raw = VoicedRaw(n, rate, seed, 120);
  std::vector<int16_t> v(n);
  for (int32_t i = 0; i < n; ++i) v[i] = Clip(9000 * raw[i]);
  return v;
}

std::vector<int16_t> Speech(int32_t n, double rate, uint32_t seed) {
  Rng g{seed};
  std::vector<int16_t> v(n);
  double phase = 0;
  const int32_t syllable = (int32_t)(rate * 0.18);
  for (int32_t i = 0; i < n; ++i) {
    // Multiplies the syllable index in wrapping 32-bit arithmetic and keeps the top three bits.
    // Indices 0 to 3 give kinds 0, 4, 1 and 6: three voiced syllables, then a noise burst. The
    // seed plays no part, so the pattern is the same for every seed.
    const int32_t kind = (int32_t)((i / syllable) * 2654435761u >> 29);  // 0 .. 7
    const double t = (double)(i % syllable) / syllable;
    // The half sine is zero where syllables meet, so a change of kind makes no click. Loudness
    // cycles through 0.05, 0.525 and 1 over three syllables.
    const double env = std::sin(kPi * t) * (0.05 + 0.95 * ((i / syllable) % 3) / 2.0);
    const double f0 = 110 + 60 * std::sin(2 * kPi * i / (rate * 1.3));
    phase += 2 * kPi * f0 / rate;
    double x = 0;
    if (kind < 5) {
      for (int h = 1; h * f0 < rate * 0.45 && h <= 30; ++h) x += std::sin(h * phase) / h;
      x *= 0.5;
    } else if (kind < 7) {
      x = 0.3 * g.Uniform();
    }
    // Kind 7 leaves x at 0, so such a syllable holds only this faint noise of a few steps.
    v[i] = Clip(20000 * env * x + 3 * g.Uniform());
  }
  return v;
}

std::vector<double> Babble(int32_t n, double rate, uint32_t seed, int talkers) {
  std::vector<double> sum(n, 0.0);
  for (int t = 0; t < talkers; ++t) {
    // Each talker has its own seed and a pitch 23 Hz above the one before: 95, 118, 141 Hz and so
    // on.
    const std::vector<double> v = VoicedRaw(n, rate, seed * 31 + (uint32_t)t, 95 + 23 * t);
    // Rotates each talker by a different amount so that their syllables do not start together. n
    // is the modulus here and must be above zero.
    const int32_t shift = (int32_t)((seed + 7919u * (uint32_t)t) % (uint32_t)n);
    for (int32_t i = 0; i < n; ++i) sum[i] += v[(i + shift) % n];
  }
  return UnitRms(sum);
}

bool ReadRenderedWav(const std::string& name, Wav* out) {
#ifdef VX_SPEECH_DIR
  const std::string path = std::string(VX_SPEECH_DIR) + "/" + name;
  if (ReadWav(path, out)) return true;
  std::fprintf(stderr, "cannot read %s (rendered at build time)\n", path.c_str());
#else
  // Programs that build the kit without the voice tests have no renders.
  (void)out;
  std::fprintf(stderr, "%s: no rendered files in this program\n", name.c_str());
#endif
  return false;
}

// Reads, for example, "male_16000.wav". An unreadable file, another rate or more than one channel
// gives an empty vector, so callers check the length before they index it.
std::vector<int16_t> RenderedSpeech(const std::string& voice, int32_t rate) {
  Wav wav;
  if (!ReadRenderedWav(voice + "_" + std::to_string(rate) + ".wav", &wav) || wav.rate != rate ||
      wav.channels != 1) {
    return {};
  }
  return wav.samples;
}

Mix MixAtSnr(const std::vector<int16_t>& speech, const std::vector<double>& noise, double snr_db) {
  // The longer signal is cut, and the powers are taken over the common part including its pauses.
  const size_t n = speech.size() < noise.size() ? speech.size() : noise.size();
  double ps = 0, pn = 0;
  for (size_t i = 0; i < n; ++i) {
    ps += (double)speech[i] * speech[i];
    pn += noise[i] * noise[i];
  }
  // Solves ps / (g^2 pn) = 10^(snr_db / 10). With ps / pn = 10^6 and 20 dB, g is sqrt(10^6 / 100)
  // = 100. Silent noise gives 0 in place of a division by zero.
  const double g = pn > 0 ? std::sqrt(ps / pn / std::pow(10.0, snr_db / 10)) : 0;
  double peak = 0;
  for (size_t i = 0; i < n; ++i) peak = std::fmax(peak, std::fabs(speech[i] + g * noise[i]));
  // Speech and noise are turned down by the same factor, so the SNR survives. A peak of 40000
  // gives 0.82.
  const double k = peak > 32767 ? 32767 / peak : 1.0;
  Mix m;
  m.mix.resize(n);
  m.speech.resize(n);
  m.noise.resize(n);
  for (size_t i = 0; i < n; ++i) {
    m.speech[i] = k * speech[i];
    m.noise[i] = k * g * noise[i];
    m.mix[i] = Clip(m.speech[i] + m.noise[i]);
  }
  return m;
}

std::vector<int16_t> Convolve(const std::vector<int16_t>& x, const std::vector<double>& h) {
  std::vector<int16_t> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double acc = 0;
    // Samples before the start count as zero, and k <= i keeps the unsigned index from wrapping.
    // The output is as long as x, so the tail of the response is cut.
    for (size_t k = 0; k < h.size() && k <= i; ++k) acc += h[k] * x[i - k];
    y[i] = Clip(acc);
  }
  return y;
}

std::vector<double> DecayingResponse(int32_t n, uint32_t seed, double gain, double tau) {
  std::vector<double> h((size_t)n);
  Rng rng{seed};
  // tau is a time constant in samples: after 6.9 tau the envelope has fallen to 0.001, or by 60
  // dB.
  for (int32_t k = 0; k < n; ++k) h[(size_t)k] = gain * std::exp(-k / tau) * rng.Uniform();
  // The direct sound, added on top of the random tap at 10 samples. A response of 10 taps or fewer
  // goes without it.
  if (n > 10) h[10] += gain;
  return h;
}

std::vector<int16_t> AddNoiseBelow(const std::vector<int16_t>& x, double db, uint32_t seed) {
  double p = 0;
  for (int16_t v : x) p += (double)v * v;
  // The noise level sits db under the RMS of the whole of x: an RMS of 1000 and 20 dB give 100.
  const double rms = x.empty() ? 0.0 : std::sqrt(p / (double)x.size()) * std::pow(10.0, -db / 20.0);
  const std::vector<double> w = WhiteNoise((int32_t)x.size(), seed);
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = Clip(x[i] + rms * w[i]);
  return out;
}

std::vector<int16_t> WhiteNoise16(int32_t n, double rms, uint32_t seed) {
  const std::vector<double> w = WhiteNoise(n, seed);
  std::vector<int16_t> out(w.size());
  for (size_t i = 0; i < w.size(); ++i) out[i] = Clip(rms * w[i]);
  return out;
}

// Delays by a windowed sinc of 64 taps. Its own latency is taken out again, so the output lags x
// by delay samples and no more; negative delays work too.
std::vector<int16_t> FractionalDelay(const std::vector<int16_t>& x, double delay) {
  const int32_t half = 32;
  // floor keeps the fraction in [0, 1) for negative delays as well: -2.3 splits into -3 and 0.7.
  const int32_t whole = (int32_t)std::floor(delay);
  const double frac = delay - whole;
  std::vector<double> h(2 * half);
  for (int32_t k = 0; k < 2 * half; ++k) {
    // Distance from the sinc's centre, which lies between taps 31 and 32. It stays within 32
    // either way, where the raised cosine below reaches zero.
    const double t = k - (half - 1) - frac;
    const double w = 0.5 + 0.5 * std::cos(kPi * t / half);
    h[k] = (t == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t)) * w;
  }
  std::vector<int16_t> y(x.size());
  for (int32_t i = 0; i < (int32_t)x.size(); ++i) {
    double acc = 0;
    for (int32_t k = 0; k < 2 * half; ++k) {
      // Tap 31 reads x[i - whole], which cancels the filter's latency. Positions outside x count
      // as zero.
      const int32_t j = i - whole - k + (half - 1);
      if (j >= 0 && j < (int32_t)x.size()) acc += h[k] * x[j];
    }
    y[i] = Clip(acc);
  }
  return y;
}

std::vector<std::vector<int16_t>> OntoMics(const std::vector<int16_t>& x, double rate, double deg,
                                           const std::vector<std::pair<double, double>>& mics,
                                           double base) {
  // Speed of sound in m/s, so microphone positions are in metres. At 48 kHz, 2 cm toward the
  // source is a lead of 2.8 samples.
  const double c = 343.0, a = deg * kPi / 180;
  std::vector<std::vector<int16_t>> out;
  for (const auto& m : mics) {
    // A wave arriving from direction a reaches a microphone placed toward it earlier.
    const double lead = (m.first * std::cos(a) + m.second * std::sin(a)) / c * rate;
    out.push_back(FractionalDelay(x, base - lead));
  }
  return out;
}

std::vector<std::vector<int16_t>> DiffuseNoise(int32_t n, double rate,
                                               const std::vector<std::pair<double, double>>& mics,
                                               double rms, uint32_t seed, int32_t directions,
                                               bool pink) {
  // Zero or negative counts fall back to one direction, which also keeps the angle below from
  // dividing by zero.
  const int32_t d = directions > 0 ? directions : 1;
  std::vector<std::vector<double>> sum(mics.size(), std::vector<double>(n, 0.0));
  // Each direction's source at a level well inside 16 bits, scaled at the end.
  const double source_rms = 4000.0;
  for (int32_t i = 0; i < d; ++i) {
    const std::vector<double> u =
        pink ? PinkNoise(n, seed + 7919u * i) : WhiteNoise(n, seed + 7919u * i);
    std::vector<int16_t> x(n);
    for (int32_t t = 0; t < n; ++t) x[t] = Clip(u[t] * source_rms);
    // The sources are independent and evenly spaced round the circle; 16 of them stand 22.5
    // degrees apart.
    const auto at = OntoMics(x, rate, 360.0 * i / d, mics);
    for (size_t m = 0; m < mics.size(); ++m) {
      for (int32_t t = 0; t < n; ++t) sum[m][t] += at[m][t];
    }
  }
  std::vector<std::vector<int16_t>> out(mics.size(), std::vector<int16_t>(n));
  for (size_t m = 0; m < mics.size(); ++m) {
    double e = 0;
    for (double v : sum[m]) e += v * v;
    // Each microphone gets its own gain, so all reach rms whatever the sum of directions gave
    // them.
    const double g = e > 0 ? rms / std::sqrt(e / n) : 0.0;
    for (int32_t t = 0; t < n; ++t) out[m][t] = Clip(sum[m][t] * g);
  }
  return out;
}

double SnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got, int32_t delay,
             int32_t from, int32_t to) {
  double s = 0, e = 0;
  for (int32_t i = from; i < to; ++i) {
    // Sample i of got is held against sample i - delay of want, with zeros before want begins.
    const double w = i - delay >= 0 ? want[i - delay] : 0;
    s += w * w;
    e += (got[i] - w) * (got[i] - w);
  }
  // An exact match returns a finite 200 dB, so that delays can still be compared.
  return e == 0 ? 200.0 : 10 * std::log10(s / e);
}

std::pair<int32_t, double> BestDelay(const std::vector<int16_t>& want,
                                     const std::vector<int16_t>& got, int32_t max_delay,
                                     int32_t from, int32_t to) {
  std::pair<int32_t, double> best{0, -1e9};
  for (int32_t d = 0; d <= max_delay; ++d) {
    const double snr = SnrDb(want, got, d, from, to);
    // The strict comparison keeps the smallest delay when several score the same.
    if (snr > best.second) best = {d, snr};
  }
  return best;
}

int32_t DelayByXcorr(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                     int32_t max_delay) {
  int32_t best = 0;
  double top = -1e300;
  const int32_t n = (int32_t)(a.size() < b.size() ? a.size() : b.size());
  for (int32_t d = 0; d <= max_delay; ++d) {
    double acc = 0;
    // Tests how far b lags a, in whole samples and from zero up. The sums are not normalised for
    // their shrinking overlap, so max_delay should be small against the signal.
    for (int32_t i = d; i < n; ++i) acc += (double)a[i - d] * b[i];
    if (acc > top) {
      top = acc;
      best = d;
    }
  }
  return best;
}

double RmsDb(const std::vector<int16_t>& x, int32_t from, int32_t to) {
  // Level against a full scale of 32768; the small term makes silence read -200 dB instead of
  // minus infinity.
  return 10 * std::log10(Power(x, from, to) / (32768.0 * 32768.0) + 1e-20);
}

double SegmentalLevelDb(const std::vector<int16_t>& x, int32_t segment) {
  double sum = 0;
  int32_t count = 0;
  // Averages the decibels of whole segments, which weighs quiet ones more than a mean of powers
  // would. Segments of pure zeros are skipped and a partial last one is left out. segment must be
  // above zero or the loop would not advance.
  for (int32_t at = 0; at + segment <= (int32_t)x.size(); at += segment) {
    const double p = Power(x, at, at + segment);
    if (p <= 0) continue;
    sum += 10 * std::log10(p / (32768.0 * 32768.0));
    ++count;
  }
  return count > 0 ? sum / count : -200.0;
}

double ErleDb(const std::vector<int16_t>& mic, const std::vector<int16_t>& residual, int32_t from,
              int32_t to) {
  const double r = Power(residual, from, to);
  // A silent residual returns 200 dB. Both signals are read over the same range, with no allowance
  // for a delay.
  return r == 0 ? 200.0 : 10 * std::log10(Power(mic, from, to) / r);
}

namespace {

// Least-squares fit of a sinusoid of `freq` to x[from .. to): amplitude and
// the residual power.
std::pair<double, double> FitTone(const std::vector<int16_t>& x, double freq, double rate,
                                  int32_t from, int32_t to) {
  double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
  for (int32_t i = from; i < to; ++i) {
    const double c = std::cos(2 * kPi * freq * i / rate), s = std::sin(2 * kPi * freq * i / rate);
    cc += c * c;
    ss += s * s;
    cs += c * s;
    xc += x[i] * c;
    xs += x[i] * s;
  }
  // Determinant of the two-by-two normal equations. Over whole periods cs is near 0 and cc and ss
  // are near half the count, but at 0 Hz or half the rate the sine vanishes and there is no
  // solution.
  const double det = cc * ss - cs * cs;
  const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
  double res = 0;
  for (int32_t i = from; i < to; ++i) {
    const double fit =
        a * std::cos(2 * kPi * freq * i / rate) + b * std::sin(2 * kPi * freq * i / rate);
    res += (x[i] - fit) * (x[i] - fit);
  }
  return {std::sqrt(a * a + b * b), res / (to - from)};
}

}  // namespace

double ToneDb(const std::vector<int16_t>& x, double freq, double rate, int32_t from, int32_t to) {
  // Uses the peak amplitude, so a full-scale sine reads 0 dB here where RmsDb gives -3.
  return 20 * std::log10(FitTone(x, freq, rate, from, to).first / 32768 + 1e-12);
}

double ThdnDb(const std::vector<int16_t>& x, double freq, double rate, int32_t from, int32_t to) {
  const auto fit = FitTone(x, freq, rate, from, to);
  // A sine's power is half its squared amplitude. A tone of 10000 with a harmonic of 10 gives -60
  // dB.
  const double tone = fit.first * fit.first / 2;
  return 10 * std::log10((fit.second + 1e-20) / tone);
}

DirectionArray DirectionArrayTuning(const std::vector<std::pair<double, double>>& mics,
                                    const std::pair<int, int> (&pairs)[2], double rate,
                                    int32_t fft_n, bool pairwise) {
  DirectionArray a{};
  const double bin = rate / fft_n;
  for (int p = 0; p < 2; ++p) {
    const auto& m0 = mics[pairs[p].first];
    const auto& m1 = mics[pairs[p].second];
    const double d = std::hypot(m0.first - m1.first, m0.second - m1.second);
    int16_t s = 0, e = 0, g = 0;
    if (pairwise) {
      // d 2^26 = s 2^(e + 10), s below 2^15.
      const double v = d * 67108864.0;
      // Raises the exponent until the mantissa rounds to at most 32767. For 3 cm, v is 2013266;
      // dividing by 64 gives 31457, so e ends at -4.
      e = -10;
      while (v / std::ldexp(1.0, e + 10) >= 32767.5) ++e;
      s = (int16_t)std::lround(v / std::ldexp(1.0, e + 10));
    } else {
      s = (int16_t)std::lround(d * 32768.0);
      // Dividing by the rounded s carries its rounding error into the gain, so s times g stays
      // close to bin d 2^25. At 16 kHz, 512 points and 3 cm, s is 983 and g is 32001.
      g = (int16_t)std::lround(bin * d * 33554432.0 / (s == 0 ? 1 : s));
      // Tests the unrounded value, because the cast above may already have wrapped. A bin of
      // 46.875 Hz would need about 48000 and is held at 32767.
      if (bin * d * 33554432.0 / (s == 0 ? 1 : s) > 32767) g = 32767;
    }
    for (int c = 0; c < 2; ++c) {
      a.spacing[c][p] = s;
      a.spacing_exp[c][p] = e;
      a.steer_gain[c] = g;
    }
  }
  for (int c = 0; c < 2; ++c) {
    if (pairwise) {
      // With pairs that share their first microphone, such as {0, 1} and {0, 3}, this stores (0,
      // 1) and (3, 0). The second is turned round, which leaves its spacing unchanged.
      a.pair_mics[c][0][0] = (int16_t)pairs[0].first;
      a.pair_mics[c][0][1] = (int16_t)pairs[0].second;
      a.pair_mics[c][1][0] = (int16_t)pairs[1].second;
      a.pair_mics[c][1][1] = (int16_t)pairs[0].first;
    } else {
      for (int p = 0; p < 2; ++p) {
        a.pair_mics[c][p][0] = (int16_t)pairs[p].first;
        a.pair_mics[c][p][1] = (int16_t)pairs[p].second;
      }
    }
  }
  return a;
}

std::vector<std::pair<double, double>> SquareArray3cm() {
  // The corners run counterclockwise, so neighbouring indices are 3 cm apart and opposite ones 4.2
  // cm.
  return {{-0.015, -0.015}, {0.015, -0.015}, {0.015, 0.015}, {-0.015, 0.015}};
}

std::vector<std::pair<double, double>> LineArray2cm() {
  return {{-0.02, 0.0}, {0.0, 0.0}, {0.02, 0.0}};
}

}  // namespace vx::kit
