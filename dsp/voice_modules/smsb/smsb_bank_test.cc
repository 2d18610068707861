// The filter bank: geometry, the analysis spectrum against a direct DFT of the
// windowed block, silence, and analysis followed by synthesis at every rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "smsb_test_util.h"
#include "voice/smsb.h"

namespace {

// A filter bank of one rate mode and configuration with its own memory. Analyse leaves its
// spectrum in bins, where Synthesise picks it up, so a round trip has to call them in turn, hop by
// hop. The two directions keep separate histories but share the scratch area.
struct Bank {
  explicit Bank(int32_t mode, int32_t config = 0) : mode(mode) {
    // The tables come first because the buffer sizes below are read from them. Mode 0 with
    // configuration 0 has W = 240 and R = 40, so each history holds 200 samples.
    EXPECT_EQ(smsb_bank_tables(mode, config, &t), 0);
    ha.assign(t.W - t.R, 0);
    hs.assign(t.W - t.R, 0);
    scratch.assign(smsb_hop_scratch_bytes(t.W, t.F), 0);
    // F + 2 words hold F / 2 + 1 complex bins as real and imaginary pairs: F = 256 gives 258 words
    // for 129 bins.
    bins.assign(t.F + 2, 0);
  }
  // Takes only the R newest samples at x; the rest of the window comes from ha, so the hops of a
  // signal must be fed in order.
  void Analyse(const int16_t* x) {
    smsb_analysis_hop(x, bins.data(), mode, ha.data(), scratch.data(), t.forwardTwiddles,
                      t.splitTwiddles, t.radix3Twiddles, t.analysisWindow, t.N, t.F, t.M, t.R, t.K);
  }
  void Synthesise(int16_t* y) {
    smsb_synthesis_hop(y, bins.data(), mode, hs.data(), scratch.data(), t.inverseTwiddles,
                       t.splitTwiddles, t.radix3Twiddles, t.synthesisWindow, t.N, t.F, t.M, t.R,
                       t.K);
  }
  int32_t mode;
  SmsbBankTables t{};
  std::vector<int16_t> ha, hs;
  std::vector<uint8_t> scratch;
  std::vector<int32_t> bins;
};

// A linear sweep from 50 Hz to 0.45 of the rate, amplitude 12000.
std::vector<int16_t> Sweep(int32_t rate, int32_t samples) {
  std::vector<int16_t> x(samples);
  const double f0 = 50.0, f1 = 0.45 * rate, d = static_cast<double>(samples) / rate;
  for (int32_t i = 0; i < samples; ++i) {
    const double tt = static_cast<double>(i) / rate;
    // The phase is the integral of a frequency rising linearly from f0 to f1 over d seconds, hence
    // the 2 * d under the square. At 8 kHz the sweep ends at 3600 Hz.
    const double ph = 2 * M_PI * (f0 * tt + (f1 - f0) * tt * tt / (2 * d));
    x[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(ph)));
  }
  return x;
}

TEST(SmsbBank, GeometryRows) {
  struct Row {
    int32_t mode, config;
    int16_t f, hop, win, fft, bins, k;
  };
  // The fft column is f times a factor set by the mode: 256 x 4 = 1024 in mode 2, 256 x 6 = 1536
  // in mode 3. The bins column is fft / 2 + 1. At mode 0, configurations 16 and -2 give the same
  // row as configuration 0, while -1 has a row of its own.
  const Row rows[] = {
      {0, 0, 256, 40, 240, 256, 129, 1},  {3, 0, 256, 240, 1440, 1536, 769, 1},
      {0, -1, 64, 16, 64, 64, 33, 1},     {0, 16, 256, 40, 240, 256, 129, 1},
      {0, -2, 256, 40, 240, 256, 129, 1}, {2, 2, 256, 320, 960, 1024, 513, 3},
      {1, 15, 128, 64, 256, 256, 129, 2}, {7, 13, 512, 80, 480, 512, 257, 1},
  };
  for (const Row& r : rows) {
    int16_t hop, bins, win, fft, f, n, rr, k;
    const int32_t got =
        smsb_filterbank_geometry(r.mode, &hop, &bins, &win, &fft, r.config, &f, &n, &rr, &k);
    EXPECT_EQ(got, r.bins) << r.mode << "/" << r.config;
    EXPECT_EQ(bins, r.bins);
    EXPECT_EQ(f, r.f);
    EXPECT_EQ(hop, r.hop);
    EXPECT_EQ(win, r.win);
    EXPECT_EQ(fft, r.fft);
    EXPECT_EQ(k, r.k);
  }
  // Three folds of n = 240: a window of 720 samples at 8 kHz (no built-in
  // windows for that bank).
  SmsbBankTables t{};
  // The call reports -23, yet the geometry is still filled in, which is why W can be checked after
  // it.
  EXPECT_EQ(smsb_bank_tables(0, 2, &t), -23);
  EXPECT_EQ(t.W, 720);
  EXPECT_EQ(smsb_bank_tables(3, 0, &t), 0);
  // At 48 kHz the transform of 1536 points is three times M = 512.
  EXPECT_EQ(t.M, 512);
  EXPECT_EQ(t.analysisWindow[t.W / 2], 30631);
}

// The bins of one hop equal the unnormalised DFT of the windowed, folded and
// zero-padded block, computed here in double precision from the same samples.
TEST(SmsbBank, AnalysisMatchesDft) {
  for (int32_t mode : {0, 2, 3}) {
    Bank b(mode);
    const int32_t w = b.t.W, r = b.t.R, f = b.t.F, n = b.t.N;
    std::vector<int16_t> x(w);
    for (int32_t i = 0; i < w; ++i) {
      // The peak stays within 9000 + 5000 + 1000 = 15000, so the cast to 16 bits cannot overflow.
      // The modulo term is a repeatable noise that spreads energy over the bins.
      x[i] = static_cast<int16_t>(std::lround(9000 * std::sin(0.0371 * i) +
                                              5000 * std::cos(1.77 * i + 0.3) +
                                              ((i * 7919) % 2001) - 1000));
    }
    // W / R hops (240 / 40 = 6 in mode 0) push the initial zeros out of the history, so the last
    // spectrum covers exactly the W samples of x.
    for (int32_t h = 0; h < w / r; ++h) b.Analyse(x.data() + h * r);
    std::vector<double> v(n, 0.0);
    // Dividing by 32768 undoes the Q15 scale of the window. The modulo folds a window longer than
    // n; with configuration 0 W equals N here, so it leaves the index as it is.
    for (int32_t i = 0; i < w; ++i)
      v[i % n] += x[i] * static_cast<double>(b.t.analysisWindow[i]) / 32768.0;
    double err = 0, ref = 0;
    for (int32_t k = 0; k <= f / 2; ++k) {
      double re = 0, im = 0;
      // The sum stops at n because the block is zero from there to f, but the angle still uses the
      // transform length f.
      for (int32_t i = 0; i < n; ++i) {
        re += v[i] * std::cos(2 * M_PI * k * i / f);
        im -= v[i] * std::sin(2 * M_PI * k * i / f);
      }
      err += std::pow(b.bins[2 * k] - re, 2) + std::pow(b.bins[2 * k + 1] - im, 2);
      ref += re * re + im * im;
    }
    // The error is pooled over the bins, and 60 dB allows it a millionth of the reference energy.
    EXPECT_GT(10 * std::log10(ref / err), 60.0) << "mode " << mode;
  }
}

TEST(SmsbBank, SilenceGivesZeroBinsAndZeroOutput) {
  for (int32_t mode : {0, 1, 2, 3}) {
    Bank b(mode);
    // The output starts at 7, so a synthesis that wrote nothing would fail the zero check.
    std::vector<int16_t> z(b.t.R, 0), y(b.t.R, 7);
    for (int32_t h = 0; h < 8; ++h) {
      b.Analyse(z.data());
      for (int32_t v : b.bins) ASSERT_EQ(v, 0) << "mode " << mode;
      b.Synthesise(y.data());
      for (int16_t s : y) ASSERT_EQ(s, 0);
    }
  }
}

// Analysis then synthesis of a sweep returns it, W - R samples later.
TEST(SmsbBank, SweepReturnsAfterBankDelay) {
  const int32_t rates[] = {8000, 16000, 32000, 48000};
  for (int32_t mode = 0; mode < 4; ++mode) {
    Bank b(mode);
    const int32_t r = b.t.R, delay = b.t.W - b.t.R;
    // One second is 200 hops at 8 kHz (8000 / 40) and also at 48 kHz (48000 / 240).
    const int32_t hops = rates[mode] / r;  // one second
    const std::vector<int16_t> x = Sweep(rates[mode], hops * r);
    std::vector<int16_t> y(x.size());
    for (int32_t h = 0; h < hops; ++h) {
      b.Analyse(x.data() + h * r);
      b.Synthesise(y.data() + h * r);
    }
    double sig = 0, err = 0;
    // The first delay outputs precede the start of the sweep and are left out; after them y[i] is
    // compared with x[i - delay]. At 8 kHz the delay is 240 - 40 = 200 samples.
    for (size_t i = delay; i < x.size(); ++i) {
      sig += static_cast<double>(x[i - delay]) * x[i - delay];
      err += std::pow(static_cast<double>(y[i]) - x[i - delay], 2);
    }
    const double snr = 10 * std::log10(sig / err);
    // 40 dB means an error energy of at most one ten-thousandth of the signal's.
    EXPECT_GE(snr, 40.0) << "rate " << rates[mode];
    RecordProperty("snr_" + std::to_string(rates[mode]), std::to_string(snr));
  }
}

// Configurations 14 and 15 (two folds) at 8 and 16 kHz reconstruct as well.
TEST(SmsbBank, FoldedBanksReconstruct) {
  for (int32_t config : {14, 15}) {
    for (int32_t mode : {0, 1}) {
      Bank b(mode, config);
      const int32_t r = b.t.R, delay = b.t.W - b.t.R;
      // The length is counted in hops, so the duration depends on the bank: configuration 14 at 8
      // kHz has R = 16, giving 6400 samples or 0.8 s.
      const std::vector<int16_t> x = Sweep(8000 * (mode + 1), 400 * r);
      std::vector<int16_t> y(x.size());
      for (int32_t h = 0; h < 400; ++h) {
        b.Analyse(x.data() + h * r);
        b.Synthesise(y.data() + h * r);
      }
      double sig = 0, err = 0;
      for (size_t i = delay; i < x.size(); ++i) {
        sig += static_cast<double>(x[i - delay]) * x[i - delay];
        err += std::pow(static_cast<double>(y[i]) - x[i - delay], 2);
      }
      EXPECT_GE(10 * std::log10(sig / err), 40.0) << config << "/" << mode;
    }
  }
}

// The processing state built through 0x201D/0x201E carries the bank of its
// rate: 32 and 48 kHz take configuration 0 whatever the setting.
TEST(SmsbBank, BuiltStateCarriesTheRatesBank) {
  struct Case {
    int32_t rate;
    int16_t config, f, n, r, w, m;
  };
  // Columns after the configuration are F, N, R, W and M. W = 2 N marks the two-fold banks; the 32
  // kHz row asks for configuration 14 but expects W = N.
  const Case cases[] = {{8000, 0, 256, 240, 40, 240, 0},
                        {16000, 15, 256, 256, 64, 512, 0},
                        {8000, 14, 64, 64, 16, 128, 0},
                        {32000, 14, 1024, 960, 160, 960, 0},
                        {48000, 0, 1536, 1440, 240, 1440, 512}};
  for (const Case& c : cases) {
    // A new library for each case keeps one build from leaking into the next. The configuration is
    // written before Build, which picks the bank.
    smsb_test::SmsbLib lib;
    lib.cfg().filterBankConfig = c.config;
    ASSERT_EQ(lib.SetIo(c.rate), 0);
    ASSERT_EQ(lib.Build(), 0) << c.rate << "/" << c.config;
    const SmsbBankTables& b = lib.proc()->bank;
    EXPECT_EQ(b.F, c.f);
    EXPECT_EQ(b.N, c.n);
    EXPECT_EQ(b.R, c.r);
    EXPECT_EQ(b.W, c.w);
    EXPECT_EQ(b.M, c.m);
    // A fatal check, since the next lines read through the pointer.
    ASSERT_NE(b.analysisWindow, nullptr);
    EXPECT_GT(b.analysisWindow[b.W / 2], 22000);
    EXPECT_EQ(b.analysisWindow[0], 0);
  }
}

}  // namespace
