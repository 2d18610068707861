// Frame analysis, synthesis and time-domain bypass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_blocks.h"
#include "vx_fixed.h"

namespace {

namespace vpb_test = vx::kit;

using vpb_test::SnrDb;

// Each transform size with the sample rate it serves (10 or 20 ms frames).
struct Framing {
  int32_t n, r, f, rate;
};
const Framing kFramings[] = {{128, 40, 80, 8000}, {256, 80, 160, 16000}, {512, 160, 160, 16000}};

TEST(VpbFrame, TableAndWindows) {
  for (const Framing& fr : kFramings) {
    const vpb_frame_cfg_t c = vpb_frame_cfg(fr.n);
    EXPECT_EQ(c.overlap, fr.r);
    EXPECT_EQ(c.fresh, fr.f);
    EXPECT_EQ(c.bins, fr.n / 2 + 1);
    for (int32_t k = 0; k < fr.r; ++k) EXPECT_EQ(c.fall[k], c.rise[fr.r - 1 - k]);
  }
  EXPECT_EQ(vpb_frame_cfg(1000).n, 256);
  struct Ends {
    const int16_t* a;
    int32_t r;
    int16_t v0, v1, v2, last;
  } const ends[] = {{vpb_win_rise40, 40, 643, 1929, 3212, 32761},
                    {vpb_win_rise80, 80, 322, 965, 1608, 32766},
                    {vpb_win_rise160, 160, 161, 483, 804, 32767}};
  for (const Ends& e : ends) {
    EXPECT_EQ(e.a[0], e.v0);
    EXPECT_EQ(e.a[1], e.v1);
    EXPECT_EQ(e.a[2], e.v2);
    EXPECT_EQ(e.a[e.r - 1], e.last);
  }
  EXPECT_EQ(vpb_fade960[3], 1);
  EXPECT_EQ(vpb_fade960[480], 16397);
  EXPECT_EQ(vpb_fade960[959], 32767);
  for (int32_t k = 0; k < 480; ++k) ASSERT_EQ(vpb_fade480[k], vpb_fade960[2 * k]);
}

// Analysis, packing to 16-bit bins, synthesis; output against input delayed by R.
std::vector<int16_t> RoundTrip(const std::vector<int16_t>& x, int32_t n, int32_t channel) {
  const vpb_frame_cfg_t c = vpb_frame_cfg(n);
  std::vector<int16_t> hist(c.overlap, 0), y(x.size(), 0);
  std::vector<int32_t> ola(c.overlap, 0), spec(2 * c.bins), packed(c.bins);
  std::vector<int32_t> sa(VPB_ANALYSIS_SCRATCH_WORDS), ss(VPB_SYNTHESIS_SCRATCH_WORDS);
  for (size_t at = 0; at + c.fresh <= x.size(); at += c.fresh) {
    int16_t e = 0;
    vpb_frame_analysis(hist.data(), x.data() + at, c.fresh, spec.data(), &e, n, channel, sa.data());
    for (int32_t b = 0; b < c.bins; ++b) packed[b] = vx_pack_q15x2(spec[2 * b], spec[2 * b + 1]);
    vpb_frame_synthesis(ola.data(), packed.data(), e, y.data() + at, c.fresh, n, channel,
                        ss.data());
  }
  return y;
}

TEST(VpbFrame, AnalysisThenSynthesisReturnsTheInputDelayedByTheOverlap) {
  for (const Framing& fr : kFramings) {
    const std::vector<int16_t> speech = vpb_test::Speech(10 * fr.rate, fr.rate, 4);  // 10 s
    for (int32_t channel : {1, 2}) {
      const std::vector<int16_t> y = RoundTrip(speech, fr.n, channel);
      const int32_t end = (int32_t)(speech.size() / fr.f * fr.f);
      EXPECT_GE(SnrDb(speech, y, fr.r, fr.r, end), 60.0) << "N " << fr.n << " ch " << channel;
      EXPECT_LT(SnrDb(speech, y, fr.r + 1, fr.r, end), 20.0) << "delay is exactly R";
    }
  }
}

TEST(VpbFrame, ZeroInputGivesAZeroSpectrum) {
  for (const Framing& fr : kFramings) {
    for (int32_t channel : {1, 2}) {
      std::vector<int16_t> hist(fr.r, 0), in(fr.f, 0);
      std::vector<int32_t> spec(fr.n + 2, 99), scratch(VPB_ANALYSIS_SCRATCH_WORDS, 7);
      int16_t e = -5;
      vpb_frame_analysis(hist.data(), in.data(), fr.f, spec.data(), &e, fr.n, channel,
                         scratch.data());
      EXPECT_EQ(e, channel == 2 ? 1 : 0) << fr.n;
      for (int32_t v : spec) ASSERT_EQ(v, 0);
    }
  }
}

TEST(VpbFrame, CountsOtherThanFKeepTheHistoryEndingWithTheInput) {
  const int32_t n = 256, r = 80, f = 160;
  const std::vector<int16_t> in = vpb_test::Noise(f + 1, 8000, 9);
  std::vector<int32_t> spec(n + 2), scratch(VPB_ANALYSIS_SCRATCH_WORDS);
  int16_t e;
  struct Case {
    int32_t count;
  } const cases[] = {{f - 1}, {f}, {f + 1}, {30}};
  for (const Case& c : cases) {
    std::vector<int16_t> hist(r);
    for (int32_t k = 0; k < r; ++k) hist[k] = (int16_t)(k + 1);
    vpb_frame_analysis(hist.data(), in.data(), c.count, spec.data(), &e, n, 1, scratch.data());
    EXPECT_EQ(hist[r - 1], in[c.count - 1]) << c.count;
    if (c.count >= r) {
      EXPECT_TRUE(std::equal(hist.begin(), hist.end(), in.begin() + c.count - r)) << c.count;
    } else {
      // The older history samples move to the front.
      for (int32_t k = 0; k < r - c.count; ++k) EXPECT_EQ(hist[k], k + 1 + c.count) << k;
    }
  }
  // F - 1 and F + 1 change only the last one or two new frame samples: the
  // spectra differ from the F spectrum by the windowed end alone, which the
  // falling window half makes small.
}

TEST(VpbFrame, PairPacksBothChannelsWithOneExponent) {
  const int32_t n = 256, h = 128;
  const std::vector<int16_t> a = vpb_test::Speech(160 * 8, 16000, 11);
  const std::vector<int16_t> b = vpb_test::Noise(160 * 8, 300, 12);  // much quieter
  std::vector<int16_t> ha(80, 0), hb(80, 0), ha1(80, 0), hb1(80, 0);
  std::vector<int32_t> packed(2 * (n + 1)), sa(n + 2), sb(n + 2);
  std::vector<int32_t> scratch(VPB_ANALYSIS_PAIR_SCRATCH_WORDS), s1(VPB_ANALYSIS_SCRATCH_WORDS);
  for (int32_t at = 0; at < 160 * 8; at += 160) {
    int16_t e = 0, ea = 0, eb = 0;
    vpb_frame_analysis_pair(ha.data(), hb.data(), a.data() + at, b.data() + at, 160, packed.data(),
                            &e, n, scratch.data());
    vpb_frame_analysis(ha1.data(), a.data() + at, 160, sa.data(), &ea, n, 1, s1.data());
    vpb_frame_analysis(hb1.data(), b.data() + at, 160, sb.data(), &eb, n, 2, s1.data());
    ASSERT_EQ(e, std::max(ea, eb));
    auto down = [&](int32_t v, int32_t ex) { return ex == e ? v : v >> (e - ex); };
    // Slot N/2 carries channel 2's Nyquist real part and channel 1's.
    EXPECT_EQ(packed[2 * h], down(sb[2 * h], eb));
    if (ea == e) {
      EXPECT_EQ(packed[2 * h + 1], sa[2 * h]);
    }
    // Slot N holds channel 2's bin 0; slot N/2 + j the conjugate of bin N/2 - j.
    EXPECT_EQ(packed[2 * n], down(sb[0], eb));
    EXPECT_EQ(packed[2 * (h + 5)], down(sb[2 * (h - 5)], eb));
    EXPECT_EQ(packed[2 * (h + 5) + 1], vxf_neg32(down(sb[2 * (h - 5) + 1], eb)));
  }
}

TEST(VpbFrame, PairSynthesisRecoversBothChannels) {
  for (const Framing& fr : kFramings) {
    const int32_t len = fr.f * 200;
    const std::vector<int16_t> a = vpb_test::Speech(len, fr.rate, 21);
    const std::vector<int16_t> b = vpb_test::Speech(len, fr.rate, 22);
    std::vector<int16_t> ha(fr.r, 0), hb(fr.r, 0), ya(len), yb(len);
    std::vector<int32_t> oa(fr.r, 0), ob(fr.r, 0), packed(2 * (fr.n + 1)), words(fr.n + 1);
    std::vector<int32_t> sa(VPB_ANALYSIS_PAIR_SCRATCH_WORDS), ss(VPB_SYNTHESIS_PAIR_SCRATCH_WORDS);
    for (int32_t at = 0; at < len; at += fr.f) {
      int16_t e = 0;
      vpb_frame_analysis_pair(ha.data(), hb.data(), a.data() + at, b.data() + at, fr.f,
                              packed.data(), &e, fr.n, sa.data());
      for (int32_t s = 0; s <= fr.n; ++s)
        words[s] = vx_pack_q15x2(packed[2 * s], packed[2 * s + 1]);
      vpb_frame_synthesis_pair(oa.data(), ob.data(), words.data(), e, ya.data() + at,
                               yb.data() + at, fr.f, fr.n, ss.data());
    }
    EXPECT_GE(SnrDb(a, ya, fr.r, fr.r, len), 45.0) << fr.n;
    EXPECT_GE(SnrDb(b, yb, fr.r, fr.r, len), 45.0) << fr.n;
  }
}

TEST(VpbFrame, ZeroSpectrumOutputsTheOverlapThenZeros) {
  const int32_t n = 256, r = 80, count = 160;
  std::vector<int32_t> spec(129, 0), ola(r), scratch(VPB_SYNTHESIS_SCRATCH_WORDS, 3);
  for (int32_t k = 0; k < r; ++k) ola[k] = (k - 40) * 70000;
  const std::vector<int32_t> before = ola;
  std::vector<int16_t> out(count, 9);
  vpb_frame_synthesis(ola.data(), spec.data(), 0, out.data(), count, n, 1, scratch.data());
  for (int32_t k = 0; k < r; ++k) EXPECT_EQ(out[k], vxf_round16(before[k])) << k;
  for (int32_t k = r; k < count; ++k) EXPECT_EQ(out[k], 0) << k;
  for (int32_t v : ola) EXPECT_EQ(v, 0);
}

TEST(VpbFrame, PairConjugationSaturatesTheMostNegativeImaginaryPart) {
  // Channel 2's bin 1 (slot N - 1) with imaginary part -32768: after the
  // conjugation it reads +32767, the same as an explicit +32767 in channel 2's
  // own spectrum.
  const int32_t n = 128, h = 64;
  std::vector<int32_t> packed(n + 1, 0), single(h + 1, 0);
  packed[n - 1] = vxf_pack16(0, -32768);
  single[1] = vxf_pack16(0, 32767);
  std::vector<int32_t> o1(40, 0), o2(40, 0), o3(40, 0), scratch(VPB_SYNTHESIS_PAIR_SCRATCH_WORDS);
  std::vector<int16_t> y1(80), y2(80), y3(80);
  vpb_frame_synthesis_pair(o1.data(), o2.data(), packed.data(), 0, y1.data(), y2.data(), 80, n,
                           scratch.data());
  vpb_frame_synthesis(o3.data(), single.data(), 0, y3.data(), 80, n, 2, scratch.data());
  EXPECT_EQ(y2, y3);
  EXPECT_EQ(o2, o3);
  for (int16_t v : y1) EXPECT_EQ(v, 0);
}

TEST(VpbBypass, ConstantInputComesBackAfterTheFirstFrameAndFadesIn) {
  for (const Framing& fr : kFramings) {
    const vpb_frame_cfg_t c = vpb_frame_cfg(fr.n);
    std::vector<int16_t> hist(fr.r, 0), in(fr.f, 12000), out(fr.f);
    std::vector<int32_t> ola(fr.r, 0), scratch(VPB_BYPASS_SCRATCH_WORDS);
    // From a cleared history and overlap the output is the input delayed by R.
    vpb_frame_bypass(hist.data(), in.data(), fr.f, 32767, 0, ola.data(), out.data(), fr.n,
                     scratch.data());
    for (int32_t k = 0; k < fr.f; ++k) ASSERT_NEAR(out[k], k < fr.r ? 0 : 12000, 1) << fr.n;
    for (int frame = 0; frame < 3; ++frame) {
      vpb_frame_bypass(hist.data(), in.data(), fr.f, 32767, 0, ola.data(), out.data(), fr.n,
                       scratch.data());
      for (int32_t k = 0; k < fr.f; ++k) ASSERT_NEAR(out[k], 12000, 2) << fr.n << " " << k;
    }
    // A cleared overlap: the first R samples fade in with the squared rising window.
    std::fill(ola.begin(), ola.end(), 0);
    vpb_frame_bypass(hist.data(), in.data(), fr.f, 32767, 0, ola.data(), out.data(), fr.n,
                     scratch.data());
    for (int32_t k = 0; k < fr.r; ++k) {
      const double w = (double)c.rise[k] * c.rise[k] / (32768.0 * 32768.0);
      ASSERT_NEAR(out[k], 12000 * w, 2.0) << fr.n << " " << k;
    }
    // Gain and shift apply to every sample.
    vpb_frame_bypass(hist.data(), in.data(), fr.f, 16384, -1, ola.data(), out.data(), fr.n,
                     scratch.data());
    EXPECT_NEAR(out[fr.f - 1], 3000, 1) << fr.n;
  }
}

TEST(VpbBypass, MatchesAnalysisAndSynthesisDelay) {
  const std::vector<int16_t> x = vpb_test::Speech(16000, 16000, 31);
  for (const Framing& fr : kFramings) {
    std::vector<int16_t> hist(fr.r, 0), y(x.size());
    std::vector<int32_t> ola(fr.r, 0), scratch(VPB_BYPASS_SCRATCH_WORDS);
    for (size_t at = 0; at + fr.f <= x.size(); at += fr.f) {
      vpb_frame_bypass(hist.data(), x.data() + at, fr.f, 32767, 0, ola.data(), y.data() + at, fr.n,
                       scratch.data());
    }
    EXPECT_GE(SnrDb(x, y, fr.r, fr.r, (int32_t)x.size()), 50.0) << fr.n;
  }
}

TEST(VpbBypass, LongFormCrossfadesSixSubFrames) {
  struct Case {
    int32_t n, sub, r, f;
    double tol;
  } const cases[] = {
      {512, 160, 960, 960, 0.0008}, {256, 80, 240, 480, 0.0057}, {256, 160, 480, 960, 0.0025}};
  for (const Case& c : cases) {
    std::vector<int16_t> hist(c.r, 0), in(6 * c.sub, -9000), out(c.f);
    std::vector<int32_t> ola(c.r, 0);
    vpb_frame_bypass_long(hist.data(), in.data(), c.sub, 32767, 0, ola.data(), out.data(), c.n);
    for (int32_t k = 0; k < c.f; ++k) ASSERT_NEAR(out[k], k < c.r ? 0 : -9000, 1) << c.n;
    // The crossfade table sin^2(pi n / 1919) and its mirror add up to one only
    // to within 0.08 % (T960), 0.25 % (T480) and 0.57 % (every second T480 value).
    for (int rep = 0; rep < 2; ++rep) {
      vpb_frame_bypass_long(hist.data(), in.data(), c.sub, 32767, 0, ola.data(), out.data(), c.n);
      for (int32_t k = 0; k < c.f; ++k)
        ASSERT_NEAR(out[k], -9000, 9000 * c.tol + 2) << c.n << "/" << c.sub;
    }
    // A cleared overlap fades in along the table (every second value for 80).
    std::fill(ola.begin(), ola.end(), 0);
    vpb_frame_bypass_long(hist.data(), in.data(), c.sub, 32767, 0, ola.data(), out.data(), c.n);
    const int16_t* t = c.n == 512 ? vpb_fade960 : vpb_fade480;
    const int32_t step = c.sub == 80 ? 2 : 1;
    for (int32_t k = 0; k < c.r; ++k) {
      ASSERT_NEAR(out[k], -9000.0 * t[k * step] / 32768, 1.5) << c.n << "/" << c.sub << " " << k;
    }
  }
}

}  // namespace
