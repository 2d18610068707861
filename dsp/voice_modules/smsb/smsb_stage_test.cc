// The SM SB data memory: layout through 0x201D/0x201E, the noise-suppression
// and adaptive-filter stages.
#include <gtest/gtest.h>

#include "smsb_test_util.h"

namespace {

using namespace smsb_test;

TEST(SmsbLayout, DelayLineAndRamp) {
  SmsbLib lib;
  ASSERT_EQ(lib.SetIo(16000), 0);
  ASSERT_EQ(lib.SetHalf(0x1005, -160), 0);
  ASSERT_EQ(lib.Build(), 0);
  EXPECT_EQ(lib.inst().h.dataReady, 1u);
  SmsbDataBlock* b = lib.block();
  EXPECT_EQ(b->rampStepQ15, 103);
  EXPECT_EQ(b->blocksPerFrame, 2);
  ASSERT_NE(b->delayLine[0], nullptr);
  // The delay line is the first item after the header: 642 samples.
  const auto* start = reinterpret_cast<const uint8_t*>(b->delayLine[0]);
  EXPECT_EQ(start - reinterpret_cast<const uint8_t*>(b),
            static_cast<long>(smsb_round8(sizeof(*b))));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(b->procState) - start, 1288);  // round8(642 x 2)
  // No input frame: nothing runs.
  EXPECT_EQ(smsb_process(lib.handle(), nullptr, nullptr, 20, 24, 0, 0), 1);
}

TEST(SmsbLayout, PreFilterCountOverFourFailsBothPasses) {
  SmsbLib lib;
  Bytes flags(12);
  PutWord(flags, 0, 0x318 | SMSB_F_PREFILTER);
  PutHalf(flags, 6, 1);
  ASSERT_EQ(lib.Set(0x10983, flags), 0);
  lib.cfg().preFilter.count = 5;  // 0x10957 refuses it; a stale image may hold it
  lib.Get(0x201D, 8);
  EXPECT_EQ(lib.status, 2);
  std::vector<uint64_t> mem(4096);
  EXPECT_EQ(lib.SetMemory(0x201E, mem.data(), sizeof(uint64_t) * 4096), 1);
  EXPECT_EQ(lib.inst().h.dataReady, 0u);
}

TEST(SmsbLayout, SizingAndBuildPlaceTheSame) {
  struct Case {
    int rate, far, out;
    uint32_t flags;
    int aecPath, delay;
  };
  const Case cases[] = {
      {8000, 1, 1, 0x318, 0, 180},  {16000, 1, 3, 0x318, 0, -160},
      {32000, 2, 2, 0x318, 0, 0},   {48000, 1, 1, 0x318, 0, -2400},
      {16000, 0, 1, 0x310, 0, 180}, {16000, 1, 1, 0x318 | SMSB_F_OPT14, 0, 180},
      {16000, 2, 1, 0x318, 1, 180}, {48000, 1, 1, 0x318 | SMSB_F_PREFILTER, 1, 0},
      {16000, 1, 1, 0x008, 0, 0},
  };
  for (const Case& c : cases) {
    SmsbLib lib;
    ASSERT_EQ(lib.SetIo(c.rate, 1, c.far, c.out), 0);
    Bytes flags(12);
    PutWord(flags, 0, c.flags);
    PutHalf(flags, 6, 1);
    ASSERT_EQ(lib.Set(0x10983, flags), 0);
    ASSERT_EQ(lib.SetHalf(0x1007, c.aecPath), 0);
    ASSERT_EQ(lib.SetHalf(0x1005, c.delay), 0);
    uint32_t placed = 0;
    ASSERT_EQ(smsb_layout_data(&lib.inst(), nullptr, 0, &placed), 0) << c.rate;
    ASSERT_EQ(lib.Build(), 0) << c.rate;
    EXPECT_EQ(lib.inst().h.dataMemUsed, placed) << c.rate << " " << c.far;
    EXPECT_EQ(lib.inst().h.dataMemSize, smsb_round8(placed));
    EXPECT_EQ(lib.proc()->aec != nullptr, c.far > 0);
    EXPECT_EQ(lib.proc()->ns != nullptr, (c.flags & SMSB_F_NS) != 0);
    EXPECT_EQ(lib.proc()->aecPath != 0, c.aecPath != 0);
  }
}

TEST(SmsbLayout, ReferenceSelection) {
  const struct { int mode, used, secondary; } cases[] = {{0, 2, 0}, {1, 1, 0}, {2, 1, 1}};
  for (const auto& c : cases) {
    SmsbLib lib;
    ASSERT_EQ(lib.SetIo(16000, 1, 2, 1), 0);
    Bytes flags = lib.Get(0x10983);
    PutHalf(flags, 6, c.mode);
    ASSERT_EQ(lib.Set(0x10983, flags), 0);
    ASSERT_EQ(lib.Build(), 0);
    EXPECT_EQ(lib.proc()->usedReferences, c.used) << c.mode;
    EXPECT_EQ(lib.proc()->secondaryOutput, c.secondary) << c.mode;
    EXPECT_EQ(lib.proc()->aec->references, c.used) << c.mode;
  }
}

TEST(SmsbLayout, MemoryTooSmallFails) {
  SmsbLib lib;
  Bytes q = lib.Get(0x201D, 8);
  std::vector<uint64_t> mem(WordAt(q, 0) / 8);
  EXPECT_EQ(lib.SetMemory(0x201E, mem.data(), WordAt(q, 0) - 8), 1);
  EXPECT_EQ(lib.inst().h.dataReady, 0u);
  EXPECT_EQ(lib.Set(0x201E, Bytes(7)), 1);
}

TEST(SmsbNsStage, TransformSizes) {
  SmsbConfig cfg;
  smsb_load_defaults(&cfg);
  std::vector<uint64_t> mem(200000);
  struct Case {
    int rate, bins, n, stageBins;
  };
  const Case ok[] = {
      {16000, 257, 256, 257}, {8000, 129, 256, 129}, {48000, 769, 256, 257}, {32000, 129, 64, 65}};
  for (const Case& c : ok) {
    const int32_t need = smsb_ns_stage_init(&cfg.nsRecord, nullptr, 0, 1, 2, c.rate, c.bins);
    ASSERT_GT(need, 0);
    ASSERT_LE(static_cast<size_t>(need), mem.size() * 8);
    EXPECT_EQ(smsb_ns_stage_init(&cfg.nsRecord, mem.data(), need - 1, 1, 2, c.rate, c.bins), -12);
    EXPECT_EQ(smsb_ns_stage_init(&cfg.nsRecord, mem.data(), need, 1, 2, c.rate, c.bins), need);
    const auto* st = reinterpret_cast<const SmsbNsStage*>(mem.data());
    EXPECT_EQ(st->n, c.n) << c.rate;
    EXPECT_EQ(st->bins, c.stageBins) << c.rate;
    EXPECT_EQ(st->conv[0] != nullptr, c.rate > 8000);
    EXPECT_EQ(st->vad2, nullptr);
    EXPECT_EQ(st->mute, nullptr);
  }
  EXPECT_EQ(smsb_ns_stage_init(&cfg.nsRecord, nullptr, 0, 1, 2, 48000, 1025), -23);
  EXPECT_EQ(smsb_ns_stage_init(&cfg.nsRecord, nullptr, 0, 2, 2, 16000, 257), -22);
  EXPECT_EQ(smsb_ns_stage_init(&cfg.nsRecord, nullptr, 0, 1, 4, 16000, 257), -22);
  // The second detector and mute detection take memory only when switched on.
  const int32_t base = smsb_ns_stage_init(&cfg.nsRecord, nullptr, 0, 1, 2, 16000, 257);
  cfg.nsRecord.control |= 4;
  cfg.nsRecord.muteDetect.reserved = 1;
  const int32_t more = smsb_ns_stage_init(&cfg.nsRecord, nullptr, 0, 1, 2, 16000, 257);
  EXPECT_EQ(more - base, static_cast<int32_t>(smsb_round8(sizeof(vpb_actdet_state_t)) +
                                              smsb_round8(sizeof(vpb_actgate_state_t))));
}

class AecStage : public ::testing::Test {
 protected:
  void SetUp() override {
    smsb_load_defaults(&cfg_);
    mem_.assign(1 << 20, 0);
  }
  int32_t Init(int32_t maxBin, int32_t bit12 = 0) {
    const int32_t need = smsb_aec_stage_init(&cfg_.adaptive, nullptr, 1, maxBin, maxBin, 80, 1, 257,
                                             2, 0, 1, bit12, 0);
    if (need < 0) return need;
    EXPECT_LE(static_cast<size_t>(need), mem_.size() * 8);
    return smsb_aec_stage_init(&cfg_.adaptive, mem_.data(), 1, maxBin, maxBin, 80, 1, 257, 2, 0, 1,
                               bit12, 0);
  }
  // The stage starts at the first 128-byte boundary of its memory.
  SmsbAdaptiveStage& stage() {
    const uintptr_t at = (reinterpret_cast<uintptr_t>(mem_.data()) + 127) & ~uintptr_t{127};
    return *reinterpret_cast<SmsbAdaptiveStage*>(at);
  }
  SmsbBandItem* items() { return cfg_.adaptive.bandRecords[0].items; }
  SmsbConfig cfg_;
  std::vector<uint64_t> mem_;
};

TEST_F(AecStage, TapLimitsAndDelay) {
  items()[1].v[0] = 0;
  EXPECT_EQ(Init(257), -6);
  items()[1].v[0] = 65;
  EXPECT_EQ(Init(257), -6);
  items()[1].v[0] = 80;
  EXPECT_EQ(Init(257), -6);
  EXPECT_GT(Init(257, 1), 0);
  items()[1].v[0] = 8;
  cfg_.adaptive.delaySamples = 2401;
  EXPECT_EQ(Init(257), -7);
  cfg_.adaptive.delaySamples = 2400;
  EXPECT_GT(Init(257), 0);
  EXPECT_EQ(stage().delayHops, 30);
  EXPECT_EQ(smsb_aec_stage_init(nullptr, nullptr, 1, 257, 257, 80, 1, 257, 2, 0, 1, 0, 0), -11);
  EXPECT_EQ(smsb_aec_stage_init(&cfg_.adaptive, nullptr, 0, 257, 257, 80, 1, 257, 2, 0, 1, 0, 0),
            -5);
}

TEST_F(AecStage, EdgesShiftsAndTables) {
  const struct { int maxBin, powerShift; } cases[] = {{129, 8}, {257, 9}, {769, 11}};
  cfg_.adaptive.aecPath = 1;
  for (const auto& c : cases) {
    ASSERT_GT(Init(c.maxBin), 0) << c.maxBin;
    EXPECT_EQ(stage().powerShift, c.powerShift);
    EXPECT_EQ(cfg_.adaptive.bandFilters[0]->shift, c.powerShift + 15);
    EXPECT_EQ(stage().edges[0][0], 32);
    EXPECT_EQ(stage().edges[0][1], 64);
    // main = item value 4 - 15 - powerShift - word 3; alternative less word 6.
    EXPECT_EQ(stage().stepMain[0], -1 - 15 - c.powerShift - 3);
  }
  EXPECT_EQ(stage().regularisation[0], (2 * 10 * 10 >> 4) * 2);
  EXPECT_EQ(stage().records[40]->shared.farWeight, 41);
  EXPECT_EQ(stage().records[40]->taps, 8);
  EXPECT_EQ(stage().records[40]->tapShift, 4);
  SmsbBandFilter* f = cfg_.adaptive.bandFilters[2];
  EXPECT_EQ(f->flags, 256 | 1);
  EXPECT_EQ(f->kind, 3);
  EXPECT_EQ(f->bins, 769 - 64);
  EXPECT_EQ(f->desc[0].stepShift, 28);
  EXPECT_EQ(f->desc[0].floor, 3280u);
  EXPECT_EQ(f->desc[0].norm[0], 0);
}

struct FailingHooks {
  SmsbStageHooks base;
  int calls = 0;
  int failOn = 1;
};

int32_t Prepare(SmsbStageHooks* h, SmsbBandFilter* f, int32_t v) {
  FailingHooks* self = reinterpret_cast<FailingHooks*>(h);
  EXPECT_EQ(v, 10000);
  EXPECT_NE(f, nullptr);
  return self->calls++ == self->failOn ? 1 : 0;
}

constexpr SmsbStageHooksOps kOps = {&Prepare, nullptr, nullptr};

TEST(SmsbLayout, PrepareHookRefusingABandFailsTheBuild) {
  SmsbLib lib;
  ASSERT_EQ(lib.SetHalf(0x1007, 1), 0);
  FailingHooks hooks;
  hooks.base.ops = &kOps;
  lib.cfg().adaptive.stageHooks = &hooks.base;
  EXPECT_EQ(lib.Build(), 1);
  EXPECT_EQ(hooks.calls, 2);  // the first band was prepared, the second refused
  EXPECT_EQ(lib.inst().h.dataReady, 0u);
  hooks.failOn = 99;
  hooks.calls = 0;
  EXPECT_EQ(lib.Build(), 0);
  EXPECT_EQ(hooks.calls, 3);
}

TEST(SmsbLayout, ResetAndMonitorLengths) {
  SmsbLib lib;
  EXPECT_EQ(lib.SetWord(0x0002, 0), 3);  // no data memory yet
  EXPECT_EQ(WordAt(lib.Get(0x2010, 4), 0), 72u);
  EXPECT_EQ(WordAt(lib.Get(0x0100, 4), 0), 8u);
  EXPECT_EQ(lib.status, 3);
  ASSERT_EQ(lib.SetIo(16000), 0);
  ASSERT_EQ(lib.Build(), 0);
  EXPECT_EQ(WordAt(lib.Get(0x2010, 4), 0), 72u + 2 * 257);
  EXPECT_EQ(WordAt(lib.Get(0x2016, 4), 0), 8u + 4 * 8 * 257);
  // 500, 1000, 1500 and 2000 Hz over the default bands of 8 taps.
  EXPECT_EQ(WordAt(lib.Get(0x0100, 4), 0), 8u + 16 + 4 * 32);
  EXPECT_EQ(lib.status, 0);
  SmsbAdaptiveStage* st = lib.proc()->aec;
  st->band[0].coefAdapted[6] = 12345;
  st->records[3]->shared.goodCount = 9;
  lib.proc()->farAnalysis[0][0] = 99;
  EXPECT_GT(lib.SetWord(0x0002, 0), 3);  // the stage's byte count
  EXPECT_EQ(st->band[0].coefAdapted[6], 0);
  EXPECT_EQ(st->records[3]->shared.goodCount, 0u);
  EXPECT_EQ(lib.proc()->farAnalysis[0][0], 0);
  // A stage that would outgrow its space is not rebuilt in place.
  lib.cfg().adaptive.bandRecords[0].items[0].v[0] = 64;
  EXPECT_EQ(lib.SetWord(0x0002, 0), 1);
  EXPECT_EQ(lib.Set(0xEEED, Bytes(3)), 3);
  EXPECT_EQ(lib.SetWord(0xEEED, 0xABCD), 0);
  EXPECT_EQ(lib.block()->diagnosticWord, 0xABCDu);
  EXPECT_EQ(lib.proc()->ns->diagnosticWord, 0xABCDu);
}

}  // namespace
