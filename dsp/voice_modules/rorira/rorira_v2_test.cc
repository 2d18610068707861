// The RORIRA V2 library through its table operations, as the adapter drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rorira_v2_chain.h"
#include "rorira_v2_test_fixture.h"
#include "voice/rorira_v2.h"
#include "voice/vx_record_bytes.h"
#include "vpb_echo.h"

namespace {

using vx::rec::Bytes;
using vx::rec::HalfAt;
using vx::rec::PutHalf;
using vx::rec::PutWord;
using vx::rec::WordAt;

constexpr uint32_t kDelayTable[9] = {5000, 0, 4000, 10000, 10000, 0, 1000, 1000, 1000};
constexpr uint32_t kLoadTable[17] = {1090, 800, 3050, 4000, 4810, 4430, 10200, 14910, 17540,
                                     0,    0,   0,    0,    0,    0,    0,     0};

class RoriraV2Test : public rorira_test::RoriraTable {
 protected:
  RoriraV2Test() : RoriraTable(1024) {}
  rorira_v2_lib_t& lib() { return *static_cast<rorira_v2_lib_t*>(handle_); }

  int32_t SetIo(uint32_t rate, uint32_t far = 1, uint32_t outputs = 3, uint32_t bits = 16,
                uint32_t near = 1) {
    rorira_v2_io_cfg_t io{10, bits, rate, near, far, outputs, 2};
    Bytes b(sizeof(io));
    std::memcpy(b.data(), &io, sizeof(io));
    return Set(0x200A, b);
  }
  int32_t SetData(uint32_t size) {
    data_.assign(size + 8, 0xA5);
    rorira_v2_mem_t m{data_.data(), size};
    Bytes b(sizeof(m));
    std::memcpy(b.data(), &m, sizeof(m));
    return Set(0x200F, b);
  }
  uint32_t DataSize() {
    Bytes b = Get(0x200E);
    return status == 0 ? WordAt(b, 0) : 0;
  }
  // The adapter's memory protocol; returns the scratch size.
  uint32_t Protocol(uint32_t rate) {
    EXPECT_EQ(SetIo(rate), 0);
    uint32_t size = DataSize();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(SetData(size), 0);
    Bytes scratch = Get(0x200C);
    EXPECT_EQ(status, 0);
    uint32_t n = WordAt(scratch, 0);
    scratch_.assign(n, 0xA5);
    EXPECT_EQ(rorira_v2_set_param(handle_, 0x200D, scratch_.data(), n), 0);
    return n;
  }
  Bytes LoadAndDelay() {
    const uint32_t* tables[2] = {kLoadTable, kDelayTable};
    Bytes b(sizeof(tables));
    std::memcpy(b.data(), tables, sizeof(tables));
    EXPECT_EQ(Set(0x2006, b), 0);
    return Get(0x2007);
  }

  Bytes data_;
  Bytes scratch_;
};

TEST(RoriraV2Table, MemoryQueryAndInit) {
  uint32_t rec[4] = {100, 0, 0, 0};
  uint32_t align = 0;
  EXPECT_EQ(rorira_v2_get_mem_req(0x2009, rec, 19, nullptr, 15, &align), 3);
  EXPECT_EQ(rorira_v2_get_mem_req(0x2009, rec, 20, nullptr, 16, &align), 1);
  EXPECT_EQ(rorira_v2_get_mem_req(0x2008, rec, 19, nullptr, 16, &align), 1);
  EXPECT_EQ(rec[0], 100u);
  ASSERT_EQ(rorira_v2_get_mem_req(0x2009, rec, 19, nullptr, 16, &align), 0);
  EXPECT_EQ(rec[0], 100u + 23048u);
  EXPECT_EQ(rec[2], 2048u);
  EXPECT_EQ(align, 16u);

  alignas(16) static uint8_t block[RORIRA_V2_INSTANCE_SIZE];
  void* h = nullptr;
  uint32_t mode = 1;
  EXPECT_EQ(rorira_v2_init(&h, block, RORIRA_V2_INSTANCE_SIZE - 1, &mode), 1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(rorira_v2_init(&h, block, RORIRA_V2_INSTANCE_SIZE, &mode), 0);
  EXPECT_EQ(h, block);
}

TEST_F(RoriraV2Test, ScratchSizeFollowsTheLaidOutRate) {
  Get(0x200C);
  EXPECT_EQ(status, 1);  // no data memory yet
  const struct {
    uint32_t rate, scratch;
  } kCases[] = {{8000, 656}, {16000, 1432}, {32000, 4128}, {48000, 6392}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Protocol(c.rate), c.scratch) << c.rate;
    EXPECT_EQ(lib().initialised, 1u);
  }
  Bytes small(6391);
  EXPECT_EQ(rorira_v2_set_param(handle_, 0x200D, small.data(), 6391), 3);
}

TEST_F(RoriraV2Test, DataSizeQueryRestartsTheProcessingState) {
  Protocol(16000);
  {
    uint32_t in[5] = {160, 2, 0, 0, 0};
    uint32_t out[6] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(rorira_v2_process(handle_, out, 24, in, 20), 1);
    EXPECT_EQ(rorira_v2_process(handle_, out, 20, in, 19), 1);
    for (uint32_t w : out) EXPECT_EQ(w, 0xAAAAAAAAu);  // nothing written
  }
  DataSize();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lib().initialised, 0u);
  Get(0x200C);
  EXPECT_EQ(status, 1);
  uint32_t size = DataSize();
  EXPECT_EQ(SetData(size), 0);
  EXPECT_EQ(lib().initialised, 1u);
}

TEST_F(RoriraV2Test, InvalidIoConfigurationIsRefusedAndKeepsThePrevious) {
  ASSERT_EQ(SetIo(16000, 2), 0);
  EXPECT_EQ(SetIo(16000, 1, 3, 24), 2);  // bits per sample
  EXPECT_EQ(SetIo(12000), 2);
  EXPECT_EQ(SetIo(16000, 3), 2);
  EXPECT_EQ(SetIo(16000, 1, 4), 2);
  EXPECT_EQ(SetIo(16000, 1, 3, 16, 2), 2);
  Bytes io = Get(0x200A);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(WordAt(io, 8), 16000u);
  EXPECT_EQ(WordAt(io, 16), 2u);
  EXPECT_EQ(Set(0x200A, Bytes(24)), 3);

  Bytes def = Get(0x200B);
  ASSERT_EQ(def.size(), 28u);
  EXPECT_EQ(WordAt(def, 0), 20u);
  EXPECT_EQ(WordAt(def, 8), 8000u);
  EXPECT_EQ(static_cast<int32_t>(WordAt(def, 24)), -1);
}

TEST_F(RoriraV2Test, FailedDataMemoryAnswersItsCode) {
  ASSERT_EQ(SetIo(48000), 0);
  Bytes comp(4);
  PutHalf(comp, 0, -2048);
  ASSERT_EQ(Set(0x1005, comp), 0);
  uint32_t size = DataSize();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(SetData(size - 8), 3);
  EXPECT_EQ(lib().initialised, 0u);
  EXPECT_EQ(SetData(size), 0);
  EXPECT_EQ(lib().initialised, 1u);
  const auto* d = reinterpret_cast<const rorira_v2_data_t*>(data_.data());
  EXPECT_EQ(d->nearDelayLength, 6u * 2209u);
  EXPECT_EQ(d->rateFactor, 6u);
  EXPECT_EQ(d->bins, 129u);
}

TEST_F(RoriraV2Test, LayoutRefusesUnsupportedConfigurations) {
  Protocol(16000);
  rorira_v2_tuning_t& t = lib().tuning;
  rorira_v2_io_cfg_t io = lib().io;
  uint32_t size = 0;
  io.near_channels = 2;
  EXPECT_EQ(rorira_v2_layout_data(&t, nullptr, 0, &size, &io), 2);
  io.near_channels = 1;
  t.featureFlags |= 1u << 2;
  t.hpfSections = 5;
  EXPECT_EQ(rorira_v2_layout_data(&t, nullptr, 0, &size, &io), 2);
  t.hpfSections = 4;
  EXPECT_EQ(rorira_v2_layout_data(&t, nullptr, 0, &size, &io), 0);
  EXPECT_EQ(size % 8, 0u);
}

// A stage that is switched off takes no data memory.
TEST_F(RoriraV2Test, StagesSwitchedOffCostNothing) {
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t base = DataSize();
  Bytes mute(20);
  PutHalf(mute, 0, 1);
  ASSERT_EQ(Set(0x100B, mute), 0);
  const uint32_t with_mute = DataSize();
  EXPECT_EQ(with_mute - base, 80u + 136u);  // detector state and the frame activity detector
  ASSERT_EQ(SetWord(0x1009, 2), 0);         // echo control off, noise suppression on
  const uint32_t no_echo = DataSize();
  // Post-filter (bin map, settings, band gains, gain cap and comfort noise's
  // band floor), the far upper band, and the echo canceller with its
  // settings.
  vpb_lec_cfg_t cfg;
  vpb_lec_default_cfg(&cfg, 1500);
  cfg.f[202] = 1500;
  const auto lec = static_cast<uint32_t>(vpb_lec_init(&cfg, nullptr, 1, 2, 0, 1, 0, 2, 80, 0));
  static rorira_v2_pf_t pf;
  rorira_v2_pf_settings(lib().tuning, &pf);
  static vpb_band_layout_t map;
  int16_t map_cfg[2] = {lib().tuning.pf.bins, lib().tuning.pf.level};
  ASSERT_GE(vx_bin_map_init(map_cfg, &map, 2, 128), 0);
  const auto round8 = [](uint32_t v) { return (v + 7) & ~7u; };
  const uint32_t post = 12312u + round8(sizeof(pf)) +
                        round8(static_cast<uint32_t>(vx_pf_init(&pf.cfg, nullptr, &map))) + 8u +
                        round8(static_cast<uint32_t>(vx_cn_init(pf.cnPrm, nullptr, &map)));
  EXPECT_EQ(with_mute - no_echo, post + 2056u + round8(sizeof(cfg)) + round8(lec));
  ASSERT_EQ(SetData(no_echo), 0);
  const auto* d = reinterpret_cast<const rorira_v2_data_t*>(data_.data());
  EXPECT_EQ(d->binMap, nullptr);
  EXPECT_EQ(d->pfState, nullptr);
  EXPECT_EQ(d->cnState, nullptr);
  EXPECT_EQ(d->farSpectra[0], nullptr);
  EXPECT_EQ(d->lec, nullptr);
  ASSERT_NE(d->muteState, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d->muteState) % 8, 0u);
  EXPECT_LE(d->cursor, data_.data() + no_echo);
}

TEST_F(RoriraV2Test, LoadAndDelay) {
  const struct {
    uint32_t rate, features;
    int16_t compensation;
    uint32_t load, delay;
  } kCases[] = {
      {8000, 0, 0, 4430, 5000},
      // echo control, main and high-band filters of 1500 taps
      {16000, 1u << 3, 0, 10200 + 2 * (1090 * 1500 / 100 + 800), 9000},
      {16000, 1u << 3, -160, 10200 + 2 * (1090 * 1500 / 100 + 800), 19000},
      // spectral echo suppressor with post-filter
      {48000, (1u << 3) | 1u | (1u << 8), 0, 17540 + 3050 * 2 + 4810, 15000},
  };
  for (const auto& c : kCases) {
    SetUp();
    Bytes g(16);
    PutWord(g, 0, c.features);
    ASSERT_EQ(Set(11, g), 0);
    Bytes comp(4);
    PutHalf(comp, 0, c.compensation);
    ASSERT_EQ(Set(0x1005, comp), 0);
    Protocol(c.rate);
    Bytes r = LoadAndDelay();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(WordAt(r, 0), c.load) << c.rate << " " << c.features;
    EXPECT_EQ(WordAt(r, 4), c.delay) << c.rate << " " << c.features;
  }
}

TEST_F(RoriraV2Test, RecordsAreStoredAsReceived) {
  Bytes g12(12, 0x11);
  ASSERT_EQ(Set(11, g12), 0);
  EXPECT_NE(lib().record_flags & (1u << 5), 0u);
  Bytes r = Get(11);
  ASSERT_EQ(r.size(), 16u);
  EXPECT_EQ(WordAt(r, 0), 0x11111111u);
  EXPECT_EQ(WordAt(r, 12), 0u);
  EXPECT_EQ(Set(11, Bytes(14)), 3);
  EXPECT_EQ(Set(13, Bytes(103)), 3);
  EXPECT_EQ(Set(0x1016, Bytes(221)), 3);
  EXPECT_EQ(Set(0x7777, Bytes(4)), 1);
  EXPECT_EQ(Set(12, Bytes(16)), 1);  // defaults are read-only
  EXPECT_EQ(rorira_v2_set_param(handle_, 11, nullptr, 16), 1);
  Get(13, 103);
  EXPECT_EQ(status, 3);
  Bytes version = Get(0x1000);
  EXPECT_EQ(WordAt(version, 4), 0x0B000200u);
}

// Each case sets records, runs the memory protocol and reads a record back.
TEST_F(RoriraV2Test, RecordsAreBoundedWhenApplied) {
  auto rec13 = [](int16_t len0, int16_t len4) {
    Bytes b(104);
    PutHalf(b, 8, len0);
    PutHalf(b, 46, len4);
    return b;
  };
  SetUp();
  ASSERT_EQ(Set(13, rec13(1, 1501)), 0);
  Protocol(16000);
  Bytes r = Get(13);
  EXPECT_EQ(HalfAt(r, 8), 4);
  EXPECT_EQ(HalfAt(r, 46), 1500);

  SetUp();
  ASSERT_EQ(SetWord(0x1005, 5000), 0);
  Protocol(16000);
  EXPECT_EQ(HalfAt(Get(0x1005), 0), 2048);

  SetUp();
  ASSERT_EQ(Set(13, rec13(700, 600)), 0);
  ASSERT_EQ(SetWord(0x1007, 1), 0);
  Protocol(16000);
  EXPECT_EQ(lib().tuning.lecSingleBlock, 0u);
  EXPECT_EQ(WordAt(Get(0x1007), 0), 0u);
  ASSERT_EQ(Set(13, rec13(600, 600)), 0);
  Protocol(16000);
  EXPECT_EQ(WordAt(Get(0x1007), 0), 1u);

  SetUp();
  Protocol(16000);
  const uint32_t before = WordAt(Get(11), 0);
  ASSERT_EQ(SetWord(0x1009, 0), 0);
  Protocol(16000);
  EXPECT_EQ(WordAt(Get(11), 0), before);
  ASSERT_EQ(SetWord(0x1009, 2), 0);
  Protocol(16000);
  const uint32_t after = WordAt(Get(11), 0);
  EXPECT_EQ(after & (1u << 3), 0u);
  EXPECT_NE(after & (1u << 23), 0u);
  EXPECT_EQ(WordAt(Get(0x1009), 0), 2u);

  SetUp();
  Bytes pf(112);
  PutHalf(pf, 4, 40);
  PutHalf(pf, 6, 800);
  PutHalf(pf, 96, 900);
  PutHalf(pf, 110, 25);
  ASSERT_EQ(Set(15, pf), 0);
  Protocol(16000);
  r = Get(15);
  EXPECT_EQ(HalfAt(r, 4), 40);
  EXPECT_EQ(HalfAt(r, 6), 3000);
  EXPECT_EQ(HalfAt(r, 96), 3000);
  EXPECT_EQ(HalfAt(r, 110), 25);  // read back in the record's units
  EXPECT_EQ(lib().tuning.pf.count, 50);

  SetUp();
  Bytes g(16);
  PutWord(g, 0, 1u | (1u << 6));
  PutWord(g, 12, 0x180);
  Bytes ns(92);
  PutWord(ns, 16, 0x10080);
  ASSERT_EQ(Set(11, g), 0);
  ASSERT_EQ(Set(17, ns), 0);
  Protocol(16000);
  r = Get(11);
  EXPECT_EQ(WordAt(r, 12), 0x10080u);
  EXPECT_EQ(WordAt(r, 0) & (1u << 6), 0u);
  EXPECT_NE(WordAt(r, 0) & (1u << 5), 0u);
  EXPECT_NE(WordAt(r, 0) & (1u << 26), 0u);
}

TEST_F(RoriraV2Test, BinSettingsAreScaledToTenMsFrames) {
  Bytes ns(92);
  PutHalf(ns, 58, 22);   // N, 20 ms units
  PutHalf(ns, 68, 200);  // above the 10 ms bound of 65 once halved
  ASSERT_EQ(Set(17, ns), 0);
  Protocol(16000);
  EXPECT_EQ(lib().tuning.nsSettings[18], 11);
  EXPECT_EQ(lib().tuning.nsSettings[23], 65);
  Bytes r = Get(17);
  EXPECT_EQ(HalfAt(r, 58), 22);
  EXPECT_EQ(HalfAt(r, 68), 130);
  // A second protocol run does not scale them again.
  Protocol(16000);
  EXPECT_EQ(lib().tuning.nsSettings[18], 11);
}

TEST_F(RoriraV2Test, CurvesAreExpandedOverTheBins) {
  Bytes r(220);
  PutHalf(r, 30, 100);  // bins
  for (int i = 0; i < 32; ++i) {
    PutHalf(r, 36 + 2 * i, static_cast<int16_t>(100 + i));   // curve A
    PutHalf(r, 110 + 2 * i, static_cast<int16_t>(200 + i));  // curve B
  }
  ASSERT_EQ(Set(0x1016, r), 0);
  Protocol(16000);
  const rorira_v2_postfilter_t& pf = lib().tuning.pf;
  EXPECT_EQ(pf.level, 24000);  // 65..128 bins
  // 100 bins: three per point, the last four take the last point.
  EXPECT_EQ(pf.curveA[0], 100);
  EXPECT_EQ(pf.curveA[2], 100);
  EXPECT_EQ(pf.curveA[3], 101);
  EXPECT_EQ(pf.curveB[95], 231);
  EXPECT_EQ(pf.curveB[99], 231);
  Bytes back = Get(0x1016);
  EXPECT_EQ(HalfAt(back, 36 + 2 * 5), 105);
  EXPECT_EQ(HalfAt(back, 30), 100);
}

TEST_F(RoriraV2Test, IoConfigurationReadsBackFromTheTuningBlock) {
  Protocol(32000);
  Bytes io = Get(0x200A);
  ASSERT_EQ(io.size(), 28u);
  EXPECT_EQ(WordAt(io, 12), 1u);  // near
  EXPECT_EQ(WordAt(io, 16), 1u);  // far
  EXPECT_EQ(WordAt(io, 20), 3u);  // outputs
  EXPECT_EQ(WordAt(io, 24), 2u);  // ioMode
  EXPECT_EQ(SetWord(0xEEED, 7), 0);
  DataSize();
  EXPECT_EQ(SetWord(0xEEED, 7), 1);  // no laid-out data memory to keep it in
}

TEST_F(RoriraV2Test, DiagnosticSnapshot) {
  Get(0xEEEE, 899);
  EXPECT_EQ(status, 3);
  Bytes empty = Get(0xEEEE, 900);
  ASSERT_EQ(empty.size(), 900u);
  EXPECT_EQ(WordAt(empty, 0), 0u);  // nothing laid out yet
  Protocol(48000);
  ASSERT_EQ(SetWord(0xEEED, 0x1234), 0);
  Bytes snap = Get(0xEEEE, 900);
  ASSERT_EQ(snap.size(), 900u);
  EXPECT_EQ(WordAt(snap, 4), 6u);  // rate factor
  EXPECT_EQ(WordAt(snap, 24), 129u);
  EXPECT_EQ(WordAt(snap, 44), 0x1234u);
  const uint32_t presence = WordAt(snap, 0);
  EXPECT_EQ(presence & 1u, 0u);         // no near delay without a negative compensation
  EXPECT_NE(presence & (1u << 5), 0u);  // near bands
  EXPECT_EQ(WordAt(snap, 48 + 4 * 5),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
                reinterpret_cast<const rorira_v2_data_t*>(data_.data())->nearBands[0])));
}

TEST_F(RoriraV2Test, DefaultsReadBackAndSurviveARepeatedSizing) {
  Bytes d = Get(14);
  ASSERT_EQ(d.size(), 104u);
  EXPECT_EQ(HalfAt(d, 8), 1500);
  EXPECT_EQ(HalfAt(d, 46), 1500);
  Bytes d0 = Get(0x1021);
  EXPECT_EQ(d0.size(), 36u);
  Get(0x100C);
  EXPECT_EQ(status, 1);

  ASSERT_EQ(SetIo(16000), 0);
  ASSERT_EQ(SetWord(0x1005, 100), 0);
  DataSize();
  // The adapter sizes again without having set the data memory: the record
  // applied by the first sizing stays.
  DataSize();
  EXPECT_EQ(HalfAt(Get(0x1005), 0), 100);
  EXPECT_EQ(HalfAt(Get(0x1006), 0), 0);
}

}  // namespace
