// The whole-band adaptive filter and the divergence control over a stage that
// the library built through 0x201D/0x201E.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "smsb_test_util.h"

namespace {

using namespace smsb_test;

TEST(SmsbRecip, NormalisedReciprocal) {
  uint16_t s = 99;
  const int32_t top = smsb_recip_norm(1 << 30, &s);
  EXPECT_EQ(s, 0);
  EXPECT_NEAR(top, 2147483644.0, 8.0);
  EXPECT_EQ(smsb_recip_norm(1, &s), top);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(smsb_recip_norm(-(1 << 30), &s), -top);
  EXPECT_EQ(smsb_recip_norm(0, &s), 0);
  EXPECT_EQ(s, 0);
  // 3 x 2^29: 2^61 / (3 x 2^29) = 2^32 / 3.
  EXPECT_NEAR(smsb_recip_norm(3 << 28, &s), 4294967296.0 / 3, 4.0);
  EXPECT_EQ(s, 1);
  int16_t e = 0;
  EXPECT_EQ(smsb_norm_mul(1 << 20, 1 << 30, &e), 1 << 29);
  EXPECT_EQ(e, 1 - 10);
}

// A stage built by the library at 16 kHz with the whole-band filter.
class WholeBand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.SetIo(16000), 0);
    ASSERT_EQ(lib_.SetHalf(0x1007, 1), 0);
    ASSERT_EQ(lib_.Build(), 0);
    st_ = lib_.proc()->aec;
    ASSERT_NE(st_, nullptr);
    hops_ = lib_.proc()->hopMultiple;
    bins_ = st_->maxBin;
    near_.assign(hops_, std::vector<int32_t>(2 * bins_));
    for (int h = 0; h < hops_; ++h) spectra_.push_back(near_[h].data());
    // Echo path per bin: a few decaying complex taps, with magnitude below 1.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    path_.assign(bins_, std::vector<double>(2 * kTaps));
    for (int j = 0; j < bins_; ++j) {
      for (int k = 0; k < 6; ++k) {
        const double g = 0.5 * std::pow(0.6, k);
        path_[j][2 * k] = g * u(rng);
        path_[j][2 * k + 1] = g * u(rng);
      }
    }
    for (int j = 0; j < bins_; ++j) st_->farActivity[j] = static_cast<uint8_t>((1 << hops_) - 1);
  }
  SmsbAdaptiveParams& params() { return lib_.cfg().adaptive; }

  // One frame: new far values, the echo into each band's near-end input,
  // update codes and adaptation, then the statistics. Returns per band the
  // error and echo energies of the frame.
  void Frame(std::mt19937& rng, double* err, double* echo) {
    std::normal_distribution<double> n(0, 2000);
    for (uint32_t b = 0; b < params().bandCount; ++b) {
      SmsbBandFilter* f = params().bandFilters[b];
      SmsbBandWork* w = st_->band[b].work;
      const int first = b == 0 ? 0 : st_->edges[0][b - 1];
      const int stride = f->stride[0];
      for (int j = 0; j < f->bins; ++j) {
        int32_t* hist = w->farHistory + 2 * j * stride;
        std::memmove(hist, hist + 2 * hops_, sizeof(int32_t) * 2 * (stride - hops_));
        for (int h = 0; h < hops_; ++h) {
          hist[2 * (stride - hops_ + h)] = static_cast<int32_t>(n(rng));
          hist[2 * (stride - hops_ + h) + 1] = static_cast<int32_t>(n(rng));
        }
        const int taps = f->desc[0].taps;
        for (int h = 0; h < hops_; ++h) {
          double re = 0, im = 0;
          for (int k = 0; k < taps; ++k) {
            const int32_t* x = hist + 2 * (h + taps - 1 - k);
            const double hr = path_[first + j][2 * k], hi = path_[first + j][2 * k + 1];
            re += hr * x[0] + hi * x[1];
            im += hr * x[1] - hi * x[0];
          }
          int32_t* d = w->nearIn + 2 * (j * hops_ + h);
          d[0] = static_cast<int32_t>(std::lround(re));
          d[1] = static_cast<int32_t>(std::lround(im));
          near_[h][2 * (first + j)] = d[0];
          near_[h][2 * (first + j) + 1] = d[1];
          echo[b] += re * re + im * im;
        }
      }
    }
    smsb_band_filters_update(&params(), st_, spectra_.data(), 1, 1, 0);
    smsb_band_filters_update(&params(), st_, spectra_.data(), 1, 1, 1);
    for (uint32_t b = 0; b < params().bandCount; ++b) {
      const SmsbBandFilter* f = params().bandFilters[b];
      const int32_t* e = st_->band[b].work->errAdapted;
      for (int v = 0; v < f->bins * hops_; ++v) {
        err[b] += static_cast<double>(e[2 * v]) * e[2 * v] +
                  static_cast<double>(e[2 * v + 1]) * e[2 * v + 1];
      }
    }
  }

  // Divergence control of every bin after the frame; returns the copies.
  int Control(int32_t level = 1000) {
    SmsbDivergenceSettings s;
    SmsbDivergenceLimits l;
    smsb_divergence_settings(&params().bandRecords[0], &s, &l);
    int copies = 0;
    for (uint32_t b = 0; b < params().bandCount; ++b) {
      const SmsbBandFilter* f = params().bandFilters[b];
      const SmsbBandArrays& a = st_->band[b];
      const int first = b == 0 ? 0 : st_->edges[0][b - 1];
      const int taps = f->desc[0].taps;
      for (int j = 0; j < f->bins; ++j) {
        SmsbFilterRecord* r = st_->records[first + j];
        const uint8_t act[4] = {1, 1, 1, 1};
        const uint8_t* acts[1] = {act};
        const int32_t* src[1] = {a.coefAdapted + 2 * j * taps};
        int32_t* dst[1] = {a.coefHeld + 2 * j * taps};
        copies += smsb_divergence_single(&s, &r->divergence, a.estHeld + 2 * j * hops_, acts, level,
                                         hops_, a.stats + 5 * j, &l, &r->shared, taps,
                                         a.estAdapted + 2 * j * hops_, src, dst, 0, 1,
                                         st_->regularisation[0], 0, static_cast<int32_t>(b));
      }
    }
    return copies;
  }

  static constexpr int kTaps = 8;
  SmsbLib lib_;
  SmsbAdaptiveStage* st_ = nullptr;
  int hops_ = 0;
  int bins_ = 0;
  std::vector<std::vector<int32_t>> near_;
  std::vector<int32_t*> spectra_;
  std::vector<std::vector<double>> path_;
};

TEST_F(WholeBand, ErrorPowerFallsTwentyDbWithinTwoSeconds) {
  std::mt19937 rng(11);
  const int frames = 100;  // 2 s of 20 ms frames
  std::vector<std::array<double, 3>> errDb(frames);
  double lastErr[3] = {}, lastEcho[3] = {};
  for (int i = 0; i < frames; ++i) {
    double err[3] = {}, echo[3] = {};
    Frame(rng, err, echo);
    for (int b = 0; b < 3; ++b) {
      errDb[i][b] = 10 * std::log10((err[b] + 1) / (echo[b] + 1));
      if (i >= frames - 10) {
        lastErr[b] += err[b];
        lastEcho[b] += echo[b];
      }
    }
  }
  for (int b = 0; b < 3; ++b) {
    const double db = 10 * std::log10(lastErr[b] / lastEcho[b]);
    EXPECT_LE(db, -20.0) << "band " << b;
    std::printf("band %d: error power %.1f dB below the echo after 2 s\n", b, -db);
  }
  // The per-band curve for the plot (tools/plot_error_power.py).
  if (const char* out = std::getenv("SMSB_ERROR_POWER_CSV")) {
    if (FILE* fp = std::fopen(out, "w")) {
      std::fprintf(fp, "frame,band0,band1,band2\n");
      for (int i = 0; i < frames; ++i) {
        std::fprintf(fp, "%d,%.2f,%.2f,%.2f\n", i, errDb[i][0], errDb[i][1], errDb[i][2]);
      }
      std::fclose(fp);
    }
  }
}

TEST_F(WholeBand, UpdateCodeZeroKeepsCoefficientsAndStillEstimates) {
  std::mt19937 rng(3);
  double err[3] = {}, echo[3] = {};
  for (int i = 0; i < 5; ++i) Frame(rng, err, echo);
  SmsbBandArrays& a = st_->band[0];
  const std::vector<int32_t> before(a.coefAdapted, a.coefAdapted + 2 * kTaps * 32);
  ASSERT_NE(before, std::vector<int32_t>(before.size(), 0));
  for (int j = 0; j < bins_; ++j) st_->farActivity[j] = 0;
  std::fill(a.work->errAdapted, a.work->errAdapted + 2 * 32 * hops_, 0x5A5A);
  std::fill(a.estAdapted, a.estAdapted + 2 * 32 * hops_, 0x5A5A);
  Frame(rng, err, echo);
  EXPECT_EQ(std::vector<int32_t>(a.coefAdapted, a.coefAdapted + before.size()), before);
  EXPECT_NE(a.work->errAdapted[0], 0x5A5A);
  EXPECT_NE(a.estAdapted[0], 0x5A5A);
  EXPECT_EQ(a.work->codes[0], 0);
}

TEST_F(WholeBand, OtherKindWritesNothing) {
  SmsbBandFilter* f = params().bandFilters[0];
  SmsbBandWork* w = st_->band[0].work;
  f->kind = 2;
  std::fill(w->estAdapted, w->estAdapted + 2 * 32 * hops_, 0x1234);
  w->nearIn[0] = 777;
  smsb_band_kernel(f, w);
  EXPECT_EQ(w->estAdapted[0], 0x1234);
  EXPECT_EQ(w->nearIn[0], 777);
  f->kind = 3;
  smsb_band_kernel(f, w);
  EXPECT_NE(w->estAdapted[0], 0x1234);
}

TEST_F(WholeBand, DivergenceControlCopiesAndCounts) {
  std::mt19937 rng(5);
  double err[3] = {}, echo[3] = {};
  int copies = 0, reasons = 0;
  SmsbFilterRecord* r = st_->records[10];
  for (int i = 0; i < 60; ++i) {
    Frame(rng, err, echo);
    copies += Control();
    reasons |= r->resetReason[0];
  }
  // The adapted set wins: it is copied into the held set (reason 1).
  EXPECT_GT(copies, 0);
  EXPECT_EQ(reasons, 1);
  EXPECT_EQ(r->divergence.activeFrames, 60u);
  // The held set is perturbed, with the vote path out of reach (four votes
  // needed): its error rises over the near end and the divergence counter
  // climbs until the adapted set is copied in (reason 4).
  params().bandRecords[0].words[15] = 4;
  SmsbBandArrays& a = st_->band[0];
  for (int i = 0; i < 2 * kTaps * 32; ++i) a.coefHeld[i] = 0x04000000 * ((i % 3) - 1);
  int sawFour = 0, maxCount = 0;
  for (int i = 0; i < 10; ++i) {
    Frame(rng, err, echo);
    Control();
    maxCount = std::max<int>(maxCount, r->divergence.divergeCount);
    if (r->resetReason[0] & 4) ++sawFour;
  }
  EXPECT_EQ(maxCount, 5);
  EXPECT_GT(sawFour, 0);
  // The held set is back near the adapted one, far from its perturbed value.
  const double held = a.coefHeld[2 * kTaps * 10], adapted = a.coefAdapted[2 * kTaps * 10];
  EXPECT_NEAR(held, adapted, std::abs(adapted) / 4);
}

TEST(SmsbDivergence, EdgeCases) {
  SmsbConfig cfg;
  smsb_load_defaults(&cfg);
  SmsbDivergenceSettings s;
  SmsbDivergenceLimits l;
  smsb_divergence_settings(&cfg.adaptive.bandRecords[0], &s, &l);
  int16_t reasons[1] = {7};
  SmsbDivergenceState st{};
  st.resetReason = reasons;
  st.outputTest = st.stateVote = st.heldTest = 1;
  SmsbDivergenceShared shared{0, 0, 0};
  int32_t src[16], dst[16], specS[4] = {1, 2, 3, 4}, specD[4] = {};
  for (int i = 0; i < 16; ++i) src[i] = i + 1;
  std::memset(dst, 0, sizeof(dst));
  const int32_t* srcs[1] = {src};
  int32_t* dsts[1] = {dst};
  const uint8_t quiet[2] = {1, 0};
  const uint8_t* acts[1] = {quiet};
  // Held error far above the near end, adapted error low: the held set diverged.
  const int32_t stats[5] = {100, 10, 0, 1000000, 1000};
  // All inactive on the last hop: nothing happens, the flags clear.
  EXPECT_EQ(smsb_divergence_single(&s, &st, specD, acts, 0, 2, stats, &l, &shared, 8, specS, srcs,
                                   dsts, 0, 1, 40, 0, 0),
            0);
  EXPECT_EQ(st.outputTest + st.stateVote + st.heldTest, 0);
  EXPECT_EQ(st.activeFrames, 0u);
  EXPECT_EQ(st.p[0], 0);
  EXPECT_EQ(reasons[0], 0);
  // divergeFrames 0: never the divergence copy (votes and level kept out).
  const uint8_t active[2] = {1, 1};
  acts[0] = active;
  s.divergeFrames = 0;
  s.votesNeeded = 4;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(smsb_divergence_single(&s, &st, specD, acts, 1000, 2, stats, &l, &shared, 8, specS,
                                     srcs, dsts, 0, 1, 40, 0, 0),
              0);
  }
  EXPECT_EQ(dst[0], 0);
  // votesNeeded 1 with the state word 0: the first copy at the hangover, then
  // one copy per frame; the spectrum follows the coefficients.
  s.votesNeeded = 1;
  SmsbDivergenceState st2{};
  st2.resetReason = reasons;
  int first = -1;
  for (int i = 0; i < 8; ++i) {
    const int32_t r = smsb_divergence_single(&s, &st2, specD, acts, 1000, 2, stats, &l, &shared, 8,
                                             specS, srcs, dsts, 0, 1, 40, 0, 0);
    if (r && first < 0) first = i;
    if (first >= 0) {
      EXPECT_EQ(r, 1);
    }
  }
  EXPECT_EQ(first, s.hangover[0] - 1);
  EXPECT_EQ(dst[15], 16);
  EXPECT_EQ(specD[3], 4);
  // No channels: flags cleared, nothing else.
  st2.outputTest = 1;
  EXPECT_EQ(smsb_divergence_single(&s, &st2, specD, acts, 1000, 2, stats, &l, &shared, 8, specS,
                                   srcs, dsts, 0, 0, 40, 0, 0),
            0);
  EXPECT_EQ(st2.outputTest, 0);
}

}  // namespace

namespace {

TEST(SmsbKernels, ComplexKernels) {
  // conj(a) b over three pairs: (1+2j)*, (3-1j)*, (-2+0j)* against (2+1j), (1+1j), (4-3j).
  const int16_t a[6] = {1, 2, 3, -1, -2, 0};
  const int16_t b[6] = {2, 1, 1, 1, 4, -3};
  int64_t re = 10, im = 0;
  smsb_cdot16(a, b, 3, &re, &im);
  // (1-2j)(2+j) = 4-3j; (3+j)(1+j) = 2+4j; (-2)(4-3j) = -8+6j.
  EXPECT_EQ(re, 10 + 4 + 2 - 8);
  EXPECT_EQ(im, -3 + 4 + 6);

  // y[i] = x[i] + c[-i] (g 2^s1 - j h 2^s2), coefficients read backwards.
  const int16_t c[4] = {1, 1, 2, 0};  // c[0] = (1+j) at index 2 read first, then (2+0j)
  int32_t x[4] = {100, 100, 0, 0}, y[4] = {};
  smsb_cmac_rev(y, x, c + 2, 2, 3, 1, 1, 0);  // g 2^1 = 6, h = 1: factor 6 - j
  EXPECT_EQ(y[0], 100 + 12);                  // (2)(6 - j) = 12 - 2j
  EXPECT_EQ(y[1], 100 - 2);
  EXPECT_EQ(y[2], 6 + 1);  // (1+j)(6-j) = 7 + 5j
  EXPECT_EQ(y[3], 5);

  // Breakpoint gains: bins 0-1 at 0.5, bins 2-3 at 1.0 (Q15), shift 15.
  int32_t bins[8] = {1000, -1000, 1000, 1000, 1000, 1000, 1000, 1000};
  const int16_t bp[4] = {0, 16384, 2, 32767};
  smsb_band_gain(bins, 1, 4, bp, 2, 15);
  EXPECT_EQ(bins[0], 1000);  // outside the range
  EXPECT_EQ(bins[2], 500);
  EXPECT_EQ(bins[4], 999);
  EXPECT_EQ(bins[7], 999);

  int32_t acc[2] = {5, 0};
  const int16_t cc[2] = {2, 1};
  const int32_t xx[2] = {4, 2};
  // conj(2+j)(4+2j) = (2-j)(4+2j) = 10 + 0j, shifted right by 1 and added.
  EXPECT_EQ(smsb_cmac_acc(cc, xx, 1, -1, acc), 10);
  EXPECT_EQ(acc[1], 0);
}

}  // namespace
