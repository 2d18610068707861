// Frames through the library's process operation, as the adapter passes
// them: far-end noise, its echo on every microphone, three outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mm_pitch.h"
#include "provc_test_fixture.h"
#include "voice/vx_signal_kit.h"

namespace provc_test {
namespace {

constexpr int16_t kUnwritten = 0x5A5A;

// A reproducible white-noise source, unrelated to anything in the library.
struct Noise {
  uint32_t x = 12345;
  int16_t Next(int32_t amp) {
    x = x * 1103515245u + 12345u;
    return static_cast<int16_t>(static_cast<int32_t>((x >> 16) & 0x7FFF) * 2 * amp / 32768 - amp);
  }
};

// One frame of echo: the far signal, and on microphone c the far signal
// 12 + 3c samples late at half level.
class Scene {
 public:
  Scene(int32_t n, int32_t near)
      : n_(n), near_(near), far_(n), mics_(near, std::vector<int16_t>(n)) {}
  void Next() {
    for (int32_t i = 0; i < n_; ++i) {
      history_.push_back(noise_.Next(8000));
      far_[i] = history_.back();
    }
    const int32_t len = static_cast<int32_t>(history_.size());
    for (int32_t c = 0; c < near_; ++c) {
      const int32_t d = 12 + 3 * c;
      for (int32_t i = 0; i < n_; ++i) {
        const int32_t at = len - n_ + i - d;
        mics_[c][i] = at >= 0 ? static_cast<int16_t>(history_[at] / 2) : 0;
      }
    }
  }
  std::vector<int16_t>& mic(int32_t c) { return mics_[c]; }
  std::vector<int16_t>& far() { return far_; }

 private:
  int32_t n_, near_;
  Noise noise_;
  std::vector<int16_t> history_;
  std::vector<int16_t> far_;
  std::vector<std::vector<int16_t>> mics_;
};

class ProvcFrame : public ProvcLib {
 protected:
  // Runs one frame of `scene`; the outputs land in out_.
  // With `two_far` the far signal reaches both far channels.
  int32_t Process(Scene& scene, int32_t n, bool far = true, bool two_far = false) {
    sonvyre_in_desc_t in{};
    in.samples = static_cast<uint32_t>(n);
    in.bytes_per_sample = 2;
    for (int32_t c = 0; c < 3; ++c) in.ptrs[c] = scene.mic(c).data();
    in.ptrs[SONVYRE_MAX_NEAR_PTRS] = far ? scene.far().data() : nullptr;
    if (two_far) in.ptrs[SONVYRE_MAX_NEAR_PTRS + 1] = scene.far().data();
    out_.assign(3, std::vector<int16_t>(n, kUnwritten));
    sonvyre_out_desc_t out{static_cast<uint32_t>(n), 2, out_[0].data(), out_[1].data(),
                           out_[2].data()};
    return kLib.process(h_, &out, 20, &in, 32);
  }
  // The outputs of 30 frames at 16 kHz in a fresh instance after the id-2
  // payload `p2`.
  std::vector<std::vector<int16_t>> Frames(const std::vector<uint8_t>& p2, bool far) {
    SetUp();
    EXPECT_EQ(Set(2, p2.data(), 28), 0);
    DataInit(16000);
    Scene scene(320, 3);
    std::vector<std::vector<int16_t>> all(3);
    for (int f = 0; f < 30; ++f) {
      scene.Next();
      EXPECT_EQ(Process(scene, 320, far), 0);
      for (int k = 0; k < 3; ++k) all[k].insert(all[k].end(), out_[k].begin(), out_[k].end());
    }
    return all;
  }
  std::vector<std::vector<int16_t>> out_;
};

double Energy(const std::vector<int16_t>& x) {
  double e = 0;
  for (int16_t v : x) e += static_cast<double>(v) * v;
  return e;
}

TEST_F(ProvcFrame, ARefusedFrameLeavesTheOutputsAsTheyWere) {
  ASSERT_EQ(SetIo(16000), 0);
  Scene scene(320, 3);
  scene.Next();
  EXPECT_EQ(Process(scene, 320), 1);  // no data memory yet
  for (const auto& o : out_) {
    for (int16_t v : o) ASSERT_EQ(v, kUnwritten);
  }
}

// Every rate the frame path splits: each output is written in full, and a
// second instance fed the same frames gives the same samples.
TEST_F(ProvcFrame, WritesEveryOutputAndRepeatsBitForBit) {
  for (const uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    SCOPED_TRACE(rate);
    const int32_t n = static_cast<int32_t>(rate / 50);
    std::vector<std::vector<int16_t>> first;
    for (int run = 0; run < 2; ++run) {
      SetUp();
      DataInit(rate);
      Scene scene(n, 3);
      std::vector<int16_t> all;
      for (int k = 0; k < 20; ++k) {
        scene.Next();
        ASSERT_EQ(Process(scene, n), 0);
      }
      for (const auto& o : out_) {
        int32_t unwritten = 0;
        for (int16_t v : o) unwritten += v == kUnwritten;
        EXPECT_LT(unwritten, 4);
        EXPECT_GT(Energy(o), 0.0) << &o - &out_[0];
      }
      if (run == 0) first = out_;
    }
    EXPECT_EQ(first, out_);
  }
}

// The echo-cancelled output (word 6 of the configuration names output 2)
// and the primary lose the echo once the canceller has adapted: at 8000 Hz,
// at 16000 Hz on the sub-bands (the default) and on the full-band echo path,
// with the frequency-domain canceller at 8000 Hz and at 16000 Hz (its
// filter on the primary spans both bands: this white noise puts half the
// echo in the upper one), and at
// 8000 Hz on the full-band path at twice the rate, with one far channel and
// with two in the far mode that cancels from the second one only (this
// noise has nothing above 4 kHz at the doubled rate, which the converters'
// images fill).
// Measured (echo-cancelled output / primary, the primary after the
// suppression chain): 69.0/78.0, 67.6/77.8, 68.0/77.8, 31.1/40.8, 37.3/46.5,
// 35.5/48.9 and 35.5/48.9 dB. With the pre-filter run over the bands with one
// state the 16000 Hz sub-band case gave 21.6/35.9 dB.
TEST_F(ProvcFrame, CancelsTheFarEndEcho) {
  struct Case {
    uint32_t rate;
    uint32_t extra_features;
    uint32_t far;
    double min_lec_db;
    double min_primary_db;
  } cases[] = {{8000, 0, 1, 40.0, 60.0},
               {16000, 0, 1, 40.0, 60.0},
               {16000, PROVC_F_FULLBAND_LEC, 1, 40.0, 60.0},
               {8000, PROVC_F_FD_LEC, 1, 25.0, 30.0},
               {16000, PROVC_F_FD_LEC, 1, 25.0, 30.0},
               {8000, PROVC_F_FULLBAND_LEC, 1, 30.0, 40.0},
               {8000, PROVC_F_FULLBAND_LEC, 2, 30.0, 40.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.rate << " Hz, features +" << k.extra_features << ", " << k.far << " far");
    SetUp();
    std::vector<uint8_t> p2 = Payload(3, 28);  // the built-in default
    Wr32(&p2, 0, Rd32(p2, 0) | static_cast<int32_t>(k.extra_features));
    ASSERT_EQ(Set(2, p2.data(), 28), 0);
    if (k.far == 2) {
      std::vector<uint8_t> p4 = Payload(5, 300);
      Wr32(&p4, 0, 2);  // far mode: the second channel is the reference
      ASSERT_EQ(Set(4, p4.data(), 300), 0);
    }
    DataInit(k.rate, 3, k.far);
    const int32_t n = static_cast<int32_t>(k.rate / 50);
    Scene scene(n, 3);
    double near = 0, lec = 0, primary = 0;
    for (int f = 0; f < 250; ++f) {
      scene.Next();
      const double e = Energy(scene.mic(0));
      ASSERT_EQ(Process(scene, n, true, k.far == 2), 0);
      if (f < 200) continue;
      near += e;
      lec += Energy(out_[2]);
      primary += Energy(out_[0]);
    }
    std::printf("%u Hz, features +%u, %u far: echo-cancelled output %.1f dB, primary %.1f dB\n",
                k.rate, k.extra_features, k.far, 10 * std::log10(near / (lec + 1)),
                10 * std::log10(near / (primary + 1)));
    EXPECT_GT(10 * std::log10(near / (lec + 1)), k.min_lec_db);
    EXPECT_GT(10 * std::log10(near / (primary + 1)), k.min_primary_db);
  }
}

// The near pre-filter (a high-pass) runs on each band as a signal of its
// own: a 1 kHz tone, all in the lowest band, comes out of split, filter and
// merge clean. Filtered one band behind the other, each band began with the
// end of the band below and every frame added a click.
TEST_F(ProvcFrame, PreFilterKeepsTheBandsApart) {
  for (uint32_t rate : {16000u, 32000u, 48000u}) {
    SCOPED_TRACE(rate);
    SetUp();
    std::vector<uint8_t> p2 = Payload(3, 28);
    Wr32(&p2, 0, static_cast<int32_t>(PROVC_F_PREFILTER));
    ASSERT_EQ(Set(2, p2.data(), 28), 0);
    DataInit(rate);
    const int32_t n = static_cast<int32_t>(rate / 50);
    const int32_t frames = 25;
    Scene scene(n, 3);
    std::vector<int16_t> all;
    int32_t at = 0;
    for (int f = 0; f < frames; ++f) {
      for (int32_t c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < n; ++i) {
          scene.mic(c)[i] = static_cast<int16_t>(
              std::lround(8000 * std::sin(2 * M_PI * 1000.0 * (at + i) / rate)));
        }
      }
      at += n;
      ASSERT_EQ(Process(scene, n, false), 0);
      all.insert(all.end(), out_[1].begin(), out_[1].end());
    }
    const double thdn = vx::kit::ThdnDb(all, 1000.0, rate, frames * n / 3, frames * n);
    std::printf("pre-filter on a 1 kHz tone at %u Hz: THD+N %.1f dB\n", rate, thdn);
    EXPECT_LT(thdn, -40);
  }
}

// A gain of 0 is not configured: the frames come out as with unity (Q13
// input gains, Q11 output gain). A frame without a far pointer runs as with
// echo cancellation switched off.
TEST_F(ProvcFrame, UnsetGainsAndAMissingFarReference) {
  const std::vector<uint8_t> base = Payload(3, 28);
  const auto unset = Frames(base, true);
  std::vector<uint8_t> unity = base;
  for (uint32_t c = 0; c < 4; ++c) Wr16(&unity, 4 + 2 * c, 8192);
  Wr16(&unity, 20, 2048);
  EXPECT_EQ(Frames(unity, true), unset);
  std::vector<uint8_t> quiet = base;
  Wr16(&quiet, 4, 4096);  // the primary at half level
  EXPECT_NE(Frames(quiet, true), unset);

  std::vector<uint8_t> no_lec = base;
  Wr32(&no_lec, 0, Rd32(base, 0) & ~static_cast<int32_t>(PROVC_F_LEC));
  EXPECT_EQ(Frames(base, false), Frames(no_lec, true));
}

// Microphone correlation (bit 4) runs on the band-0 signals: uncorrelated
// noise on the microphones gives the primary a positive uncorrelated level,
// which steers the high-pass on the near channels, so the primary output
// differs from the run without bit 4.
TEST_F(ProvcFrame, MicrophoneCorrelationSteersTheHighPass) {
  std::vector<int16_t> primary[2];
  for (int with = 0; with < 2; ++with) {
    SetUp();
    std::vector<uint8_t> p2 = Payload(3, 28);
    int32_t f0 = Rd32(p2, 0) & ~static_cast<int32_t>(PROVC_F_MIC_CORR);
    if (with == 1) f0 |= static_cast<int32_t>(PROVC_F_MIC_CORR);
    Wr32(&p2, 0, f0);
    ASSERT_EQ(Set(2, p2.data(), 28), 0);
    DataInit(16000);
    Scene scene(320, 3);
    Noise noise[3];
    for (int c = 0; c < 3; ++c) noise[c].x = 777u + 1000u * c;
    for (int f = 0; f < 50; ++f) {
      for (int c = 0; c < 3; ++c) {
        for (int16_t& v : scene.mic(c)) v = noise[c].Next(3000);
      }
      ASSERT_EQ(Process(scene, 320, false), 0);
      primary[with].insert(primary[with].end(), out_[0].begin(), out_[0].end());
    }
    if (with == 1) {
      ASSERT_NE(state()->mic_corr, nullptr);
      EXPECT_GT(static_cast<mm_mic_corr_t*>(state()->mic_corr)->level_smooth[0], 0);
    } else {
      EXPECT_EQ(state()->mic_corr, nullptr);
    }
  }
  EXPECT_NE(primary[0], primary[1]);
}

// Global effect 2 turns the multi-microphone stage on (and cancellation
// off). Without a held direction the hold counter stays 0; the core's gains
// shape the primary alone: it falls below the run with cancellation switched
// off alone, the gains it keeps lie in (0, 1], the outputs of the other
// microphones stay as they were.
TEST_F(ProvcFrame, MultiMicrophoneStageScalesThePrimaryByItsGains) {
  const std::vector<uint8_t> base = Payload(3, 28);
  std::vector<uint8_t> no_lec = base;
  Wr32(&no_lec, 0, Rd32(base, 0) & ~static_cast<int32_t>(PROVC_F_LEC));
  const auto plain = Frames(no_lec, true);

  SetUp();
  ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
  DataInit(16000);
  ASSERT_NE(T32(PROVC_T_FEATURE) & static_cast<int32_t>(PROVC_F_MM_CORE), 0);
  ASSERT_NE(state()->spec, nullptr);
  Scene scene(320, 3);
  std::vector<std::vector<int16_t>> all(3);
  for (int f = 0; f < 30; ++f) {
    scene.Next();
    ASSERT_EQ(Process(scene, 320), 0);
    for (int k = 0; k < 3; ++k) all[k].insert(all[k].end(), out_[k].begin(), out_[k].end());
  }
  EXPECT_EQ(state()->mm_frames, 30);
  EXPECT_EQ(state()->dir.hold_counter, 0);
  for (int32_t k = 1; k < state()->bins[1]; ++k) {
    ASSERT_GT(state()->held_gains[k], 0) << k;
    ASSERT_LE(state()->held_gains[k], 16384) << k;
  }
  EXPECT_EQ(all[1], plain[1]);
  EXPECT_EQ(all[2], plain[2]);
  const std::vector<int16_t> ours(all[0].begin() + 3200, all[0].end());
  const std::vector<int16_t> ref(plain[0].begin() + 3200, plain[0].end());
  const double drop = 10 * std::log10(Energy(ours) / Energy(ref));
  std::printf("primary against the run without the stage: %+.1f dB\n", drop);
  EXPECT_LT(drop, -1.0);
}

// The core's analysis of the primary against the reference microphone
// (microphone 1): a harmonic sound (fundamental 250 Hz, harmonics falling
// as 1/h) reaches microphone 1 at half the level of microphones 0 and 2,
// then silence follows. The level difference brings both magnitude spectra
// to one exponent, so the part of the primary that the reference does not
// explain is half of it at the harmonics; the primary's periodicity tracker
// finds the fundamental (bin 16 of 15.625 Hz, lag 15); the hold level follows its
// voicing decision frame by frame: 100 up in a voiced frame while below
// the tuned limit L, 1 down otherwise while above -L.
TEST_F(ProvcFrame, CoreComparesThePrimaryWithTheReferenceAndTracksItsPitch) {
  SetUp();
  ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
  DataInit(16000);
  const auto* an = static_cast<const mm_analysis_state_t*>(state()->analysis);
  ASSERT_NE(an, nullptr);
  ASSERT_NE(an->level_diff, nullptr);
  ASSERT_NE(an->pitch[1], nullptr);
  ASSERT_NE(T32(PROVC_T_DOA) & (1 << 5), 0);  // the hold level runs
  const int32_t limit = T16(PROVC_V(PROVC_T_DOA, 106));
  const int32_t n = 320;
  std::vector<int16_t> voice(n * 60, 0);
  for (int32_t h = 1; h <= 10; ++h) {
    const std::vector<int16_t> tone = vx::kit::Tone(n * 40, 250.0 * h, 16000, 6000.0 / h, h);
    for (int32_t i = 0; i < n * 40; ++i) voice[i] = static_cast<int16_t>(voice[i] + tone[i]);
  }
  Scene scene(n, 3);
  std::fill(scene.far().begin(), scene.far().end(), 0);
  int32_t voiced_frames = 0;
  for (int32_t f = 0; f < 60; ++f) {
    for (int32_t c = 0; c < 3; ++c) {
      for (int32_t i = 0; i < n; ++i) {
        const int16_t v = voice[f * n + i];
        scene.mic(c)[i] = static_cast<int16_t>(c == 1 ? v / 2 : v);
      }
    }
    const int16_t before = state()->dir.hold_level;
    ASSERT_EQ(Process(scene, n), 0);
    const int16_t after = state()->dir.hold_level;
    const bool voiced = an->pitch[1]->voiced != 0;
    voiced_frames += voiced ? 1 : 0;
    if (voiced) {
      EXPECT_EQ(after, before < limit ? std::min(before + 100, 32767) : before) << f;
    } else {
      EXPECT_EQ(after, before > -limit ? before - 1 : before) << f;
    }
    if (f == 30) {
      const mm_level_diff_t* ld = an->level_diff;
      EXPECT_EQ(an->pitch[1]->lag, 15);  // lag k: the fundamental in bin k + 1
      for (int32_t h = 1; h <= 4; ++h) {
        const int32_t a = ld->spec_a[16 * h];
        const int32_t rest = ld->out_residual[16 * h];
        std::printf("harmonic %d: primary %d, unexplained by the reference %d\n", h, a, rest);
        EXPECT_GT(a, 200) << h;
        EXPECT_NEAR(2.0 * rest, a, 0.1 * a) << h;
      }
    }
  }
  std::printf("voiced frames %d of 60, hold level %d\n", voiced_frames, state()->dir.hold_level);
  EXPECT_GT(voiced_frames, 0);
  EXPECT_LT(voiced_frames, 60);
}

// The multi-microphone stage with its core (spectral change on) at every
// rate, in long- and short-frame mode: every output written, and a second
// run repeats the first bit for bit.
TEST_F(ProvcFrame, CoreRepeatsItselfAtEveryRateAndFrameMode) {
  for (const uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    for (const bool shrt : {false, true}) {
      SCOPED_TRACE(testing::Message() << rate << (shrt ? " short" : " long"));
      const int32_t n = static_cast<int32_t>(rate / 50);
      std::vector<std::vector<int16_t>> first;
      for (int run = 0; run < 2; ++run) {
        SetUp();
        std::vector<uint8_t> p2 = Payload(3, 28);
        uint32_t features = static_cast<uint32_t>(Rd32(p2, 0)) | PROVC_F_MM | PROVC_F_MM_CORE;
        if (shrt) features |= PROVC_F_SHORT;
        Wr32(&p2, 0, static_cast<int32_t>(features));
        ASSERT_EQ(Set(2, p2.data(), 28), 0);
        std::vector<uint8_t> p6 = Payload(7, 1060);
        Wr32(&p6, 644, Rd32(p6, 644) | (1 << 13));
        ASSERT_EQ(Set(6, p6.data(), 1060), 0);
        DataInit(rate);
        ASSERT_NE(state()->analysis, nullptr);
        Scene scene(n, 3);
        for (int k = 0; k < 20; ++k) {
          scene.Next();
          ASSERT_EQ(Process(scene, n), 0);
        }
        for (const auto& o : out_) EXPECT_GT(Energy(o), 0.0) << &o - &out_[0];
        if (run == 0) first = out_;
      }
      EXPECT_EQ(first, out_);
    }
  }
}

// The spectral change of the primary (control B bit 13): its history takes
// one change sum a frame up to 40, the tracked level's minimum waits 130
// frames; noise after silence rises above the quiet reference; the
// direction state's level flag tells its tracked level below the tuned
// limit. With the bit clear the record is left as the build set it.
TEST_F(ProvcFrame, SpectralChangeKeepsItsHistoryOnlyWhenSwitchedOn) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
    std::vector<uint8_t> p6 = Payload(7, 1060);
    const uint32_t b = static_cast<uint32_t>(Rd32(p6, 644));
    Wr32(&p6, 644, static_cast<int32_t>(on ? b | (1u << 13) : b & ~(1u << 13)));
    Wr32(&p6, 692, 1);  // the level flag's limit (direction value 114)
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataInit(16000);
    const auto* an = static_cast<const mm_analysis_state_t*>(state()->analysis);
    ASSERT_NE(an, nullptr);
    ASSERT_NE(an->flux, nullptr);
    Scene scene(320, 3);
    Noise noise;
    for (int32_t f = 0; f < 150; ++f) {
      for (int32_t c = 0; c < 3; ++c) {
        for (int16_t& v : scene.mic(c)) v = f < 20 ? 0 : noise.Next(3000);
      }
      std::fill(scene.far().begin(), scene.far().end(), 0);
      ASSERT_EQ(Process(scene, 320), 0);
      const mm_flux_state_t* fx = an->flux;
      if (!on) {
        ASSERT_EQ(fx->hist_count, 0) << f;
        ASSERT_EQ(fx->frames_seen, 0) << f;
        continue;
      }
      ASSERT_EQ(fx->hist_count, std::min(f + 1, 40)) << f;
      ASSERT_EQ(fx->frames_seen, std::min(f + 1, 130)) << f;
      if (f < 130) {
        ASSERT_EQ(fx->level_min, 27000) << f;
      }
      if (f == 30) {
        EXPECT_GT(fx->change, 54);
      }
      // The direction state's level flag follows the tracked level (the
      // largest value until the trackers' first frame, 0 after it).
      EXPECT_EQ(state()->dir.level_flag, fx->level_a < T32(PROVC_V(PROVC_T_DOA, 114)) ? 1 : 0) << f;
    }
  }
}

// The activity gate on the band-level detector (control A bits 9 and 21):
// the primary's band energy over bins 10 .. 160 against its tracked floor
// (minimum statistics over 4 x 8 frames, activity at 3x the floor, 5 frames
// of hold). Steady noise is taken as noise once the floor has settled; a
// stretch 12 dB louder is taken as activity within its first four frames
// (the spectra lag the input) to its end, and the noise again after the
// hold.
TEST_F(ProvcFrame, BandLevelDetectorGatesTheActivity) {
  SetUp();
  ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
  std::vector<uint8_t> p6 = Payload(7, 1060);
  Wr32(&p6, 160, (1 << 9) | (1 << 21));
  const int16_t tracker[7] = {31457, 27853, 4, 8, 25231, 19005, 17367};
  for (uint32_t k = 0; k < 7; ++k) Wr16(&p6, 184 + 2 * k, tracker[k]);
  Wr16(&p6, 276, 0);    // no smoothing of the band energy
  Wr16(&p6, 280, 768);  // threshold, Q8
  Wr16(&p6, 302, 5);    // hold frames
  Wr16(&p6, 308, 10);   // band-energy bins
  Wr16(&p6, 306, 160);
  ASSERT_EQ(Set(6, p6.data(), 1060), 0);
  DataInit(16000);
  const auto* act = static_cast<const mm_activity_state_t*>(state()->activity);
  ASSERT_NE(act, nullptr);
  ASSERT_NE(act->extra_tracker, nullptr);
  Scene scene(320, 3);
  Noise noise;
  std::vector<int16_t> active;
  for (int f = 0; f < 120; ++f) {
    const int32_t amp = f >= 60 && f < 80 ? 8000 : 2000;
    for (int c = 0; c < 3; ++c) {
      for (int16_t& v : scene.mic(c)) v = noise.Next(amp);
    }
    ASSERT_EQ(Process(scene, 320, false), 0);
    active.push_back(act->active);
  }
  for (int f = 40; f < 60; ++f) EXPECT_EQ(active[f], 0) << f;
  for (int f = 64; f < 80; ++f) EXPECT_EQ(active[f], 1) << f;
  for (int f = 90; f < 120; ++f) EXPECT_EQ(active[f], 0) << f;
}

// Microphone calibration (control D bit 12, id 6 bytes 344-345) on the
// multi-microphone stage: the calibrator is fed every frame and its gains
// (Q13) scale the channels from 1 on. While they are unity (white noise on
// every microphone leaves them there) the outputs are those of the run
// without calibration, bit for bit.
TEST_F(ProvcFrame, CalibrationAtUnityGainsChangesNothing) {
  std::vector<std::vector<int16_t>> outs[2];
  for (int with = 0; with < 2; ++with) {
    SCOPED_TRACE(with);
    SetUp();
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
    std::vector<uint8_t> p6 = Payload(7, 1060);
    const int32_t d = Rd16(p6, 344);
    Wr16(&p6, 344, with == 1 ? (d | (1 << 12)) : (d & ~(1 << 12)));
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataInit(16000);
    ASSERT_EQ(state()->vp3 != nullptr, with == 1);
    Scene scene(320, 3);
    Noise noise;
    outs[with].assign(3, {});
    for (int f = 0; f < 50; ++f) {
      for (int c = 0; c < 3; ++c) {
        for (int16_t& v : scene.mic(c)) v = noise.Next(c == 1 ? 3000 : 6000);
      }
      ASSERT_EQ(Process(scene, 320, false), 0);
      for (int k = 0; k < 3; ++k)
        outs[with][k].insert(outs[with][k].end(), out_[k].begin(), out_[k].end());
    }
    if (with == 1) {
      int16_t info[18] = {};
      int32_t len = 0;
      ASSERT_EQ(mmb_get_info(static_cast<mmb_state_t*>(state()->vp3), 1, info, 18, &len), 0);
      ASSERT_EQ(info[0], 3);
      EXPECT_EQ(info[1], 8192);
      EXPECT_EQ(info[2], 8192);
    }
  }
  EXPECT_EQ(outs[0], outs[1]);
}

// Microphone-break detection (id 0x100B enabled) compares the primary's
// lowest band with the reference microphone's: a silent primary beside a
// loud second microphone is found broken after the hold frames, two live
// microphones are not.
TEST_F(ProvcFrame, SilentPrimaryBesideLiveMicrophonesIsFoundBroken) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    SetUp();
    std::vector<uint8_t> mb = Payload(0x100C, 20);
    Wr16(&mb, 0, 1);   // enable
    Wr16(&mb, 10, 5);  // hold frames
    ASSERT_EQ(Set(0x100B, mb.data(), 20), 0);
    DataInit(16000);
    ASSERT_NE(state()->mic_break, nullptr);
    Scene scene(320, 3);
    Noise noise;
    for (int f = 0; f < 60; ++f) {
      for (int c = 0; c < 3; ++c) {
        for (int16_t& v : scene.mic(c)) v = silent && c == 0 ? 0 : noise.Next(6000);
      }
      ASSERT_EQ(Process(scene, 320, false), 0);
    }
    const auto* mbs = static_cast<const vpb_actgate_state_t*>(state()->mic_break);
    EXPECT_EQ(mbs->user[MM_BREAK_BROKEN], silent ? 1 : 0);
  }
}

// Noise statistics (control D bit 11): the spectral state's level tracker
// follows the primary's noise floor, and the periodicity record's per-bin
// ratios of the primary's level over it stand high on the harmonics of a
// 250 Hz voice (every 16th bin) and low between them; with the bit clear
// the ratios stay 0.
TEST_F(ProvcFrame, NoiseStatisticsRateTheHarmonicsOverTheTrackedFloor) {
  const int32_t n = 320, frames = 150;
  std::vector<int16_t> voice(n * frames, 0);
  for (int32_t h = 1; h <= 10; ++h) {
    const std::vector<int16_t> tone = vx::kit::Tone(n * frames, 250.0 * h, 16000, 6000.0 / h, h);
    for (int32_t i = 0; i < n * frames; ++i) voice[i] = static_cast<int16_t>(voice[i] + tone[i]);
  }
  double on_harmonic[2] = {}, between[2] = {};
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
    std::vector<uint8_t> p6 = Payload(7, 1060);
    const int32_t d = Rd16(p6, 344);
    Wr16(&p6, 344, static_cast<int16_t>(on ? d | (1 << 11) : d & ~(1 << 11)));
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataInit(16000);
    const auto* an = static_cast<const mm_analysis_state_t*>(state()->analysis);
    ASSERT_NE(an, nullptr);
    ASSERT_NE(an->pitch[1], nullptr);
    Scene scene(n, 3);
    Noise noise;
    std::fill(scene.far().begin(), scene.far().end(), 0);
    for (int32_t f = 0; f < frames; ++f) {
      for (int32_t c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < n; ++i) {
          scene.mic(c)[i] = static_cast<int16_t>(voice[f * n + i] + noise.Next(200));
        }
      }
      ASSERT_EQ(Process(scene, n), 0);
    }
    const int32_t* r = an->pitch[1]->snr_bins;
    for (int32_t k = 8; k < 88; ++k) {
      const bool harmonic = k % 16 == 0;
      (harmonic ? on_harmonic[on] : between[on]) += r[k] / (harmonic ? 5.0 : 75.0);
    }
  }
  std::printf("ratio on the harmonics %.0f, between %.0f (off: %.0f, %.0f)\n", on_harmonic[1],
              between[1], on_harmonic[0], between[0]);
  EXPECT_EQ(on_harmonic[0], 0.0);
  EXPECT_EQ(between[0], 0.0);
  EXPECT_GT(on_harmonic[1], 3 * between[1]);
  EXPECT_GT(between[1], 0.0);
}

// The per-bin statistics (control B bits 8 and 9): a 1 kHz tone over faint
// noise puts the primary's roll-off (85 % of its energy) at the tone's bin,
// and the steady tone's bins are marked; with the bits clear the record
// stays as set up.
TEST_F(ProvcFrame, BinStatisticsFindTheRollOffAndTheSteadyBands) {
  const int32_t n = 320, frames = 60;
  const std::vector<int16_t> tone = vx::kit::Tone(n * frames, 1000.0, 16000, 8000.0, 1);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
    std::vector<uint8_t> p6 = Payload(7, 1060);
    const uint32_t b = static_cast<uint32_t>(Rd32(p6, 644));
    Wr32(&p6, 644, static_cast<int32_t>(on ? b | 0x300u : b & ~0x300u));
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataInit(16000);
    const auto* an = static_cast<const mm_analysis_state_t*>(state()->analysis);
    ASSERT_NE(an, nullptr);
    ASSERT_NE(an->rolloff, nullptr);
    Scene scene(n, 3);
    Noise noise;
    std::fill(scene.far().begin(), scene.far().end(), 0);
    for (int32_t f = 0; f < frames; ++f) {
      for (int32_t c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < n; ++i) {
          scene.mic(c)[i] = static_cast<int16_t>(tone[f * n + i] + noise.Next(100));
        }
      }
      ASSERT_EQ(Process(scene, n), 0);
    }
    const mm_rolloff_state_t* r = an->rolloff;
    std::printf("%s: roll-off %d, %d units marked, tone bin flagged %d\n", on ? "on" : "off",
                r->roll_hist[0], r->n_marked, r->bin_flag[64]);
    if (!on) {
      EXPECT_EQ(r->roll_hist[0], 0);
      EXPECT_EQ(r->n_marked, 0);
      continue;
    }
    EXPECT_NEAR(r->roll_hist[0], 64, 1);
    EXPECT_GT(r->n_marked, 0);
    EXPECT_EQ(r->bin_flag[64], 1);
  }
}

// The final analysis (control D bit 7) on a steady hum (harmonics of
// 250 Hz, every 16th bin) with the talker silent: the processed primary's
// magnitudes (tracker 2) find the hum's lag where the reference analysis of
// the packed spectrum (tracker 3) does not, so that band alone is kept; the
// smoothed gains of the bins its six harmonics are spread to (less the tops
// the next band's spread overwrites) fall to the
// attenuation's quarter, every other bin stays at unity, and the gains
// applied take energy out of the output. With the bit clear the record
// keeps its set-up gains (unity) and nothing is marked.
TEST_F(ProvcFrame, FinalAnalysisAttenuatesASteadyHumsHarmonics) {
  const int32_t n = 320, frames = 200;
  std::vector<int16_t> hum(n * frames, 0);
  for (int32_t h = 1; h <= 8; ++h) {
    const std::vector<int16_t> tone = vx::kit::Tone(n * frames, 250.0 * h, 16000, 4000.0 / h, h);
    for (int32_t i = 0; i < n * frames; ++i) hum[i] = static_cast<int16_t>(hum[i] + tone[i]);
  }
  constexpr int32_t kQuarter = 536854528;  // 0.25 in Q31 after smoothing
  double out_energy[2] = {};
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
    std::vector<uint8_t> p6 = Payload(7, 1060);
    const int32_t d = Rd16(p6, 344);
    Wr16(&p6, 344, static_cast<int16_t>(on ? d | (1 << 7) : d & ~(1 << 7)));
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataInit(16000);
    const auto* an = static_cast<const mm_analysis_state_t*>(state()->analysis);
    ASSERT_NE(an, nullptr);
    ASSERT_NE(an->noise_floor, nullptr);
    Scene scene(n, 3);
    Noise noise;
    std::fill(scene.far().begin(), scene.far().end(), 0);
    for (int32_t f = 0; f < frames; ++f) {
      for (int32_t c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < n; ++i) {
          scene.mic(c)[i] = static_cast<int16_t>(hum[f * n + i] + noise.Next(100));
        }
      }
      ASSERT_EQ(Process(scene, n), 0);
      if (f >= frames - 50) out_energy[on] += Energy(out_[0]);
    }
    const mm_noise_floor_t* r = an->noise_floor;
    int32_t bands = 0, band = -1;
    for (int32_t b = 0; b < 42; ++b) {
      if (r->band_diff[b] == 0) continue;
      ++bands;
      band = b;
    }
    int32_t marked = 0, unity = 0, other = 0;
    for (int32_t k = 1; k < 257; ++k) {
      bool harmonic = false;
      for (int32_t h = 1; h <= 6 && band > 0; ++h) {
        const int32_t w = h == 1 ? 0 : (h == 2 ? 1 : (h == 3 ? 2 : 3));
        // The next band (no excess) overwrites the top of this one's range.
        const int32_t top = std::min(h * band + w, h * (band + 1) - w - 1);
        harmonic = harmonic || (k >= h * band - w && k <= top);
      }
      const int32_t g = r->gain_smooth[k];
      if (harmonic && g == kQuarter) {
        ++marked;
      } else if (!harmonic && g >= 0x7FFE0000) {
        ++unity;
      } else {
        ++other;
      }
    }
    std::printf(
        "%s: lags %d / %d, %d band(s) (band %d), %d bins at a quarter, %d at unity, %d "
        "other; output %.1f dB\n",
        on ? "on" : "off", an->pitch[2]->lag, an->pitch[3]->lag, bands, band, marked, unity, other,
        10 * std::log10(out_energy[on] + 1));
    EXPECT_EQ(other, 0);
    if (!on) {
      EXPECT_EQ(bands, 0);
      EXPECT_EQ(unity, 256);
      continue;
    }
    EXPECT_EQ(r->talker_active, 0);
    EXPECT_EQ(bands, 1);
    EXPECT_NEAR(band, 15, 1);  // the tracker's lag of a fundamental at bin 16
    EXPECT_EQ(marked, 1 + 2 + 3 + 4 + 5 + 6);
  }
  EXPECT_LT(out_energy[1], 0.95 * out_energy[0]);
}

// Frame f of two tones from opposite sides (2 samples a microphone): 500 Hz
// one way and a quieter 1500 Hz the other, swapped once `late`.
void TwoTones(Scene& scene, Noise& noise, int32_t f, bool late) {
  const int32_t n = static_cast<int32_t>(scene.mic(0).size());
  for (int32_t c = 0; c < 3; ++c) {
    const double da = 2.0 * (late ? 2 - c : c), db = 2.0 * (late ? c : 2 - c);
    for (int32_t i = 0; i < n; ++i) {
      const double t = f * n + i;
      const double v = 8000 * std::sin(2 * M_PI * 500 * (t - da) / 16000) +
                       3000 * std::sin(2 * M_PI * 1500 * (t - db) / 16000);
      scene.mic(c)[i] = static_cast<int16_t>(v + noise.Next(50));
    }
  }
}

// The direction-window gains (control B bit 3) on a scene whose directions
// change: a 500 Hz tone (bin 32) and a quieter 1500 Hz tone (bin 96) reach
// the three microphones from opposite sides (2 samples a microphone, one
// tone each way), and halfway through the two swap sides. The estimator
// scores its pairs one by one (control B bit 25: the default matrix set-up
// has no steering gain for its first configuration, so every candidate
// scores alike there) and the hold level stays 0 (bit 5 clear), so the
// windows keep their tuned widths: beam 0 passes 90 degrees either side of
// the look (0 degrees, the search having no direction yet) and is down to
// its floor past 100. Each tone's bin takes its direction from the tracked
// candidates of that frame, and the gain the monitor record reports for it
// is unity (less the one unit the raw gain's rounding takes) while its
// direction is inside the window and one slew step
// towards the floor while it is outside (the gain basis sets the gains to
// unity every frame). With bit 3 clear the gains stay at unity.
TEST_F(ProvcFrame, DirectionWindowGainsFollowEachBinsDirection) {
  const int32_t n = 320, frames = 120;
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
    std::vector<uint8_t> p6 = Payload(7, 1060);
    const int32_t b = (Rd32(p6, 644) & ~((1 << 5) | (1 << 3))) | (1 << 25) | (on ? 1 << 3 : 0);
    Wr32(&p6, 644, b);
    Wr16(&p6, 952, 90);   // inner half-width of beam 0
    Wr16(&p6, 954, 100);  // its outer half-width
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataInit(16000);
    const auto* one = static_cast<const mm_dirgain_state_t*>(state()->dirgain[0]);
    const auto* doa = static_cast<const mm_doa_state_t*>(state()->doa);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(doa, nullptr);
    Scene scene(n, 3);
    std::fill(scene.far().begin(), scene.far().end(), 0);
    Noise noise;
    int32_t inside = 0, outside = 0, other = 0, low = 16384;
    int32_t dir_a[2] = {}, dir_b[2] = {};
    for (int32_t f = 0; f < frames; ++f) {
      const bool late = f >= frames / 2;
      TwoTones(scene, noise, f, late);
      ASSERT_EQ(Process(scene, n), 0);
      std::vector<uint8_t> m;
      ASSERT_EQ(Get(9, &m, 984), 0);
      if (f % (frames / 2) < 10) continue;  // settling after the start and the swap
      ASSERT_EQ(doa->out_az[0], 0);
      for (const int32_t bin : {32, 96}) {
        // Degrees from the look, -180 .. 180.
        int32_t away = one->bin_direction[bin - 1] % 360;
        if (away > 180) away -= 360;
        const int32_t g = Rd16(m, 92 + 2 * bin);
        if (!on) {
          other += g != 16384;
          continue;
        }
        (bin == 32 ? dir_a : dir_b)[late] = one->bin_direction[bin - 1];
        if (std::abs(away) <= 90 && g >= 16383) {
          ++inside;
        } else if (std::abs(away) > 100 && g < 16384) {
          ++outside;
          low = std::min(low, g);
        } else {
          ++other;
        }
      }
    }
    std::printf(
        "%s: 500 Hz from %d then %d degrees, 1500 Hz from %d then %d; %d bins inside, %d "
        "outside (lowest gain %d), %d other\n",
        on ? "on" : "off", dir_a[0], dir_a[1], dir_b[0], dir_b[1], inside, outside, low, other);
    EXPECT_EQ(other, 0);
    if (!on) continue;
    // 100 frames, two tones each: one inside and one outside every frame.
    EXPECT_EQ(inside, 100);
    EXPECT_EQ(outside, 100);
    // The two tones swap: each takes the other's direction of the first half.
    EXPECT_EQ(dir_a[1], dir_b[0]);
    EXPECT_EQ(dir_b[1], dir_a[0]);
    EXPECT_NE(dir_a[0], dir_b[0]);
    EXPECT_LT(low, 14000);
  }
}

// Angle in degrees between the direction vectors of two candidate pairs
// (angles a and b of the pair less 90 degrees: x = sin a, y = sin b, the
// third component what is left of the unit length, or none and the vector
// brought to unit length in the plane when nothing is left).
double PairAngle(double a0, double b0, double a1, double b1) {
  auto vec = [](double a, double b, double v[3]) {
    v[0] = std::sin((a - 90) * M_PI / 180);
    v[1] = std::sin((b - 90) * M_PI / 180);
    const double e = v[0] * v[0] + v[1] * v[1];
    if (e <= 1) {
      v[2] = std::sqrt(1 - e);
    } else {
      v[0] /= std::sqrt(e);
      v[1] /= std::sqrt(e);
      v[2] = 0;
    }
  };
  double u[3], w[3];
  vec(a0, b0, u);
  vec(a1, b1, w);
  return std::acos(std::clamp(u[0] * w[0] + u[1] * w[1] + u[2] * w[2], -1.0, 1.0)) * 180 / M_PI;
}

// The same scene with the spatial variant (bit 6 of the window flags, both
// curves): the candidate tracker runs in its tracking mode and leaves the
// bin directions alone; each tone's bin keeps its own candidate pair, the
// two pairs trade places when the tones swap sides, and the main gain of a
// bin is unity while the angle between its pair's direction and the look
// pair's (the primary's candidates, 0 and 0 with no direction searched yet)
// is within the inner 60 degrees, and a slew step towards the floor past the
// outer 90. The variant keeps a single window record.
TEST_F(ProvcFrame, SpatialWindowGainsFollowEachBinsCandidatePair) {
  const int32_t n = 320, frames = 120;
  SetUp();
  ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
  std::vector<uint8_t> p6 = Payload(7, 1060);
  Wr32(&p6, 644, (Rd32(p6, 644) & ~(1 << 5)) | (1 << 25) | (1 << 3));
  Wr16(&p6, 938, static_cast<int16_t>(Rd16(p6, 938) | (1 << 6) | (1 << 7) | (1 << 8)));
  Wr16(&p6, 952, 60);  // inner half-width of the main curve
  Wr16(&p6, 954, 90);  // its outer half-width
  ASSERT_EQ(Set(6, p6.data(), 1060), 0);
  DataInit(16000);
  const auto* one = static_cast<const mm_dirgain_state_t*>(state()->dirgain[0]);
  const auto* doa = static_cast<const mm_doa_state_t*>(state()->doa);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(doa, nullptr);
  EXPECT_EQ(state()->dirgain[1], nullptr);
  Scene scene(n, 3);
  std::fill(scene.far().begin(), scene.far().end(), 0);
  Noise noise;
  int32_t pair_a[2][2] = {}, pair_b[2][2] = {};
  int32_t inside = 0, outside = 0, other = 0, directions = 0;
  for (int32_t f = 0; f < frames; ++f) {
    const bool late = f >= frames / 2;
    TwoTones(scene, noise, f, late);
    ASSERT_EQ(Process(scene, n), 0);
    std::vector<uint8_t> m;
    ASSERT_EQ(Get(9, &m, 984), 0);
    if (f % (frames / 2) < 10) continue;
    ASSERT_EQ(doa->out_cand[0], 0);
    ASSERT_EQ(doa->out_cand[1], 0);
    for (const int32_t bin : {32, 96}) {
      const int16_t* c = one->candidate_index[bin - 1];
      int32_t(&pair)[2] = (bin == 32 ? pair_a : pair_b)[late];
      pair[0] = c[0];
      pair[1] = c[1];
      directions += one->bin_direction[bin - 1] != 0;
      const double angle = PairAngle(doa->dir_angle[c[0]], doa->dir_angle[c[1]], doa->dir_angle[0],
                                     doa->dir_angle[0]);
      const int32_t g = Rd16(m, 92 + 2 * bin);
      if (angle < 59 && g >= 16383) {
        ++inside;
      } else if (angle > 91 && g < 14000) {
        ++outside;
      } else {
        ++other;
        std::printf("frame %d bin %d: pair %d %d, %.1f degrees, gain %d\n", f, bin, c[0], c[1],
                    angle, g);
      }
    }
  }
  std::printf("500 Hz pair %d/%d then %d/%d, 1500 Hz %d/%d then %d/%d; %d inside, %d outside\n",
              pair_a[0][0], pair_a[0][1], pair_a[1][0], pair_a[1][1], pair_b[0][0], pair_b[0][1],
              pair_b[1][0], pair_b[1][1], inside, outside);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(directions, 0);
  EXPECT_EQ(inside, 100);
  EXPECT_EQ(outside, 100);
  EXPECT_EQ(pair_a[1][0], pair_b[0][0]);
  EXPECT_EQ(pair_a[1][1], pair_b[0][1]);
  EXPECT_EQ(pair_b[1][0], pair_a[0][0]);
  EXPECT_EQ(pair_b[1][1], pair_a[0][1]);
}

// Level in dB of the `hz` tone in x[from, to) at 16 kHz (one DFT bin, the
// span a whole number of the tone's periods).
double ToneDb(const std::vector<int16_t>& x, size_t from, size_t to, double hz) {
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2 * M_PI * hz * static_cast<double>(i - from) / 16000;
    re += x[i] * std::cos(w);
    im -= x[i] * std::sin(w);
  }
  const double amp = 2 * std::hypot(re, im) / static_cast<double>(to - from);
  return 20 * std::log10(amp + 1e-9);
}

// The direction-window gains reach the output through the time smoothing
// of the gain curve (control C bit 3): on the scene of the window test, the
// tone whose direction lies outside beam 0's window comes out lower by the
// window's gain for its bin (the gain the monitor record reports), and the
// tone inside keeps its level; when the tones swap sides the attenuation
// moves to the other tone. With the bit clear the window gains change
// nothing in the output.
TEST_F(ProvcFrame, DirectionWindowGainsAttenuateTheOutputOutsideTheWindow) {
  const int32_t n = 320, frames = 120, half = frames / 2, settle = 25;
  double level[2][2][2] = {};  // [bit 3 of C][half][tone]
  double window_db[2] = {};    // beam 0's gain of the outside tone's bin, by half
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
    std::vector<uint8_t> p6 = Payload(7, 1060);
    Wr32(&p6, 644, (Rd32(p6, 644) & ~(1 << 5)) | (1 << 25) | (1 << 3));
    const int32_t c = Rd32(p6, 340);
    Wr32(&p6, 340, on ? c | (1 << 3) : c & ~(1 << 3));
    Wr16(&p6, 952, 90);   // inner half-width of beam 0
    Wr16(&p6, 954, 100);  // its outer half-width
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataInit(16000);
    Scene scene(n, 3);
    std::fill(scene.far().begin(), scene.far().end(), 0);
    Noise noise;
    std::vector<int16_t> out;
    double gain_sum[2] = {};
    int32_t gain_count[2] = {};
    for (int32_t f = 0; f < frames; ++f) {
      const bool late = f >= half;
      TwoTones(scene, noise, f, late);
      ASSERT_EQ(Process(scene, n), 0);
      out.insert(out.end(), out_[0].begin(), out_[0].end());
      std::vector<uint8_t> m;
      ASSERT_EQ(Get(9, &m, 984), 0);
      if (f % half < settle) continue;
      // 500 Hz (bin 32) lies outside the window in the first half, 1500 Hz
      // (bin 96) in the second.
      gain_sum[late] += Rd16(m, 92 + 2 * (late ? 96 : 32));
      ++gain_count[late];
    }
    for (int32_t h = 0; h < 2; ++h) {
      const size_t from = static_cast<size_t>(h * half + settle) * n;
      const size_t to = static_cast<size_t>((h + 1) * half) * n;
      level[on][h][0] = ToneDb(out, from, to, 500);
      level[on][h][1] = ToneDb(out, from, to, 1500);
      if (on) window_db[h] = 20 * std::log10(gain_sum[h] / gain_count[h] / 16384);
    }
  }
  for (int32_t h = 0; h < 2; ++h) {
    const int32_t outside = h == 0 ? 0 : 1, inside = 1 - outside;
    const double drop = level[1][h][outside] - level[0][h][outside];
    const double kept = level[1][h][inside] - level[0][h][inside];
    std::printf("half %d: outside tone %.2f dB (window gain %.2f dB), inside tone %.2f dB\n", h,
                drop, window_db[h], kept);
    EXPECT_LT(window_db[h], -1.0);
    EXPECT_NEAR(drop, window_db[h], 0.5);
    EXPECT_NEAR(kept, 0.0, 0.3);
  }
}

// The combined gain (control B bits 0, 4 and 10) on the two-tone scene with
// the hold level on (bit 5; the level rises by 100 in the first frame, where
// a pitch is reported, and falls by one a frame after): the equaliser takes
// the direction state's hold level as its level, so its mode is 0 (relax)
// while the level is above the tuning's upper limit, 1 above the lower one
// and 2 below, frame by frame (both limits 0 in the layout: mode 0 for 100
// frames, then 2), and it never adapts with the layout's thresholds. It renormalises the
// separation's magnitudes, which are 0 in every bin (the separation has
// produced no second output), so their exponent ends 6 below the one the
// hand-over gave (15 less the reference's block exponent) and the
// magnitudes stay 0. With bits 0 and 4 clear (the equaliser laid out) its
// record keeps its set-up values and the separation scale (its default
// 32767, Q13) leaves the zeros and the exponent as they are. The outputs are
// the same bit for bit: no later stage reads the separation's magnitudes.
TEST_F(ProvcFrame, CombinedGainEqualisesTheSeparationAtTheHoldLevel) {
  const int32_t n = 320, frames = 140;
  std::vector<int16_t> out[2];
  std::vector<int32_t> exps[2];
  int32_t modes[3] = {};
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    SetUp();
    ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
    std::vector<uint8_t> p6 = Payload(7, 1060);
    const int32_t b = Rd32(p6, 644) | (1 << 25) | (1 << 10) | (1 << 5) | (1 << 3);
    Wr32(&p6, 644, on ? b | 1 | (1 << 4) : b & ~(1 | (1 << 4)));
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataInit(16000);
    const auto* eq = static_cast<const mm_eq_state_t*>(state()->eq);
    const auto* sep = static_cast<const mm_steer_sep_state_t*>(state()->steer);
    ASSERT_NE(eq, nullptr);
    ASSERT_NE(sep, nullptr);
    const int32_t upper = T16(15000 + 2 * 9), lower = T16(15000 + 2 * 10);
    Scene scene(n, 3);
    std::fill(scene.far().begin(), scene.far().end(), 0);
    Noise noise;
    int32_t wrong = 0, nonzero = 0;
    for (int32_t f = 0; f < frames; ++f) {
      TwoTones(scene, noise, f, false);
      ASSERT_EQ(Process(scene, n), 0);
      out[on].insert(out[on].end(), out_[0].begin(), out_[0].end());
      exps[on].push_back(sep->exponent);
      for (int32_t k = 0; k < 257; ++k) nonzero += sep->magnitude[k] != 0;
      const int32_t level = state()->dir.hold_level;
      const int32_t mode = level > upper ? 0 : (level > lower ? 1 : 2);
      if (on) {
        ++modes[eq->mode];
        wrong += eq->mode != mode || eq->hold != 1;
      } else {
        wrong += eq->mode != 0 || eq->hold != 1;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(nonzero, 0);
  }
  std::printf("modes 0/1/2: %d/%d/%d frames; exponent %d off, %d on\n", modes[0], modes[1],
              modes[2], exps[0].back(), exps[1].back());
  EXPECT_GT(modes[0], 0);
  EXPECT_GT(modes[2], 0);
  int32_t shifted = 0;
  for (int32_t f = 0; f < frames; ++f) shifted += exps[1][f] == exps[0][f] - 6;
  EXPECT_EQ(shifted, frames);
  EXPECT_EQ(out[0], out[1]);
}

}  // namespace
}  // namespace provc_test
