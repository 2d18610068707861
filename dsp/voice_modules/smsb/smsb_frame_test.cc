// Frames through the library's process operation, as the adapter hands them:
// pass-through with block fitting and gains, the scratch checks, the near
// delay, and the echo canceller behind the filter bank.
#include <gtest/gtest.h>

#include <complex>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smsb_test_util.h"
#include "voice/smsb.h"
#include "vx_fixed.h"

namespace {

using smsb_test::Bytes;
using smsb_test::PutHalf;
using smsb_test::PutWord;
using smsb_test::SmsbLib;

using Pcm = std::vector<int16_t>;

class Frames : public ::testing::Test {
 protected:
  // A library at `rate` with the feature flags, input gain and output gain.
  void Make(int32_t rate, int32_t far, uint32_t flags, int16_t inGain = 0, int16_t outGain = 0,
            int16_t delay = 0, int16_t aecPath = 0) {
    lib_ = std::make_unique<SmsbLib>();
    ASSERT_EQ(lib_->SetIo(rate, 1, far, 1), 0);
    Bytes f(12);
    PutWord(f, 0, flags);
    PutHalf(f, 4, inGain);
    PutHalf(f, 8, outGain);
    ASSERT_EQ(lib_->Set(0x10983, f), 0);
    ASSERT_EQ(lib_->SetHalf(0x1005, delay), 0);
    ASSERT_EQ(lib_->SetHalf(0x1007, aecPath), 0);
    ASSERT_EQ(lib_->Build(), 0);
    Scratch(SMSB_SCRATCH_SIZE);
    blocks_ = lib_->block()->blocksPerFrame;
  }
  void Scratch(uint32_t bytes) {
    scratch_.assign(bytes / 8 + 1, 0);
    ASSERT_EQ(lib_->SetMemory(0x201C, scratch_.data(), bytes), 0);
  }
  // One frame; `near` is processed in place when `out` is null.
  int32_t Process(Pcm& near, Pcm* far, Pcm* out) {
    SmsbInputFrame in{};
    in.nearSamples = static_cast<uint32_t>(near.size());
    in.farSamples = far != nullptr ? static_cast<uint32_t>(far->size()) : 0u;
    in.ch[0] = near.data();
    in.ch[1] = far != nullptr ? far->data() : nullptr;
    SmsbOutputFrame of{};
    of.ch[0] = out != nullptr ? out->data() : near.data();
    const int32_t r = smsb_process(lib_->handle(), &of, &in, sizeof(of), sizeof(in), 0, 0);
    samples_ = of.samples;
    return r;
  }
  int32_t L() const { return 160; }  // 20 ms frames: 8 x 20 samples a block

  std::unique_ptr<SmsbLib> lib_;
  std::vector<uint64_t> scratch_;
  int32_t blocks_ = 1;
  uint32_t samples_ = 0;
};

Pcm Ramp(size_t n, int32_t start, int32_t step) {
  Pcm p(n);
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<int16_t>(start + step * static_cast<int32_t>(i));
  return p;
}

// Neither canceller nor suppressor: the near input passes with the block
// fitted and the output gain applied.
TEST_F(Frames, PassThroughFitsBlocksAndAppliesTheOutputGain) {
  struct Case {
    int32_t nearLen;
    int16_t outGain;  // Q11
  };
  for (const Case& c : {Case{160, 0}, Case{160, 4096}, Case{159, 0}, Case{161, 2048}}) {
    SCOPED_TRACE(c.nearLen);
    Make(8000, 0, 0, 0, c.outGain);
    Pcm near = Ramp(static_cast<size_t>(c.nearLen), -300, 7);
    Pcm out(160, 0x5555);
    ASSERT_EQ(Process(near, nullptr, &out), 0);
    EXPECT_EQ(samples_ & 0xFFFFu, 160u);
    const int32_t scale = c.outGain == 4096 ? 2 : 1;
    const int32_t n = c.nearLen;
    for (int32_t i = 0; i < 160; ++i) {
      int32_t want;
      if (n == 160) {
        want = near[static_cast<size_t>(i)];
      } else if (n == 161) {  // the last two become their rounded mean
        want = i < 159 ? near[static_cast<size_t>(i)] : (near[159] + near[160] + 1) >> 1;
      } else {  // 159: the mean of the last two, then the last sample again
        want = i < 158    ? near[static_cast<size_t>(i)]
               : i == 158 ? (near[157] + near[158] + 1) >> 1
                          : near[158];
      }
      ASSERT_EQ(out[static_cast<size_t>(i)], want * scale) << i;
    }
  }
}

// An in-place frame whose scratch cannot hold the output copy is refused
// before the input gain or the delay touch the caller's buffer.
TEST_F(Frames, InPlaceWithoutScratchRoomLeavesTheInputAlone) {
  Make(16000, 0, 0, 16384, 0, -10);
  const uint32_t need = 56u + 2u * (160u + 4u) * 2u;
  Scratch(need - 1);
  Pcm near = Ramp(320, -1000, 5);
  const Pcm before = near;
  EXPECT_EQ(Process(near, nullptr, nullptr), 3);
  EXPECT_EQ(near, before);
  Scratch(need);
  EXPECT_EQ(Process(near, nullptr, nullptr), 0);
  EXPECT_NE(near, before);
}

// The core's own scratch need is checked before anything is written too.
TEST_F(Frames, CoreScratchShortfallIsReportedNotHidden) {
  Make(8000, 1, SMSB_F_EC, 16384);
  Scratch(1024);
  Pcm near = Ramp(160, 10, 3), far = Ramp(160, 5, 1), out(160, 77);
  const Pcm before = near;
  EXPECT_EQ(Process(near, &far, &out), 3);
  EXPECT_EQ(near, before);
  EXPECT_EQ(out, Pcm(160, 77));
}

// delaySamples -10 at 16 kHz: the near input lags by 20 samples, across frames.
TEST_F(Frames, NegativeDelayLagsTheNearInputAcrossFrames) {
  Make(16000, 0, 0, 0, 0, -10);
  Pcm all;
  for (int32_t f = 0; f < 3; ++f) {
    Pcm near = Ramp(320, 1 + 320 * f, 1);
    Pcm out(320, 0);
    ASSERT_EQ(Process(near, nullptr, &out), 0);
    all.insert(all.end(), out.begin(), out.end());
  }
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i], i < 20 ? 0 : static_cast<int32_t>(i) - 19) << i;
  }
}

// A loudspeaker signal of noise and a microphone that hears it one hop
// later at half its level, with or without a steady near-end tone: the
// canceller behind the filter bank removes the echo and keeps the tone.
TEST_F(Frames, EchoIsCancelledThroughTheFilterBank) {
  for (uint32_t flags : {uint32_t{SMSB_F_EC}, uint32_t{SMSB_F_EC | SMSB_F_RES | SMSB_F_OPT9}})
    for (int32_t tone : {0, 300}) {
      SCOPED_TRACE(tone);
      Make(8000, 1, flags);
      uint32_t seed = 99;
      Pcm history(40, 0);
      double nearPower = 0, outPower = 0, tonePower = 0;
      const int32_t frames = 250;
      for (int32_t f = 0; f < frames; ++f) {
        Pcm far(160), near(160), out(160, 0);
        for (int32_t i = 0; i < 160; ++i) {
          seed = seed * 1103515245u + 12345u;
          far[static_cast<size_t>(i)] =
              static_cast<int16_t>(static_cast<int32_t>(seed >> 20) - 2048);
        }
        Pcm joined = history;
        joined.insert(joined.end(), far.begin(), far.end());
        std::vector<double> t(160);
        for (int32_t i = 0; i < 160; ++i) {
          t[static_cast<size_t>(i)] = tone * std::sin(0.7 * (160 * f + i));
          near[static_cast<size_t>(i)] = static_cast<int16_t>(
              joined[static_cast<size_t>(i)] / 2 + std::lround(t[static_cast<size_t>(i)]));
        }
        history.assign(joined.end() - 40, joined.end());
        const Pcm mic = near;
        ASSERT_EQ(Process(near, &far, &out), 0);
        if (f >= frames - 25) {
          for (int32_t i = 0; i < 160; ++i) {
            const double m = mic[static_cast<size_t>(i)], o = out[static_cast<size_t>(i)];
            nearPower += m * m;
            outPower += o * o;
            tonePower += t[static_cast<size_t>(i)] * t[static_cast<size_t>(i)];
          }
        }
      }
      ASSERT_GT(nearPower, 0);
      if (tone == 0) {
        const double erle = outPower > 0 ? 10 * std::log10(nearPower / outPower) : 999.0;
        RecordProperty("erle_db", std::to_string(erle));
        std::printf("frame-path ERLE, 8 kHz, last 0.5 s: %.1f dB\n", erle);
        EXPECT_GT(erle, 20.0);
      } else {
        const double kept = 10 * std::log10(outPower / tonePower);
        std::printf("near-end tone through the canceller: %.1f dB of its power\n", kept);
        EXPECT_NEAR(kept, 0.0, 1.5);
      }
    }
}

// The same echo (noise heard 5 ms later at half level) at every rate, on the
// quarter-band path and on the whole-band filter. The canceller covers the
// bins up to 8 kHz; above 16 kHz the noise is kept below that (two moving
// averages of rate / 8000 samples), as speech mostly is.
TEST_F(Frames, EchoIsCancelledAtEveryRateOnBothPaths) {
  // A far end 12 dB louder at 32 and 48 kHz drives the normalising power of
  // the whole-band filter past 32 bits.
  for (int32_t rate : {8000, 16000, 32000, 48000, -32000, -48000}) {
    const int32_t loud = rate < 0 ? 4 : 1;
    rate = rate < 0 ? -rate : rate;
    for (int16_t path : {int16_t{0}, int16_t{1}}) {
      if (loud > 1 && path == 0) continue;
      SCOPED_TRACE(std::to_string(rate) + " path " + std::to_string(path) + " x" +
                   std::to_string(loud));
      Make(rate, 1, SMSB_F_EC, 0, 0, 0, path);
      const size_t n = static_cast<size_t>(20 * rate / 1000);
      const size_t lag = static_cast<size_t>(rate / 200);
      uint32_t seed = 7;
      std::vector<int32_t> raw;
      Pcm history(lag, 0);
      double nearPower = 0, outPower = 0;
      const int32_t frames = 150;
      for (int32_t f = 0; f < frames; ++f) {
        Pcm far(n), near(n), out(n, 0);
        const size_t span = static_cast<size_t>(rate / 8000);
        for (size_t i = 0; i < n; ++i) {
          seed = seed * 1103515245u + 12345u;
          raw.push_back((static_cast<int32_t>(seed >> 20) - 2048) * loud);
          if (rate <= 16000) {
            far[i] = static_cast<int16_t>(raw.back());
            continue;
          }
          int32_t sum = 0;
          for (size_t j = 0; j < 2 * span - 1; ++j) {
            // The triangle of two moving averages.
            const size_t w = j < span ? j + 1 : 2 * span - 1 - j;
            sum += raw.size() > j ? raw[raw.size() - 1 - j] * static_cast<int32_t>(w) : 0;
          }
          far[i] = static_cast<int16_t>(2 * sum / static_cast<int32_t>(span * span));
        }
        if (raw.size() > 64) raw.erase(raw.begin(), raw.end() - 64);
        Pcm joined = history;
        joined.insert(joined.end(), far.begin(), far.end());
        for (size_t i = 0; i < n; ++i) near[i] = static_cast<int16_t>(joined[i] / 2);
        history.assign(joined.end() - static_cast<std::ptrdiff_t>(lag), joined.end());
        const Pcm mic = near;
        ASSERT_EQ(Process(near, &far, &out), 0);
        if (f >= frames - 25) {
          for (size_t i = 0; i < n; ++i) {
            nearPower += static_cast<double>(mic[i]) * mic[i];
            outPower += static_cast<double>(out[i]) * out[i];
          }
        }
      }
      const double erle = outPower > 0 ? 10 * std::log10(nearPower / outPower) : 999.0;
      std::printf("ERLE at %d Hz, path %d: %.1f dB\n", rate, path, erle);
      RecordProperty("erle_" + std::to_string(rate) + "_" + std::to_string(path),
                     std::to_string(erle));
      EXPECT_GT(erle, 10.0);
    }
  }
}

// Decision thresholds of 0 (0x1018 words 110-117) decide 1 in every frame
// with echo cancellation; the built-in thresholds leave silent frames at 0.
TEST_F(Frames, ZeroThresholdsDecideEveryFrame) {
  for (bool zero : {true, false}) {
    SCOPED_TRACE(zero);
    lib_ = std::make_unique<SmsbLib>();
    ASSERT_EQ(lib_->SetIo(8000, 1, 1, 1), 0);
    Bytes f(12);
    PutWord(f, 0, SMSB_F_EC);
    ASSERT_EQ(lib_->Set(0x10983, f), 0);
    Bytes curves = lib_->Get(0x1018, 236);
    ASSERT_EQ(curves.size(), 236u);
    for (int w = 110; w < 118; ++w) PutHalf(curves, 2 * static_cast<size_t>(w), zero ? 0 : 1000);
    ASSERT_EQ(lib_->Set(0x1018, curves), 0);
    ASSERT_EQ(lib_->Build(), 0);
    Scratch(SMSB_SCRATCH_SIZE);
    for (int frame = 0; frame < 3; ++frame) {
      Pcm near(160, 0), far(160, 0), out(160);
      ASSERT_EQ(Process(near, &far, &out), 0);
      const SmsbAdaptiveStage* st = lib_->proc()->aec;
      for (int k = 0; k < 8; ++k) EXPECT_EQ(st->decisions[k], zero ? 1 : 0) << k;
    }
  }
}

// Bit 3 with no loudspeaker signal in the frame: no canceller and no
// decisions, the near signal still goes through the bank.
TEST_F(Frames, CancellerWithoutFarInputOnlyRunsTheBank) {
  Make(8000, 1, SMSB_F_EC);
  double inPower = 0, outPower = 0;
  for (int32_t f = 0; f < 10; ++f) {
    Pcm near(160), out(160, 0);
    for (int32_t i = 0; i < 160; ++i) {
      near[static_cast<size_t>(i)] = static_cast<int16_t>(3000 * std::sin(0.3 * (160 * f + i)));
    }
    for (int16_t v : near) inPower += static_cast<double>(v) * v;
    ASSERT_EQ(Process(near, nullptr, &out), 0);
    for (int16_t v : out) outPower += static_cast<double>(v) * v;
  }
  const SmsbAdaptiveStage* st = lib_->proc()->aec;
  ASSERT_NE(st, nullptr);
  for (int16_t d : st->decisions) EXPECT_EQ(d, 0);
  EXPECT_EQ(st->farCounters[10], 0u);
  EXPECT_NEAR(10 * std::log10(outPower / inPower), 0.0, 1.0);
}

}  // namespace

namespace {

uint32_t U32(const Bytes& b, size_t at) { return smsb_test::WordAt(b, at); }

// The monitor records as the adapter reads them: sizes first, then records
// that are written only when they fit.
TEST_F(Frames, MonitorRecordsAnswerWithTheirLengths) {
  Make(8000, 1, 0x318);
  // Noise suppression: 72 bytes, nothing written into 71.
  Bytes small(71, 0xAB);
  uint32_t len = 0;
  EXPECT_EQ(smsb_get_param(lib_->handle(), 0x10988, small.data(), 71, &len), 1);
  EXPECT_EQ(len, 72u);
  EXPECT_EQ(small, Bytes(71, 0xAB));
  Bytes full = lib_->Get(0x10988, 72);
  EXPECT_EQ(lib_->status, 0);
  EXPECT_EQ(lib_->length, 72u);
  const int32_t bins = lib_->proc()->ns->bins;
  EXPECT_EQ(lib_->Get(0x10989, 1024).size(), 4u + 2u * static_cast<uint32_t>(bins));
  EXPECT_EQ(U32(lib_->Get(0x2010, 4), 0), 72u + 2u * static_cast<uint32_t>(bins));

  // Echo-filter taps at 500, 1000, 1500 and 2000 Hz, 8 taps each: 152 bytes.
  ASSERT_EQ(U32(lib_->Get(0x0100, 4), 0), 152u);
  Bytes taps = lib_->Get(0x1098E, 152);
  ASSERT_EQ(taps.size(), 152u);
  EXPECT_EQ(smsb_test::HalfAt(taps, 0), 4);
  EXPECT_EQ(U32(taps, 4), 32u);
  for (size_t at = 8; at < 24; at += 4) EXPECT_EQ(U32(taps, at), 8u);    // taps per frequency
  for (size_t at = 24; at < 152; at += 4) ASSERT_EQ(U32(taps, at), 0u);  // nothing adapted yet
  // After echo frames the held taps have moved.
  uint32_t seed = 5;
  for (int f = 0; f < 40; ++f) {
    Pcm far(160), near(160), out(160);
    for (int i = 0; i < 160; ++i) {
      seed = seed * 1103515245u + 12345u;
      far[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int32_t>(seed >> 20) - 2048);
      near[static_cast<size_t>(i)] = static_cast<int16_t>(far[static_cast<size_t>(i)] / 2);
    }
    ASSERT_EQ(Process(near, &far, &out), 0);
  }
  taps = lib_->Get(0x1098E, 152);
  int moved = 0;
  for (size_t at = 24; at < 152; at += 4) moved += U32(taps, at) != 0;
  EXPECT_GT(moved, 0);
  // The snapshot over all bins: 8 + 4 x 8 taps x 129 bins.
  EXPECT_EQ(U32(lib_->Get(0x2016, 4), 0), 8u + 4u * 8u * 129u);
  EXPECT_EQ(lib_->Get(0x10966, 8192).size(), 8u + 4u * 8u * 129u);
  EXPECT_EQ(lib_->Get(0x10987, 28).size(), 28u);
}

// The taps snapshot (0x10966) of packed coefficients (feature bit 14) reads
// each bin's own taps: after the same echo frames each bin's packed taps
// point the way the 32-bit ones of the same bin do (the packed words carry
// no exponent, so the comparison is of directions: the normalised
// correlation of the two complex tap vectors).
TEST_F(Frames, PackedTapSnapshotHoldsEachBinsTaps) {
  std::vector<Bytes> snapshots;
  for (uint32_t flags : {0x318u, 0x4318u}) {
    Make(8000, 1, flags);
    uint32_t seed = 7;
    Pcm mem(4, 0);
    for (int f = 0; f < 60; ++f) {
      Pcm far(160), near(160), out(160);
      for (int i = 0; i < 160; ++i) {
        seed = seed * 1103515245u + 12345u;
        far[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int32_t>(seed >> 20) - 2048);
        // A short echo path: 0.5 x(n - 1) - 0.25 x(n - 3).
        near[static_cast<size_t>(i)] = static_cast<int16_t>(mem[0] / 2 - mem[2] / 4);
        mem.insert(mem.begin(), far[static_cast<size_t>(i)]);
        mem.pop_back();
      }
      ASSERT_EQ(Process(near, &far, &out), 0);
    }
    snapshots.push_back(lib_->Get(0x10966, 8192));
    ASSERT_EQ(snapshots.back().size(), 8u + 4u * 8u * 129u);
  }
  const auto tap = [&](const Bytes& b, int32_t k, int32_t t) {
    const uint32_t w = U32(b, 8 + 4 * static_cast<size_t>(k * 8 + t));
    return std::complex<double>(static_cast<int16_t>(w & 0xFFFF), static_cast<int16_t>(w >> 16));
  };
  int32_t bins = 0, alike = 0;
  for (int32_t k = 1; k < 128; ++k) {
    std::complex<double> cross = 0;
    double e0 = 0, e1 = 0;
    for (int32_t t = 0; t < 8; ++t) {
      const auto a = tap(snapshots[0], k, t), b = tap(snapshots[1], k, t);
      cross += a * std::conj(b);
      e0 += std::norm(a);
      e1 += std::norm(b);
    }
    if (e0 == 0) continue;
    ++bins;
    if (e1 > 0 && std::abs(cross) / std::sqrt(e0 * e1) > 0.95) ++alike;
  }
  EXPECT_GT(bins, 100);
  EXPECT_GE(alike, bins * 9 / 10) << alike << " of " << bins;
}

// Without noise suppression the per-bin record has no bins.
TEST_F(Frames, PerBinRecordWithoutTheSuppressorIsEmpty) {
  Make(8000, 1, SMSB_F_EC);
  Bytes b = lib_->Get(0x10989, 64);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(smsb_test::HalfAt(b, 0), 0);
  EXPECT_EQ(lib_->status, 0);
}

}  // namespace

namespace {

// Frames of white noise at `rate`, 20 ms each, with a tone at `tone` Hz of
// amplitude `amp` on top (none when amp is 0).
struct Scene {
  Pcm in, out;
};
Scene RunNoise(Frames* t, int32_t rate, int32_t frames, double tone, double amp,
               const std::function<int32_t(Pcm&, Pcm*)>& process) {
  Scene s;
  const size_t n = static_cast<size_t>(rate / 50);
  uint32_t seed = 9;
  for (int32_t f = 0; f < frames; ++f) {
    Pcm near(n), out(n, 0);
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double t0 = static_cast<double>(static_cast<size_t>(f) * n + i) / rate;
      near[i] = static_cast<int16_t>(static_cast<int32_t>(seed >> 21) - 1024 +
                                     amp * std::sin(2 * M_PI * tone * t0));
    }
    s.in.insert(s.in.end(), near.begin(), near.end());
    EXPECT_EQ(process(near, &out), 0);
    s.out.insert(s.out.end(), out.begin(), out.end());
  }
  return s;
}

double PowerDb(const Pcm& x, size_t from, size_t to) {
  double p = 1e-9;
  for (size_t i = from; i < to; ++i) p += static_cast<double>(x[i]) * x[i];
  return 10 * std::log10(p / static_cast<double>(to - from));
}

// Tone level (by projection on the tone) over x[from, to).
double ToneDb(const Pcm& x, double tone, int32_t rate, size_t from, size_t to) {
  double c = 0, s = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2 * M_PI * tone * static_cast<double>(i) / rate;
    c += x[i] * std::cos(w);
    s += x[i] * std::sin(w);
  }
  return 10 * std::log10((c * c + s * s) / static_cast<double>(to - from) + 1e-9);
}

// The suppressor on steady noise: the noise falls below its floor-limited
// gain within two seconds. Its switch words sit in the record's suppressor
// settings (payload bytes 80-91: words A, B and C): with bypass bit 16 of
// word C the output is the filter bank's copy of the input while the
// suppressor still learns; with bit 12 of word A clear the secondary gain
// does not run and every gain stays at one.
TEST_F(Frames, SuppressorLowersSteadyNoiseUnderItsSwitches) {
  enum Mode { kSuppress, kBypass, kNoGain };
  for (const Mode mode : {kSuppress, kBypass, kNoGain}) {
    SCOPED_TRACE(mode);
    Make(16000, 0, SMSB_F_NS);
    if (mode != kSuppress) {
      Bytes rec = lib_->Get(0x10986, 332);
      ASSERT_EQ(rec.size(), 332u);
      if (mode == kBypass) PutWord(rec, 88, smsb_test::WordAt(rec, 88) | (1u << 16));
      if (mode == kNoGain) PutWord(rec, 80, smsb_test::WordAt(rec, 80) & ~(1u << 12));
      ASSERT_EQ(lib_->Set(0x10986, rec), 0);
      ASSERT_EQ(lib_->Build(), 0);
      Scratch(SMSB_SCRATCH_SIZE);
    }
    const Scene s =
        RunNoise(this, 16000, 150, 0, 0, [this](Pcm& n, Pcm* o) { return Process(n, nullptr, o); });
    const SmsbNsStage* ns = lib_->proc()->ns;
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->chainFrames, 150);  // the analysis runs once a frame
    const size_t from = 16000 * 2, to = s.in.size();
    const double drop = PowerDb(s.in, from, to) - PowerDb(s.out, from, to);
    switch (mode) {
      case kSuppress:
        EXPECT_GT(drop, 15.0);
        break;
      case kBypass:
        EXPECT_NEAR(drop, 0.0, 0.5);
        EXPECT_LT(ns->gains[10], 8192);  // it learnt the noise all the same
        break;
      case kNoGain:
        EXPECT_NEAR(drop, 0.0, 0.5);
        for (int32_t k : {1, 10, 100, 256}) EXPECT_EQ(ns->gains[k], 16384) << k;
        break;
    }
  }
}

// Every switch of the chain on (the detectors, the noise-level tracker and
// its band energies, word A's power smoothing, noise-floor tracking and
// secondary gain, word B's noise analysis and taper), on the blocks' own
// settings where no record sets them: at 16 and 48 kHz, on a tone in noise,
// every gain stays between the secondary gain's floor (-20 dB, 1638 in Q14)
// and one, and the tone falls by no more than that floor.
TEST_F(Frames, EverySuppressorSwitchKeepsItsGainsInRange) {
  for (int32_t rate : {16000, 48000}) {
    SCOPED_TRACE(rate);
    Make(rate, 0, SMSB_F_NS);
    Bytes rec = lib_->Get(0x10986, 332);
    PutWord(rec, 0, smsb_test::WordAt(rec, 0) | 4u);
    PutWord(rec, 32, smsb_test::WordAt(rec, 32) | 1u | (1u << 4));
    PutWord(rec, 80, smsb_test::WordAt(rec, 80) | (1u << 6) | (1u << 9) | (1u << 12));
    PutWord(rec, 84, smsb_test::WordAt(rec, 84) | (1u << 13) | (1u << 14));
    ASSERT_EQ(lib_->Set(0x10986, rec), 0);
    ASSERT_EQ(lib_->Build(), 0);
    Scratch(SMSB_SCRATCH_SIZE);
    const Scene s = RunNoise(this, rate, 100, 1000, 3000,
                             [this](Pcm& n, Pcm* o) { return Process(n, nullptr, o); });
    const SmsbNsStage* ns = lib_->proc()->ns;
    ASSERT_NE(ns, nullptr);
    for (int32_t k = 0; k <= ns->gainCount; ++k) {
      ASSERT_GE(ns->gains[k], 1638) << k;
      ASSERT_LE(ns->gains[k], 16384) << k;
    }
    const size_t from = static_cast<size_t>(rate), to = s.in.size();
    EXPECT_GT(ToneDb(s.out, 1000, rate, from, to), ToneDb(s.in, 1000, rate, from, to) - 21.0);
  }
}

// The speech hold runs every hop on the first frame-energy detector's
// decision: on speech its counter is loaded (20 hops) and its level is
// 32767; after speech the counter runs down one a hop (four a frame at
// 16 kHz) and the level falls by 32767 / 20 a hop, to 0 once the counter is
// out. Driven by a burst of loud noise between quiet ones, with the
// detectors on (control bit 2).
TEST_F(Frames, SpeechHoldFollowsTheDetectorEveryHop) {
  Make(16000, 0, SMSB_F_NS);
  Bytes rec = lib_->Get(0x10986, 332);
  PutWord(rec, 0, smsb_test::WordAt(rec, 0) | 4u);
  ASSERT_EQ(lib_->Set(0x10986, rec), 0);
  ASSERT_EQ(lib_->Build(), 0);
  Scratch(SMSB_SCRATCH_SIZE);
  const SmsbNsStage* ns = lib_->proc()->ns;
  ASSERT_NE(ns, nullptr);
  ASSERT_EQ(ns->holdStep, 32767 / 20);
  uint32_t seed = 5;
  int speechFrames = 0, runDown = 0, out = 0;
  int32_t lastCounter = -1;
  for (int fr = 0; fr < 150; ++fr) {
    Pcm near(320), o(320);
    const int32_t shift = fr >= 100 && fr < 110 ? 20 : 27;  // about -22 and -64 dB
    for (int16_t& v : near) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<int16_t>(static_cast<int32_t>(seed) >> shift);
    }
    ASSERT_EQ(Process(near, nullptr, &o), 0);
    SCOPED_TRACE(fr);
    if (ns->vad1->active != 0) {
      ++speechFrames;
      EXPECT_EQ(ns->holdCounter, 20);
      EXPECT_EQ(ns->holdLevel, 32767);
    } else if (ns->holdCounter > 0) {
      ++runDown;
      EXPECT_EQ(ns->holdLevel, 32767 - ns->holdStep * (20 - ns->holdCounter));
      if (lastCounter > 0 && lastCounter != 20) {
        EXPECT_EQ(ns->holdCounter, lastCounter - 4);
      }
    } else {
      if (speechFrames > 0) ++out;
      EXPECT_EQ(ns->holdLevel, 0);
    }
    lastCounter = ns->holdCounter;
  }
  EXPECT_GE(speechFrames, 10);
  EXPECT_GE(runDown, 4);
  EXPECT_GT(out, 10);
}

// Above the suppressor's 257 bins (32 and 48 kHz with 256 points a block)
// one gain, twice the table's top-band entry, scales the spectrum: a 12 kHz
// tone over the noise falls by that gain. At 16 kHz the bank has 257 bins and
// nothing is scaled so: the top-band entry is not read.
TEST_F(Frames, UpperBandTakesTheSuppressorsTopBandGain) {
  for (int32_t rate : {32000, 48000}) {
    SCOPED_TRACE(rate);
    Make(rate, 0, SMSB_F_NS);
    ASSERT_GT(lib_->proc()->bins, 257);
    ASSERT_EQ(lib_->proc()->ns->bins, 257);
    const Scene s = RunNoise(this, rate, 100, 12000, 2000,
                             [this](Pcm& n, Pcm* o) { return Process(n, nullptr, o); });
    const SmsbNsStage* ns = lib_->proc()->ns;
    const double g = 2.0 * ns->gains[ns->bins] / 32768.0;
    ASSERT_LT(g, 0.5);  // the noise pulled the top band down
    const size_t from = s.in.size() - static_cast<size_t>(rate / 5), to = s.in.size();
    // The bank delays the output; the tone's level does not depend on it.
    const double change =
        ToneDb(s.out, 12000, rate, from, to) - ToneDb(s.in, 12000, rate, from, to);
    EXPECT_NEAR(change, 20 * std::log10(g), 2.0);  // the gain moves a little from frame to frame
  }
}

// The records of the live stages after frames of noise: the suppressor's
// gains per bin, the levels record (bytes 12 and 16 left as they were) and
// the snapshot; short buffers get only the length and result 1.
TEST_F(Frames, MonitorRecordsCarryTheLiveStages) {
  Make(16000, 1, SMSB_F_EC | SMSB_F_NS);
  const Scene s = RunNoise(this, 16000, 30, 0, 0, [this](Pcm& n, Pcm* o) {
    Pcm far(n.size());
    for (size_t i = 0; i < far.size(); ++i) far[i] = static_cast<int16_t>(n[i] / 3);
    return Process(n, &far, o);
  });
  const SmsbNsStage* ns = lib_->proc()->ns;
  ASSERT_NE(ns, nullptr);
  const Bytes gains = lib_->Get(0x10989, 1024);
  ASSERT_EQ(gains.size(), 4u + 2u * static_cast<uint32_t>(ns->bins));
  for (int32_t k = 0; k < ns->bins; ++k) {
    ASSERT_EQ(smsb_test::HalfAt(gains, 4 + 2 * static_cast<size_t>(k)), ns->gains[k]) << k;
  }
  EXPECT_LT(smsb_test::HalfAt(gains, 4 + 2 * 40), 16384);

  Bytes levels(24, 0xAB);
  uint32_t len = 0;
  EXPECT_EQ(smsb_get_param(lib_->handle(), 0x1022, levels.data(), 23, &len), 1);
  EXPECT_EQ(len, 24u);
  EXPECT_EQ(levels, Bytes(24, 0xAB));
  ASSERT_EQ(smsb_get_param(lib_->handle(), 0x1022, levels.data(), 24, &len), 0);
  EXPECT_EQ(U32(levels, 0), 30u);  // frames processed
  EXPECT_EQ(smsb_test::HalfAt(levels, 4),
            static_cast<int16_t>(lib_->proc()->aec->nearLevel[0] >> 16));
  EXPECT_NE(smsb_test::HalfAt(levels, 4), 0);
  EXPECT_EQ(smsb_test::HalfAt(levels, 14), 30);  // frames the suppressor analysed
  for (size_t at : {12u, 13u, 16u, 17u}) EXPECT_EQ(levels[at], 0xAB) << at;
  EXPECT_EQ(smsb_test::HalfAt(levels, 22), 0);

  const Bytes post = lib_->Get(0x1011, 640);
  EXPECT_EQ(post, Bytes(640, 0));  // no post-stage arrays kept

  Bytes snap(748, 0xCD);
  EXPECT_EQ(smsb_get_param(lib_->handle(), 0xEEEE, snap.data(), 747, &len), 1);
  EXPECT_EQ(len, 748u);
  EXPECT_EQ(snap, Bytes(748, 0xCD));
  ASSERT_EQ(smsb_get_param(lib_->handle(), 0xEEEE, snap.data(), 748, &len), 0);
  EXPECT_EQ(smsb_test::HalfAt(snap, 0), 1);   // adaptive-filter stage
  EXPECT_EQ(smsb_test::HalfAt(snap, 2), 0);   // no post filter
  EXPECT_EQ(smsb_test::HalfAt(snap, 12), 1);  // suppressor state
  EXPECT_EQ(U32(snap, 16), lib_->inst().h.config.nsRecord.control);
  EXPECT_EQ(smsb_test::HalfAt(snap, 24), lib_->proc()->hopMultiple);
  EXPECT_EQ(U32(snap, 36), 30u);
  EXPECT_EQ(smsb_test::HalfAt(snap, 120), 30);
  EXPECT_EQ(snap[747], 0);
  (void)s;
}

// The residual-echo post stage with bits 3 and 8: laid out (the smoother bank
// only with bit 9 and an order), its hop counter running 0..3 across hops,
// the echo power raised to the far sum unless the offset is -32 or below, and
// the 0x1011 record and the snapshot reading the live stage.
TEST_F(Frames, ResidualEchoPostStageRunsPerHop) {
  struct Case {
    int32_t rate;
    int16_t offset;
  };
  for (const Case& c : {Case{8000, 0}, Case{8000, -32}, Case{48000, 0}, Case{48000, -40}}) {
    const int16_t offset = c.offset;
    SCOPED_TRACE(std::to_string(c.rate) + " offset " + std::to_string(offset));
    lib_ = std::make_unique<SmsbLib>();
    ASSERT_EQ(lib_->SetIo(c.rate, 1, 1, 1), 0);
    Bytes f(12);
    PutWord(f, 0, SMSB_F_EC | SMSB_F_RES | SMSB_F_OPT9);
    ASSERT_EQ(lib_->Set(0x10983, f), 0);
    Bytes curves = lib_->Get(0x1018, 236);
    ASSERT_EQ(curves.size(), 236u);
    PutHalf(curves, 2 * 17, offset);
    ASSERT_EQ(lib_->Set(0x1018, curves), 0);
    ASSERT_EQ(lib_->Build(), 0);
    Scratch(SMSB_SCRATCH_SIZE);
    const SmsbPostStage* pf = lib_->proc()->post;
    ASSERT_NE(pf, nullptr);
    EXPECT_EQ(pf->comfort, nullptr);  // the record's smoother order is 0
    const int32_t n = c.rate == 8000 ? 129 : 257;
    EXPECT_EQ(pf->bins, n);
    const size_t len = static_cast<size_t>(c.rate / 50), lag = static_cast<size_t>(c.rate / 200);
    uint32_t seed = 5;
    Pcm history(lag, 0);
    const int32_t frames = 7;
    for (int32_t fr = 0; fr < frames; ++fr) {
      Pcm far(len), near(len), out(len, 0);
      for (auto& v : far) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<int16_t>(static_cast<int32_t>(seed >> 20) - 2048);
      }
      Pcm joined = history;
      joined.insert(joined.end(), far.begin(), far.end());
      for (size_t i = 0; i < len; ++i) near[i] = static_cast<int16_t>(joined[i] / 2);
      history.assign(joined.end() - static_cast<std::ptrdiff_t>(lag), joined.end());
      ASSERT_EQ(Process(near, &far, &out), 0);
    }
    const int32_t hops = frames * lib_->proc()->hopsPerFrame;
    EXPECT_EQ(pf->hop, hops % 4);
    // The last hop's echo power against the power of its packed estimate.
    std::vector<int32_t> echo(static_cast<size_t>(n));
    vx_cpow16(lib_->proc()->moreBins, echo.data(), n);
    int32_t raised = 0;
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_GE(pf->filter->pow_a[k], echo[static_cast<size_t>(k)]) << k;
      if (pf->filter->pow_a[k] != echo[static_cast<size_t>(k)]) ++raised;
    }
    if (offset <= -32) {
      EXPECT_EQ(raised, 0);
    } else {
      EXPECT_GT(raised, 0);
    }
    const Bytes post = lib_->Get(0x1011, 640);
    ASSERT_EQ(post.size(), 640u);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(static_cast<uint16_t>(smsb_test::HalfAt(post, 2 * i)), pf->filter->band_gain[i]);
    }
    EXPECT_NE(post, Bytes(640, 0));
    const Bytes snap = lib_->Get(0xEEEE, 748);
    ASSERT_EQ(snap.size(), 748u);
    EXPECT_EQ(smsb_test::HalfAt(snap, 2), 1);  // post filter
    EXPECT_EQ(smsb_test::HalfAt(snap, 8), 0);  // no comfort noise
  }
}

}  // namespace

namespace {

// The mute detector, on when the 0x100B record's switch is: a silent
// microphone raises its mute flag (0x1012 bytes 6-7) within 30 frames, a
// microphone hearing noise keeps it down, at 8 kHz (the frame is the
// detector's block) and at 16 kHz (brought down to it); with the record off
// 0x1012 has length 0.
TEST(SmsbMute, SilentMicrophoneRaisesTheMuteFlag) {
  for (int32_t rate : {8000, 16000}) {
    for (bool silent : {true, false}) {
      SCOPED_TRACE(std::to_string(rate) + (silent ? " silent" : " noise"));
      SmsbLib lib;
      ASSERT_EQ(lib.SetIo(rate, 1, 0, 1), 0);
      Bytes mute(20);
      const int16_t words[6] = {1, 10, 16384, 0, 0, 50};  // default thresholds
      for (int i = 0; i < 6; ++i) PutHalf(mute, 2 * static_cast<size_t>(i), words[i]);
      PutWord(mute, 12, 100);
      PutWord(mute, 16, 1000);
      ASSERT_EQ(lib.Set(0x100B, mute), 0);
      ASSERT_EQ(lib.Build(), 0);
      std::vector<uint64_t> scratch(SMSB_SCRATCH_SIZE / 8 + 1);
      ASSERT_EQ(lib.SetMemory(0x201C, scratch.data(), SMSB_SCRATCH_SIZE), 0);
      const size_t n = static_cast<size_t>(rate / 50);
      Pcm noise(30 * n);
      uint32_t seed = 5;
      for (int16_t& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(seed) >> 20);  // about -30 dB
      }
      for (size_t f = 0; f < 30; ++f) {
        Pcm near(n, 0), out(n, 0);
        if (!silent) std::copy(noise.begin() + f * n, noise.begin() + (f + 1) * n, near.begin());
        SmsbInputFrame in{static_cast<uint32_t>(n), 0, 0, {near.data(), nullptr, nullptr}};
        SmsbOutputFrame of{0, 0, {out.data(), nullptr, nullptr}};
        ASSERT_EQ(smsb_process(lib.handle(), &of, &in, sizeof(of), sizeof(in), 0, 0), 0);
      }
      const Bytes rec = lib.Get(0x1012, 12);
      ASSERT_EQ(lib.length, 12u);
      EXPECT_EQ(smsb_test::HalfAt(rec, 6), silent ? 1 : 0);
    }
  }
  SmsbLib off;
  ASSERT_EQ(off.SetIo(8000, 1, 0, 1), 0);
  ASSERT_EQ(off.Build(), 0);
  off.Get(0x1012, 12);
  EXPECT_EQ(off.length, 0u);
}

}  // namespace

namespace {

// Output energy (per sample) of the last 20 of 60 frames of a steady tone at
// 16 kHz with noise suppression, the 0x1020 record given.
double GainControlledLevel(uint32_t flags, uint32_t target, int16_t amp, int32_t* lastEnergy,
                           int32_t rate = 16000, double hz = 600) {
  SmsbLib lib;
  EXPECT_EQ(lib.SetIo(rate, 1, 0, 1), 0);
  const size_t len = static_cast<size_t>(rate / 50);
  Bytes post(36);
  const uint32_t words[9] = {flags, target, 0, 16384, 16384, 0x7FFFFF, 8192, 8192, 0};
  for (int i = 0; i < 9; ++i) PutWord(post, 4 * static_cast<size_t>(i), words[i]);
  EXPECT_EQ(lib.Set(0x1020, post), 0);
  EXPECT_EQ(lib.Build(), 0);
  std::vector<uint64_t> scratch(SMSB_SCRATCH_SIZE / 8 + 1);
  EXPECT_EQ(lib.SetMemory(0x201C, scratch.data(), SMSB_SCRATCH_SIZE), 0);
  double sum = 0;
  size_t count = 0;
  for (int f = 0; f < 60; ++f) {
    Pcm near(len), out(len, 0);
    for (size_t i = 0; i < near.size(); ++i) {
      // A 600 Hz tone and, when asked, a second one of the same amplitude.
      const double t = static_cast<double>(f * len + i) / rate;
      near[i] = static_cast<int16_t>(
          amp * (std::sin(2 * M_PI * 600 * t) + (hz != 600 ? std::sin(2 * M_PI * hz * t) : 0.0)));
    }
    SmsbInputFrame in{static_cast<uint32_t>(len), 0, 0, {near.data(), nullptr, nullptr}};
    SmsbOutputFrame of{0, 0, {out.data(), nullptr, nullptr}};
    EXPECT_EQ(smsb_process(lib.handle(), &of, &in, sizeof(of), sizeof(in), 0, 0), 0);
    if (f >= 40) {
      for (int16_t v : out) sum += static_cast<double>(v) * v;
      count += out.size();
    }
  }
  if (lastEnergy != nullptr) *lastEnergy = lib.proc()->agc.energy;
  return sum / static_cast<double>(count);
}

// The gain-control stage (0x1020 word 0 bit 0) on the suppressed spectrum:
// off, the output is the suppressor's; on, a low target makes the output
// quieter and a high one louder than that, and the energy it reads follows
// the input level (20 dB apart, within 2 dB).
TEST(SmsbGainControl, TargetSetsTheOutputLevel) {
  int32_t e1 = 0, e2 = 0;
  const double off = GainControlledLevel(0, 0, 8000, nullptr);
  const double low = GainControlledLevel(1, 10, 8000, &e1);
  const double high = GainControlledLevel(1, 400, 8000, nullptr);
  GainControlledLevel(1, 10, 800, &e2);
  std::printf("gain control: off %.0f low %.0f high %.0f energy %d %d\n", off, low, high, e1, e2);
  ASSERT_GT(off, 0);
  EXPECT_LT(low, off * 0.5);
  EXPECT_GT(high, low * 2);
  ASSERT_GT(e1, 0);
  ASSERT_GT(e2, 0);
  EXPECT_NEAR(10 * std::log10(static_cast<double>(e1) / e2), 20.0, 2.0);
  // At 48 kHz a tone above the suppressor's bins (16 kHz) takes the gain as
  // the 600 Hz tone beside it does (whose energy sets the level).
  const double offHigh = GainControlledLevel(0, 0, 8000, nullptr, 48000, 16000);
  const double lowHigh = GainControlledLevel(1, 10, 8000, nullptr, 48000, 16000);
  std::printf("gain control at 48 kHz, 16 kHz tone: off %.0f low %.0f\n", offHigh, lowHigh);
  ASSERT_GT(offHigh, 0);
  EXPECT_LT(lowHigh, offHigh * 0.1);
}

}  // namespace

namespace {

// A breakpoint table: each pair's gain from its start bin up to the next
// pair's; bins below the first pair and at or beyond `end` are left alone;
// products saturate.
TEST(SmsbEqualiser, PairsHoldFromTheirStartBin) {
  const int16_t table[2 * SMSB_EQ_PAIRS] = {2,         512,  5,         2048, 7,         1024,
                                            INT16_MAX, 1024, INT16_MAX, 1024, INT16_MAX, 1024,
                                            INT16_MAX, 1024, INT16_MAX, 1024};
  std::vector<int32_t> x(2 * 10);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int32_t>(1000 * (i + 1));
  x[2 * 6] = INT32_MAX;
  x[2 * 6 + 1] = INT32_MIN;
  const std::vector<int32_t> in = x;
  smsb_eq_apply(table, SMSB_EQ_PAIRS, 10, x.data(), 0, 9);
  for (int32_t k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    const double g = k < 2 ? 1 : k < 5 ? 0.5 : k < 7 ? 2 : 1;
    for (int p = 0; p < 2; ++p) {
      const double want = std::fmax(std::fmin(in[2 * k + p] * g, INT32_MAX), INT32_MIN);
      EXPECT_NEAR(x[2 * k + p], k == 9 ? in[2 * k + p] : want, 1.0);
    }
  }
}

// extraBinGain scales the echo estimate's bins above the canceller's (48 kHz
// with the default band limits): at 0 they are empty, at unity they carry the
// far sum; the bins below keep the estimate.
TEST(SmsbEqualiser, ExtraBinGainScalesTheEstimateAboveTheCore) {
  std::vector<uint32_t> above, below;
  for (int16_t gain : {int16_t{4096}, int16_t{0}}) {
    SmsbLib lib;
    ASSERT_EQ(lib.SetIo(48000, 1, 1, 1), 0);
    Bytes f(12);
    PutWord(f, 0, SMSB_F_EC | SMSB_F_RES);
    ASSERT_EQ(lib.Set(0x10983, f), 0);
    ASSERT_EQ(lib.Build(), 0);
    lib.cfg().extraBinGain = gain;
    std::vector<uint64_t> scratch(SMSB_SCRATCH_SIZE / 8 + 1);
    ASSERT_EQ(lib.SetMemory(0x201C, scratch.data(), SMSB_SCRATCH_SIZE), 0);
    const SmsbProcState* ps = lib.proc();
    const int32_t N =
        ps->limitedBins[0] > ps->limitedBins[1] ? ps->limitedBins[0] : ps->limitedBins[1];
    ASSERT_LT(N, ps->bins);
    uint32_t seed = 9;
    for (int fr = 0; fr < 4; ++fr) {
      Pcm far(960), near(960), out(960);
      for (size_t i = 0; i < far.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        far[i] = static_cast<int16_t>(static_cast<int32_t>(seed) >> 19);
        near[i] = static_cast<int16_t>(far[i] / 2);
      }
      SmsbInputFrame in{960, 960, 0, {near.data(), far.data(), nullptr}};
      SmsbOutputFrame of{0, 0, {out.data(), nullptr, nullptr}};
      ASSERT_EQ(smsb_process(lib.handle(), &of, &in, sizeof(of), sizeof(in), 0, 0), 0);
    }
    uint32_t a = 0, b = 0;
    for (int32_t k = 0; k < ps->bins; ++k) {
      const uint32_t w = static_cast<uint32_t>(ps->extraSpectrum[2 * k]) |
                         static_cast<uint32_t>(ps->extraSpectrum[2 * k + 1]);
      (k < N ? b : a) |= w;
    }
    above.push_back(a);
    below.push_back(b);
  }
  EXPECT_NE(above[0], 0u);
  EXPECT_EQ(above[1], 0u);
  EXPECT_NE(below[1], 0u);
}

}  // namespace

namespace {

// The mute detector reads the suppressor's input ring, the near signal after
// the canceller: a microphone that hears only the loudspeaker's echo is mute
// once the echo is cancelled, and not while the canceller is off.
TEST(SmsbMute, DetectorReadsTheEchoCancelledSignal) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "canceller on" : "canceller off");
    SmsbLib lib;
    ASSERT_EQ(lib.SetIo(16000, 1, 1, 1), 0);
    Bytes f(12);
    PutWord(f, 0, cancel ? SMSB_F_NS | SMSB_F_EC : static_cast<uint32_t>(SMSB_F_NS));
    ASSERT_EQ(lib.Set(0x10983, f), 0);
    Bytes mute(20);
    const int16_t words[6] = {1, 10, 16384, 0, 0, 50};
    for (int i = 0; i < 6; ++i) PutHalf(mute, 2 * static_cast<size_t>(i), words[i]);
    PutWord(mute, 12, 100);
    PutWord(mute, 16, 100000);  // between the echo's level and the cancelled one's
    ASSERT_EQ(lib.Set(0x100B, mute), 0);
    ASSERT_EQ(lib.Build(), 0);
    std::vector<uint64_t> scratch(SMSB_SCRATCH_SIZE / 8 + 1);
    ASSERT_EQ(lib.SetMemory(0x201C, scratch.data(), SMSB_SCRATCH_SIZE), 0);
    uint32_t seed = 3;
    Pcm history(40, 0);
    for (int fr = 0; fr < 150; ++fr) {
      Pcm far(320), near(320), out(320);
      for (int16_t& v : far) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(seed) >> 20);
      }
      Pcm joined = history;
      joined.insert(joined.end(), far.begin(), far.end());
      for (size_t i = 0; i < near.size(); ++i) near[i] = static_cast<int16_t>(joined[i] / 2);
      history.assign(joined.end() - 40, joined.end());
      SmsbInputFrame in{320, 320, 0, {near.data(), far.data(), nullptr}};
      SmsbOutputFrame of{0, 0, {out.data(), nullptr, nullptr}};
      ASSERT_EQ(smsb_process(lib.handle(), &of, &in, sizeof(of), sizeof(in), 0, 0), 0);
    }
    const Bytes rec = lib.Get(0x1012, 12);
    ASSERT_EQ(lib.length, 12u);
    EXPECT_EQ(smsb_test::HalfAt(rec, 6), cancel ? 1 : 0);
  }
}

}  // namespace

namespace {

// The frame-energy detectors run once a frame on the suppressor's input ring
// when the second detector (0x10986 control bit 2) is on: at 8 kHz (one
// block a frame) and at 48 kHz (six, the ring's energy at 1/960), both stay
// inactive over 2 s of a quiet steady noise (the built-in settings of the
// first once held it active for good) and report activity once it turns 40 dB
// louder, with one update a frame whatever the hops; the noise-level tracker
// (its switch set) keeps the frame energy, and the stage's activity flag
// follows the chain's hop energy against the record's threshold. Without bit
// 2 or the mute detector the detectors stay untouched.
TEST(SmsbFrameEnergy, DetectorsFollowTheFrameEnergyOnceAFrame) {
  constexpr uint32_t kThreshold = 1000000;
  for (int32_t rate : {8000, 48000}) {
    for (bool second : {true, false}) {
      SCOPED_TRACE(std::to_string(rate) + (second ? " with bit 2" : " without"));
      SmsbLib lib;
      ASSERT_EQ(lib.SetIo(rate, 1, 0, 1), 0);
      Bytes f(12);
      PutWord(f, 0, SMSB_F_NS);
      ASSERT_EQ(lib.Set(0x10983, f), 0);
      Bytes ns = lib.Get(0x10986, 332);
      ASSERT_EQ(lib.length, 332u);
      if (second) {
        // The second detector's settings (bytes 4-31 are zero by default):
        // thresholds 0.5 and 0.3, hang-over 7, no SNR smoothing, start-up 20
        // frames, level gate amplitude 50.
        const int16_t act[14] = {16384, 9830,  16384, 7,   0,    2000, -2000,
                                 20,    30000, 100,   200, 8192, 8,    50};
        PutWord(ns, 0, smsb_test::WordAt(ns, 0) | 4u);
        PutWord(ns, 32, smsb_test::WordAt(ns, 32) | 1u);  // the noise-level tracker's switch
        // The activity threshold between the quiet and the loud noise's hop
        // energies (the default, 900, lies below the quiet one's).
        PutWord(ns, 48, kThreshold);
        for (int i = 0; i < 14; ++i) PutHalf(ns, 4 + 2 * static_cast<size_t>(i), act[i]);
      }
      ASSERT_EQ(lib.Set(0x10986, ns), 0);
      ASSERT_EQ(lib.Build(), 0);
      std::vector<uint64_t> scratch(SMSB_SCRATCH_SIZE / 8 + 1);
      ASSERT_EQ(lib.SetMemory(0x201C, scratch.data(), SMSB_SCRATCH_SIZE), 0);
      const size_t n = static_cast<size_t>(rate / 50);
      uint32_t seed = 11;
      constexpr int kQuiet = 100;
      constexpr int kFrames = kQuiet + 10;
      int16_t quietActive[3] = {0, 0, 0};
      int32_t quietHopEnergy = 0;
      for (int fr = 0; fr < kFrames; ++fr) {
        Pcm near(n), out(n);
        const int32_t shift = fr < kQuiet ? 27 : 20;  // about -64 then -22 dB
        for (int16_t& v : near) {
          seed = seed * 1664525u + 1013904223u;
          v = static_cast<int16_t>(static_cast<int32_t>(seed) >> shift);
        }
        SmsbInputFrame in{static_cast<uint32_t>(n), 0, 0, {near.data(), nullptr, nullptr}};
        SmsbOutputFrame of{0, 0, {out.data(), nullptr, nullptr}};
        ASSERT_EQ(smsb_process(lib.handle(), &of, &in, sizeof(of), sizeof(in), 0, 0), 0);
        if (fr == kQuiet - 1 && second) {
          quietActive[0] = lib.proc()->ns->vad1->active;
          quietActive[1] = lib.proc()->ns->vad2->active;
          quietActive[2] = lib.proc()->ns->active;
          quietHopEnergy = lib.proc()->ns->hopEnergy;
        }
      }
      const SmsbNsStage* st = lib.proc()->ns;
      ASSERT_NE(st, nullptr);
      ASSERT_EQ(st->vad2 != nullptr, second);
      if (!second) {
        EXPECT_EQ(st->vad1->frame_count, 0);
        continue;
      }
      for (const vpb_actdet_state_t* d : {st->vad1, st->vad2}) {
        EXPECT_EQ(d->frame_count, kFrames);
        EXPECT_EQ(d->active, 1);
      }
      for (int16_t a : quietActive) EXPECT_EQ(a, 0);
      // The stage's own flag: the hop energy (of the frame's averaged power at
      // its last hop) against the threshold; it follows the 40 dB step, as
      // the frame energy the tracker took does.
      EXPECT_EQ(st->active, 1);
      EXPECT_GT(st->frameEnergy, kThreshold);
      ASSERT_GT(quietHopEnergy, 0);
      const double stepDb = 10.0 * std::log10(static_cast<double>(st->hopEnergy) / quietHopEnergy);
      EXPECT_NEAR(stepDb, 40.0, 4.0);
    }
  }
}

}  // namespace
