// The canceller's adaptive stage over a stage built by its initialisation,
// driven as the frame path drives it: the history stage, then the adaptive
// stage, one job per quarter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "voice/smsb.h"

namespace {

constexpr int32_t kBins = 129;
constexpr int32_t kHop = 40;

class AecAdapt : public ::testing::Test {
 protected:
  void Build(int32_t hops) {
    hops_ = hops;
    smsb_load_defaults(&cfg_);
    cfg_.adaptive.delaySamples = 0;
    mem_.assign(1 << 20, 0);
    ASSERT_GT(smsb_aec_stage_init(&cfg_.adaptive, mem_.data(), 1, kBins, kBins, kHop, 1, 257, hops,
                                  0, 1, 0, 0),
              0);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(mem_.data()) + 127) & ~uintptr_t{127};
    st_ = reinterpret_cast<SmsbAdaptiveStage*>(at);
    far_.assign(hops, std::vector<int32_t>(2 * kBins, 0));
    near_.assign(hops, std::vector<int32_t>(2 * kBins, 0));
    for (int32_t h = 0; h < hops; ++h) {
      farTable_[h] = far_[h].data();
      nearTable_[h] = near_[h].data();
    }
  }
  // Quarter q of the core bins.
  static int16_t First(int32_t q) { return static_cast<int16_t>(q * (kBins / 4)); }
  static int16_t End(int32_t q) {
    return static_cast<int16_t>(q == 3 ? kBins : (q + 1) * (kBins / 4));
  }
  // One frame over the far and near spectra already filled in.
  void Run() {
    for (auto& s : stats_) s = SmsbQuarterStats{};
    for (int32_t q = 0; q < 4; ++q) {
      SmsbHistoryJob hj{
          &cfg_.adaptive, st_,   nearTable_, farTable_, 1,   1,
          kBins,          1,     1,          kHop,      256, static_cast<int16_t>(hops_),
          First(q),       End(q)};
      smsb_aec_history(&hj);
    }
    for (int32_t q = 0; q < 4; ++q) {
      SmsbAdaptJob aj{};
      aj.params = &cfg_.adaptive;
      aj.stage = st_;
      aj.spectra = nearTable_;
      aj.nearChannels = aj.processedChannels = 1;
      aj.usableBins = kBins;
      aj.farChannels = aj.farChannels2 = 1;
      aj.f = 256;
      aj.hops = static_cast<int16_t>(hops_);
      aj.quarter = &st_->quarter[q];
      aj.firstBin = First(q);
      aj.endBin = End(q);
      aj.stats = &stats_[q];
      smsb_aec_adapt(&aj);
    }
  }
  // Noise of a fixed linear congruential sequence, the far end of a frame;
  // the near end is the far end of `echoHops` hops before at half amplitude.
  void Fill(int32_t echoHops) {
    for (int32_t h = 0; h < hops_; ++h) {
      for (int32_t i = 0; i < 2 * kBins; ++i) {
        seed_ = seed_ * 1103515245u + 12345u;
        const int32_t v = static_cast<int32_t>((seed_ >> 8) & 0x3FFFF) - 0x20000;
        pastFar_.push_back(v);
      }
    }
    const size_t frame = static_cast<size_t>(hops_) * 2 * kBins;
    const size_t base = pastFar_.size() - frame;
    for (int32_t h = 0; h < hops_; ++h) {
      for (int32_t i = 0; i < 2 * kBins; ++i) {
        const size_t at = base + static_cast<size_t>(h) * 2 * kBins + static_cast<size_t>(i);
        far_[h][i] = pastFar_[at];
        const size_t back = static_cast<size_t>(echoHops) * 2 * kBins;
        near_[h][i] = at >= back ? pastFar_[at - back] / 2 : 0;
      }
    }
  }
  // Bin k's adapted echo estimate of hop h.
  const int32_t* EstAdapted(int32_t k, int32_t h) {
    int32_t b = 0;
    while (b + 1 < static_cast<int32_t>(cfg_.adaptive.bandCount) && k >= st_->edges[0][b]) ++b;
    const int32_t off = k - (b == 0 ? 0 : st_->edges[0][b - 1]);
    return st_->band[b].estAdapted + 2 * (off * hops_ + h);
  }

  SmsbConfig cfg_;
  std::vector<uint64_t> mem_;
  SmsbAdaptiveStage* st_ = nullptr;
  int32_t hops_ = 0;
  std::vector<std::vector<int32_t>> far_, near_;
  int32_t* farTable_[SMSB_MAX_HOPS] = {};
  int32_t* nearTable_[SMSB_MAX_HOPS] = {};
  SmsbQuarterStats stats_[4] = {};
  uint32_t seed_ = 12345;
  std::vector<int32_t> pastFar_;
};

TEST_F(AecAdapt, EchoOfOneHopIsCancelled) {
  Build(4);
  double nearPower = 0, outPower = 0;
  for (int32_t frame = 0; frame < 120; ++frame) {
    Fill(1);
    if (frame >= 100) {
      for (const auto& n : near_) {
        for (int32_t v : n) nearPower += static_cast<double>(v) * v;
      }
    }
    Run();
    if (frame >= 100) {
      for (const auto& n : near_) {
        for (int32_t v : n) outPower += static_cast<double>(v) * v;
      }
    }
  }
  ASSERT_GT(nearPower, 0);
  const double erle = outPower > 0 ? 10 * std::log10(nearPower / outPower) : 999.0;
  RecordProperty("erle_db", std::to_string(erle));
  std::printf("held-set ERLE after 100 frames: %.1f dB\n", erle);
  // Echo return loss enhancement of the held set after adaptation.
  EXPECT_LT(outPower, nearPower / 1000.0);
}

// With the level limit above the bin's far counter, the divergence control
// copies the adapted set on the first far-active frame: every hop's output is
// then the adapted set's error; below it nothing is copied and the held set
// (still zero) leaves the near input.
TEST_F(AecAdapt, CopiedFrameOutputsTheAdaptedErrors) {
  for (int16_t limit : {int16_t{40}, int16_t{0}}) {
    SCOPED_TRACE(limit);
    Build(4);
    for (auto& it : cfg_.adaptive.bandRecords[0].items) it.v[5] = limit;
    cfg_.adaptive.bandRecords[0].words[15] = 4;  // no voting copy
    cfg_.adaptive.bandRecords[0].words[10] = 0;  // no divergence copy
    Fill(0);
    const auto nearIn = near_;
    Run();
    int32_t copied = 0;
    for (const auto& s : stats_) copied += s.v[9];
    if (limit == 0) {
      EXPECT_EQ(copied, 0);
      EXPECT_EQ(near_, nearIn);
      continue;
    }
    EXPECT_EQ(copied, kBins);
    bool differs = false;
    for (int32_t k : {1, 30, 64, 100, 128}) {
      for (int32_t h = 0; h < hops_; ++h) {
        const int32_t* y = EstAdapted(k, h);
        ASSERT_EQ(near_[h][2 * k], nearIn[h][2 * k] - y[0]) << k << " " << h;
        ASSERT_EQ(near_[h][2 * k + 1], nearIn[h][2 * k + 1] - y[1]) << k << " " << h;
        differs = differs || y[0] != 0;
      }
    }
    EXPECT_TRUE(differs);  // the adapted set moved within the frame
  }
}

// Eight hops a frame: the far histories advance, the filter stays as it was
// and the near spectra pass untouched.
TEST_F(AecAdapt, MoreThanFourHopsLeaveTheFilterAlone) {
  Build(8);
  Fill(0);
  const auto nearIn = near_;
  Run();
  EXPECT_EQ(near_, nearIn);
  EXPECT_NE(st_->activity[10].lastPower, 0);
  EXPECT_GT(st_->farCounters[10], 0u);
  int32_t changed = 0;
  for (int32_t i = 0; i < 2 * 8; ++i) changed += st_->band[0].coefAdapted[i] != 0;
  EXPECT_EQ(changed, 0);
  for (const auto& s : stats_) {
    for (int16_t v : s.v) EXPECT_EQ(v, 0);
  }
}

}  // namespace
