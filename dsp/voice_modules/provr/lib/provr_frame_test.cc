// The PRO VR frame driven through the library's process operation.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <set>

#include "provr_beam_scene.h"
#include "provr_core.h"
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
// at 16 kHz, each with its own state): a high-pass that keeps the voice's
// level (measured -3.05, -2.37 and -2.11 dB on outputs 0-2; -2.90, -2.49
// and -2.07 dB while one state ran over the bands).
TEST_F(ProvrFrame, DefaultPreFilterKeepsTheVoice) {
  const uint32_t rate = 16000;
  const int32_t n = 32000;
  const Channels near = Talkers(rate, n, 3);
  Start(rate);
  ASSERT_NE(Feature() & PROVR_F_PREFILTER, 0u);
  const Channels out = Run(rate, near, {});
  for (int k = 0; k < 3; ++k) {
    const double change = vx::kit::RmsDb(out[k], n / 2, n) - vx::kit::RmsDb(near[k], n / 2, n);
    std::printf("default pre-filter, output %d: %+.2f dB\n", k, change);
    EXPECT_NEAR(change, 0.0, 3.5) << k;
  }
}

// The microphone pre-filter (a high-pass) runs on each band as a signal of
// its own: a 1 kHz tone, all in the lowest band, comes out of split, filter
// and merge clean. Filtered one band behind the other, each band began with
// the end of the band below and every frame added a click.
TEST_F(ProvrFrame, PreFilterKeepsTheBandsApart) {
  for (uint32_t rate : {16000u, 32000u, 48000u}) {
    SCOPED_TRACE(rate);
    SetUp();
    SetBlock2(PROVR_F_PREFILTER);
    Start(rate);
    const int32_t n = static_cast<int32_t>(rate) / 50 * 25;
    Samples tone(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      tone[static_cast<size_t>(i)] =
          static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000.0 * i / rate)));
    }
    const Channels out = Run(rate, Channels(3, tone), {});
    const double thdn = vx::kit::ThdnDb(out[1], 1000.0, rate, n / 3, n);
    std::printf("pre-filter on a 1 kHz tone at %u Hz: THD+N %.1f dB\n", rate, thdn);
    EXPECT_LT(thdn, -40);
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

// The suppression chain reads the band table of block 0x1001 in the band
// record's form: band-table values 10-12, per-bin tables A and B, two bytes
// of pad, the 32-bit table C, then the chain's first values. Without a far
// signal the chain does not run: the primary is that of the canceller alone.
TEST_F(ProvrFrame, SuppressionChainBandRecordAndFarSignal) {
  std::vector<uint8_t> p;
  ASSERT_EQ(Get(0x1001, &p, 284), 0);
  vx_test::Wr16(&p, 158, 32);  // band count
  for (int b = 0; b < 32; ++b) {
    vx_test::Wr32(&p, 28 + 4 * b, 100000 + b);
    vx_test::Wr16(&p, 176 + 2 * b, 2000 + b);
  }
  vx_test::Wr16(&p, 164, 7);  // table A, every bin
  for (int k = 0; k < 3; ++k) vx_test::Wr16(&p, 240 + 2 * k, 30000 + k);
  vx_test::Wr16(&p, 246, 900);
  vx_test::Wr16(&p, 248, 4000);
  ASSERT_EQ(Set(0x1001, p.data(), 284), 0);
  SetBlock2(PROVR_F_LEC | PROVR_F_SUPPRESS | PROVR_F_SUP_GATE);
  Start(16000);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  const int16_t* f = h->band_record.f;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f[k], 30000 + k);
  for (int bin : {0, 17, 31}) {
    EXPECT_EQ(f[3 + bin], 7) << bin;
    EXPECT_EQ(f[1540 + bin], 2000 + bin) << bin;
    int32_t c = 0;
    std::memcpy(&c, f + 3078 + 2 * bin, 4);
    EXPECT_EQ(c, 100000 + bin) << bin;
  }
  EXPECT_EQ(f[6152], 900);
  EXPECT_EQ(f[6153], 4000);

  const int32_t n = 32000;
  const Channels near = Talkers(16000, n, 3);
  const Samples chain = Run(16000, near, {})[0];
  SetUp();
  SetBlock2(PROVR_F_LEC);
  Start(16000);
  EXPECT_EQ(Run(16000, near, {})[0], chain);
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

// The frame-energy gate with spatial processing: the frame's energy (the
// doubled products of the fixed-point sum of squares, over 512) reaches the noise-analysis
// container, and the activity detector's level flag follows the level threshold (block 6, byte
// 644).
TEST_F(ProvrFrame, FrameEnergyGateFollowsTheLevelThreshold) {
  const uint32_t rate = 8000;
  const int32_t n = 160;
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(6, &p6, 1184), 0);
  const int32_t threshold = 200000;
  std::memcpy(p6.data() + 644, &threshold, 4);
  ASSERT_EQ(Set(6, p6.data(), 1184), 0);
  SetBlock2(PROVR_F_NOISE | PROVR_F_SPATIAL);
  Start(rate);
  auto* h = reinterpret_cast<provr_data_hdr_t*>(base_);
  ASSERT_NE(h->activity, nullptr);
  ASSERT_NE(h->analysis, nullptr);
  // Frames of a tone at rising amplitudes, the same on every microphone;
  // 3000 gives 3000^2 / 2 x 160 / 256 = 2.8e6, 300 a hundredth of that.
  struct Case {
    int32_t amplitude;
    int32_t loud;
  };
  const Case cases[] = {{0, 0}, {300, 0}, {3000, 1}, {200, 0}, {20000, 1}};
  std::vector<int16_t> x;
  for (const Case& c : cases) {
    for (int32_t k = 0; k < n; ++k) {
      x.push_back(static_cast<int16_t>(c.amplitude * std::sin(2 * M_PI * 440.0 * k / rate)));
    }
  }
  std::vector<int32_t> energy;
  std::vector<int32_t> loud;
  // The spatial core sets the flag again at its end from the enhanced
  // spectrum's level, so the gate's flag is read by running the gate once
  // more on the energy the frame measured, as the frame's noise analysis does.
  Run(rate, {x, x, x}, {}, 3, [&] {
    energy.push_back(h->analysis->words[0]);
    h->activity->loud = 2;
    EXPECT_EQ(provr_gate_update(lib()->f.tuning, h, nullptr, 0, h->analysis->words[0], 1, nullptr),
              0);
    loud.push_back(h->activity->loud);
  });
  ASSERT_EQ(energy.size(), std::size(cases));
  for (size_t f = 0; f < std::size(cases); ++f) {
    int64_t sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += x[f * n + k] * x[f * n + k];
    const int64_t want = std::min<int64_t>(2 * sum >> 9, INT32_MAX);
    EXPECT_NEAR(energy[f], want, want / 100 + 1) << "frame " << f;
    EXPECT_EQ(loud[f], cases[f].loud) << "frame " << f;
  }
}

// Echo scene: the microphones hear the far talker through a room response;
// the time-domain canceller's output (the echo output) removes it. Its
// filters take the lengths of block 4: the default 100 taps (12.5 ms of a
// sub-band at 8 kHz) cover a short room; a room whose response decays over
// 250 samples (at 16 kHz) needs longer filters, and 600 taps cancel it.
TEST_F(ProvrFrame, TimeDomainCancellerRemovesTheEcho) {
  const uint32_t rate = 16000;
  const int32_t n = 8 * 16000;
  const std::vector<int16_t> far = vx::kit::Speech(n, rate, 5);
  struct Case {
    double tau;
    int16_t taps;
    double erle;
  };
  double short_filters = 0, room = 0;
  Channels near;
  for (const Case& c : {Case{70, 100, 20}, Case{250, 100, -100}, Case{250, 600, 20}}) {
    SetUp();
    if (c.tau != room) {
      // The response to 8 time constants (70 dB down).
      room = c.tau;
      near.clear();
      for (uint32_t m = 0; m < 3; ++m) {
        const int32_t len = static_cast<int32_t>(8 * c.tau);
        near.push_back(vx::kit::Convolve(far, vx::kit::DecayingResponse(len, 40 + m, 0.5, c.tau)));
      }
    }
    SetBlock2(PROVR_F_LEC);
    std::vector<uint8_t> b4;
    ASSERT_EQ(Get(4, &b4, 300), 0);
    for (uint32_t k = 0; k < 5; ++k) vx_test::Wr16(&b4, 40 + 52 * k, c.taps);
    ASSERT_EQ(Set(4, b4.data(), 300), 0);
    Start(rate);
    const Channels out = Run(rate, near, far);
    const double erle = vx::kit::ErleDb(near[0], out[2], n / 2, n);
    std::printf(
        "time-domain canceller, response decaying over %.0f samples, %d taps: ERLE %.1f dB\n",
        c.tau, c.taps, erle);
    EXPECT_GE(erle, c.erle) << c.tau << " " << c.taps;
    if (c.tau == 250 && c.taps == 100) short_filters = erle;
    if (c.tau == 250 && c.taps == 600) {
      EXPECT_GE(erle, short_filters + 10);
    }
  }
}

// The scene's active speech level: a steady tone is active at its mean
// power; switched on and off every second, it is counted active while on,
// for the 200 ms hang-over and while its envelope decays to 15.9 dB under
// (about 100 ms), so it lies between its own level and its mean power.
TEST(ProvrBeamScene, ActiveLevelIsTheLevelWhileTalking) {
  const int32_t n = 8 * 16000;
  std::vector<int16_t> tone = vx::kit::Tone(n, 440, 16000, 8000);
  const double steady = vx::kit::RmsDb(tone, 0, n);
  EXPECT_NEAR(ActiveLevelDb(tone, 16000), steady, 0.2);
  for (int32_t i = 0; i < n; ++i) {
    if ((i / 16000) % 2 == 1) tone[static_cast<size_t>(i)] = 0;
  }
  const double gated = ActiveLevelDb(tone, 16000);
  const double mean = vx::kit::RmsDb(tone, 0, n);
  std::printf("gated tone: active %.2f dB, steady %.2f dB, mean %.2f dB\n", gated, steady, mean);
  EXPECT_NEAR(mean, steady - 3.0, 0.1);
  EXPECT_NEAR(gated, steady + 10 * std::log10(1.0 / 1.3), 0.3);
}

// Steered-beam scene (see BeamScene): the stage gives microphone 0 the
// magnitude of the beam with the largest power: the talker's beam while the
// talker clearly dominates, the noise's beam while the noise is alone. The
// noise's beam carries the noise and, below about 1.2 kHz, most of the
// talker too, so the talker's beam wins a frame only once the talker is some
// 7 dB over the noise in it.
TEST_F(ProvrBeamFrame, SteeredBeamFollowsTheDominantSource) {
  const BeamScene b = MakeBeamScene();
  const uint32_t rate = b.rate;
  const int32_t learn = b.learn, talk = b.talk;
  const std::vector<int16_t>& voice = b.voice;
  const double noise_db = b.noise_db;
  const Channels& s = b.talker;
  const Channels& near = b.near;
  ConfigureBeamStage(b);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->beam, nullptr);
  // The stage's code per frame: 1000 + 500 b in mode B (no echo state).
  std::vector<int16_t> codes;
  const Channels out = Run(rate, near, {}, 3, [&] { codes.push_back(h->beam->beam_code); });

  // Frames of the talk by the talker's level: speech frames (within 15.9 dB
  // of its active level), and those with it over the noise and 10 dB over.
  // Beside them the count of frames within 30 dB of its loudest frame.
  int32_t dominant = 0, dominant0 = 0, speech_frames = 0, speech0 = 0, over = 0, over0 = 0;
  int32_t loose = 0, loose0 = 0;
  double loudest = -200;
  for (int32_t f = 0; f < talk / 320; ++f) {
    loudest = std::max(loudest, vx::kit::RmsDb(voice, 320 * f, 320 * f + 320));
  }
  for (int32_t f = 0; f < talk / 320; ++f) {
    const double level = vx::kit::RmsDb(voice, 320 * f, 320 * f + 320);
    const bool beam0 = codes[static_cast<size_t>(learn / 320 + f)] == 1000;
    if (SpeechFrame(level, b.active_db)) {
      ++speech_frames;
      speech0 += beam0 ? 1 : 0;
    }
    if (level >= loudest - 30) {
      ++loose;
      loose0 += beam0 ? 1 : 0;
    }
    if (level >= noise_db) {
      ++over;
      over0 += beam0 ? 1 : 0;
    }
    if (level >= noise_db + 10) {
      ++dominant;
      dominant0 += beam0 ? 1 : 0;
    }
  }
  // The same choice in double precision over the stage's bins, and what
  // the talker and the noise alone bring to the beams in speech frames.
  const Channels noise_only = [&] {
    Channels v(3, std::vector<int16_t>(near[0].size()));
    for (int m = 0; m < 3; ++m)
      for (size_t i = 0; i < v[m].size(); ++i) v[m][i] = static_cast<int16_t>(near[m][i] - s[m][i]);
    return v;
  }();
  const RuleModel model = LearnRuleModel(b, near, 2, 255, 4, 40);
  int32_t rule0 = 0, agree = 0;
  double leak_db = 0, talker_over_db = 0;
  for (int32_t f = 0; f < talk / 320; ++f) {
    if (!SpeechFrame(vx::kit::RmsDb(voice, 320 * f, 320 * f + 320), b.active_db)) continue;
    const int32_t at = learn / 320 + f;
    const int rule = RuleChoice(RulePowers(model, near, at));
    rule0 += rule == 0 ? 1 : 0;
    agree += codes[static_cast<size_t>(at)] == 1000 + 500 * rule ? 1 : 0;
    const auto tt = RulePowers(model, s, at), nn = RulePowers(model, noise_only, at);
    leak_db += 10 * std::log10(tt[2] / tt[0]);
    talker_over_db += 10 * std::log10(tt[0] / nn[2]);
  }
  std::printf(
      "largest power, double precision, bins 2-254: beam 0 in %d of %d speech frames, the same "
      "beam as the stage in %d; the talker in beam 2 %.1f dB under beam 0, beam 0's talker %.1f "
      "dB over beam 2's noise (means over the speech frames)\n",
      rule0, speech_frames, agree, leak_db / speech_frames, talker_over_db / speech_frames);
  // The scene's levels as microphone 0 hears them: the talker's active
  // level and the noise alone while the stage learns.
  std::printf(
      "talker at microphone 0: active %.1f dB (mean over the talk %.1f dB); noise %.1f dB\n",
      ActiveLevelDb(std::vector<int16_t>(s[0].begin() + learn, s[0].begin() + learn + talk), rate),
      vx::kit::RmsDb(s[0], learn, learn + talk), vx::kit::RmsDb(near[0], 0, learn));
  int32_t alone = 0, alone2 = 0;
  for (size_t f = (learn + talk) / 320 + 5; f < codes.size(); ++f) {
    ++alone;
    alone2 += codes[f] == 2000 ? 1 : 0;
  }
  // Talker-to-noise over the talk against the talker as the frame carries
  // it without the stage.
  const std::vector<int16_t> ref = TalkerThroughTheFrame(b);
  auto tnr = [&](const std::vector<int16_t>& x, const std::vector<int16_t>& talker) {
    return TalkerToNoiseDb(b, x, talker);
  };
  const double mic_tnr = tnr(near[0], s[0]);
  const double out_tnr = tnr(out[0], ref);
  std::printf(
      "beam 0 in %d of %d speech frames (%d of %d within 30 dB of the loudest), %d of %d with the "
      "talker over the noise, %d of %d with it 10 dB over; beam 2 in %d of %d noise frames; "
      "talker-to-noise %.1f dB (microphone 0 %.1f dB)\n",
      speech0, speech_frames, loose0, loose, over0, over, dominant0, dominant, alone2, alone,
      out_tnr, mic_tnr);
  EXPECT_GE(dominant0, dominant * 9 / 10);
  EXPECT_GE(agree, speech_frames * 9 / 10);
  EXPECT_GE(alone2, alone * 9 / 10);
  EXPECT_GE(out_tnr - mic_tnr, 1.0);
}

// The weights the stage learns on the beam scene's noise alone, applied to
// plane waves from the three look directions (the array's geometry, not the
// stage's steering tables): from 500 Hz to 3.75 kHz (the band split rolls off above), the talker's
// beam passes the talker at unity and puts the point noise 30 dB down; the noise's beam passes the
// noise at unity. Its response to the talker stays near unity below about 1.2 kHz, where a 4 cm
// array cannot tell the two apart.
TEST_F(ProvrBeamFrame, LearnedBeamsPassTheirDirectionAndNullTheNoise) {
  const BeamScene b = MakeBeamScene();
  ConfigureBeamStage(b);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->beam, nullptr);
  const Channels head = {std::vector<int16_t>(b.near[0].begin(), b.near[0].begin() + b.learn),
                         std::vector<int16_t>(b.near[1].begin(), b.near[1].begin() + b.learn),
                         std::vector<int16_t>(b.near[2].begin(), b.near[2].begin() + b.learn)};
  Run(b.rate, head, {});
  const provr_beam_state_t& st = *h->beam;
  ASSERT_EQ(st.ready_b, 1);
  auto value = [](int32_t m, int32_t e) {
    return std::ldexp(static_cast<double>(m), -static_cast<int16_t>(e & 0xFFFF));
  };
  // |w_b^H d| for a plane wave from `deg` at bin k (15.625 Hz a bin).
  auto response_db = [&](int beam, double deg, int32_t k) {
    std::complex<double> y = 0;
    for (int m = 0; m < 3; ++m) {
      const provr_cbfp_t& w = st.w_b[beam][m][k - 2];
      const double lead = (b.mics[m].first * std::cos(deg * M_PI / 180) +
                           b.mics[m].second * std::sin(deg * M_PI / 180)) /
                          343.0;
      const std::complex<double> d = std::polar(1.0, 2 * M_PI * k * 15.625 * lead);
      y += std::conj(std::complex<double>(value(w.re_m, w.re_e), value(w.im_m, w.im_e))) * d;
    }
    return 20 * std::log10(std::max(std::abs(y), 1e-9));
  };
  double worst_null = -200, worst_pass = 0, low_leak = 0;
  for (int32_t k = 32; k < 240; ++k) {
    worst_null = std::max(worst_null, response_db(0, b.look[2], k));
    for (int beam : {0, 2}) {
      worst_pass = std::max(worst_pass, std::fabs(response_db(beam, b.look[beam], k)));
    }
    if (k < 64) low_leak = std::min(low_leak, response_db(2, b.look[0], k));
  }
  std::printf(
      "learned beams: look directions within %.2f dB of unity, noise on beam 0 at most %.1f "
      "dB, talker on beam 2 below 1 kHz at least %.1f dB\n",
      worst_pass, worst_null, low_leak);
  EXPECT_LE(worst_pass, 0.1);
  EXPECT_LE(worst_null, -30.0);
  EXPECT_GE(low_leak, -6.0);
}

// The direction estimator on the beam scene, set up for the array in
// pairwise mode (microphone pairs 0-1 and 0-2, 4 cm, bins 2-100): it is laid
// out with spatial processing and, fed by the frame's spectra, holds one
// 30-degree sector for the point noise source alone.
TEST_F(ProvrBeamFrame, DirectionEstimatorHoldsAStillSource) {
  const BeamScene b = MakeBeamScene();
  ConfigureBeamStage(b);
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(6, &p6, 1184), 0);
  vx_test::Wr32(&p6, 772, MM_DOA_BIT_PAIRWISE);
  vx_test::Wr16(&p6, 776, 2);  // pairs
  // Grid step and count, bin ranges, spacings (0.04 m x 2^26 >> 10) and
  // exponents, microphone pairs of both configurations.
  const int16_t v[22] = {6, 31, 2, 100, 2, 100, 2621, 2621, 2621, 2621, 0,
                         0, 0,  0, 0,   1, 0,   2,    0,    1,    0,    2};
  for (int i = 0; i < 22; ++i) vx_test::Wr16(&p6, 828 + 2 * static_cast<uint32_t>(i), v[i]);
  ASSERT_EQ(Set(6, p6.data(), 1184), 0);
  ASSERT_EQ(Install(DataSize()), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->doa, nullptr);
  ASSERT_NE(h->doa_work, nullptr);
  std::vector<int16_t> az;
  Run(b.rate, b.near, {}, 3, [&] { az.push_back(h->doa->out_az[0]); });
  // Frames 5 to the talker's start: the noise alone.
  int32_t counts[12] = {};
  const int32_t first = 5, last = b.learn / 320;
  for (int32_t f = first; f < last; ++f)
    ++counts[(az[static_cast<size_t>(f)] % 360 + 360) % 360 / 30];
  const int32_t most = *std::max_element(std::begin(counts), std::end(counts));
  std::printf("noise alone: %d of %d frames in one 30-degree sector\n", most, last - first);
  EXPECT_GE(most, (last - first) * 85 / 100);
  EXPECT_EQ(h->doa_frames, static_cast<int16_t>(az.size()));
}

// The direction hold (a start count of 10 frames, a hold limit of 6) on the
// same scene with the matrix form of the estimator, whose tuning allows
// sectors 1 and 2, and in a second case 3 too, as primary. The point noise
// lies in sector 3: allowed, it is held and updated in every frame, which
// clears the hold; not allowed, the held sector 2 is never updated, the hold
// counts to the limit and from then on takes the frame's activity away. With
// the start count out of reach the hold never counts. Every frame's hold and
// activity are checked against the rule on the estimator's own outputs.
TEST_F(ProvrBeamFrame, DirectionHoldTakesTheActivityOfFramesAwayFromTheHeldSector) {
  const BeamScene b = MakeBeamScene();
  constexpr int16_t kLimit = 6;
  struct Case {
    int16_t start;
    int16_t sector3;
  };
  for (const Case c : {Case{10, 1}, Case{10, 0}, Case{32767, 0}}) {
    SCOPED_TRACE(c.start + 100000 * c.sector3);
    SetUp();
    ConfigureBeamStage(b);
    std::vector<uint8_t> p6;
    ASSERT_EQ(Get(6, &p6, 1184), 0);
    vx_test::Wr32(&p6, 772, 0);  // the matrix form, whose sectors the tuning enables
    vx_test::Wr16(&p6, 776, 2);
    const int16_t v[22] = {6, 31, 2, 100, 2, 100, 2621, 2621, 2621, 2621, 0,
                           0, 0,  0, 0,   1, 0,   2,    0,    1,    0,    2};
    for (int i = 0; i < 22; ++i) vx_test::Wr16(&p6, 828 + 2 * static_cast<uint32_t>(i), v[i]);
    vx_test::Wr16(&p6, 876, 1);  // sectors 1 and 2 allowed as primary
    vx_test::Wr16(&p6, 878, 1);
    vx_test::Wr16(&p6, 880, c.sector3);
    vx_test::Wr16(&p6, 990, c.start);  // the estimator's value 120
    vx_test::Wr16(&p6, 904, kLimit);   // its value 52
    ASSERT_EQ(Set(6, p6.data(), 1184), 0);
    ASSERT_EQ(Install(DataSize()), 0);
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    ASSERT_NE(h->doa, nullptr);
    ASSERT_NE(h->activity, nullptr);
    struct Seen {
      int16_t frames, hold, active, held, updated;
    };
    std::vector<Seen> seen;
    Run(b.rate, b.near, {}, 3, [&] {
      const mm_doa_state_t* d = h->doa;
      const int32_t p = d->primary;
      const bool held = p >= 0 && p < 4 && d->sector_enable[p] == 1 && d->enabled_count <= 3;
      seen.push_back({h->doa_frames, h->doa_hold, static_cast<int16_t>(h->activity->active),
                      static_cast<int16_t>(held), static_cast<int16_t>(held && d->sector_flag[p])});
    });
    int32_t counted = 0, cleared = 0, taken = 0, bad = 0, active = 0;
    int16_t prev = 0;
    for (const Seen& x : seen) {
      active += x.active;
      int16_t want = prev;
      if (x.frames >= c.start && x.held == 1) {
        if (x.updated == 1) {
          want = 0;
          ++cleared;
        } else if (prev < kLimit) {
          want = static_cast<int16_t>(prev + 1);
          ++counted;
        } else {
          ++taken;
          if (x.active != 0) ++bad;
        }
      }
      if (x.hold != want) ++bad;
      prev = x.hold;
    }
    const int32_t frames = static_cast<int32_t>(seen.size());
    std::printf(
        "start %d, sector 3 %s: %d frames, %d counted, %d cleared, %d at the limit, %d active, "
        "%d off the rule\n",
        c.start, c.sector3 ? "allowed" : "not allowed", frames, counted, cleared, taken, active,
        bad);
    EXPECT_EQ(bad, 0);
    if (c.start == 32767) {
      EXPECT_EQ(counted + cleared + taken, 0);
      EXPECT_EQ(active, frames);  // the detector's own decision: the noise is active
    } else if (c.sector3 == 1) {
      EXPECT_GE(cleared, frames - c.start);
      EXPECT_EQ(active, frames);
    } else {
      EXPECT_EQ(counted, kLimit);
      EXPECT_GE(taken, frames - c.start - kLimit);
      EXPECT_LE(active, c.start + kLimit);
    }
  }
}

// The gain path after the steered-beam stage on the beam scene. With the
// noise tracking alone the output gains stay at unity; with the gain update
// (every bin under its floor band, over-estimation at its largest, a gain
// floor of 8192) the gains reach the enhanced spectrum at their floor: the
// output falls by 6 dB over the talk and the noise alone, and its
// talker-to-noise stays.
TEST_F(ProvrBeamFrame, GainPathReachesTheEnhancedSpectrum) {
  const BeamScene b = MakeBeamScene();
  auto post = [](uint32_t flags, bool update) {
    return [flags, update](std::vector<uint8_t>& p6) {
      vx_test::Wr32(&p6, 340, static_cast<int32_t>(flags));  // post-stage flag word
      if (!update) return;
      vx_test::Wr16(&p6, 398, 300);  // floor band to bin 600
      for (uint32_t at : {412u, 414u, 416u}) vx_test::Wr16(&p6, at, 32767);
      vx_test::Wr16(&p6, 418, 16384);  // gains start at unity
      vx_test::Wr16(&p6, 432, 8192);   // the new ratio at full weight
      vx_test::Wr16(&p6, 570, 8192);   // the floor band's lowest gain
      vx_test::Wr16(&p6, 474, 300);    // no ceiling on the noise power
    };
  };
  struct Run1 {
    Channels out;
    int32_t off_unity = 0;
    int16_t lowest = 32767, highest = 0;
  };
  auto run = [&](uint32_t flags, bool update) {
    SetUp();
    ConfigureBeamStage(b, post(flags, update));
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    Run1 r;
    EXPECT_NE(h->spec, nullptr);
    if (h->spec == nullptr) return r;
    const int32_t bins = h->spec->bins;
    r.out = Run(b.rate, b.near, {}, 3, [&] {
      for (int32_t k = 0; k < MM_SPEC_BINS; ++k) r.off_unity += h->spec->gain_copy[k] != 16384;
      for (int32_t k = 1; k < bins; ++k) {
        r.lowest = std::min(r.lowest, h->spec->gain_copy[k]);
        r.highest = std::max(r.highest, h->spec->gain_copy[k]);
      }
    });
    return r;
  };
  const Run1 tracked = run(PROVR_POST_NOISE_TRACK, false);
  const Run1 updated = run(PROVR_POST_NOISE_TRACK | PROVR_POST_GAIN_UPDATE, true);
  EXPECT_EQ(tracked.off_unity, 0);
  EXPECT_GE(updated.lowest, 8192);
  EXPECT_LE(updated.highest, 16384);
  const int32_t talk0 = b.learn, talk1 = b.learn + b.talk, tail0 = talk1 + b.rate / 2;
  const double talk =
      vx::kit::RmsDb(updated.out[0], talk0, talk1) - vx::kit::RmsDb(tracked.out[0], talk0, talk1);
  const double tail =
      vx::kit::RmsDb(updated.out[0], tail0, b.n) - vx::kit::RmsDb(tracked.out[0], tail0, b.n);
  const std::vector<int16_t> ref = TalkerThroughTheFrame(b);
  const double tnr0 = TalkerToNoiseDb(b, tracked.out[0], ref);
  const double tnr1 = TalkerToNoiseDb(b, updated.out[0], ref);
  std::printf(
      "gain path at its floor: talk %+.1f dB, noise alone %+.1f dB, talker-to-noise %.1f -> %.1f "
      "dB\n",
      talk, tail, tnr0, tnr1);
  EXPECT_NEAR(talk, -6.0, 0.5);
  EXPECT_NEAR(tail, -6.0, 0.5);
  EXPECT_NEAR(tnr1, tnr0, 0.3);
}

// At 32 kHz the bands above 8 kHz pass beside the transform with the
// upper-band gain pair: while the direction estimator finds a source present
// (and bit 9 of the core control word is clear) the pair is the spatial
// core's output gain of the second-highest bin, doubled. On the beam scene
// with a 12 kHz tone on every microphone and the gain path at its floor of
// 8192 (the pair 16384, -6 dB), the tone falls by 6 dB in the frames with a
// source present and keeps its level in the others; with bit 9 set it keeps
// its level throughout.
TEST_F(ProvrBeamFrame, UpperBandsTakeTheSpatialGainWhileASourceIsPresent) {
  BeamScene b = MakeBeamScene(32000);
  const double tone = 0.02 * 32768;
  for (auto& ch : b.near) {
    for (size_t i = 0; i < ch.size(); ++i) {
      ch[i] = vx::kit::Clip(ch[i] + tone * std::sin(2 * M_PI * 12000.0 * double(i) / 32000.0));
    }
  }
  auto post = [](std::vector<uint8_t>& p6) {
    vx_test::Wr32(&p6, 340, static_cast<int32_t>(PROVR_POST_NOISE_TRACK | PROVR_POST_GAIN_UPDATE));
    vx_test::Wr16(&p6, 398, 300);
    for (uint32_t at : {412u, 414u, 416u}) vx_test::Wr16(&p6, at, 32767);
    vx_test::Wr16(&p6, 418, 16384);
    vx_test::Wr16(&p6, 432, 8192);
    vx_test::Wr16(&p6, 570, 8192);
    vx_test::Wr16(&p6, 474, 300);
  };
  const int32_t frame = static_cast<int32_t>(b.rate) / 50;
  Channels out[2];
  std::vector<int16_t> present;
  for (uint32_t held : {0u, 1u}) {
    SetUp();
    ConfigureBeamStage(b, post, held != 0 ? 1u << 9 : 0u);
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    ASSERT_NE(h->doa, nullptr);
    std::vector<int16_t> seen;
    out[held] = Run(b.rate, b.near, {}, 3, [&] { seen.push_back(h->doa->present); });
    if (held == 0) present = seen;
  }
  // Per frame of the talk, the tone with the pair against the tone held at
  // unity, by whether a source was present (the pair is set before the
  // frame's bands are built).
  double drop[2] = {0, 0};
  int32_t count[2] = {0, 0};
  for (int32_t f = b.learn / frame; f < (b.learn + b.talk) / frame; ++f) {
    const int32_t from = f * frame, to = from + frame;
    const double d = vx::kit::ToneDb(out[0][0], 12000.0, b.rate, from, to) -
                     vx::kit::ToneDb(out[1][0], 12000.0, b.rate, from, to);
    const int i = present[static_cast<size_t>(f)] != 0 ? 1 : 0;
    drop[i] += d;
    ++count[i];
  }
  std::printf(
      "12 kHz tone against the pair held at unity: %+.1f dB in %d frames with a source present, "
      "%+.1f dB in %d without\n",
      count[1] > 0 ? drop[1] / count[1] : 0.0, count[1], count[0] > 0 ? drop[0] / count[0] : 0.0,
      count[0]);
  ASSERT_GT(count[1], 0);
  EXPECT_NEAR(drop[1] / count[1], -6.0, 1.0);
  if (count[0] > 0) {
    EXPECT_NEAR(drop[0] / count[0], 0.0, 1.0);
  }
}

// The low-bin lift (bit 26 of the post-stage flag word) with the gain path
// at its floor of 8192: with a = 0 the first K = 40 gains are pulled all the
// way to unity, the bins above keep the floor; without the bit every gain
// stays at the floor.
TEST_F(ProvrBeamFrame, LowBinLiftPullsTheFirstGainsToUnity) {
  const BeamScene b = MakeBeamScene();
  int16_t low[2] = {}, high[2] = {};
  for (const bool lift : {false, true}) {
    SCOPED_TRACE(lift);
    SetUp();
    ConfigureBeamStage(b, [lift](std::vector<uint8_t>& p6) {
      const uint32_t flags =
          PROVR_POST_NOISE_TRACK | PROVR_POST_GAIN_UPDATE | (lift ? 1u << 26 : 0u);
      vx_test::Wr32(&p6, 340, static_cast<int32_t>(flags));
      vx_test::Wr16(&p6, 398, 300);
      for (uint32_t at : {412u, 414u, 416u}) vx_test::Wr16(&p6, at, 32767);
      vx_test::Wr16(&p6, 418, 16384);
      vx_test::Wr16(&p6, 432, 8192);
      vx_test::Wr16(&p6, 570, 8192);
      vx_test::Wr16(&p6, 474, 300);
    });
    provr_wr16(lib()->f.tuning, PROVR_T_DIRECTION + 2 * 294, 40);  // K
    provr_wr16(lib()->f.tuning, PROVR_T_DIRECTION + 2 * 225, 0);   // a
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    ASSERT_NE(h->spec, nullptr);
    Run(b.rate, b.near, {}, 3);
    low[lift] = 32767;
    high[lift] = 32767;
    for (int32_t k = 1; k < 40; ++k) low[lift] = std::min(low[lift], h->spec->gain_copy[k]);
    for (int32_t k = 40; k < 200; ++k) high[lift] = std::min(high[lift], h->spec->gain_copy[k]);
  }
  std::printf("lowest gain of bins 1-39: %d without the lift, %d with; of bins 40-199: %d, %d\n",
              low[0], low[1], high[0], high[1]);
  EXPECT_LE(low[0], 8300);
  EXPECT_GE(low[1], 16000);
  EXPECT_EQ(high[1], high[0]);
}

// The activity detector's level flag after the gain path: set while the
// post-stage threshold (block 6, byte 486), shifted to the spectral gain
// state's exponent less 8, is below the state's level, the enhanced
// spectrum's mean magnitude at the scale of its 32-bit pairs. In this scene
// the noise alone stays near 11000-12500 on the threshold's scale and the
// talk's loud frames reach 41000: threshold 0 sets the flag in every frame,
// 16000 in the talk's loud frames only and never in the noise alone, 32767 in
// only a few of those. Each frame's flag is checked against the rule in
// double precision.
TEST_F(ProvrBeamFrame, LevelFlagFollowsTheEnhancedSpectrumsLevel) {
  const BeamScene b = MakeBeamScene();
  const int32_t frame = static_cast<int32_t>(b.rate) / 50;
  const int32_t frames = static_cast<int32_t>(b.n) / frame;
  std::vector<int32_t> flags, tails;
  int32_t off_rule = 0;
  int32_t talk_set = 0, tail_set = 0, talk_frames = 0, tail_frames = 0;
  for (const int16_t threshold : {int16_t{0}, int16_t{32767}, int16_t{16000}}) {
    SCOPED_TRACE(threshold);
    SetUp();
    ConfigureBeamStage(
        b, [threshold](std::vector<uint8_t>& p6) { vx_test::Wr16(&p6, 486, threshold); });
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    ASSERT_NE(h->spec, nullptr);
    ASSERT_NE(h->activity, nullptr);
    int32_t set = 0, f = 0;
    off_rule = 0;
    talk_set = tail_set = talk_frames = tail_frames = 0;
    Run(b.rate, b.near, {}, 3, [&] {
      const int32_t n = h->spec->bins;
      double mean = 0;
      for (int32_t k = 0; k < n; ++k) mean += h->spec->mag[k];
      mean = std::floor(mean / n) * 65536.0;
      const double limit = threshold * std::ldexp(1.0, h->spec->acc_exp - 8);
      const int32_t want = std::min(limit, double(INT32_MAX)) < std::min(mean, double(INT32_MAX));
      off_rule += h->activity->loud != want;
      set += h->activity->loud;
      const int32_t from = f * frame;
      if (from >= b.learn && from + frame <= b.learn + b.talk) {
        ++talk_frames;
        talk_set += h->activity->loud;
      } else if (from >= b.learn + b.talk + static_cast<int32_t>(b.rate) / 2) {
        ++tail_frames;
        tail_set += h->activity->loud;
      }
      ++f;
    });
    std::printf(
        "threshold %d: flag set in %d of %d frames (talk %d of %d, tail %d of %d), %d off "
        "the rule\n",
        threshold, set, f, talk_set, talk_frames, tail_set, tail_frames, off_rule);
    EXPECT_EQ(off_rule, 0);
    flags.push_back(set);
    tails.push_back(tail_set);
  }
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[0], frames);
  EXPECT_EQ(tails[0], tail_frames);
  // The middle threshold: set in the talk's loud frames, never in the noise
  // alone; the highest in fewer frames, all of them talk.
  EXPECT_GE(talk_set, talk_frames / 4);
  EXPECT_LT(talk_set, talk_frames * 3 / 4);
  EXPECT_EQ(tail_set, 0);
  EXPECT_GT(flags[1], 0);
  EXPECT_LT(flags[1], talk_set / 2);
  EXPECT_EQ(tails[1], 0);
}

// The band smoothing after the time smoothing (bit 15 of the post-stage flag
// word) on the gain path of the beam scene, with the time smoothing's
// coefficients 0 so that each frame's curve before the band step is the
// frame's target gain_2. Each band k of the suppressor's table takes one
// value, from the band means v of that curve: the first and last bands their
// own (end weights 16384), the middle ones (4 s_k (v_{k-1} + v_{k+1}) +
// 4 c_k v_k) / 65536 with s_k the state's side weights and c_k = 16384 - 2 s_k
// (the side weights are 8192 here, so a middle band takes its neighbours'
// mean); the first three bins (word 122) keep the curve. Checked per frame against a
// double-precision model of those band means; without the bit the bands keep
// their spread.
TEST_F(ProvrBeamFrame, BandSmoothingGivesEachBandItsNeighboursMean) {
  const BeamScene b = MakeBeamScene();
  const int16_t edges[20] = {1,  7,  10, 13, 17, 21,  25,  30,  35,  41,
                             48, 56, 65, 75, 87, 101, 129, 170, 205, 256};
  struct Result {
    int32_t frames = 0, bands_spread = 0, off_model = 0, low_changed = 0;
    double worst = 0;
  };
  Result r[2];
  for (const bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    SetUp();
    ConfigureBeamStage(b, [smooth](std::vector<uint8_t>& p6) {
      const uint32_t flags =
          PROVR_POST_NOISE_TRACK | PROVR_POST_GAIN_UPDATE | (smooth ? 1u << 15 : 0u);
      vx_test::Wr32(&p6, 340, static_cast<int32_t>(flags));
      vx_test::Wr16(&p6, 398, 300);
      for (uint32_t at : {412u, 414u, 416u}) vx_test::Wr16(&p6, at, 32767);
      vx_test::Wr16(&p6, 418, 16384);
      vx_test::Wr16(&p6, 432, 8192);
      vx_test::Wr16(&p6, 570, 4096);  // the floor band's lowest gain
      vx_test::Wr16(&p6, 474, 300);
      vx_test::Wr16(&p6, 442, 0);  // time smoothing: the target at once
      vx_test::Wr16(&p6, 444, 0);
    });
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    ASSERT_NE(h->spec, nullptr);
    const int16_t* s = h->spec->band_weight;
    uint8_t* t = lib()->f.tuning;
    const uint32_t post = PROVR_T_POST;
    provr_wr16(t, post + 2 * 58, 16384);
    provr_wr16(t, post + 2 * 76, 16384);
    for (int k = 1; k <= 17; ++k) provr_wr16(t, post + 2 * (58 + k), 16384 - 2 * s[k]);
    provr_wr16(t, post + 2 * 122, 3);
    Result& out = r[smooth];
    Run(b.rate, b.near, {}, 3, [&] {
      const mm_spec_state_t* sp = h->spec;
      ++out.frames;
      double v[19];
      for (int k = 0; k < 19; ++k) {
        double sum = 0;
        for (int i = edges[k]; i < edges[k + 1]; ++i) sum += sp->gain_2[i];
        v[k] = sum / (edges[k + 1] - edges[k]);
      }
      for (int k = 0; k < 19; ++k) {
        int16_t lo = 32767, hi = -32768;
        for (int i = std::max<int>(edges[k], 3); i < edges[k + 1]; ++i) {
          lo = std::min(lo, sp->gain_target[i]);
          hi = std::max(hi, sp->gain_target[i]);
        }
        out.bands_spread += hi > lo;
        double want = v[k];
        if (k > 0 && k < 18) {
          want = (4.0 * s[k] * (v[k - 1] + v[k + 1]) + 4.0 * (16384 - 2 * s[k]) * v[k]) / 65536;
        }
        const double err = std::max(std::fabs(hi - want), std::fabs(lo - want));
        out.worst = std::max(out.worst, err);
        out.off_model += err > 8;
      }
      for (int i = 0; i < 3; ++i) out.low_changed += sp->gain_target[i] != sp->gain_2[i];
    });
    std::printf(
        "band smoothing %s: %d frames, %d bands with a spread, %d bands off the model "
        "(worst %.1f), %d low bins changed; side weight of band 1 %d\n",
        smooth ? "on" : "off", out.frames, out.bands_spread, out.off_model, out.worst,
        out.low_changed, s[1]);
  }
  EXPECT_EQ(r[1].bands_spread, 0);
  EXPECT_EQ(r[1].off_model, 0);
  EXPECT_EQ(r[1].low_changed, 0);
  // Without the bit the curve is the target itself, bins apart within bands.
  EXPECT_GT(r[0].bands_spread, r[0].frames);
  EXPECT_GT(r[0].off_model, r[0].frames * 2);
}

// The gain curve's amplitudes (bit 6 of the post-stage flag word): per bin
// the square root of the curve's 32-bit level, the power spectrum of the
// enhanced spectrum (the curve stage leaves it as it is), at the amplitude
// exponent (v - 1) / 2 of the curve's exponent v. Against the magnitudes m of
// the same power (which the state keeps at 2^15 sqrt(P / 2^31)) the amplitude
// is m x 2^(1/2 - v/2 + e): m itself for odd v, m / sqrt 2 for even v; v is
// 31 - 2x for the enhanced spectrum's exponent x = 31 - acc_exp, always odd,
// so the amplitudes are the magnitudes. Without the bit the amplitudes stay as set up (0).
TEST_F(ProvrBeamFrame, GainCurveAmplitudesAreTheRootsOfTheCurve) {
  const BeamScene b = MakeBeamScene();
  struct Result {
    int32_t frames = 0, bins = 0, off = 0, nonzero = 0, exp_off = 0;
    std::set<int32_t> exps;
  };
  Result r[2];
  for (const bool curve : {false, true}) {
    SCOPED_TRACE(curve);
    SetUp();
    ConfigureBeamStage(b, [curve](std::vector<uint8_t>& p6) {
      vx_test::Wr32(&p6, 340, curve ? static_cast<int32_t>(PROVR_POST_NOISE_TRACK) : 0);
    });
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    ASSERT_NE(h->spec, nullptr);
    Result& out = r[curve];
    Run(b.rate, b.near, {}, 3, [&] {
      const mm_spec_state_t* sp = h->spec;
      ++out.frames;
      const int32_t e = sp->aux_9_exp;
      out.exps.insert(e);
      // The enhanced spectrum's exponent is x = 31 - acc_exp, so the curve's
      // exponent v = 31 - 2x is odd and e = acc_exp - 16.
      const int32_t v = 31 - 2 * (31 - sp->acc_exp);
      out.exp_off += curve && e != (v - 1) / 2;
      const double scale = v % 2 != 0 ? 1.0 : M_SQRT1_2;
      for (int32_t k = 1; k < sp->bins; ++k) {
        ++out.bins;
        out.nonzero += sp->aux_9[k] != 0;
        const double want = sp->mag[k] * scale;
        out.off += std::fabs(sp->aux_9[k] - want) > 1 + want / 200;
      }
    });
    std::printf(
        "gain curve amplitudes %s: %d frames, %d of %d bins non-zero, %d off the roots, "
        "%zu amplitude exponents (%d off)\n",
        curve ? "on" : "off", out.frames, out.nonzero, out.bins, out.off, out.exps.size(),
        out.exp_off);
  }
  EXPECT_EQ(r[0].nonzero, 0);
  EXPECT_EQ(r[1].off, 0);
  EXPECT_EQ(r[1].exp_off, 0);
  EXPECT_GT(r[1].nonzero, r[1].bins * 9 / 10);
}

}  // namespace
}  // namespace provr_test
