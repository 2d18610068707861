// The canceller's history stage over a stage built by its initialisation:
// bulk delay, far histories and the strict activity threshold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "voice/smsb.h"

namespace {

constexpr int32_t kBins = 129;
constexpr int32_t kHops = 4;

class AecHistory : public ::testing::Test {
 protected:
  void Build(int32_t delaySamples, int32_t hopMultiple = kHops) {
    smsb_load_defaults(&cfg_);
    cfg_.adaptive.delaySamples = static_cast<int16_t>(delaySamples);
    mem_.assign(1 << 20, 0);
    ASSERT_GT(smsb_aec_stage_init(&cfg_.adaptive, mem_.data(), 1, kBins, kBins, 40, 1, 257,
                                  hopMultiple, 0, 1, 0, 0),
              0);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(mem_.data()) + 127) & ~uintptr_t{127};
    st_ = reinterpret_cast<SmsbAdaptiveStage*>(at);
    far_.assign(kHops, std::vector<int32_t>(2 * kBins, 0));
    for (int32_t h = 0; h < kHops; ++h) table_[h] = far_[h].data();
  }
  // One frame: far hop h of bin k carries (base + h, -(base + h)).
  void Frame(int32_t base, int32_t hops = kHops) {
    for (int32_t h = 0; h < hops; ++h) {
      for (int32_t k = 0; k < kBins; ++k) {
        far_[h][2 * k] = base + h;
        far_[h][2 * k + 1] = -(base + h);
      }
    }
    SmsbHistoryJob job{};
    job.params = &cfg_.adaptive;
    job.stage = st_;
    job.farSpectra = table_;
    job.nearChannels = 1;
    job.processedChannels = 1;
    job.usableBins = kBins;
    job.farChannels = 1;
    job.farChannels2 = 1;
    job.r = 40;
    job.f = 256;
    job.hops = static_cast<int16_t>(hops);
    for (int32_t q = 0; q < 4; ++q) {
      job.firstBin = static_cast<int16_t>(q * (kBins - 1) / 4);
      job.endBin = static_cast<int16_t>(q == 3 ? kBins : (q + 1) * (kBins - 1) / 4);
      smsb_aec_history(&job);
    }
  }
  // The newest `hops` values of bin k's history row (real parts).
  std::vector<int32_t> Newest(int32_t k) {
    int32_t b = 0;
    while (b + 1 < static_cast<int32_t>(cfg_.adaptive.bandCount) && k >= st_->edges[0][b]) ++b;
    const int32_t off = k - (b == 0 ? 0 : st_->edges[0][b - 1]);
    const int32_t taps = st_->maxTaps[b], stride = taps + st_->hopMultiple - 1;
    const int32_t* row = st_->band[b].farHistory + 2 * off * stride;
    std::vector<int32_t> v;
    for (int32_t h = 0; h < kHops; ++h) v.push_back(row[2 * (taps - 1 + h)]);
    return v;
  }
  SmsbConfig cfg_;
  std::vector<uint64_t> mem_;
  SmsbAdaptiveStage* st_ = nullptr;
  std::vector<std::vector<int32_t>> far_;
  int32_t* table_[kHops] = {};
};

TEST_F(AecHistory, DelayOf180SamplesIsFourHops) {
  Build(180);
  EXPECT_EQ(st_->delayHops, 4);
  Frame(100);
  for (int32_t k : {0, 5, 64, 128}) EXPECT_EQ(Newest(k), (std::vector<int32_t>{0, 0, 0, 0}));
  Frame(200);
  for (int32_t k : {0, 5, 64, 128}) {
    EXPECT_EQ(Newest(k), (std::vector<int32_t>{100, 101, 102, 103})) << k;
  }
}

TEST_F(AecHistory, ShortDelaySplitsTheFrame) {
  Build(80);  // two hops
  Frame(100);
  EXPECT_EQ(Newest(10), (std::vector<int32_t>{0, 0, 100, 101}));
  Frame(200);
  EXPECT_EQ(Newest(10), (std::vector<int32_t>{102, 103, 200, 201}));
}

// Power is (re^2 >> 13) + (im^2 >> 13) against the default threshold 3.
TEST_F(AecHistory, ActivityThresholdIsStrictAndHangoversNeedARun) {
  Build(0, 1);
  auto hop = [&](int32_t re, int32_t im) {
    for (int32_t k = 0; k < kBins; ++k) {
      far_[0][2 * k] = re;
      far_[0][2 * k + 1] = im;
    }
    SmsbHistoryJob job{&cfg_.adaptive, st_, nullptr, table_, 1, 1, kBins, 1, 1, 40, 256, 1, 0,
                       kBins};
    smsb_aec_history(&job);
    return st_->activity[20];
  };
  SmsbActivityRecord r = hop(157, 0);  // 24649 >> 13: at the threshold
  EXPECT_EQ(r.lastPower, 3);
  EXPECT_EQ(r.flags[0], 0);
  EXPECT_EQ(st_->farCounters[20], 0u);
  r = hop(128, 128);  // 2 + 2
  EXPECT_EQ(r.lastPower, 4);
  EXPECT_EQ(r.flags[0], 1);
  EXPECT_EQ(r.runLength, 1);
  EXPECT_EQ(st_->farCounters[20], 1u);
  // A run of one is not above the run-length threshold 1: no hangover.
  r = hop(0, 0);
  EXPECT_EQ(r.flags[0], 0);
  EXPECT_EQ(r.activeHang, 0);
  EXPECT_EQ(r.activeCount, 0);
  // A run of two loads both hangovers (1 and 10 hops).
  hop(128, 128);
  hop(128, 128);
  r = hop(0, 0);
  EXPECT_EQ(r.flags[0], 1);
  EXPECT_EQ(r.hang1, 0);
  EXPECT_EQ(r.hang2, 9);
  EXPECT_EQ(r.activeHang, 1);
  r = hop(0, 0);
  EXPECT_EQ(r.flags[0], 0);
  EXPECT_EQ(r.activeHang, 1);
  EXPECT_EQ(st_->farCounters[20], 4u);
}

TEST_F(AecHistory, MoreHopsThanTheStageHoldsChangeNothing) {
  Build(0, 2);
  Frame(100, 4);
  EXPECT_EQ(st_->activity[3].lastPower, 0);
}

// Hop h's echo estimate: the held estimates below the core bins (each band's
// buffer, bin by bin, hop by hop), the saturated far sum above them.
TEST_F(AecHistory, EchoEstimateTakesHeldValuesThenTheFarSum) {
  Build(0);
  const int32_t bands = static_cast<int32_t>(cfg_.adaptive.bandCount);
  ASSERT_GE(bands, 2);
  for (int32_t b = 0; b < bands; ++b) {
    for (int32_t i = 0; i < st_->historyWidth[b] * kHops; ++i) {
      st_->band[b].estHeld[2 * i] = 1000 * (b + 1) + i;
      st_->band[b].estHeld[2 * i + 1] = -(1000 * (b + 1) + i);
    }
  }
  std::vector<int32_t> a(2 * kBins, 0x7FFFFFF0), c(2 * kBins, 0x100);
  int32_t* table[2 * kHops] = {};
  for (int32_t h = 0; h < kHops; ++h) {
    table[2 * h] = a.data();
    table[2 * h + 1] = c.data();
  }
  SmsbProcState ps{};
  ps.aec = st_;
  std::vector<int32_t> out(2 * kBins, 7);
  smsb_echo_estimate_hop(&cfg_.adaptive, &ps, out.data(), table, 0, 100, kHops, 2, kBins, 1, 2);
  EXPECT_EQ(out[0], 1002);  // band 0, bin 0, hop 2
  EXPECT_EQ(out[1], -1002);
  const int32_t e0 = st_->edges[0][0];
  ASSERT_LT(e0 + 1, 100);
  EXPECT_EQ(out[2 * (e0 + 1)], 2000 + 1 * kHops + 2);  // band 1, second bin, hop 2
  for (int32_t k = 100; k < kBins; ++k) ASSERT_EQ(out[2 * k], 0x7FFFFFFF);
  cfg_.adaptive.bandCount = 0;
  std::vector<int32_t> still(2 * kBins, 7);
  smsb_echo_estimate_hop(&cfg_.adaptive, &ps, still.data(), table, 0, 100, kHops, 2, kBins, 1, 2);
  EXPECT_EQ(still, std::vector<int32_t>(2 * kBins, 7));
}

TEST(AecKernels, ConjugateStepUpdateAndEnergies) {
  // History oldest first; the newest value is the last.
  const int32_t hist[6] = {1 << 20, 3 << 20, -(2 << 20), 1 << 20, 5 << 20, -(7 << 20)};
  int32_t c32[6] = {10, -10, 0, 0, 1 << 30, INT32_MAX - 5};
  // Step (2^10, -2^9) with shifts -10 and -9 is (1, -1): conj(step) x =
  // (x.re - x.im, x.im + x.re), taps reading newest, then older values.
  smsb_cmac32_rev(c32, 1, hist + 4, 3, 1 << 10, -(1 << 9), -10, -9);
  EXPECT_EQ(c32[0], 10 + (12 << 20));
  EXPECT_EQ(c32[1], -10 - (2 << 20));
  EXPECT_EQ(c32[2], -(3 << 20));
  EXPECT_EQ(c32[3], -(1 << 20));
  EXPECT_EQ(c32[4], (1 << 30) - (2 << 20));
  EXPECT_EQ(c32[5], INT32_MAX);  // saturated
  // Direction -1 reads towards newer values.
  int32_t back[4] = {0, 0, 0, 0};
  smsb_cmac32_rev(back, -1, hist, 2, 1 << 10, 0, -10, 0);
  EXPECT_EQ(back[0], 1 << 20);
  EXPECT_EQ(back[1], 3 << 20);
  EXPECT_EQ(back[2], -(2 << 20));
  EXPECT_EQ(back[3], 1 << 20);
  int32_t c16[1] = {static_cast<int32_t>(0x00030005)};  // (5, 3)
  const int32_t x[2] = {3, 1};
  smsb_cmac16_rev(c16, 1, x, 1, 1, 0, -1, -1);  // (3, 1) / 2 rounded: (2, 1)
  EXPECT_EQ(c16[0], static_cast<int32_t>(0x00040007));

  const int32_t v[4] = {3, -4, 1 << 30, 1 << 30};
  int64_t acc = 5;
  EXPECT_EQ(smsb_energy32(&acc, 2, v), 5 + 25 + 2 * (int64_t{1} << 60));
  EXPECT_EQ(acc, 5 + 25 + 2 * (int64_t{1} << 60));
  const int32_t p[2] = {static_cast<int32_t>(0xFFFC0003), static_cast<int32_t>(0x80008000)};
  int64_t acc16 = 0, out = 0;
  EXPECT_EQ(smsb_energy16(&acc16, p, 2, &out), 25 + 2 * 32768LL * 32768LL);
  EXPECT_EQ(out, acc16);
}

}  // namespace
