// The PRO VC data-memory build: configuration checks, measure against
// build, and the memory-size checks.
#include "provc_test_fixture.h"

namespace provc_test {
namespace {

TEST_F(ProvcLib, MeasureEqualsBuildForEveryConfiguration) {
  const uint32_t features[] = {0,
                               (1u << 3) | (1u << 8) | (1u << 9),
                               (1u << 0) | (1u << 3) | (1u << 8) | (1u << 2) | (1u << 19),
                               (1u << 3) | (1u << 6) | (1u << 7) | (1u << 4),
                               (1u << 26) | (1u << 3) | (1u << 8) | (1u << 23),
                               (1u << 3) | (1u << 8) | (1u << 4) | (1u << 23) | (1u << 28),
                               (1u << 0) | (1u << 3) | (1u << 26) | (1u << 23) | (1u << 28)};
  for (uint32_t feature : features) {
    for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
      for (uint32_t near : {3u, 4u}) {
        for (uint32_t far : {1u, 2u}) {
          for (uint32_t outputs : {1u, 2u, 3u}) {
            std::vector<uint8_t> p2(28, 0);
            Wr32(&p2, 0, static_cast<int32_t>(feature));
            ASSERT_EQ(Set(2, p2.data(), 28), 0);
            ASSERT_EQ(SetIo(rate, near, far, outputs), 0);
            int32_t r = -1;
            const uint32_t size = DataSize(&r);
            ASSERT_EQ(r, 0) << feature << " " << rate << " " << near;
            ASSERT_EQ(Install(size), 0);
            EXPECT_EQ(lib()->f.data_mem_used, size)
                << std::hex << feature << std::dec << " " << rate << " " << near << " " << far
                << " " << outputs;
          }
        }
      }
    }
  }
}

// Every enabled block gets its record, set up in the memory handed over.
TEST_F(ProvcLib, EnabledBlocksArePlaced) {
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 2) | (1 << 3) | (1 << 4) | (1 << 8) | (1 << 9) | (1 << 23) | (1 << 28));
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  std::vector<uint8_t> p4 = Payload(5, 300);
  Wr16(&p4, 4, 1);  // far high-pass on
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  std::vector<uint8_t> mb = Payload(0x100C, 20);
  Wr16(&mb, 0, 1);  // microphone-break detection on
  ASSERT_EQ(Set(0x100B, mb.data(), 20), 0);
  DataInit(16000, 4, 2);
  provc_state_t* s = state();
  const void* records[] = {
      s->prefilter_mem, s->far_hpf,     s->lec,      s->sup[0], s->sup[1],  s->sup[3],
      s->mic_corr,      s->steered_hpf, s->level1,   s->level2, s->spectra, s->far_spectra,
      s->mic_break,     s->analysis,    s->activity, s->spec,   s->doa,     s->steer,
      s->dirgain[0],    s->gain_table,  s->sector,   s->growth};
  for (size_t k = 0; k < std::size(records); ++k) {
    const auto* p = static_cast<const uint8_t*>(records[k]);
    EXPECT_NE(p, nullptr) << k;
    EXPECT_TRUE(p >= base_ + PROVC_DATA_HEADER_SIZE && p < base_ + lib()->f.data_mem_used) << k;
  }
  EXPECT_EQ(s->rate_factor, 2);
  EXPECT_EQ(s->far_used_channels, 2);
  EXPECT_EQ(s->bins[1], 513);
  // Switched off, the blocks are absent.
  Wr32(&p2, 0, 0);
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  DataInit(16000, 4, 2);
  EXPECT_EQ(state()->lec, nullptr);
  EXPECT_EQ(state()->doa, nullptr);
  EXPECT_EQ(state()->analysis, nullptr);
  EXPECT_NE(state()->gain_table, nullptr);
}

TEST_F(ProvcLib, InvalidConfigurationsAreRefused) {
  ASSERT_EQ(SetIo(16000), 0);
  ASSERT_EQ(DataSize() > 0, true);
  struct Case {
    uint32_t near, far, outputs;
  } cases[] = {{2, 1, 3}, {5, 1, 3}, {3, 0, 3}, {3, 3, 3}, {3, 1, 0}, {3, 1, 4}};
  for (const auto& c : cases) {
    const provc_io_config_t io = {20, 16, 16000, c.near, c.far, c.outputs, 2};
    uint32_t used = 0;
    EXPECT_EQ(provc_build_state(tuning(), nullptr, 0, &used, &io), 2)
        << c.near << " " << c.far << " " << c.outputs;
  }
  const provc_io_config_t io = {20, 16, 16000, 3, 1, 3, 2};
  uint32_t used = 0;
  ASSERT_EQ(provc_build_state(tuning(), nullptr, 0, &used, &io), 0);
  // The tuning record's maps: a repeated order entry, an output mapped past
  // the near channels, a primary index past 3, a pre-filter of 5 sections.
  struct Edit {
    uint32_t pos, width;
    int32_t value;
    uint32_t feature;
  } edits[] = {{PROVC_T_ORDER + 2, 2, 0, 0},
               {PROVC_T_MAP + 4, 2, 3, 0},
               {PROVC_T_PRIMARY, 2, 4, 0},
               {PROVC_T_PREFILTER, 4, 5, PROVC_F_PREFILTER}};
  for (const auto& e : edits) {
    std::vector<uint8_t> t(tuning(), tuning() + PROVC_TUNING_SIZE);
    if (e.width == 2) {
      Wr16(&t, e.pos, static_cast<int16_t>(e.value));
    } else {
      Wr32(&t, e.pos, e.value);
    }
    Wr32(&t, PROVC_T_FEATURE, static_cast<int32_t>(e.feature));
    EXPECT_EQ(provc_build_state(t.data(), nullptr, 0, &used, &io), 2) << e.pos;
  }
}

TEST_F(ProvcLib, BuildNeedsTheMeasuredMemory) {
  ASSERT_EQ(SetIo(32000, 4, 2), 0);
  int32_t r = -1;
  const uint32_t size = DataSize(&r);
  ASSERT_EQ(r, 0);
  const provc_io_config_t io = lib()->f.io;
  std::vector<uint64_t> mem(size / 8 + 1, 0);
  uint32_t used = 0;
  EXPECT_EQ(provc_build_state(tuning(), mem.data(), size - 1, &used, &io), 3);
  // The library refuses a hand-over below the size it gave.
  EXPECT_EQ(Install(size - 1), 1);
  EXPECT_EQ(Install(size), 0);
}

}  // namespace
}  // namespace provc_test
