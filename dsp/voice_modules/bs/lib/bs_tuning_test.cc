// The BS tuning blocks: defaults, read-back, application with its clamps,
// and the tuning that a reloaded default set must not lose.
#include "bs_test_fixture.h"

namespace bs_test {
namespace {

constexpr uint32_t kBlocks[][2] = {{2, 20},       {4, 196},     {6, 996},    {10, 16},
                                   {0x1001, 284}, {0x1003, 64}, {0x1005, 4}, {0x1007, 4},
                                   {0x100B, 20},  {0x1016, 220}};

TEST_F(BsLib, DefaultBlocks) {
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(3, &b, 20), 0);
  EXPECT_EQ(Rd32(b, 0), 812);
  for (uint32_t k = 4; k < 20; ++k) EXPECT_EQ(b[k], 0) << k;

  ASSERT_EQ(Get(0x1004, &b, 64), 0);
  EXPECT_EQ(Rd32(b, 0), 13);
  EXPECT_EQ(Rd16(b, 36), 400);
  EXPECT_EQ(Rd16(b, 40), -7680);
  EXPECT_EQ(Rd16(b, 62), 0);

  ASSERT_EQ(Get(0x100C, &b, 20), 0);
  const int32_t mute[] = {0, 200, 8192, 4, 200, 400};
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(Rd16(b, 2 * k), mute[k]) << k;
  EXPECT_EQ(Rd32(b, 12), 6800);
  EXPECT_EQ(Rd32(b, 16), 22);

  // Filter records of block 4 carry the same defaults; 0x1016's band table
  // of 32 ones.
  ASSERT_EQ(Get(5, &b, 196), 0);
  EXPECT_EQ(Rd32(b, 0), 3);
  for (uint32_t base : {40u, 92u, 144u}) {
    EXPECT_EQ(Rd16(b, base), 100);
    EXPECT_EQ(Rd16(b, base + 44), -10);
    EXPECT_EQ(Rd32(b, base + 48), 687865856);
  }
  ASSERT_EQ(Get(0x1017, &b, 220), 0);
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(Rd16(b, 36 + 2 * k), 1) << k;
  EXPECT_EQ(Rd16(b, 216), 8);

  // A default read touches nothing and needs the whole block.
  EXPECT_EQ(Get(7, &b, 995), 3);
  ASSERT_EQ(Get(7, &b, 996), 0);
  EXPECT_EQ(Rd16(b, 700), 3);
  EXPECT_EQ(Rd16(b, 702), 61);
  EXPECT_EQ(Rd16(b, 992), 23);
  EXPECT_EQ(Get(0x100A, &b, 4), 0);
  EXPECT_EQ(Rd32(b, 0), 0);
}

// Every block's default, staged and applied, reads back unchanged from the
// working tuning set; before anything is staged the current read is the
// default too.
TEST_F(BsLib, DefaultsRoundTripThroughTheTuningSet) {
  ASSERT_EQ(SetIo(16000), 0);
  int32_t r = -1;
  DataSize(&r);
  ASSERT_EQ(r, 0);
  for (const auto& blk : kBlocks) {
    std::vector<uint8_t> def;
    std::vector<uint8_t> cur;
    ASSERT_EQ(Get(blk[0] + 1, &def, blk[1]), 0) << std::hex << blk[0];
    ASSERT_EQ(Get(blk[0], &cur, blk[1]), 0) << std::hex << blk[0];
    if (blk[0] == 6) Wr16(&def, 744, 16383);  // saturated, below
    EXPECT_EQ(cur, def) << std::hex << blk[0] << " at " << Differences(cur, def);
    ASSERT_EQ(Set(blk[0], def.data(), blk[1]), 0);
  }
  DataSize(&r);
  ASSERT_EQ(r, 0);
  for (const auto& blk : kBlocks) {
    std::vector<uint8_t> def;
    std::vector<uint8_t> cur;
    ASSERT_EQ(Get(blk[0] + 1, &def, blk[1]), 0);
    ASSERT_EQ(Get(blk[0], &cur, blk[1]), 0);
    // A bin setting is held at twice its payload value, saturated: 32000
    // comes back as 16383.
    if (blk[0] == 6) Wr16(&def, 744, 16383);
    EXPECT_EQ(cur, def) << std::hex << blk[0] << " at " << Differences(cur, def);
  }
}

// Fields of every width at both ends of each block: a value is written to
// the tuning set and read back from there.
TEST_F(BsLib, ChangedFieldsRoundTrip) {
  struct Case {
    uint32_t id, size, pos, width;
    int32_t value;
  } cases[] = {
      {4, 196, 36, 4, 123456789}, {4, 196, 144 + 48, 4, -5},  {4, 196, 92 + 44, 2, -300},
      {10, 16, 12, 4, 77},        {0x1003, 64, 58, 2, -1234}, {0x1001, 284, 282, 2, 999},
      {0x1016, 220, 216, 2, -17}, {6, 996, 992, 2, 42},       {6, 996, 676, 4, 7},
      {6, 996, 0, 2, 12345},      {0x100B, 20, 16, 4, 99},
  };
  ASSERT_EQ(SetIo(16000), 0);
  for (const auto& c : cases) {
    std::vector<uint8_t> p;
    ASSERT_EQ(Get(c.id + 1, &p, c.size), 0);
    if (c.id == 6) {
      ASSERT_EQ(Get(7, &p, c.size), 0);
    }
    if (c.width == 2) {
      Wr16(&p, c.pos, static_cast<int16_t>(c.value));
    } else {
      Wr32(&p, c.pos, c.value);
    }
    ASSERT_EQ(Set(c.id, p.data(), c.size), 0);
    if (c.id == 6) Wr16(&p, 744, 16383);  // a saturated bin setting
    int32_t r = -1;
    DataSize(&r);
    ASSERT_EQ(r, 0);
    std::vector<uint8_t> back;
    ASSERT_EQ(Get(c.id, &back, c.size), 0);
    EXPECT_EQ(back, p) << std::hex << c.id << " " << std::dec << c.pos << " at "
                       << Differences(back, p);
  }
}

TEST_F(BsLib, ApplicationClamps) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p4;
  ASSERT_EQ(Get(5, &p4, 196), 0);
  Wr16(&p4, 40, 1);
  Wr16(&p4, 92, 1499);
  Wr16(&p4, 144, 2000);
  ASSERT_EQ(Set(4, p4.data(), 196), 0);
  const int16_t ref[2] = {-3000, 0};
  ASSERT_EQ(Set(0x1005, ref, 4), 0);
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(7, &p6, 996), 0);
  Wr16(&p6, 700, 4);
  Wr16(&p6, 702, 10);
  ASSERT_EQ(Set(6, p6.data(), 996), 0);
  int32_t r = -1;
  DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Cfg16(380), 4);
  EXPECT_EQ(Cfg16(460), 1500);
  EXPECT_EQ(Cfg16(700), 1500);
  EXPECT_EQ(Cfg16(312), -2048);
  EXPECT_EQ(Cfg16(14548), 4);
  EXPECT_EQ(Cfg16(14550), 46);
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(0x1005, &b, 4), 0);
  EXPECT_EQ(Rd16(b, 0), -2048);

  // A grid step of 2 or less becomes 3 with 61 candidates.
  Wr16(&p6, 700, 2);
  ASSERT_EQ(Set(6, p6.data(), 996), 0);
  DataSize(&r);
  EXPECT_EQ(Cfg16(14548), 3);
  EXPECT_EQ(Cfg16(14550), 61);
}

// With 64 bands a band value covers two bins of the per-bin table and the
// bins past the last band take its value; the read-back samples it again.
TEST_F(BsLib, BandTablesExpandAndSampleBack) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p;
  ASSERT_EQ(Get(0x1017, &p, 220), 0);
  Wr16(&p, 30, 64);
  for (uint32_t k = 0; k < 32; ++k) Wr16(&p, 36 + 2 * k, static_cast<int16_t>(100 + k));
  ASSERT_EQ(Set(0x1016, p.data(), 220), 0);
  int32_t r = -1;
  DataSize(&r);
  ASSERT_EQ(r, 0);
  for (uint32_t bin = 0; bin < 64; ++bin) EXPECT_EQ(Cfg16(806 + 2 * bin), 100 + bin / 2) << bin;
  std::vector<uint8_t> back;
  ASSERT_EQ(Get(0x1016, &back, 220), 0);
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(Rd16(back, 36 + 2 * k), 100 + k) << k;
}

TEST_F(BsLib, FeatureWordAndGlobalEffect) {
  ASSERT_EQ(SetIo(16000), 0);
  uint32_t p2[5] = {0x1 | 0x40 | (1u << 28), 0, 0, 0, 0};
  ASSERT_EQ(Set(2, p2, 20), 0);
  int32_t r = -1;
  DataSize(&r);
  ASSERT_EQ(r, 0);
  // Bit 5 forced on, bit 6 off with bit 0, bit 28 off without bit 23.
  EXPECT_EQ(static_cast<uint32_t>(bs_cfg_rd32(lib()->f.cfg, 0)), 0x1u | 0x20u);

  const uint32_t global = 2;
  ASSERT_EQ(Set(0x1009, &global, 4), 0);
  EXPECT_EQ(GetWord(0x1009), 2u);
  DataSize(&r);
  EXPECT_EQ(static_cast<uint32_t>(bs_cfg_rd32(lib()->f.cfg, 0)),
            0x1u | 0x20u | (1u << 23) | (1u << 28));
}

// A layout that fails leaves the data-ready flag clear, so the next
// application starts again from the defaults: the tuning received before it
// is applied again instead of being lost.
TEST_F(BsLib, ARetryAfterAFailedLayoutKeepsTheTuning) {
  ASSERT_EQ(SetIo(16000), 0);
  const int16_t ref[2] = {-100, 0};
  ASSERT_EQ(Set(0x1005, ref, 4), 0);
  int32_t r = -1;
  const uint32_t size = DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Install(size - 8), 1);
  EXPECT_EQ(lib()->f.data_ready, 0u);
  EXPECT_EQ(DataSize(&r), size);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Cfg16(312), -100);
  ASSERT_EQ(Install(size), 0);
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(0x1005, &b, 4), 0);
  EXPECT_EQ(Rd16(b, 0), -100);
}

// Long transform: bin settings are held doubled and read back halved. A
// later application of block 6 doubles what block 6 wrote, not the settings
// it does not carry.
TEST_F(BsLib, BinSettingsFollowTheTransform) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(7, &p6, 996), 0);
  Wr16(&p6, 992, 40);  // tuning byte 14428
  ASSERT_EQ(Set(6, p6.data(), 996), 0);
  int32_t r = -1;
  const uint32_t size = DataSize(&r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(Install(size), 0);
  EXPECT_EQ(Cfg16(14428), 80);
  const int16_t untouched = Cfg16(14174);
  Wr16(&p6, 992, 50);
  ASSERT_EQ(Set(6, p6.data(), 996), 0);
  DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Cfg16(14428), 100);
  EXPECT_EQ(Cfg16(14174), untouched);
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(6, &b, 996), 0);
  EXPECT_EQ(Rd16(b, 992), 50);

  // Short transform: the direction settings are held halved, read back
  // doubled.
  uint32_t p2[5] = {812u | (1u << 26), 0, 0, 0, 0};
  ASSERT_EQ(Set(2, p2, 20), 0);
  Wr32(&p6, 656, 500);
  ASSERT_EQ(Set(6, p6.data(), 996), 0);
  DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(bs_cfg_rd32(lib()->f.cfg, 14608), 250);
  ASSERT_EQ(Get(6, &b, 996), 0);
  EXPECT_EQ(Rd32(b, 656), 500);
  EXPECT_EQ(Rd16(b, 992), 50);
}

// The tonal-peak notch reaches three bins either side of its band: the band
// from the tuning set is kept inside the spectrum.
TEST(BsTuning, ToneBandStaysInsideTheSpectrum) {
  struct Case {
    int16_t start, end;
    uint32_t flags, rate;
    int16_t want_start, want_end;
  } cases[] = {
      {0, 600, 812, 16000, 3, 509},
      {-5, 2, 812, 8000, 3, 3},
      {20, 96, 812, 8000, 20, 96},
      {200, 300, 812 | (1u << 26), 8000, 125, 125},
  };
  std::vector<uint8_t> cfg(BS_CFG_SIZE);
  for (const auto& c : cases) {
    bs_load_defaults(cfg.data());
    bs_cfg_wr32(cfg.data(), 0, static_cast<int32_t>(c.flags));
    bs_cfg_wr16(cfg.data(), 13592, c.start);
    bs_cfg_wr16(cfg.data(), 13594, c.end);
    bs_clamp_nr_settings(cfg.data(), c.rate);
    EXPECT_EQ(bs_cfg_rd16(cfg.data(), 13592), c.want_start) << c.start << " " << c.end;
    EXPECT_EQ(bs_cfg_rd16(cfg.data(), 13594), c.want_end) << c.start << " " << c.end;
  }
}

// The calibration record: counts and lengths must stay inside the payload;
// a record with another tag is passed over by its length.
TEST_F(BsLib, TaggedRecordIsBoundedByItsPayload) {
  uint8_t rec[16] = {};
  // Feature bit 27 clear: nothing is read.
  EXPECT_EQ(Set(0x100E, rec, 2), 0);
  uint32_t p2[5] = {812u | (1u << 27), 0, 0, 0, 0};
  ASSERT_EQ(Set(2, p2, 20), 0);
  DataInit(16000);
  auto record = [&](int16_t count, uint16_t tag, uint16_t len) {
    std::memset(rec, 0, sizeof(rec));
    std::memcpy(rec, &count, 2);
    std::memcpy(rec + 2, &tag, 2);
    std::memcpy(rec + 4, &len, 2);
  };
  record(1, 0x2222, 4);
  EXPECT_EQ(Set(0x100E, rec, 10), 0);
  record(2, 0x2222, 4);
  EXPECT_EQ(Set(0x100E, rec, 10), 3);  // a second record that is not there
  record(1, 0x2222, 400);
  EXPECT_EQ(Set(0x100E, rec, 16), 3);  // a body past the payload
  record(0x7FFF, 0x2222, 0);
  EXPECT_EQ(Set(0x100E, rec, 16), 3);
  EXPECT_EQ(Set(0x100E, rec, 1), 3);
}

}  // namespace
}  // namespace bs_test
