// The test-signal kit: WAV images, noises at an exact SNR, delays and measures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "voice/vx_signal_kit.h"

namespace {

using namespace vx::kit;

TEST(VxSignalKit, WavRoundTripAndRefusals) {
  Wav w;
  w.rate = 16000;
  w.channels = 2;
  w.samples = {1, -1, 32767, -32768, 5, 6};
  const std::string path = ::testing::TempDir() + "kit_" + std::to_string(getpid()) + ".wav";
  ASSERT_TRUE(WriteWav(path, w));
  Wav r;
  ASSERT_TRUE(ReadWav(path, &r));
  EXPECT_EQ(r.rate, 16000);
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.samples, w.samples);
  std::remove(path.c_str());
  const std::vector<uint8_t> image = FormatWav(w);
  struct Case {
    size_t byte;
    uint8_t value;
    const char* why;
  } const bad[] = {{0, 'X', "not RIFF"},
                   {20, 3, "not PCM"},
                   {34, 24, "24 bits"},
                   {22, 0, "no channels"},
                   {40, 0xFF, "data longer than the image"}};
  for (const Case& c : bad) {
    std::vector<uint8_t> b = image;
    b[c.byte] = c.value;
    if (c.byte == 40) b[41] = b[42] = 0xFF;
    Wav out;
    EXPECT_FALSE(ParseWav(b.data(), b.size(), &out)) << c.why;
  }
  Wav out;
  EXPECT_FALSE(ParseWav(image.data(), 30, &out));  // truncated inside "fmt "
}

// The extensible "fmt " chunk (40 bytes) as tools write it for three
// channels: read when its sub-format is PCM with 16 valid bits.
TEST(VxSignalKit, WavExtensibleFormat) {
  const std::vector<uint8_t> plain = FormatWav(Wav{48000, 3, {1, 2, 3, -4, -5, -6}});
  std::vector<uint8_t> ext(plain.begin(), plain.begin() + 36);
  ext[4] += 24;                    // RIFF length
  ext[16] = 40;                    // chunk length
  ext[20] = 0xFE, ext[21] = 0xFF;  // extensible tag
  ext.insert(ext.end(), {22,   0,    16,   0,    7,    0,    0,    0,    0x01, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  ext.insert(ext.end(), plain.begin() + 36, plain.end());
  Wav r;
  ASSERT_TRUE(ParseWav(ext.data(), ext.size(), &r));
  EXPECT_EQ(r.rate, 48000);
  EXPECT_EQ(r.channels, 3);
  EXPECT_EQ(r.samples, (std::vector<int16_t>{1, 2, 3, -4, -5, -6}));
  struct Case {
    size_t byte;
    uint8_t value;
    const char* why;
  } const bad[] = {{38, 12, "12 valid bits"}, {44, 3, "float sub-format"}};
  for (const Case& c : bad) {
    std::vector<uint8_t> b = ext;
    b[c.byte] = c.value;
    EXPECT_FALSE(ParseWav(b.data(), b.size(), &r)) << c.why;
  }
}

TEST(VxSignalKit, NoiseIsMixedAtTheAskedSnr) {
  const std::vector<int16_t> speech = Voiced(32000, 16000, 3);
  struct Case {
    const char* name;
    std::vector<double> noise;
  } const cases[] = {{"white", WhiteNoise(32000, 1)},
                     {"pink", PinkNoise(32000, 2)},
                     {"babble", Babble(32000, 16000, 3)}};
  for (const Case& c : cases) {
    for (double snr : {0.0, 10.0, 20.0}) {
      const Mix m = MixAtSnr(speech, c.noise, snr);
      double ps = 0, pn = 0, peak = 0;
      for (size_t i = 0; i < m.mix.size(); ++i) {
        ps += m.speech[i] * m.speech[i];
        pn += m.noise[i] * m.noise[i];
        peak = std::fmax(peak, std::fabs(m.speech[i] + m.noise[i]));
        ASSERT_NEAR(m.mix[i], m.speech[i] + m.noise[i], 0.5);
      }
      EXPECT_NEAR(10 * std::log10(ps / pn), snr, 1e-9) << c.name << " " << snr;
      // Scaled to the 16-bit peak: no clipping, up to the rounding of the
      // scaled sum (x87 arithmetic in the 32-bit builds).
      EXPECT_LE(peak, 32767.0 + 1e-6);
    }
  }
  // Pink noise has far less power at high frequencies than white noise: its
  // first differences (a +6 dB per octave high-pass) keep much less of it.
  auto diff_ratio = [](const std::vector<double>& v) {
    double p = 0, d = 0;
    for (size_t i = 1; i < v.size(); ++i) {
      p += v[i] * v[i];
      d += (v[i] - v[i - 1]) * (v[i] - v[i - 1]);
    }
    return d / p;
  };
  EXPECT_GT(diff_ratio(WhiteNoise(32000, 4)), 5 * diff_ratio(PinkNoise(32000, 4)));
}

TEST(VxSignalKit, DelaysAreFoundAgain) {
  const std::vector<int16_t> x = Speech(8000, 16000, 5);
  for (double d : {3.0, 17.0, 17.5, 40.25}) {
    const std::vector<int16_t> y = FractionalDelay(x, d);
    EXPECT_EQ(DelayByXcorr(x, y, 100), (int32_t)std::lround(d - 0.001)) << d;
  }
  // Two microphones 5 cm apart on the x axis, sound from +x: the first (at
  // +2.5 cm) hears it 0.146 ms (2.3 samples at 16 kHz) earlier.
  const auto mics = OntoMics(x, 16000, 0, {{0.025, 0}, {-0.025, 0}});
  EXPECT_EQ(DelayByXcorr(mics[0], mics[1], 10), 2);
  // A known impulse response.
  const std::vector<int16_t> echo = Convolve(x, {0, 0, 0, 0.5});
  EXPECT_EQ(DelayByXcorr(x, echo, 10), 3);
  EXPECT_NEAR(ErleDb(x, echo, 100, 8000), 6.02, 0.1);
}

TEST(VxSignalKit, ToneLevelAndThdn) {
  const std::vector<int16_t> t = Tone(16000, 1000, 16000, 16384);
  EXPECT_NEAR(ToneDb(t, 1000, 16000, 0, 16000), -6.02, 0.01);
  EXPECT_LT(ThdnDb(t, 1000, 16000, 0, 16000), -90.0);  // only the rounding
  std::vector<int16_t> dirty = t;
  for (size_t i = 0; i < dirty.size(); ++i)
    dirty[i] = Clip(t[i] + 164 * std::sin(2 * M_PI * 3000 * i / 16000.0));
  EXPECT_NEAR(ThdnDb(dirty, 1000, 16000, 0, 16000), -40.0, 0.2);
  EXPECT_NEAR(SegmentalLevelDb(t, 160), RmsDb(t, 0, 16000), 0.01);
}

// Correlation coefficient of two equally long signals.
double Corr(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (double)a[i] * b[i];
    aa += (double)a[i] * a[i];
    bb += (double)b[i] * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

TEST(VxSignalKit, DiffuseFieldLevelAndCoherence) {
  // Two close microphones and one far away, at 16 kHz.
  const std::vector<std::pair<double, double>> mics = {{0.0, 0.0}, {0.02, 0.0}, {1.0, 0.0}};
  const auto f = vx::kit::DiffuseNoise(16000, 16000, mics, 2000, 3, 32);
  ASSERT_EQ(f.size(), 3u);
  for (const auto& m : f)
    EXPECT_NEAR(vx::kit::RmsDb(m, 0, 16000), 20 * std::log10(2000 / 32768.0), 0.2);
  // White noise over 0..8 kHz from directions in the plane: the coherence is
  // J0(kd), whose mean is 0.47 at 2 cm; close to 0 at 1 m.
  const double near = Corr(f[0], f[1]), far = Corr(f[0], f[2]);
  EXPECT_NEAR(near, 0.47, 0.08);
  EXPECT_LT(std::fabs(far), 0.1);
  // A different seed gives another field.
  const auto g = vx::kit::DiffuseNoise(16000, 16000, mics, 2000, 4, 32);
  EXPECT_LT(std::fabs(Corr(f[0], g[0])), 0.05);
}

}  // namespace

namespace vx::kit {
namespace {

// The speech rendered at build time: every voice at every rate, the same
// sentences (same length at each rate), spoken, and different voices.
TEST(VxSignalKit, RenderedSpeechInBothVoicesAtEveryRate) {
  for (const char* voice : {"male", "female", "male_high", "female_us"}) {
    double seconds = 0;
    for (int32_t rate : {8000, 16000, 32000, 48000}) {
      const std::vector<int16_t> x = RenderedSpeech(voice, rate);
      ASSERT_GT(x.size(), (size_t)(8 * rate)) << voice << " " << rate;
      const double s = (double)x.size() / rate;
      if (seconds == 0) seconds = s;
      EXPECT_NEAR(s, seconds, 0.001) << voice << " " << rate;
      EXPECT_GT(SegmentalLevelDb(x, rate / 50), -40.0) << voice << " " << rate;
    }
  }
  const std::vector<int16_t> male = RenderedSpeech("male", 16000);
  const std::vector<int16_t> female = RenderedSpeech("female", 16000);
  EXPECT_NE(male.size(), female.size());
  EXPECT_TRUE(RenderedSpeech("nobody", 16000).empty());
}

}  // namespace
}  // namespace vx::kit
