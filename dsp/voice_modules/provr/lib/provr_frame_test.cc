// The PRO VR frame driven through the library's process operation.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>

#include "provr_test_fixture.h"
#include "voice/vx_signal_kit.h"

namespace provr_test {
namespace {

using Samples = std::vector<int16_t>;

// Speech on channel 0; on the others the same speech reversed in time and
// rotated, so that no two channels are alike.
Channels Talkers(uint32_t rate, int32_t n, int32_t count) {
  Channels x{vx::kit::Speech(n, rate, 11)};
  for (int32_t c = 1; c < count; ++c) {
    std::vector<int16_t> y(x[0].rbegin(), x[0].rend());
    std::rotate(y.begin(), y.begin() + (c - 1) * n / 3, y.end());
    x.push_back(y);
  }
  return x;
}

TEST_F(ProvrFrame, RefusedRecordsWriteNothing) {
  struct Case {
    uint32_t in_size, out_size, outputs;
    bool memory;
  };
  for (const Case& c : {Case{31, 20, 3, true}, Case{32, 24, 3, true}, Case{32, 16, 3, true},
                        Case{32, 20, 3, false}}) {
    SetUp();
    ASSERT_EQ(SetIo(16000, 3, 1, c.outputs), 0);
    if (c.memory) {
      ASSERT_EQ(Install(DataSize()), 0);
    }
    std::vector<int16_t> near(320, 1000), out(320, 0x5A5A);
    sonvyre_in_desc_t d{};
    d.samples = 320;
    for (int k = 0; k < 3; ++k) d.ptrs[k] = near.data();
    sonvyre_out_desc_t o{};
    o.primary = out.data();
    EXPECT_EQ(kLib.process(h_, &o, c.out_size, &d, c.in_size), 1) << c.in_size << " " << c.out_size;
    EXPECT_EQ(out[0], 0x5A5A);
    EXPECT_EQ(near[0], 1000);
  }
  // 16 bytes hold the pointers of two outputs, not three.
  SetUp();
  ASSERT_EQ(SetIo(16000, 3, 1, 2), 0);
  ASSERT_EQ(Install(DataSize()), 0);
  std::vector<int16_t> near(320, 1000), out(320);
  sonvyre_in_desc_t d{};
  d.samples = 320;
  for (int k = 0; k < 3; ++k) d.ptrs[k] = near.data();
  sonvyre_out_desc_t o{};
  o.primary = out.data();
  EXPECT_EQ(kLib.process(h_, &o, 16, &d, 32), 0);
}

// With the spectral stages idle every output is its source channel through
// the band split, the transform and the merge, with the same delay, and the
// channels kept apart. Output 0 also passes the fixed output bank after the
// merge (a sample's delay more and its own response); at 32 and 48 kHz only
// the reference channel's outputs keep the band above 8 kHz.
TEST_F(ProvrFrame, OutputsCarryTheirSourceChannelsAtEveryRate) {
  for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    SetUp();
    SetBlock2(0);
    Start(rate);
    const int32_t n = static_cast<int32_t>(rate) * 2;
    const Channels near = Talkers(rate, n, 3);
    const Channels out = Run(rate, near, {});
    const int32_t from = n / 2, to = n - 1000;
    int32_t delay0 = -1;
    for (int k = 0; k < 3; ++k) {
      const auto [delay, snr] =
          vx::kit::BestDelay(near[k], out[k], static_cast<int32_t>(rate) / 20, from, to);
      std::printf("rate %u output %d: delay %d, %.1f dB\n", rate, k, delay, snr);
      const bool bank = k == 0 && rate != 8000;
      EXPECT_GE(snr, bank ? 20.0 : 25.0) << rate << " output " << k;
      if (k == 1) delay0 = delay;
      if (k == 2) {
        EXPECT_EQ(delay, delay0) << rate;
      }
      // Another channel is not what the output carries.
      EXPECT_LT(vx::kit::SnrDb(near[(k + 1) % 3], out[k], delay, from, to), 3.0);
    }
  }
}

// The other filter bank, the short transform, the full-band canceller path
// at 16 kHz and a negative reference delay (the near channels delayed) keep
// every output its source channel: output 1 its own, output 2 its own or,
// with the canceller on (a silent far end), the reference channel as the
// echo output. The allpass bank does not rebuild the waveform as closely as
// the FIR bank (its bands come back with their phase turned).
TEST_F(ProvrFrame, OtherPathsKeepTheSourceChannels) {
  struct Case {
    uint32_t rate, flags;
    int16_t ref_delay;
    int32_t min_delay;  // of output 1
    double min_snr;
  };
  for (const Case& c :
       {Case{16000, PROVR_F_DELAY_ALT, 0, 1, 12.0}, Case{32000, PROVR_F_DELAY_ALT, 0, 1, 12.0},
        Case{8000, PROVR_F_SHORT, 0, 1, 25.0}, Case{16000, PROVR_F_SHORT, 0, 1, 25.0},
        Case{16000, PROVR_F_LEC | PROVR_F_WIDE16, 0, 1, 25.0},
        Case{16000, PROVR_F_LEC, -100, 384 + 200, 25.0}}) {
    SetUp();
    SetBlock2(c.flags);
    if (c.ref_delay != 0) {
      ASSERT_EQ(SetWord(0x1005, c.ref_delay), 0);
    }
    Start(c.rate);
    const int32_t n = static_cast<int32_t>(c.rate) * 2;
    const Channels near = Talkers(c.rate, n, 3);
    const bool lec = (c.flags & PROVR_F_LEC) != 0;
    const std::vector<int16_t> silent(static_cast<size_t>(n), 0);
    const Channels out = Run(c.rate, near, lec ? silent : Samples{});
    for (int k = 1; k < 3; ++k) {
      const int source = lec && k == 2 ? 0 : k;
      const auto [delay, snr] = vx::kit::BestDelay(
          near[source], out[k], static_cast<int32_t>(c.rate) / 10, n / 2, n - 2000);
      std::printf("rate %u flags %x delay %d: output %d delay %d, %.1f dB\n", c.rate, c.flags,
                  c.ref_delay, k, delay, snr);
      EXPECT_GE(snr, c.min_snr) << c.rate << " " << c.flags << " output " << k;
      if (k == 1) {
        EXPECT_GE(delay, c.min_delay) << c.rate << " " << c.flags;
      }
    }
  }
}

// The default feature word runs the microphone pre-filter (on each sub-band
// at 16 kHz): a high-pass that keeps the voice's level.
TEST_F(ProvrFrame, DefaultPreFilterKeepsTheVoice) {
  const uint32_t rate = 16000;
  const int32_t n = 32000;
  const Channels near = Talkers(rate, n, 3);
  Start(rate);
  ASSERT_NE(Feature() & PROVR_F_PREFILTER, 0u);
  const Channels out = Run(rate, near, {});
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(vx::kit::RmsDb(out[k], n / 2, n), vx::kit::RmsDb(near[k], n / 2, n), 3.0) << k;
  }
}

TEST_F(ProvrFrame, InputAndMakeupGainsScaleTheirChannels) {
  struct Case {
    int16_t input_gain0;  // Q15 with shift 2: 8192 is unity
    int16_t makeup;       // Q15 with shift 4: 2048 is unity, 0 skips
    double out0_db, out1_db;
  };
  const uint32_t rate = 16000;
  const int32_t n = 32000;
  const Channels near = Talkers(rate, n, 3);
  SetBlock2(0);
  Start(rate);
  const Channels plain = Run(rate, near, {});
  for (const Case& c : {Case{0, 0, 0.0, 0.0}, Case{8192, 2048, 0.0, 0.0}, Case{4096, 0, -6.02, 0.0},
                        Case{0, 1024, -6.02, 0.0}, Case{16384, 1024, 0.0, 0.0}}) {
    SetUp();
    const int16_t gains[4] = {c.input_gain0, 0, 0, 0};
    SetBlock2(0, gains, c.makeup);
    Start(rate);
    const Channels out = Run(rate, near, {});
    // Output 0 is the gain output (its source is the reference channel 0).
    const double d0 = vx::kit::RmsDb(out[0], n / 2, n) - vx::kit::RmsDb(plain[0], n / 2, n);
    const double d1 = vx::kit::RmsDb(out[1], n / 2, n) - vx::kit::RmsDb(plain[1], n / 2, n);
    EXPECT_NEAR(d0, c.out0_db, 0.2) << c.input_gain0 << " " << c.makeup;
    EXPECT_NEAR(d1, c.out1_db, 0.2) << c.input_gain0 << " " << c.makeup;
  }
}

// The echo output (output 2 here, the I/O record's mode) carries the
// reference channel's time-domain bands after the canceller: only the band
// split's delay, not the transform's. Without a far signal there is no echo
// output.
TEST_F(ProvrFrame, EchoOutputNeedsAFarSignal) {
  const uint32_t rate = 16000;
  const int32_t n = 32000;
  const Channels near = Talkers(rate, n, 3);
  const std::vector<int16_t> silent(static_cast<size_t>(n), 0);
  for (bool far : {true, false}) {
    SetUp();
    SetBlock2(PROVR_F_LEC);
    Start(rate);
    const Channels out = Run(rate, near, far ? silent : std::vector<int16_t>{});
    const auto [delay, snr] = vx::kit::BestDelay(far ? near[0] : near[2], out[2], 800, n / 2, n);
    EXPECT_GE(snr, 25.0) << far;
    EXPECT_EQ(delay < 160, far) << delay;
  }
}

// Microphone-break detection: while the reference channel is silent and
// another carries speech the record marks the reference microphone broken
// after the configured run of weak frames; speech on it clears the mark.
TEST_F(ProvrFrame, SilentReferenceMicrophoneIsMarkedBroken) {
  const uint32_t rate = 16000;
  const int32_t n = 16000;
  const std::vector<int16_t> voice = vx::kit::Speech(n, rate, 5);
  // Values 0-5 (on, floor window 10, level gain, ratio shift, window, five
  // weak frames to break), floor threshold, energy threshold.
  const int16_t mb[10] = {1, 10, 29491, 4, 10, 5, 0, 0, 0, 0};
  SetBlock2(0);
  ASSERT_EQ(Set(0x100B, mb, 20), 0);
  Start(rate);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->mic_break, nullptr);
  ASSERT_NE(h->level2, nullptr);
  const std::vector<int16_t> silent(static_cast<size_t>(n), 0);
  std::vector<int16_t> broken;
  Run(rate, {silent, voice, voice}, {}, 3, [&] { broken.push_back(h->mic_break->user[3]); });
  EXPECT_EQ(broken[3], 0);
  EXPECT_EQ(broken.back(), 1);
  broken.clear();
  Run(rate, {voice, voice, voice}, {}, 3, [&] { broken.push_back(h->mic_break->user[3]); });
  EXPECT_EQ(broken.back(), 0);
}

// Echo scene: the microphones hear the far talker through a room response;
// the time-domain canceller's output (the echo output) removes it.
TEST_F(ProvrFrame, TimeDomainCancellerRemovesTheEcho) {
  const uint32_t rate = 16000;
  const int32_t n = 8 * 16000;
  const std::vector<int16_t> far = vx::kit::Speech(n, rate, 5);
  Channels near;
  for (uint32_t c = 0; c < 3; ++c) {
    near.push_back(vx::kit::Convolve(far, vx::kit::DecayingResponse(1200, 40 + c, 0.5)));
  }
  SetBlock2(PROVR_F_LEC);
  Start(rate);
  const Channels out = Run(rate, near, far);
  const double erle = vx::kit::ErleDb(near[0], out[2], n / 2, n);
  std::printf("time-domain canceller ERLE: %.1f dB\n", erle);
  EXPECT_GE(erle, 20.0);
}

// Steered-beam scene: three microphones on a 4 cm triangle at 16 kHz,
// steering vectors for beams at 0, 90 and 180 degrees; a point source of pink
// noise on beam 2 alone while the stage learns, then a talker on beam 0 6 dB
// above it, then the noise alone again. The stage gives microphone 0 the
// magnitude of the beam with the largest power: the talker's beam while the
// talker clearly dominates, the noise's beam while the noise is alone.
TEST_F(ProvrFrame, SteeredBeamFollowsTheDominantSource) {
  const uint32_t rate = 16000;
  const std::vector<std::pair<double, double>> mics = {{0.0, 0.0}, {0.04, 0.0}, {0.02, 0.0346}};
  const double look[3] = {0.0, 90.0, 180.0};
  const int32_t learn = 2 * 16000, talk = 8 * 16000, tail = 2 * 16000;
  const int32_t n = learn + talk + tail;
  std::vector<int16_t> speech(static_cast<size_t>(n), 0);
  const std::vector<int16_t> voice = vx::kit::Speech(talk, rate, 3);
  std::copy(voice.begin(), voice.end(), speech.begin() + learn);
  const double speech_db = vx::kit::RmsDb(voice, 0, talk);
  const double noise_db = speech_db - 6.0;
  const std::vector<double> pink = vx::kit::PinkNoise(n, 9);
  std::vector<int16_t> noise(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    noise[i] = vx::kit::Clip(pink[i] * 32768.0 * std::pow(10.0, noise_db / 20.0));
  }
  const Channels s = vx::kit::OntoMics(speech, rate, look[0], mics);
  const Channels v = vx::kit::OntoMics(noise, rate, look[2], mics);
  Channels near(3, std::vector<int16_t>(static_cast<size_t>(n)));
  for (int c = 0; c < 3; ++c) {
    for (int32_t i = 0; i < n; ++i) near[c][i] = vx::kit::Clip(double(s[c][i]) + v[c][i]);
  }

  // The stage's parameters (block 6 from byte 648): both modes over bins
  // 2 .. 255 of the 512-point transform, three microphones, three beams,
  // learning over 40 frames of the first 80, a load of 1/256.
  ASSERT_EQ(SetIo(rate, 3, 1, 3), 0);
  SetBlock2(0);
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(6, &p6, 1184), 0);
  vx_test::Wr32(&p6, 648, PROVR_BEAM_A | PROVR_BEAM_A_THREE | PROVR_BEAM_B);
  vx_test::Wr32(&p6, 656, 1 << 16);
  vx_test::Wr32(&p6, 660, 1 << 16);
  vx_test::Wr16(&p6, 672, 3);
  for (int b = 0; b < 5; ++b) vx_test::Wr16(&p6, 674 + 2 * b, b < 3 ? 1 : 0);
  vx_test::Wr16(&p6, 684, 4);     // warm-up frames
  vx_test::Wr16(&p6, 686, 8192);  // warm-up gain
  for (uint32_t at : {688u, 696u}) {
    vx_test::Wr16(&p6, at, 2);
    vx_test::Wr16(&p6, at + 2, 255);
  }
  for (uint32_t at : {692u, 700u}) {
    vx_test::Wr16(&p6, at, 40);
    vx_test::Wr16(&p6, at + 2, 80);
  }
  vx_test::Wr16(&p6, 704, 32);  // bins a frame
  ASSERT_EQ(Set(6, p6.data(), 1184), 0);
  // Steering vectors: microphone m hears the look direction's plane wave
  // delayed by -(p_m . u) / c; bin k of the low band is at k x 15.625 Hz.
  const int32_t bins = 256, count = 9;
  const uint32_t one = 4 + 8 * bins;
  std::vector<uint8_t> steer(8 + count * one, 0);
  const int16_t head[2] = {bins, count};
  std::memcpy(steer.data(), head, 4);
  for (int b = 0; b < 3; ++b) {
    const double ux = std::cos(look[b] * M_PI / 180), uy = std::sin(look[b] * M_PI / 180);
    for (int m = 0; m < 3; ++m) {
      uint8_t* at = steer.data() + 8 + (3 * b + m) * one;
      const uint32_t id = (static_cast<uint32_t>(b) << 16) | static_cast<uint32_t>(m);
      std::memcpy(at, &id, 4);
      const double tau = -(mics[m].first * ux + mics[m].second * uy) / 343.0;
      for (int k = 0; k < bins; ++k) {
        const std::complex<double> d = std::polar(1.0, -2 * M_PI * k * 15.625 * tau);
        const int32_t re = static_cast<int32_t>(std::lround(d.real() * (1 << 24)));
        const int32_t im = static_cast<int32_t>(std::lround(d.imag() * (1 << 24)));
        std::memcpy(at + 4 + 4 * k, &re, 4);
        std::memcpy(at + 4 + 4 * bins + 4 * k, &im, 4);
      }
    }
  }
  ASSERT_EQ(Set(8, steer.data(), static_cast<uint32_t>(steer.size())), 0);
  ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);  // noise analysis, spatial processing
  ASSERT_EQ(Install(DataSize()), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->beam, nullptr);
  // The stage's code per frame: 1000 + 500 b in mode B (no echo state).
  std::vector<int16_t> codes;
  const Channels out = Run(rate, near, {}, 3, [&] { codes.push_back(h->beam->beam_code); });

  // Frames of the talk by the talker's level over the noise's.
  int32_t dominant = 0, dominant0 = 0, speech_frames = 0, speech0 = 0;
  double loudest = -200;
  for (int32_t f = 0; f < talk / 320; ++f) {
    loudest = std::max(loudest, vx::kit::RmsDb(voice, 320 * f, 320 * f + 320));
  }
  for (int32_t f = 0; f < talk / 320; ++f) {
    const double level = vx::kit::RmsDb(voice, 320 * f, 320 * f + 320);
    const bool beam0 = codes[static_cast<size_t>(learn / 320 + f)] == 1000;
    if (level >= loudest - 30) {
      ++speech_frames;
      speech0 += beam0 ? 1 : 0;
    }
    if (level >= noise_db + 10) {
      ++dominant;
      dominant0 += beam0 ? 1 : 0;
    }
  }
  int32_t alone = 0, alone2 = 0;
  for (size_t f = (learn + talk) / 320 + 5; f < codes.size(); ++f) {
    ++alone;
    alone2 += codes[f] == 2000 ? 1 : 0;
  }
  // Talker-to-noise over the talk: the talker part of x is the least-squares
  // multiple of the talker as x carries it without the stage (the talker
  // alone through the frame with spatial processing off); the rest counts as
  // noise.
  SetUp();
  ASSERT_EQ(SetIo(rate, 3, 1, 3), 0);
  SetBlock2(0);
  ASSERT_EQ(Install(DataSize()), 0);
  const std::vector<int16_t> ref = Run(rate, s, {})[0];
  auto tnr = [&](const std::vector<int16_t>& x, const std::vector<int16_t>& talker) {
    double xr = 0, rr = 0, xx = 0;
    for (int32_t i = learn; i < learn + talk; ++i) {
      xr += double(x[i]) * talker[i];
      rr += double(talker[i]) * talker[i];
      xx += double(x[i]) * x[i];
    }
    const double a = xr / rr;
    return 10 * std::log10(a * a * rr / std::max(xx - 2 * a * xr + a * a * rr, 1e-9));
  };
  const double mic_tnr = tnr(near[0], s[0]);
  const double out_tnr = tnr(out[0], ref);
  std::printf(
      "beam 0 in %d of %d speech frames, %d of %d with the talker 10 dB over the noise; beam 2 in "
      "%d of %d noise frames; talker-to-noise %.1f dB (microphone 0 %.1f dB)\n",
      speech0, speech_frames, dominant0, dominant, alone2, alone, out_tnr, mic_tnr);
  EXPECT_GE(dominant0, dominant * 9 / 10);
  EXPECT_GE(alone2, alone * 9 / 10);
  EXPECT_GE(out_tnr - mic_tnr, 1.0);
}

}  // namespace
}  // namespace provr_test
