// The chain's spectrum conversions, scaled sum and transform-size classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "voice/smsb.h"
#include "vx_fixed.h"

namespace {

TEST(SmsbNsChain, FftClassesAndGainTableExponents) {
  const struct {
    int32_t bins, cls;
  } rows[] = {{33, -2}, {65, -1}, {129, 0}, {193, 1},  {257, 1},
              {385, 2}, {513, 2}, {769, 3}, {1537, 4}, {100, 0}};
  for (const auto& r : rows) EXPECT_EQ(smsb_fft_size_class(r.bins), r.cls) << r.bins;
  int16_t a = 0, b = 0;
  smsb_gain_table_exponents(smsb_fft_size_class(257), 257, &a, &b);
  EXPECT_EQ(a, 9);
  EXPECT_EQ(b, -6);
  smsb_gain_table_exponents(0, 129, &a, &b);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, -8);
}

// Two channels: one loud (exponent from its headroom), one quiet (exponent 0,
// values kept exactly); back again within the exponent's rounding.
TEST(SmsbNsChain, PackedSpectraKeepTheirValues) {
  constexpr int32_t kBins = 5;
  std::vector<int32_t> loud = {0x12345678, -0x0FEDCBA9, 1000, -1, 0, 0, 0x40000000, 77, -5, 6};
  std::vector<int32_t> quiet = {1, -2, 300, -16384, 16383, 0, 0, 0, 9, -9};
  std::vector<int32_t> p0(kBins), p1(kBins);
  int32_t* spectra[2] = {loud.data(), quiet.data()};
  int32_t* packed[2] = {p0.data(), p1.data()};
  int16_t e[2] = {-1, -1};
  smsb_spec_to_q15(spectra, packed, e, 2, kBins);
  EXPECT_EQ(e[0], 16);  // 0x40000000 has no headroom to spare
  EXPECT_EQ(e[1], 0);
  EXPECT_EQ(p0[0], static_cast<int32_t>(0xF0121234));  // rounded upper halves
  EXPECT_EQ(p1[1], static_cast<int32_t>(0xC000012C));  // (300, -16384)
  std::vector<int32_t> back0(2 * kBins), back1(2 * kBins);
  int32_t* out[2] = {back0.data(), back1.data()};
  smsb_spec_from_q15(out, packed, e, 2, kBins);
  EXPECT_EQ(back1, quiet);
  for (int32_t i = 0; i < 2 * kBins; ++i) EXPECT_NEAR(back0[i], loud[i], 1 << 15) << i;
}

TEST(SmsbNsChain, ScaledSum) {
  const int32_t v[4] = {INT32_MAX, INT32_MAX, 2, -4};
  EXPECT_EQ(smsb_sum_scaled(v + 2, 3, 2, 1, 0, 0), -8);          // -2 << 2
  EXPECT_EQ(smsb_sum_scaled(v + 2, 0, 2, 1, 0, 0), -1);          // -2 >> 1
  EXPECT_EQ(smsb_sum_scaled(v, 0, 2, 0, 0, 0), INT32_MAX);       // saturated
  EXPECT_EQ(smsb_sum_scaled(v + 2, 12, 1, 0, 1, 26214), 52428);  // 2^13 x 0.64 x 4
}

}  // namespace

namespace {

// A stage at 16 kHz (257 bins, 4 hops a frame) over the built-in settings.
struct ChainFixture {
  SmsbConfig cfg{};
  std::vector<uint64_t> mem;
  SmsbNsStage* st = nullptr;
  ChainFixture() {
    smsb_load_defaults(&cfg);
    const int32_t need = smsb_ns_stage_init(&cfg.nsRecord, nullptr, 0, 1, 2, 16000, 257);
    mem.assign(static_cast<size_t>(need) / 8 + 1, 0);
    EXPECT_EQ(smsb_ns_stage_init(&cfg.nsRecord, mem.data(), need, 1, 2, 16000, 257), need);
    st = reinterpret_cast<SmsbNsStage*>(mem.data());
  }
  // One hop; returns the packed spectrum after the chain.
  std::vector<int32_t> Hop(std::vector<int32_t> spec, int16_t e, uint32_t word = 0) {
    int32_t* packed[1] = {spec.data()};
    EXPECT_EQ(smsb_ns_chain(&cfg.nsRecord, st, packed, &e, 0, 257, 4, word, 0), 0);
    return spec;
  }
};

}  // namespace

// White noise at a steady level, then a tone 20 dB above it in one bin: the
// noise bins end up attenuated by more than 12 dB (in power, after the chain),
// the tone's bin returns to its level within a few frames, and the gains move
// only at the frame's last hop.
TEST(SmsbNsChain, SuppressesSteadyNoiseAndKeepsATone) {
  ChainFixture f;
  uint32_t seed = 12345;
  auto rnd = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int16_t>((static_cast<int32_t>(seed >> 16) - 32768) / 16);
  };
  constexpr int32_t kToneBin = 40;
  auto power = [](const std::vector<int32_t>& v, int32_t from, int32_t to) {
    double p = 0;
    for (int32_t k = from; k < to; ++k) {
      p += static_cast<double>(vxf_re16(v[k])) * vxf_re16(v[k]) +
           static_cast<double>(vxf_im16(v[k])) * vxf_im16(v[k]);
    }
    return p;
  };
  double in = 0, out = 0;
  for (int32_t frame = 0; frame < 160; ++frame) {
    for (int32_t h = 0; h < 4; ++h) {
      std::vector<int32_t> s(257);
      for (auto& w : s) w = vxf_pack16(rnd(), rnd());
      if (frame >= 150) s[kToneBin] = vxf_pack16(20000, 0);
      const std::vector<int16_t> before(f.st->gains, f.st->gains + 257);
      const std::vector<int32_t> y = f.Hop(s, 4);
      const std::vector<int16_t> after(f.st->gains, f.st->gains + 257);
      if (frame > 0 && h < 3) {
        EXPECT_EQ(before, after) << frame << " " << h;
      }
      if (frame >= 100 && frame < 150) {
        in += power(s, 1, 257);
        out += power(y, 1, 257);
      }
      if (frame == 159) {
        EXPECT_NEAR(std::sqrt(power(y, kToneBin, kToneBin + 1)), 20000.0, 20000.0 * 0.11);
      }
    }
  }
  EXPECT_LT(10.0 * std::log10(out / in), -12.0);
  EXPECT_GT(f.st->gains[kToneBin], 16384 * 9 / 10);
}

// Bypass (bit 16): the spectrum comes out as it went in, while the gains are
// still computed.
TEST(SmsbNsChain, BypassLeavesTheSpectrumAndUpdatesTheGains) {
  ChainFixture f;
  uint32_t seed = 7;
  for (int32_t hop = 0; hop < 4 * 60; ++hop) {
    std::vector<int32_t> s(257);
    for (auto& w : s) {
      seed = seed * 1664525u + 1013904223u;
      w = static_cast<int32_t>(seed & 0x0FFF0FFFu);
    }
    EXPECT_EQ(f.Hop(s, 2, 1u << 16), s) << hop;
  }
  EXPECT_LT(f.st->gains[100], 16384 / 2);
}

// The noise rises by 10 dB and stays: the noise update follows it within
// three seconds, so the attenuation returns; full-scale bins keep the gains in
// range and the output within the packed halves' range.
TEST(SmsbNsChain, FollowsANoiseStepAndStaysInRange) {
  ChainFixture f;
  uint32_t seed = 99;
  auto rnd = [&](int32_t div) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int16_t>((static_cast<int32_t>(seed >> 16) - 32768) / div);
  };
  // Over the last `last` of `frames` frames.
  auto attenuation = [&](int32_t frames, int32_t last, int32_t div, int16_t e) {
    double in = 0, out = 0;
    for (int32_t hop = 0; hop < 4 * frames; ++hop) {
      std::vector<int32_t> s(257);
      for (auto& w : s) w = vxf_pack16(rnd(div), rnd(div));
      const std::vector<int32_t> y = f.Hop(s, e);
      if (hop >= 4 * (frames - last)) {
        for (int32_t k = 1; k < 257; ++k) {
          in += static_cast<double>(vxf_re16(s[k])) * vxf_re16(s[k]);
          out += static_cast<double>(vxf_re16(y[k])) * vxf_re16(y[k]);
        }
      }
    }
    return 10.0 * std::log10(in / out);
  };
  EXPECT_GT(attenuation(100, 25, 32, 3), 12.0);
  // 10 dB up (a third of the divisor) at the same exponent: first taken as
  // signal, then, within three seconds, as the new noise.
  EXPECT_LT(attenuation(5, 5, 10, 3), 3.0);
  EXPECT_GT(attenuation(145, 25, 10, 3), 12.0);
  // Full scale at the largest exponent.
  std::vector<int32_t> s(257, vxf_pack16(32767, -32768));
  for (int32_t hop = 0; hop < 40; ++hop) f.Hop(s, 16);
  for (int32_t k = 0; k <= 257; ++k) {
    EXPECT_GE(f.st->gains[k], 0) << k;
    EXPECT_LE(f.st->gains[k], 16384) << k;
  }
}
