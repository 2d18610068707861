// The BS data memory: its size, the refused configurations and the parts of
// the layout that follow from the tuning set.
#include "bs_test_fixture.h"

namespace bs_test {
namespace {

TEST_F(BsLib, DataSizeIsAMultipleOfEightAndBeyondTheFixedPart) {
  for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    ASSERT_EQ(SetIo(rate), 0);
    int32_t r = -1;
    const uint32_t size = DataSize(&r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(size % 8, 0u) << rate;
    EXPECT_GT(size, BS_DATA_FIXED_SIZE) << rate;
    std::vector<uint8_t> b;
    uint32_t actual = 0;
    ASSERT_EQ(Get(SONVYRE_PID_DATA_SIZE, &b, 8, &actual), 0);
    EXPECT_EQ(actual, 8u);
    ASSERT_EQ(Install(size), 0) << rate;
    EXPECT_EQ(bs_data_fixed(base_)->cursor, size);
    EXPECT_EQ(bs_data_header(base_)->rate_factor, static_cast<int16_t>(bs_rate_factor(rate)));
    ASSERT_EQ(Get(SONVYRE_PID_DATA_MEM, &b, 8), 0);
    EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 4)), size);
    EXPECT_EQ(GetWord(SONVYRE_PID_RTM_SIZE_EXTRA), 4u + 2u * 257u);
  }
}

// A block one allocation short is refused before anything is written past
// its end.
TEST_F(BsLib, TooSmallABlockIsRefusedWithinItsSize) {
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t size = DataSize();
  ASSERT_EQ(Install(size - 8), 1);
  EXPECT_EQ(lib()->f.data_ready, 0u);
  EXPECT_EQ(data_[base_ - data_.data() + size - 8], 0xEE);
  ASSERT_EQ(Install(1000), 1);
  EXPECT_EQ(data_[base_ - data_.data() + 999], 0xEE);
}

TEST_F(BsLib, NegativeReferenceDelayDelaysBothMicrophones) {
  // Without echo cancellation the delay lines are all that the delay adds.
  const uint32_t p2[5] = {812u & ~BS_F_LEC, 0, 0, 0, 0};
  ASSERT_EQ(Set(2, p2, 20), 0);
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t plain = DataSize();
  const int16_t ref[2] = {-100, 0};
  ASSERT_EQ(Set(0x1005, ref, 4), 0);
  const uint32_t size = DataSize();
  EXPECT_EQ(size - plain, 2u * 1048u);
  ASSERT_EQ(Install(size), 0);
  const bs_data_fixed_t* fx = bs_data_fixed(base_);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(fx->near_delay[0]), base_ + BS_DATA_FIXED_SIZE);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(fx->near_delay[1]) -
                reinterpret_cast<const uint8_t*>(fx->near_delay[0]),
            1048);
  EXPECT_EQ(bs_data_header(base_)->ref_delay, 100);
}

// Configurations the layout refuses, from the tuning set as applied.
TEST(BsData, RefusedConfigurations) {
  struct Case {
    const char* what;
    uint32_t pos, width;
    int32_t value;
  } cases[] = {
      {"five pre-filter sections", 56, 4, 5},
      {"microphone order (1, 1)", 16, 2, 1},
      {"output map past the microphones", 24, 2, 2},
      {"three near channels", BS_T_NEAR, 2, 3},
      {"no far channel", BS_T_FAR, 2, 0},
      {"mode value 2", BS_T_MODE, 2, 2},
      {"reference delay -2049", BS_T_REF_DELAY, 2, -2049},
  };
  const sonvyre_io_cfg_t io = {20, 16, 16000, 2, 1, 2, 2};
  std::vector<uint8_t> cfg(BS_CFG_SIZE);
  for (const auto& c : cases) {
    bs_load_defaults(cfg.data());
    if (c.width == 2) {
      bs_cfg_wr16(cfg.data(), c.pos, c.value);
    } else {
      bs_cfg_wr32(cfg.data(), c.pos, c.value);
    }
    uint32_t used = 0;
    EXPECT_EQ(bs_init_data(cfg.data(), nullptr, 0, &used, &io), 2) << c.what;
  }
  bs_load_defaults(cfg.data());
  bs_cfg_wr16(cfg.data(), BS_T_REF_DELAY, -2048);
  uint32_t used = 0;
  EXPECT_EQ(bs_init_data(cfg.data(), nullptr, 0, &used, &io), 0);
}

// Microphone gains are stored normalised; the pre-filter copy gets the
// fixed wide-band section at 16 kHz with feature bit 6.
TEST_F(BsLib, GainsAndPreFilterCopy) {
  uint32_t p2[5] = {812u | (1u << 6), 0, 0, 0, 0};
  const int16_t gains[2] = {2048, -1};
  std::memcpy(reinterpret_cast<uint8_t*>(p2) + 8, gains, 4);
  ASSERT_EQ(Set(2, p2, 20), 0);
  DataInit(16000);
  const bs_data_fixed_t* fx = bs_data_fixed(base_);
  EXPECT_EQ(fx->mic_gain_mant[0], 16384);
  EXPECT_EQ(fx->mic_gain_shift[0], 1);
  EXPECT_EQ(fx->mic_gain_mant[1], -32768);
  EXPECT_EQ(fx->mic_gain_shift[1], -11);
  uint32_t w;
  std::memcpy(&w, fx->prefilter_cfg + 20, 4);
  EXPECT_EQ(w, 0x3E0CB800u);
  std::memcpy(&w, fx->prefilter_cfg + 72, 4);
  EXPECT_EQ(w, 0x3C29B800u);
  std::memcpy(&w, fx->prefilter_cfg + 0, 4);
  EXPECT_EQ(w, 1u);
}

// Block 4 with the given filter lengths (near channels 0 and 1, high band).
std::vector<uint8_t> EchoBlock(int16_t t0, int16_t t1, int16_t hb) {
  std::vector<uint8_t> p4(196);
  EXPECT_EQ(bs_export_default(p4.data(), 4), 0);
  Wr16(&p4, 40, t0);
  Wr16(&p4, 92, t1);
  Wr16(&p4, 144, hb);
  return p4;
}

// The echo-canceller monitor sizes follow the time-domain canceller that
// the layout holds: its channels, and the high band where it has one.
TEST_F(BsLib, EchoCancellerMonitorSizes) {
  struct Case {
    uint32_t rate;
    uint32_t flags;
    uint32_t monitor;  // id 0x2001
    uint32_t taps;     // id 0x2005
  } cases[] = {
      {8000, 812, 56, 4 + 804 + 1204},
      {16000, 812, 76, 4 + 804 + 1204 + 1604},
      {16000, 812 | (1u << 6), 56, 4 + 804 + 1204},
      {48000, 812, 76, 4 + 804 + 1204 + 1604},
      {16000, 812 & ~BS_F_LEC, 16, 4},
      {16000, 812 | BS_F_LEC_LINEAR, 16, 4},  // frequency-domain canceller instead
  };
  for (const auto& c : cases) {
    SetUp();
    const uint32_t p2[5] = {c.flags, 0, 0, 0, 0};
    ASSERT_EQ(Set(2, p2, 20), 0);
    const std::vector<uint8_t> p4 = EchoBlock(200, 300, 400);
    ASSERT_EQ(Set(4, p4.data(), 196), 0);
    DataInit(c.rate);
    EXPECT_EQ(GetWord(0x2001), c.monitor) << c.rate << " " << c.flags;
    EXPECT_EQ(GetWord(0x2005), c.taps) << c.rate << " " << c.flags;
    const bool fd = (c.flags & BS_F_LEC) != 0 && (c.flags & BS_F_LEC_LINEAR) != 0;
    EXPECT_EQ(bs_data_header(base_)->lec != nullptr, fd) << c.rate << " " << c.flags;
  }
}

// The canceller's share of the layout grows with its filters.
TEST_F(BsLib, EchoCancellerStateFollowsFilterLengths) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p4 = EchoBlock(100, 100, 100);
  ASSERT_EQ(Set(4, p4.data(), 196), 0);
  const uint32_t small = DataSize();
  p4 = EchoBlock(1000, 100, 100);
  ASSERT_EQ(Set(4, p4.data(), 196), 0);
  const uint32_t large = DataSize();
  // At least the 900 more taps of one channel's two coefficient sets.
  EXPECT_GE(large - small, 2u * 4u * 900u);
  ASSERT_EQ(Install(large), 0);
  const bs_data_fixed_t* fx = bs_data_fixed(base_);
  ASSERT_NE(fx->lec_td, nullptr);
  EXPECT_EQ(fx->lec_td->paths, 3);  // two microphones and the high band
}

// A positive reference delay delays the far reference of the
// frequency-domain canceller: one line per far channel and band.
TEST_F(BsLib, PositiveDelayGivesFarDelayLines) {
  const uint32_t p2[5] = {812u | BS_F_LEC_LINEAR, 0, 0, 0, 0};
  ASSERT_EQ(Set(2, p2, 20), 0);
  const int16_t ref[2] = {100, 0};
  ASSERT_EQ(Set(0x1005, ref, 4), 0);
  DataInit(16000);
  const bs_data_fixed_t* fx = bs_data_fixed(base_);
  ASSERT_NE(fx->far_delay[0][0], nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(fx->far_delay[0][1]) -
                reinterpret_cast<const uint8_t*>(fx->far_delay[0][0]),
            (2 * 100 + 329) & ~7);
  EXPECT_EQ(fx->far_delay[0][2], nullptr);
  EXPECT_EQ(fx->far_delay[1][0], nullptr);
}

TEST_F(BsLib, FarHighPassWhenEnabled) {
  ASSERT_EQ(SetIo(8000), 0);
  const uint32_t plain = DataSize();
  std::vector<uint8_t> p4 = EchoBlock(100, 100, 100);
  Wr16(&p4, 4, 1);
  Wr16(&p4, 6, 120);
  ASSERT_EQ(Set(4, p4.data(), 196), 0);
  const uint32_t size = DataSize();
  EXPECT_EQ(size - plain, 16u + 104u);  // one far channel's section, the bank
  ASSERT_EQ(Install(size), 0);
  const bs_data_fixed_t* fx = bs_data_fixed(base_);
  ASSERT_NE(fx->far_hpf_bank, nullptr);
  EXPECT_EQ(fx->far_hpf_bank->count, 1);
  EXPECT_NE(fx->far_hpf_bank->num[0][0], 0);
  EXPECT_LT(fx->far_hpf_bank->num[0][1], 0);  // a high-pass: b1 opposes b0
}

// The suppression chain works on the low band's spectrum, or on the two
// lowest bands' as one above 8 kHz: a band layout of the tuning's band
// count over 257 or 513 bins.
TEST_F(BsLib, SuppressionChainLayout) {
  struct Case {
    uint32_t rate, flags;
    bool chain, gate;
    int16_t bins;
  } cases[] = {
      {8000, 812, true, true, 257},
      {16000, 812, true, true, 513},
      {48000, 812, true, true, 513},
      {16000, 812 | BS_F_SHORT, true, true, 257},
      {16000, 812 & ~BS_F_GATE, true, false, 513},
      {16000, 812 & ~BS_F_SUPPRESS, false, false, 0},
      {16000, 812 & ~BS_F_LEC, false, false, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    SetFlags(c.flags);
    DataInit(c.rate);
    const bs_data_fixed_t* fx = bs_data_fixed(base_);
    EXPECT_EQ(fx->sup_layout != nullptr, c.chain) << c.rate << " " << c.flags;
    EXPECT_EQ(fx->sup_gain != nullptr, c.chain) << c.rate << " " << c.flags;
    EXPECT_EQ(fx->sup_gate != nullptr, c.gate) << c.rate << " " << c.flags;
    if (fx->sup_layout == nullptr) continue;
    EXPECT_EQ(fx->sup_layout->n_bands, 32);
    EXPECT_EQ(fx->sup_layout->n_bins, c.bins) << c.rate << " " << c.flags;
    EXPECT_NE(fx->sup_ceiling, nullptr);
  }
}

// A stage whose set-up refuses its tuning fails the layout with 1, both when
// measuring and when laying out.
TEST(BsData, RefusingStageFailsTheLayout) {
  const sonvyre_io_cfg_t io = {20, 16, 16000, 2, 1, 2, 2};
  std::vector<uint8_t> cfg(BS_CFG_SIZE);
  struct Case {
    const char* what;
    uint32_t pos;
    int16_t value;
  } cases[] = {
      {"gate sub-window count 0", 13148, 0},
      {"gate sub-window count 41", 13148, 41},
      {"band count 0", BS_T_BAND_COUNT, 0},
      {"band corner 0 Hz", BS_T_BAND_COUNT + 2, 0},
  };
  for (const auto& c : cases) {
    bs_load_defaults(cfg.data());
    bs_cfg_wr16(cfg.data(), c.pos, c.value);
    uint32_t used = 0;
    EXPECT_EQ(bs_init_data(cfg.data(), nullptr, 0, &used, &io), 1) << c.what;
    std::vector<uint8_t> block(200000);
    EXPECT_EQ(
        bs_init_data(cfg.data(), block.data(), static_cast<uint32_t>(block.size()), &used, &io), 1)
        << c.what;
  }
}

// Level trackers: the first always, the second for frame level tracking
// or mute detection, which also brings the 80-byte microphone-break record.
TEST_F(BsLib, LevelTrackersAndMuteDetection) {
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t plain = DataSize();
  SetFlags(812 | BS_F_MUTE_ALWAYS);
  EXPECT_EQ(DataSize() - plain, 136u);
  SetFlags(812);
  std::vector<uint8_t> p = std::vector<uint8_t>(20);
  ASSERT_EQ(bs_export_default(p.data(), 0x100B), 0);
  Wr16(&p, 0, 1);
  ASSERT_EQ(Set(0x100B, p.data(), 20), 0);
  const uint32_t size = DataSize();
  EXPECT_EQ(size - plain, 136u + 80u);
  ASSERT_EQ(Install(size), 0);
  const bs_data_fixed_t* fx = bs_data_fixed(base_);
  ASSERT_NE(fx->level1, nullptr);
  ASSERT_NE(fx->level2, nullptr);
  ASSERT_NE(fx->mic_break, nullptr);
  EXPECT_EQ(fx->level1->c0_7[0], Cfg16(BS_T_LEVEL1));
  EXPECT_EQ(fx->level2->c0_7[0], Cfg16(BS_T_LEVEL2));
}

TEST_F(BsLib, MicrophoneCorrelationWithSteeredHighPass) {
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t plain = DataSize();
  SetFlags(812 | BS_F_MIC_CORR);
  const uint32_t size = DataSize();
  // Two channel buffers, the tracker's own fields, the high-pass record.
  EXPECT_GE(size - plain, 2u * 328u + 368u + 64u);
  ASSERT_EQ(Install(size), 0);
  const bs_data_fixed_t* fx = bs_data_fixed(base_);
  ASSERT_NE(fx->mic_corr, nullptr);
  EXPECT_EQ(fx->mic_corr->channels, 2);
  ASSERT_NE(fx->steered_hpf, nullptr);
  EXPECT_EQ(fx->steered_hpf->channels, 2);
  EXPECT_EQ(fx->steered_hpf->cutoff, 50);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(fx->level1) -
                reinterpret_cast<const uint8_t*>(fx->steered_hpf),
            64);
}

// With its switch the calibration record is laid out, and id 0x100E saves
// it and restores what was saved; without it a restore is refused.
TEST_F(BsLib, CalibrationRecordSavedAndRestored) {
  SetFlags(812 | BS_F_CALIB_RECORD);
  std::vector<uint8_t> p6(996);
  ASSERT_EQ(bs_export_default(p6.data(), 6), 0);
  Wr16(&p6, 344, static_cast<int16_t>(Rd16(p6, 344) | BS_CORE_CALIB));
  ASSERT_EQ(Set(6, p6.data(), 996), 0);
  DataInit(16000);
  ASSERT_NE(bs_data_fixed(base_)->calib, nullptr);
  std::vector<uint8_t> saved;
  uint32_t actual = 0;
  ASSERT_EQ(Get(0x100E, &saved, 400, &actual), 0);
  ASSERT_GT(actual, 6u);
  EXPECT_EQ(Rd16(saved, 2), 0x1001);
  EXPECT_EQ(static_cast<uint32_t>(Rd16(saved, 4)), actual - 6);
  // A restore of the saved record, count 1 in front.
  std::vector<uint8_t> rec(2 + actual - 2);
  Wr16(&rec, 0, 1);
  std::memcpy(rec.data() + 2, saved.data() + 2, actual - 2);
  EXPECT_EQ(Set(0x100E, rec.data(), static_cast<uint32_t>(rec.size())), 0);
  // A body one byte short is refused by the record.
  Wr16(&rec, 4, static_cast<int16_t>(actual - 7));
  EXPECT_EQ(Set(0x100E, rec.data(), static_cast<uint32_t>(rec.size()) - 1), 2);
}

// The noise analysis is laid out at every rate and transform length from
// the built-in tuning; the spectral state's two level trackers take the one
// tracker configuration of the suppression tuning (from tuning byte 14196).
TEST_F(BsLib, NoiseAnalysisFromTheBuiltInTuning) {
  for (uint32_t rate : {8000u, 16000u, 48000u}) {
    for (uint32_t shrt : {0u, BS_F_SHORT}) {
      SetUp();
      SetFlags(812u | BS_F_MM | shrt);
      DataInit(rate);
      const bs_data_hdr_t* h = bs_data_header(base_);
      ASSERT_NE(h->mm[BS_MM_ANALYSIS], nullptr) << rate << " " << shrt;
      ASSERT_NE(h->mm[BS_MM_ACTIVITY], nullptr);
      ASSERT_NE(h->mm[BS_MM_SPEC], nullptr);
      const auto* sp = static_cast<const mm_spec_state_t*>(h->mm[BS_MM_SPEC]);
      vpb_minstat_cfg_t tracker;
      std::memcpy(&tracker, lib()->f.cfg + 14196, sizeof(tracker));
      EXPECT_EQ(tracker.last_bin,
                shrt != 0 ? (rate == 8000 ? 127 : 255) : (rate == 8000 ? 255 : 511));
      const uint32_t half = (vpb_minstat_init(&tracker, nullptr) + 7u) & ~7u;
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(sp->tracker_b) -
                    reinterpret_cast<const uint8_t*>(sp->tracker_a),
                static_cast<ptrdiff_t>(half));
    }
  }
}

// Steered separation with the tuning's channel groups, two direction-window
// gains unless its tuning asks for one, the equaliser on its switch.
TEST_F(BsLib, SeparationGainsAndEqualiser) {
  struct Case {
    uint32_t flags;
    int16_t window_word;  // tuning byte 14920
    bool eq;
    int16_t bins;
  } cases[] = {
      {812, 51, false, 513},
      {812 | BS_F_SHORT, 51, false, 257},
      {812, 51 | (1 << 6), false, 513},
      {812, 51, true, 513},
  };
  for (const auto& c : cases) {
    SetUp();
    SetFlags(c.flags);
    std::vector<uint8_t> p6(996);
    ASSERT_EQ(bs_export_default(p6.data(), 6), 0);
    Wr16(&p6, 938, c.window_word);
    if (c.eq) Wr32(&p6, 644, Rd32(p6, 644) | (1 << 10));
    ASSERT_EQ(Set(6, p6.data(), 996), 0);
    DataInit(16000);
    const bs_data_fixed_t* fx = bs_data_fixed(base_);
    ASSERT_NE(fx->steer, nullptr);
    EXPECT_EQ(fx->steer->bins, c.bins);
    EXPECT_EQ(fx->steer->phasor_ptr[3] != nullptr, true);
    EXPECT_EQ(fx->steer->phasor_ptr[4], nullptr);  // one channel group
    ASSERT_NE(fx->dirgain[0], nullptr);
    EXPECT_EQ(fx->dirgain[1] != nullptr, (c.window_word & (1 << 6)) == 0) << c.window_word;
    EXPECT_EQ(fx->eq != nullptr, c.eq);
    ASSERT_NE(fx->sector, nullptr);
    EXPECT_EQ(fx->sector->sector_count, 4);
    ASSERT_NE(fx->growth, nullptr);
    // The last state ends where the layout does.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(fx->growth) + MM_GROWTH_BYTES, base_ + fx->cursor);
  }
}

// The direction estimator exists with one channel group (tuning byte
// 14666), laid out for the tuning's grid and vote lists, right after the
// noise analysis.
TEST_F(BsLib, DirectionEstimatorWithOneChannelGroup) {
  for (int16_t groups : {1, 2}) {
    SetUp();
    std::vector<uint8_t> p6(996);
    ASSERT_EQ(bs_export_default(p6.data(), 6), 0);
    Wr16(&p6, 794, groups);  // tuning byte 14666
    ASSERT_EQ(Set(6, p6.data(), 996), 0);
    DataInit(16000);
    const bs_data_fixed_t* fx = bs_data_fixed(base_);
    EXPECT_EQ(fx->doa != nullptr, groups == 1) << groups;
    if (groups != 1) continue;
    bs_doa_sizes_t sz{};
    ASSERT_EQ(bs_doa_init(&fx->doa_tuning, nullptr, nullptr, &sz), 0);
    EXPECT_EQ(
        reinterpret_cast<const uint8_t*>(fx->doa_work) - reinterpret_cast<const uint8_t*>(fx->doa),
        sz.state_bytes);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(fx->steer) -
                  reinterpret_cast<const uint8_t*>(fx->doa_work),
              sz.work_bytes);
    EXPECT_EQ(fx->doa->n, 61);
    EXPECT_EQ(fx->doa->list_len[0], 30);
    EXPECT_EQ(fx->doa->active_config, 1);
    EXPECT_EQ(fx->doa_work->kernel[60] != nullptr, true);
    EXPECT_EQ(fx->doa_work->kernel[0][0], 0);
  }
}

}  // namespace
}  // namespace bs_test
