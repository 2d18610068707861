/*
 * Checks the distance estimator against tones synthesised for known distances. MakeRawData turns a
 * Procedure into the raw data of one measurement, and Estimate resets the per-procedure state and
 * runs the algorithm; the tests then look at the returned distance and at the algorithm's public
 * fields. A result of 999.0 means the procedure was refused, while 0.0 means a filter had nothing
 * to work on. Histories outlive the reset, so tests of combining and filtering call Estimate
 * repeatedly on one object.
 */
#include "bluetooth_hal/legacy/ranging/channel_sounding_algorithm.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "gtest/gtest.h"

namespace android::hardware::bluetooth::ranging {
namespace {

using aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;
using aidl::android::hardware::bluetooth::ranging::ComplexNumber;
using aidl::android::hardware::bluetooth::ranging::StepTonePct;
using AlgoType = ChannelSoundingAlgorithm::AlgoType;

// One propagation path: its one-way distance and its amplitude.
struct Path {
  double metres;
  double amplitude = 1.0;
};

// The tone product a pair of devices measures on `channel` (2402 MHz +
// channel MHz) over the round trip of the given paths, split between the
// initiator's and the reflector's phase-correction terms, with complex
// Gaussian noise of deviation `noise`.
struct Procedure {
  std::vector<uint8_t> channels;
  // One list of paths per antenna path.
  std::vector<std::vector<Path>> antennas;
  double noise = 1e-3;
  unsigned seed = 7;
  bool reflector_reports = true;
};

// The initiator list comes out one entry longer than antennas, the reflector list exactly as long;
// tests that index or resize them rely on it.
ChannelSoudingRawData MakeRawData(const Procedure& p) {
  std::mt19937 gen(p.seed);
  std::normal_distribution<double> n(0.0, p.noise);
  ChannelSoudingRawData raw;
  raw.stepChannels = p.channels;
  std::vector<std::optional<StepTonePct>> init;
  std::vector<std::optional<StepTonePct>> refl;
  for (const auto& paths : p.antennas) {
    StepTonePct i_side;
    StepTonePct r_side;
    for (uint8_t ch : p.channels) {
      const double f = 2402e6 + ch * 1e6;
      std::complex<double> h = 0;
      for (const auto& path : paths) {
        // The signal covers the distance twice, hence the second factor 2. At 5 m the phase turns
        // by about 0.21 rad per 1 MHz channel, and that slope carries the distance.
        h += path.amplitude * std::polar(1.0, -2 * M_PI * f * 2 * path.metres / 299792458.0);
      }
      h += std::complex<double>(n(gen), n(gen));
      // The initiator reports sqrt(h) rotated, the reflector the rest.
      const std::complex<double> half = std::sqrt(h) * std::polar(1.0, 0.3);
      // The square root halves the phase, and the 0.3 rad turn cancels in half * rest = h, so the
      // algorithm has to multiply both sides to find the full distance.
      const std::complex<double> rest = p.reflector_reports ? h / half : 1.0;
      const std::complex<double> ini = p.reflector_reports ? half : h;
      i_side.tonePcts.push_back(ComplexNumber{ini.real(), ini.imag()});
      r_side.tonePcts.push_back(ComplexNumber{rest.real(), rest.imag()});
    }
    // Leaves the path's entry present with no tones in it, which the algorithm accepts; an absent
    // entry or a shortened list makes it refuse the procedure.
    if (!p.reflector_reports) r_side.tonePcts.clear();
    init.push_back(i_side);
    refl.push_back(r_side);
  }
  init.push_back(StepTonePct{});  // the initiator's extra entry, never read
  raw.initiatorData.stepTonePcts = init;
  raw.reflectorData.stepTonePcts = refl;
  return raw;
}

// The last value, first + (count - 1) * step, has to stay within 255 or the cast wraps it.
// Channels(2, 72) gives 2 to 73, that is 2404 to 2475 MHz.
std::vector<uint8_t> Channels(int first, int count, int step = 1) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i * step));
  return out;
}

double Estimate(ChannelSoundingAlgorithm& algo, const ChannelSoudingRawData& raw) {
  algo.reset_variables();
  return algo.estimate_distance(raw);
}

// Properties belong to the whole process, so a value left behind could reach a later change_config
// call. A test that sets a further key has to add it to this list.
class PropertiesCleared : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* key :
         {"algo_type", "ranging_algorithm_fft_size", "result_filtering_cir_max_range",
          "result_filtering_cir_step_size", "ranging_algorithm_music_size"}) {
      android::base::SetPropertyForTesting(std::string("bluetooth.vendor.cs.") + key, "");
    }
  }
};

TEST(ChannelSoundingAlgorithm, OnePathAtFiveMetresFromEveryEstimator) {
  struct Case {
    AlgoType type;
    bool autocorr;
    double tolerance;
  };
  for (const Case& c :
       {Case{AlgoType::ZP_IFFT, true, 0.1}, Case{AlgoType::ZP_IFFT, false, 0.1},
        Case{AlgoType::MATRIX_PENCIL, true, 0.05}, Case{AlgoType::MATRIX_PENCIL, false, 0.05},
        Case{AlgoType::MUSIC, true, 0.1}}) {
    SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.autocorr);
    ChannelSoundingAlgorithm algo;
    algo.algo_type = c.type;
    algo.use_autocorr = c.autocorr;
    const double d = Estimate(algo, MakeRawData({Channels(2, 72), {{{5.0}}}}));
    EXPECT_NEAR(d, 5.0, c.tolerance);
  }
}

TEST(ChannelSoundingAlgorithm, ZpIfftPeakSitsAtTheDistanceBinAfterTheShift) {
  ChannelSoundingAlgorithm algo;
  algo.algo_type = AlgoType::ZP_IFFT;
  algo.use_autocorr = false;
  algo.ranging_algorithm.shift_distance = 2;
  const double d = Estimate(algo, MakeRawData({Channels(2, 72), {{{5.0}}}}));
  EXPECT_NEAR(d, 5.0, 0.1);
  const auto& level = algo.ranging_algorithm.last_zp_ifft_level;
  ASSERT_EQ(level.size(), 4096u);
  const size_t peak =
      static_cast<size_t>(std::max_element(level.begin(), level.end()) - level.begin());
  // A bin is 299792458 / (2 * 4096 * 1e6) = 0.0366 m, so 5 m lies at 136.6 and the 2 m shift adds
  // 54 whole bins, giving about 190.6. The stored level keeps the shift; the returned distance has
  // it taken out.
  EXPECT_NEAR(static_cast<double>(peak), 5.0 / (299792458.0 / (2 * 4096 * 1e6)) + 54, 2.0);
}

TEST(ChannelSoundingAlgorithm, ReflectorWithoutTermsUsesTheInitiatorAlone) {
  ChannelSoundingAlgorithm algo;
  Procedure p{Channels(2, 72), {{{7.5}}}};
  p.reflector_reports = false;
  EXPECT_NEAR(Estimate(algo, MakeRawData(p)), 7.5, 0.1);
}

TEST(ChannelSoundingAlgorithm, ChannelStepAndLags) {
  ChannelSoundingAlgorithm algo;
  algo.algo_type = AlgoType::ZP_IFFT;
  // The gaps 2, 2 and 4 give a step of 2. Lags 0 to 4 each have a pair of channels, the widest
  // being 2 and 10; from lag 5 on there is none.
  Estimate(algo, MakeRawData({{2, 4, 6, 10}, {{{3.0}}}}));
  EXPECT_EQ(algo.channel_step, 2);
  EXPECT_EQ(algo.num_lags(), 24u);
  ASSERT_EQ(algo.autocorr.size(), 1u);
  EXPECT_EQ(algo.autocorr[0].size(), 24u);
  // Lags that no pair of channels spans are 0, never 0/0.
  for (const auto& v : algo.autocorr[0]) EXPECT_FALSE(std::isnan(v.real()));
  EXPECT_EQ(algo.autocorr[0][23], std::complex<double>(0));
}

TEST(ChannelSoundingAlgorithm, RepeatedChannelKeepsOneProduct) {
  ChannelSoundingAlgorithm algo;
  Estimate(algo, MakeRawData({{9, 3, 9, 7, 5}, {{{3.0}}}}));
  EXPECT_EQ(algo.sorted_channels, (std::vector<uint8_t>{3, 5, 7, 9}));
  ASSERT_EQ(algo.pct_products.size(), 1u);
  EXPECT_EQ(algo.pct_products[0].size(), 4u);
}

TEST(ChannelSoundingAlgorithm, EmptyFirstToneListChangesNothing) {
  ChannelSoundingAlgorithm algo;
  ChannelSoudingRawData raw = MakeRawData({Channels(2, 72), {{{5.0}}}});
  (*raw.initiatorData.stepTonePcts)[0]->tonePcts.clear();
  EXPECT_EQ(Estimate(algo, raw), 999.0);
  // Still empty, so the refusal comes before the procedure's channels are stored.
  EXPECT_TRUE(algo.channels.empty());
  EXPECT_EQ(algo.confidence, 0.0);
}

// Each case spoils one part of valid data for two antenna paths, so index 1 is a real path and
// index 2 the initiator's extra entry. The one-channel case keeps the list's length: the tone
// counts still match, and the lack of a second distinct channel is what stops it.
TEST(ChannelSoundingAlgorithm, RawDataItCannotTakeSkipsTheProcedure) {
  struct Case {
    const char* name;
    void (*spoil)(ChannelSoudingRawData&);
  };
  const Case cases[] = {
      {"no initiator list", [](ChannelSoudingRawData& r) { r.initiatorData.stepTonePcts.reset(); }},
      {"absent first entry",
       [](ChannelSoudingRawData& r) { (*r.initiatorData.stepTonePcts)[0].reset(); }},
      {"absent second path",
       [](ChannelSoudingRawData& r) { (*r.initiatorData.stepTonePcts)[1].reset(); }},
      {"only the extra entry",
       [](ChannelSoudingRawData& r) { r.initiatorData.stepTonePcts->resize(1); }},
      {"short initiator tones",
       [](ChannelSoudingRawData& r) { (*r.initiatorData.stepTonePcts)[1]->tonePcts.pop_back(); }},
      {"no reflector list", [](ChannelSoudingRawData& r) { r.reflectorData.stepTonePcts.reset(); }},
      {"absent reflector path",
       [](ChannelSoudingRawData& r) { (*r.reflectorData.stepTonePcts)[1].reset(); }},
      {"short reflector tones",
       [](ChannelSoudingRawData& r) { (*r.reflectorData.stepTonePcts)[0]->tonePcts.resize(3); }},
      {"one channel",
       [](ChannelSoudingRawData& r) { r.stepChannels.assign(r.stepChannels.size(), 9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelSoundingAlgorithm algo;
    ChannelSoudingRawData raw = MakeRawData({Channels(2, 72), {{{5.0}}, {{5.0}}}});
    c.spoil(raw);
    EXPECT_EQ(Estimate(algo, raw), 999.0);
    EXPECT_EQ(algo.confidence, 0.0);
  }
}

TEST(ChannelSoundingAlgorithm, HistoryOfAnotherShapeSkipsOnceThenCombines) {
  ChannelSoundingAlgorithm algo;
  algo.use_temporal_combining = true;
  EXPECT_NEAR(Estimate(algo, MakeRawData({Channels(2, 72), {{{5.0}}}})), 5.0, 0.1);
  // The stored snapshot has 72 products and this one 70, so they cannot be combined. The new
  // snapshot replaces the old history, which lets the next 70-channel procedure succeed.
  EXPECT_EQ(Estimate(algo, MakeRawData({Channels(2, 70), {{{5.0}}}})), 999.0);
  EXPECT_EQ(algo.data_cleaning.pct_history.size(), 1u);
  EXPECT_NEAR(Estimate(algo, MakeRawData({Channels(2, 70), {{{5.0}}}, 1e-3, 8})), 5.0, 0.1);
  EXPECT_EQ(algo.data_cleaning.pct_history.size(), 2u);
}

TEST(ChannelSoundingAlgorithm, EleventhProcedureDropsTheOldestSnapshot) {
  ChannelSoundingAlgorithm algo;
  algo.use_cir_filtering = true;
  algo.algo_type = AlgoType::MATRIX_PENCIL;
  algo.use_autocorr = false;
  // Runs from 2 m to 12 m; with ten snapshots kept, the 2 m one is gone. Matrix pencil is used
  // because it fills the peaks a snapshot holds, which MUSIC does not.
  for (int i = 0; i < 11; ++i) Estimate(algo, MakeRawData({Channels(2, 72), {{{2.0 + i}}}}));
  const auto& cir = algo.result_filtering.cir_history;
  ASSERT_EQ(cir.size(), 10u);
  EXPECT_NEAR(cir.front().front().first, 3.0, 0.05);  // the second procedure's
  EXPECT_NEAR(cir.back().front().first, 12.0, 0.05);

  ChannelSoundingAlgorithm combining;
  combining.use_temporal_combining = true;
  std::vector<std::complex<double>> second;
  for (int i = 0; i < 11; ++i) {
    // The loop index is the seed, so the snapshots differ by their noise. With one seed they would
    // be equal, and dropping the wrong one would go unnoticed.
    Estimate(combining, MakeRawData({Channels(2, 72), {{{5.0}}}, 1e-3, static_cast<unsigned>(i)}));
    if (i == 1) second = combining.data_cleaning.pct_history.back()[0];
  }
  ASSERT_EQ(combining.data_cleaning.pct_history.size(), 10u);
  EXPECT_EQ(combining.data_cleaning.pct_history.front()[0], second);
}

TEST(ChannelSoundingAlgorithm, PostCombiningTakesTheNearestPath) {
  ChannelSoundingAlgorithm algo;
  const double d = Estimate(algo, MakeRawData({Channels(2, 72), {{{4.2}}, {{3.9}}}}));
  EXPECT_NEAR(d, 3.9, 0.08);
  ASSERT_EQ(algo.path_distances.size(), 2u);
  EXPECT_NEAR(algo.path_distances[0], 4.2, 0.08);
  EXPECT_NEAR(algo.path_distances[1], 3.9, 0.08);
  // Stays 0 although the returned distance came from entry 1 of path_distances.
  EXPECT_EQ(algo.selected_ap, 0);
}

TEST(ChannelSoundingAlgorithm, MatrixPencilModelOrderLimits) {
  std::vector<Path> many;
  for (int i = 0; i < 14; ++i) many.push_back({1.5 + 3.0 * i});
  struct Case {
    std::vector<Path> paths;
    double noise;
    size_t order;
  };
  // Fourteen paths, from 1.5 m to 40.5 m, are capped at order 10, and noise without a path still
  // gets order 1. Each component of the model adds one peak, so the size of peaks shows the order.
  for (const Case& c : {Case{many, 1e-4, 10}, Case{{}, 1.0, 1}, Case{{{5.0}}, 1e-3, 1}}) {
    SCOPED_TRACE(c.order);
    ChannelSoundingAlgorithm algo;
    algo.algo_type = AlgoType::MATRIX_PENCIL;
    algo.use_autocorr = false;
    algo.use_post_combining = false;
    Estimate(algo, MakeRawData({Channels(2, 72), {c.paths}, c.noise}));
    EXPECT_EQ(algo.peaks.size(), c.order);
  }
}

TEST(ChannelSoundingAlgorithm, FewerThanFourSingularValuesAreRefused) {
  for (AlgoType type : {AlgoType::MUSIC, AlgoType::MATRIX_PENCIL}) {
    ChannelSoundingAlgorithm algo;
    algo.algo_type = type;
    algo.autocorr_K = 3;  // three lags: a 3x3 covariance, a 2x2 pencil
    EXPECT_EQ(Estimate(algo, MakeRawData({Channels(2, 72), {{{5.0}}}})), 999.0);
    EXPECT_EQ(algo.get_confidence_level(), 0.0);
  }
}

TEST(ChannelSoundingAlgorithm, ConvolutionLengthsAndLimit) {
  using R = ChannelSoundingAlgorithm::RangingAlgorithm;
  const std::vector<std::complex<double>> a{1.0, 2.0, 3.0};
  const auto q = R::m_convolve(a, {1.0, 1.0, 1.0});
  EXPECT_EQ(q, (std::vector<std::complex<double>>{1.0, 3.0, 6.0, 5.0, 3.0}));
  // The first operand may hold 128 entries; one more gives an empty result, which a caller has to
  // treat as a refusal.
  EXPECT_TRUE(R::m_convolve(std::vector<std::complex<double>>(129, 1.0), a).empty());
  EXPECT_EQ(R::m_convolve(std::vector<std::complex<double>>(128, 1.0), a).size(), 130u);
  // Pre-combining of 200 tones: the convolution is refused and no estimate made.
  ChannelSoundingAlgorithm algo;
  algo.algo_type = AlgoType::ZP_IFFT;
  // Off, so that all 200 tones reach the convolution instead of a shorter list of lags.
  algo.use_autocorr = false;
  algo.use_pre_combining = true;
  algo.use_post_combining = false;
  EXPECT_EQ(Estimate(algo, MakeRawData({Channels(2, 200, 1), {{{5.0}}}})), 999.0);
}

TEST_F(PropertiesCleared, ConfigurationFromProperties) {
  ChannelSoundingAlgorithm fresh;
  EXPECT_TRUE(fresh.use_post_combining);
  EXPECT_EQ(fresh.ranging_algorithm.shift_distance, 1.0);
  EXPECT_EQ(fresh.ranging_algorithm.threshold_music_svd, 15);

  ChannelSoundingAlgorithm algo;
  algo.algo_type = AlgoType::MATRIX_PENCIL;
  android::base::SetPropertyForTesting("bluetooth.vendor.cs.algo_type", "zp_ifft");
  // The name is matched by exact case, so lower-case zp_ifft leaves the type set above in place
  // while the other settings still load. Those differ from a new object's: the shift, for one,
  // goes from 1 to 2.
  algo.change_config();
  EXPECT_EQ(algo.algo_type, AlgoType::MATRIX_PENCIL);
  EXPECT_FALSE(algo.use_post_combining);
  EXPECT_EQ(algo.ranging_algorithm.shift_distance, 2.0);
  EXPECT_EQ(algo.ranging_algorithm.threshold_music_svd, 20);
  EXPECT_DOUBLE_EQ(algo.data_cleaning.temporal_weight, 0.9);
  EXPECT_DOUBLE_EQ(algo.result_filtering.cir_step_size, 0.05);
  android::base::SetPropertyForTesting("bluetooth.vendor.cs.algo_type", "ZP_IFFT");
  algo.change_config();
  EXPECT_EQ(algo.algo_type, AlgoType::ZP_IFFT);

  struct Case {
    const char* key;
    const char* value;
    uint32_t fft;
    double range;
  };
  // 1000 and 0 are turned down as FFT sizes and 0 as a range, so the defaults 4096 and 150 stand;
  // 2048 and 30 are taken.
  for (const Case& c : {Case{"ranging_algorithm_fft_size", "1000", 4096, 150},
                        Case{"ranging_algorithm_fft_size", "0", 4096, 150},
                        Case{"ranging_algorithm_fft_size", "2048", 2048, 150},
                        Case{"result_filtering_cir_max_range", "0", 4096, 150},
                        Case{"result_filtering_cir_max_range", "30", 4096, 30}}) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    ChannelSoundingAlgorithm a;
    android::base::SetPropertyForTesting(std::string("bluetooth.vendor.cs.") + c.key, c.value);
    a.change_config();
    EXPECT_EQ(a.ranging_algorithm.fft_size, c.fft);
    EXPECT_EQ(a.result_filtering.cir_max_range, c.range);
    // Without this the 2048 of the third case would still hold in the range cases, which expect
    // 4096.
    android::base::SetPropertyForTesting(std::string("bluetooth.vendor.cs.") + c.key, "");
  }
}

TEST(ChannelSoundingAlgorithm, FftShorterThanTheInputIsRefused) {
  ChannelSoundingAlgorithm algo;
  algo.algo_type = AlgoType::ZP_IFFT;
  algo.ranging_algorithm.fft_size = 64;  // 95 entries of the two-sided autocorrelation
  EXPECT_EQ(Estimate(algo, MakeRawData({Channels(2, 72), {{{5.0}}}})), 999.0);
}

TEST(ChannelSoundingFiltering, WeightedAverageOfAcceptedDistances) {
  ChannelSoundingAlgorithm algo;
  algo.use_distance_filtering = true;
  double d = 0;
  for (double metres : {1.0, 2.0, 3.0})
    d = Estimate(algo, MakeRawData({Channels(2, 72), {{{metres}}}}));
  // The newest distance weighs 1 and each older one 0.9 times the next: (0.81 + 1.8 + 3) / 2.71 =
  // 2.07 m.
  EXPECT_NEAR(d, (0.81 * 1.0 + 0.9 * 2.0 + 3.0) / 2.71, 0.05);
  EXPECT_EQ(algo.result_filtering.distance_history.size(), 3u);
}

TEST(ChannelSoundingFiltering, NoAcceptedDistanceGivesZero) {
  ChannelSoundingAlgorithm algo;
  algo.algo_type = AlgoType::ZP_IFFT;  // leaves the confidence at 0
  algo.use_distance_filtering = true;
  // An estimate was made, but its confidence of 0 kept it out of the history, so the result is 0.0
  // and not 999.0.
  EXPECT_EQ(Estimate(algo, MakeRawData({Channels(2, 72), {{{5.0}}}})), 0.0);
  EXPECT_TRUE(algo.result_filtering.distance_history.empty());
}

TEST(ChannelSoundingFiltering, CirPeakOnTheNearestGridPoint) {
  ChannelSoundingAlgorithm algo;
  algo.algo_type = AlgoType::MATRIX_PENCIL;
  algo.use_autocorr = false;
  algo.use_cir_filtering = true;
  const double d = Estimate(algo, MakeRawData({Channels(2, 72), {{{4.03}}}}));
  ASSERT_EQ(algo.peaks.size(), 1u);
  // Rounding to the 0.05 m grid switches from point 80 to 81 at 4.025 m, so a peak within 0.004 of
  // 4.03 is bound to land on 81, which is 4.05 m.
  EXPECT_NEAR(algo.peaks[0].first, 4.03, 0.004);
  EXPECT_DOUBLE_EQ(d, 0.05 * 81);
}

// The default estimator gives a distance but leaves peaks empty, so there is nothing to build an
// impulse response from.
TEST(ChannelSoundingFiltering, MusicAddsNoPeaksSoCirFilteringGivesZero) {
  ChannelSoundingAlgorithm algo;
  algo.use_cir_filtering = true;
  EXPECT_EQ(Estimate(algo, MakeRawData({Channels(2, 72), {{{5.0}}}})), 0.0);
}

}  // namespace
}  // namespace android::hardware::bluetooth::ranging
