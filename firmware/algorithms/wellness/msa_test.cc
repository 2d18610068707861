/*
 * Checks the stress code at three depths: the episode detector, the transforms and the veto
 * filters run on hand-worked inputs, the processor runs minute by minute, and the last test drives
 * the whole library on a simulated clock. The record layout ties them together: a 32-bit time at
 * offset 0 and a word at offset 24 whose low ten bits are the probability code, with 1023 for no
 * model. A minute is buffered before its probability is requested, and the library test moves the
 * clock before it feeds samples and sends the second and minute notifications.
 */
#include "wellness/msa.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness_internal.h"

namespace {

// A minute record with only the time and the probability code set.
std::vector<uint8_t> Record(uint32_t time, uint32_t code) {
  // The offsets 0 and 24 have to match the record layout the library reads. The copies go through
  // memcpy because a byte buffer gives no alignment for 32-bit stores.
  std::vector<uint8_t> r(MSA_RECORD_BYTES, 0);
  std::memcpy(r.data(), &time, 4);
  std::memcpy(r.data() + 24, &code, 4);
  return r;
}

// Feeds one detector a minute at a time and logs the calls that return 0, which are those that
// filled in an episode. The logged minute counts Add calls from 1, so expected lists read as
// positions in the input.
struct Episodes {
  msa_post_t pp;
  uint32_t time = 100000;
  std::vector<std::pair<uint32_t, int16_t>> out;  // (minute, code)
  uint32_t minute = 0;
  Episodes() { txalg_msa_post_processing_init(&pp); }
  void Add(uint32_t code) {
    ++minute;
    time += 60;
    msa_episode_t e;
    if (txalg_msa_post_processing_append_stress(&pp, Record(time, code).data(), &e) == 0)
      out.push_back({minute, static_cast<int16_t>(e.code)});
  }
};

// The third high minute opens the episode, and further records come at run lengths 5, 10 and 15;
// minute 16 adds none. Low minutes 17 to 21 then close it with a single 1793 on the fifth.
TEST(MsaEpisodesTest, HighRunsBecomeEpisodes) {
  Episodes e;
  for (int i = 0; i < 16; ++i) e.Add(720);  // code 720: p = 72 counts as high
  const std::vector<std::pair<uint32_t, int16_t>> want = {
      {3, 1792}, {5, 1792}, {10, 1792}, {15, 1792}};
  EXPECT_EQ(e.out, want);
  for (int i = 0; i < 5; ++i) e.Add(100);
  ASSERT_EQ(e.out.size(), 5u);
  EXPECT_EQ(e.out.back(), (std::pair<uint32_t, int16_t>{21, 1793}));
}

// Up to four low minutes in a row still count towards the run, so it stands at 8 in minute 8 and
// reaches the next reporting length, 10, in minute 10.
TEST(MsaEpisodesTest, FourLowMinutesContinueTheEpisode) {
  Episodes e;
  for (int i = 0; i < 3; ++i) e.Add(800);
  for (int i = 0; i < 4; ++i) e.Add(700);  // 70 %: low
  e.Add(900);
  // Minute 8 ends a run of 3 + 4 + 1 = 8 minutes: no 1793, no new 1792.
  ASSERT_EQ(e.out.size(), 1u);
  EXPECT_EQ(e.pp.run, 8);
  e.Add(900);
  e.Add(900);  // the run reaches 10
  EXPECT_EQ(e.out.back(), (std::pair<uint32_t, int16_t>{10, 1792}));
  // A short run is dropped without a record; no model (1023) is low.
  Episodes f;
  // One high minute is short of the three that open an episode, so two low minutes are enough to
  // bring the run back to 0.
  f.Add(900);
  f.Add(1023);
  f.Add(1023);
  EXPECT_TRUE(f.out.empty());
  EXPECT_EQ(f.pp.run, 0);
}

TEST(MsaTransformsTest, TableOfCases) {
  // Sorted, the values are 1 1 2 2 2 3 4 5 6 7, so the median is (2 + 3) / 2. The mean change
  // telescopes to (7 - 1) / 9. Of the nine neighbouring pairs, 5-4 and 2-2 stay on one side of
  // 2.5, which leaves seven crossings.
  const float x[] = {1, 3, 2, 5, 4, 1, 6, 2, 2, 7};
  const uint32_t n = 10;
  EXPECT_FLOAT_EQ(txalg_msa_transform_sum(x, n), 33);
  EXPECT_FLOAT_EQ(txalg_msa_transform_median(x, n), 2.5f);
  EXPECT_FLOAT_EQ(txalg_msa_transform_mean_change(x, n), 6.0f / 9.0f);
  EXPECT_FLOAT_EQ(txalg_msa_transform_number_crossing_m(x, n, 2.5f), 7);
  // The closing 7 is no peak, as it has no right neighbour to exceed.
  EXPECT_FLOAT_EQ(txalg_msa_transform_number_of_peaks(x, n, 1), 3);  // 3, 5, 6
  EXPECT_FLOAT_EQ(txalg_msa_transform_number_of_peaks(x, n, 0), 0);
  // The minimum 1 last occurs at index 5: r = 4, 1 - 4 / 10.
  EXPECT_FLOAT_EQ(txalg_msa_transform_last_location_of_minimum(x, n), 0.6f);
  // Mass 33: 20 % = 6.6 is reached at index 2 (1 + 3 + 2 = 6 < 6.6; + 5).
  EXPECT_FLOAT_EQ(txalg_msa_transform_index_mass_quantile(x, n, 0.2f), 0.4f);
  // With a total mass of zero no index can hold a share of it, so NaN is expected instead of a
  // position.
  const float zeros[3] = {0, 0, 0};
  EXPECT_TRUE(std::isnan(txalg_msa_transform_index_mass_quantile(zeros, 3, 0.5f)));
  // Chunks of 2: energies 10, 29, 17, 40, 53 of 149.
  EXPECT_FLOAT_EQ(txalg_msa_transform_energy_ratio_5_chunks(x, n, 4), 53.0f / 149.0f);
  // Four values cannot fill five chunks, and the expected ratio is then 0.
  EXPECT_FLOAT_EQ(txalg_msa_transform_energy_ratio_5_chunks(x, 4, 0), 0.0f);
  // The points lie exactly on 1 + 2k: selector 0 gives the slope 2, and both the intercept and the
  // correlation of such a line are 1.
  const float line[5] = {1, 3, 5, 7, 9};
  EXPECT_NEAR(txalg_msa_transform_linear_trend(line, 5, 0), 2.0f, 1e-5);
  EXPECT_NEAR(txalg_msa_transform_linear_trend(line, 5, 1), 1.0f, 1e-5);
  EXPECT_NEAR(txalg_msa_transform_linear_trend(line, 5, 2), 1.0f, 1e-5);
  // Chunks of 5 of x, means 3 and 3.6: slope 0.6; maxima 5 and 7: slope 2.
  EXPECT_NEAR(txalg_msa_transform_agg_linear_trend(x, n, 5, MSA_AGG_MEAN, 0), 0.6f, 1e-5);
  EXPECT_NEAR(txalg_msa_transform_agg_linear_trend(x, n, 5, MSA_AGG_MAX, 0), 2.0f, 1e-5);
  // Kind 2 (signed, all values): the mean successive difference.
  EXPECT_NEAR(txalg_msa_transform_change_quantiles_mean_agg(x, n, 2), 6.0f / 9.0f, 1e-5);
}

TEST(MsaVetoesTest, LooseWearWaterAndHighPass) {
  msa_loose_wear_t lw;
  txalg_msa_loose_wear_filter_init(&lw);
  // The start value 9 is neither 0 nor 1, so a getter that wrote nothing would fail the check.
  uint8_t loose = 9;
  txalg_msa_loose_wear_filter_process_60s(&lw, 100, 1);
  txalg_msa_loose_wear_filter_get_last_filtered_value(&lw, &loose);
  EXPECT_EQ(loose, 1);
  for (int i = 0; i < 6; ++i) txalg_msa_loose_wear_filter_process_60s(&lw, 200, 1);
  txalg_msa_loose_wear_filter_get_last_filtered_value(&lw, &loose);
  EXPECT_EQ(loose, 0);

  msa_water_t w;
  txalg_msa_water_detect_init(&w);
  // The times run from 1000 to 1840 and just the last deviation, 3.0 at 1840, is high.
  for (int i = 0; i < 15; ++i)
    txalg_msa_water_detect_process_altim_stdev(&w, 1000 + 60 * i, i == 14 ? 3.0f : 0.0f);
  uint8_t water = 9;
  txalg_msa_water_detect_process_eda_cont_slope(&w, 1900, 0.4f);
  txalg_msa_water_detect_get_most_recent_status(&w, &water);
  EXPECT_EQ(water, 0);  // the previous slope was low
  txalg_msa_water_detect_process_eda_cont_slope(&w, 1960, 0.4f);
  txalg_msa_water_detect_get_most_recent_status(&w, &water);
  EXPECT_EQ(water, 1);  // the deviation at 1840 is within [t - 360, t + 300]
  // The window is now 2140 to 2800 and no longer reaches 1840, so the status clears although the
  // slope is still high.
  txalg_msa_water_detect_process_eda_cont_slope(&w, 2500, 0.4f);
  txalg_msa_water_detect_get_most_recent_status(&w, &water);
  EXPECT_EQ(water, 0);

  msa_hpf_t f;
  txalg_msa_eda_cont_hpf_init(&f);
  float y = 0;
  for (int i = 0; i < 200; ++i) txalg_msa_eda_cont_hpf_append_minute_level(&f, 5.0f, 1);
  txalg_msa_eda_cont_hpf_get_last_filtered_value(&f, &y);
  EXPECT_NEAR(y, 0.0f, 1e-4);  // a constant level leaves nothing
}

// Minutes with valid EDA, heart rate and skin temperature.
msa_input_t Minute(uint32_t t, bool eda) {
  // The moduli make the features vary from minute to minute yet repeatably. For t = 60060, m is
  // 1001: heart rate 70, EDA level 2.00 and slope -0.01, temperature 33.2 and 0.02.
  const uint32_t m = t / 60;
  msa_input_t in;
  std::memset(&in, 0, sizeof in);
  in.real_s = t;
  in.hr.count = 60;
  in.hr.mean = 70.0f + static_cast<float>(m % 7);
  in.hr.activity = 1.0f;
  in.eda.present = eda;
  in.eda.contact = 200;
  in.eda.level = 2.0f + 0.01f * static_cast<float>(m % 11);
  in.eda.slope = 0.01f * static_cast<float>(m % 5) - 0.02f;
  in.temp.present = 1;
  in.temp.a = 33.0f + 0.1f * static_cast<float>(m % 3);
  in.temp.b = 0.01f * static_cast<float>(m % 4) + 0.01f;
  return in;
}

TEST(MsaProcessorTest, SixValidEdaMinutesAreNeeded) {
  auto p = std::make_unique<msa_processor_t>();
  ASSERT_EQ(txalg_msa_processor_init(p.get()), 0);
  uint8_t record[MSA_RECORD_BYTES];
  uint32_t word = 0;
  // Buffer and generate alternate, so each probability is based on the minutes buffered so far.
  // The fifth still reports 1023 and the sixth is the first checked for a real code.
  for (uint32_t m = 1; m <= 6; ++m) {
    const msa_input_t in = Minute(60000 + 60 * m, true);
    ASSERT_EQ(txalg_msa_processor_buffer_input_features(p.get(), &in), 0);
    ASSERT_EQ(txalg_msa_processor_generate_stress_probability(p.get(), record), 0);
    std::memcpy(&word, record + 24, 4);
    if (m == 5) {
      EXPECT_EQ(word & 0x3FFu, 1023u) << "five minutes: no model";
    }
  }
  EXPECT_NE(word & 0x3FFu, 1023u) << "six minutes: the EDA + HR model";
  EXPECT_EQ(p->flags[5] & 0x7u, static_cast<uint32_t>(MSA_MODEL_EDA_HR));
  EXPECT_EQ(record[38], 7);
  EXPECT_TRUE(std::isfinite(p->last_probability));
  // An excluded minute gives no record.
  msa_input_t in = Minute(60000 + 60 * 7, true);
  in.exclusion = 0x40000;
  ASSERT_EQ(txalg_msa_processor_buffer_input_features(p.get(), &in), 0);
  EXPECT_EQ(txalg_msa_processor_generate_stress_probability(p.get(), record), -4);
}

// A set call is all or nothing: the accepted 80 stays in column 0, while the refused 18 leaves
// column 14 at its default. Being exactly on the open range's bound is enough for -6.
TEST(MsaProcessorTest, UserNormalisationInsideItsRanges) {
  auto p = std::make_unique<msa_processor_t>();
  txalg_msa_processor_init(p.get());
  msa_norm_t params[MSA_COLUMNS];
  ASSERT_EQ(txalg_msa_processor_get_user_normalization_params(p.get(), params), 0);
  EXPECT_FLOAT_EQ(params[0].mean, 74.401268f);
  params[0].mean = 80.0f;
  ASSERT_EQ(txalg_msa_processor_set_user_normalization_params(p.get(), params), 0);
  params[14].mean = 18.0f;  // the range is open
  EXPECT_EQ(txalg_msa_processor_set_user_normalization_params(p.get(), params), -6);
  msa_norm_t now[MSA_COLUMNS];
  txalg_msa_processor_get_user_normalization_params(p.get(), now);
  EXPECT_FLOAT_EQ(now[0].mean, 80.0f);
  EXPECT_FLOAT_EQ(now[14].mean, 32.4990807f);
  EXPECT_EQ(txalg_msa_processor_set_user_normalization_params(nullptr, params), -2);
}

}  // namespace

// The library runs continuous EDA and stress from the EDA client's samples,
// the one-second tick and the minute event.
namespace stress_library {

// Simulated milliseconds, used for both time hooks, so the test decides when time passes.
uint64_t g_ms = 10000000;
uint64_t Now() { return g_ms; }
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> g_records;
void OnSiteData(void*, uint32_t type, const void* record, size_t size) {
  // The bytes are copied so the records can be examined after the run without relying on the
  // callback's pointer.
  const uint8_t* p = static_cast<const uint8_t*>(record);
  g_records.push_back({type, std::vector<uint8_t>(p, p + size)});
}

TEST(StressLibraryTest, EdaMinutesBecomeStressRecords) {
  g_records.clear();
  // Elements of uint64_t give the context 8-byte alignment, and the extra two cover the remainder
  // of the division.
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  sAlgorithmContext* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  ASSERT_EQ(algo_set_site_data_callback_unsafe(ctx, OnSiteData), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx, 0), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, ALGO_ID_EDA_CONT, 1), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, ALGO_ID_MSA, 1), 0);
  EXPECT_TRUE((ctx->clients[CLIENT_EDA_IMPEDANCE].registered >> ALGO_ID_EDA_CONT) & 1u);
  uint8_t active = 0;
  txalg_eda_cont_is_active(&ctx->eda_cont_state, &active);
  ASSERT_EQ(active, 1);
  // Within a second the order is clock, samples, tick; the minute event follows the sixtieth tick,
  // so it finds a complete minute.
  for (int minute = 0; minute < 24; ++minute) {
    for (int s = 0; s < 60; ++s) {
      g_ms += 1000;
      update_time(ctx);
      for (int i = 0; i < 25; ++i) {
        const double t = (minute * 60 + s) + i / 25.0;
        eda_cont_feed(ctx, 0, static_cast<float>(2.0 + 0.3 * std::sin(t / 90.0)), 0);
      }
      // Eight readings a minute, at seconds 0, 8 and so on to 56, between 330 and 344.
      if (s % 8 == 0) eda_cont_feed(ctx, 1, 0.0f, 330 + (minute % 3) * (s / 8));
      broadcast_notification(ctx, 4);
    }
    broadcast_notification(ctx, 5);
  }
  size_t eda = 0, minutes = 0, probabilities = 0;
  for (const auto& r : g_records) {
    if (r.first == 20) ++eda;
    // A type 21 record arrives each minute even without a model; the code in its word tells
    // whether a probability was computed.
    if (r.first != 21) continue;
    ++minutes;
    uint32_t word;
    std::memcpy(&word, r.second.data() + 24, 4);
    if ((word & 0x3FFu) != 1023u) ++probabilities;
  }
  EXPECT_EQ(eda, 24u);
  EXPECT_EQ(minutes, 24u);
  // SCL values from about minute 11, the model from six valid EDA minutes on.
  EXPECT_GE(probabilities, 3u);
  // Minutes 11 to 24 are 14 minutes, so a larger count would mean codes given before the inputs
  // exist.
  EXPECT_LE(probabilities, 14u);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, ALGO_ID_EDA_CONT, 0), 0);
  EXPECT_FALSE((ctx->clients[CLIENT_EDA_IMPEDANCE].registered >> ALGO_ID_EDA_CONT) & 1u);
}

}  // namespace stress_library
