// The SM SB library's table and parameters, as the adapter drives them.
#include <gtest/gtest.h>

#include "smsb_test_util.h"

namespace {

using namespace smsb_test;

TEST(SmsbTable, MemoryQueryAndInit) {
  uint32_t size = 77;
  EXPECT_EQ(smsb_get_mem_req(0x201B, &size, 4, 0, 0, 0), 1);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(smsb_get_mem_req(0x201A, nullptr, 4, 0, 0, 0), 0);
  EXPECT_EQ(smsb_get_mem_req(0x201A, &size, 4, 0, 0, 0), 0);
  EXPECT_EQ(size, 23032u);
  std::vector<uint64_t> mem(SMSB_INSTANCE_SIZE / 8 + 1);
  void* h = nullptr;
  EXPECT_EQ(smsb_init(&h, 0, 0, 0, mem.data(), 23031), 1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(smsb_init(&h, 0, 0, 0, mem.data(), 23032), 0);
  EXPECT_EQ(static_cast<SmsbInstance*>(h)->h.configLoaded, 1u);
  EXPECT_EQ(sizeof(SmsbInstance), 23032u);
  // Before the data memory exists no frame is taken.
  EXPECT_EQ(smsb_process(h, nullptr, nullptr, 20, 24, 0, 0), 1);
}

TEST(SmsbTable, DefaultsReadBack) {
  SmsbLib lib;
  EXPECT_EQ(HalfAt(lib.Get(0x1005), 0), 180);
  EXPECT_EQ(WordAt(lib.Get(0x1007), 0), 0u);
  EXPECT_EQ(WordAt(lib.Get(0x1009), 0), 3u);
  Bytes f = lib.Get(0x10983);
  EXPECT_EQ(WordAt(f, 0), 0x318u);
  EXPECT_EQ(HalfAt(f, 6), 1);
  Bytes t = lib.Get(0x109A0);
  ASSERT_EQ(t.size(), 20u);
  EXPECT_EQ(WordAt(t, 16), 2000u);
  EXPECT_EQ(HalfAt(lib.Get(0x10957), 0), 2);
  EXPECT_EQ(HalfAt(lib.Get(0x1018), 30), 32);
  Bytes version = lib.Get(0x10937);
  ASSERT_EQ(version.size(), 8u);
  EXPECT_EQ(WordAt(version, 0), 0u);
  EXPECT_EQ(WordAt(version, 4), 0x0B000200u);
  Bytes bands = lib.Get(0x1097A);
  ASSERT_EQ(bands.size(), 32u + 48 + 4 + 8 + 48);
  EXPECT_EQ(WordAt(bands, 28), 1u);
  EXPECT_EQ(WordAt(bands, 80), 3u);
  EXPECT_EQ(WordAt(bands, 84), 1000u);
  EXPECT_EQ(HalfAt(bands, 92), 8);
  // A capacity too small: only the length is set.
  Bytes small = lib.Get(0x10986, 331);
  EXPECT_EQ(lib.status, 1);
  EXPECT_EQ(lib.length, 332u);
}

TEST(SmsbTable, IoConfigurationChecks) {
  SmsbLib lib;
  struct Case {
    int rate, near, far, out, bits;
  };
  const Case bad[] = {{44100, 1, 1, 1, 16},
                      {16000, 1, 1, 1, 24},
                      {16000, 2, 1, 1, 16},
                      {16000, 1, 3, 1, 16},
                      {16000, 1, 1, 4, 16}};
  for (const Case& c : bad) {
    EXPECT_EQ(lib.SetIo(c.rate, c.near, c.far, c.out, c.bits), 1) << c.rate << " " << c.bits;
  }
  EXPECT_EQ(lib.cfg().rateCode, 1u);
  EXPECT_EQ(lib.cfg().farChannels, 1);
  EXPECT_EQ(lib.cfg().outputChannels, 1);
  EXPECT_EQ(lib.Set(0x2019, Bytes(15)), 1);
  ASSERT_EQ(lib.SetIo(48000, 1, 2, 3), 0);
  EXPECT_EQ(lib.cfg().rateCode, 4u);
  Bytes io = lib.Get(0x2019, 16);
  EXPECT_EQ(HalfAt(io, 6), 2);
  EXPECT_EQ(HalfAt(io, 8), 3);
  EXPECT_EQ(HalfAt(io, 14), -1);
  Bytes back = lib.Get(0x200B, 16);
  EXPECT_EQ(WordAt(back, 0), 8000u);
  EXPECT_EQ(HalfAt(back, 10), 16);
}

TEST(SmsbTable, TuningClampsAndFlags) {
  SmsbLib lib;
  const struct { int in, stored; } delays[] = {{3000, 2400}, {-5000, -2400}, {-160, -160}};
  for (const auto& d : delays) {
    EXPECT_EQ(lib.SetHalf(0x1005, d.in), 0);
    EXPECT_EQ(HalfAt(lib.Get(0x1005), 0), d.stored);
  }
  EXPECT_EQ(lib.SetWord(0x1009, 0), 0);
  EXPECT_EQ(lib.cfg().featureFlags, 0x318u);
  EXPECT_EQ(lib.SetWord(0x1009, 2), 0);
  EXPECT_EQ(lib.cfg().featureFlags & (SMSB_F_EC | SMSB_F_NS), static_cast<uint32_t>(SMSB_F_NS));
  EXPECT_EQ(WordAt(lib.Get(0x1009), 0), 2u);
  // Bit 14 goes with a non-zero aecPath.
  Bytes flags(12);
  PutWord(flags, 0, 0x318 | SMSB_F_OPT14);
  EXPECT_EQ(lib.Set(0x10983, flags), 0);
  EXPECT_TRUE(lib.cfg().featureFlags & SMSB_F_OPT14);
  EXPECT_EQ(lib.SetHalf(0x1007, 1), 0);
  EXPECT_FALSE(lib.cfg().featureFlags & SMSB_F_OPT14);
  EXPECT_EQ(lib.Set(0x10987, Bytes(28)), 1);
  EXPECT_EQ(lib.Set(0x12345, Bytes(4)), 1);
  EXPECT_EQ(smsb_set_param(lib.handle(), 0x1005, nullptr, 4), 1);
}

TEST(SmsbTable, ShortRecordsAreRefusedWhole) {
  SmsbLib lib;
  const uint32_t ids[] = {0x1005,  0x1007,  0x100B,  0x1018,  0x1020, 0x10957,
                          0x10961, 0x10983, 0x10986, 0x109F9, 0x1097A};
  for (uint32_t id : ids) {
    Bytes before = lib.Get(id);
    ASSERT_GE(lib.length, 4u);
    Bytes shortRec(before.begin(), before.end() - 1);
    EXPECT_EQ(lib.Set(id, shortRec), 3) << std::hex << id;
    EXPECT_EQ(lib.Get(id), before) << std::hex << id;
  }
  // The band record's own counts set its length: three bands need 140 bytes.
  Bytes bands = lib.Get(0x1097A);
  bands.resize(bands.size() - 4);
  EXPECT_EQ(lib.Set(0x1097A, bands), 3);
  Bytes tap(8);
  PutHalf(tap, 0, 2);
  EXPECT_EQ(lib.Set(0x109A0, tap), 3);
  EXPECT_EQ(lib.Get(0x109A0).size(), 20u);
  // The load table needs both of its words.
  EXPECT_EQ(lib.Set(0x2006, Bytes(sizeof(SmsbTables) - 1)), 3);
  EXPECT_EQ(lib.inst().h.kppsTable, nullptr);
}

TEST(SmsbTable, CurveRecord) {
  SmsbLib lib;
  Bytes rec(236);
  for (int i = 0; i < 32; ++i) {
    PutHalf(rec, 2 * (18 + i), 100 + i);
    PutHalf(rec, 2 * (55 + i), -100 - i);
  }
  PutHalf(rec, 2 * 15, 100);
  PutHalf(rec, 2 * 103, 77);  // reserved, reads back 0
  ASSERT_EQ(lib.Set(0x1018, rec), 0);
  const SmsbConfig& c = lib.cfg();
  for (int e = 0; e < 96; ++e) {
    EXPECT_EQ(c.curveA[e], 100 + e / 3) << e;
    EXPECT_EQ(c.curveB[e], -100 - e / 3) << e;
  }
  for (int e = 96; e < 100; ++e) {
    EXPECT_EQ(c.curveA[e], 131);
    EXPECT_EQ(c.curveB[e], -131);
  }
  Bytes back = lib.Get(0x1018);
  EXPECT_EQ(HalfAt(back, 2 * 18), 100);
  EXPECT_EQ(HalfAt(back, 2 * 49), 131);
  EXPECT_EQ(HalfAt(back, 2 * 103), 0);
  PutHalf(rec, 2 * 15, 300);
  ASSERT_EQ(lib.Set(0x1018, rec), 0);
  EXPECT_EQ(HalfAt(lib.Get(0x1018), 30), 257);
  EXPECT_EQ(lib.cfg().curveA[255], 131);
  EXPECT_EQ(lib.cfg().curveA[247], 130);
}

TEST(SmsbTable, BandRecordAndPreFilter) {
  SmsbLib lib;
  Bytes bands = lib.Get(0x1097A);
  PutHalf(bands, 92, 9);    // band 0 taps: rounded to 12
  PutHalf(bands, 108, 70);  // band 1 taps: capped at 64
  ASSERT_EQ(lib.Set(0x1097A, bands), 0);
  EXPECT_EQ(lib.cfg().adaptive.bandRecords[0].items[0].v[0], 12);
  EXPECT_EQ(lib.cfg().adaptive.bandRecords[0].items[1].v[0], 64);
  // Settings that no payload carries keep their built-in values.
  EXPECT_EQ(lib.cfg().adaptive.bandRecords[0].smoothShift, 2);
  EXPECT_EQ(lib.cfg().adaptive.bandRecords[0].doubtRegularisation, 1073760u);

  Bytes pre(100);
  PutHalf(pre, 0, 5);
  EXPECT_EQ(lib.Set(0x10957, pre), 0);
  EXPECT_EQ(HalfAt(lib.Get(0x10957), 0), 2);
  PutHalf(pre, 0, 1);
  PutHalf(pre, 4, 3);
  PutWord(pre, 20, 0x12345678);
  PutWord(pre, 68, 0xABCDEF01);
  ASSERT_EQ(lib.Set(0x10957, pre), 0);
  EXPECT_EQ(lib.Get(0x10957), pre);

  Bytes ns(332, 0xFF);
  PutWord(ns, 0, 0);
  ASSERT_EQ(lib.Set(0x10986, ns), 0);
  Bytes back = lib.Get(0x10986);
  EXPECT_EQ(WordAt(back, 0), 1u);
  EXPECT_EQ(HalfAt(back, 46), 0);
  EXPECT_EQ(HalfAt(back, 78), 0);
  EXPECT_EQ(HalfAt(back, 262), 0);
  EXPECT_EQ(HalfAt(back, 44), -1);
}

TEST(SmsbTable, LoadAndDelay) {
  SmsbLib lib;
  static const uint32_t kKpps[9] = {1000, 2000, 300, 400, 500, 600, 0, 0, 0};
  SmsbTables t{kKpps, nullptr};
  Bytes p(sizeof(t));
  std::memcpy(p.data(), &t, sizeof(t));
  ASSERT_EQ(lib.Set(0x2006, p), 0);
  ASSERT_EQ(lib.SetIo(16000), 0);
  ASSERT_EQ(lib.SetHalf(0x1005, -160), 0);
  Bytes r = lib.Get(0x2007, 8);
  ASSERT_EQ(lib.status, 0);
  EXPECT_EQ(WordAt(r, 4), 35000u);
  // 16 kHz, one far channel, flags 0x318: A = t[3], B = 6000, C from t[0].
  const uint32_t e = 1000u * 260 / 260;
  const uint32_t c = 16000u * e / 8000 + 10 * (8 * 80 + 205) + 5500;
  EXPECT_EQ(WordAt(r, 0), 400u + 6000 + c);
  lib.Get(0x2007, 7);
  EXPECT_EQ(lib.status, 3);
  // Before the data memory: the echo monitor length answers 3 with 8.
  Bytes m = lib.Get(0x2016, 4);
  EXPECT_EQ(lib.status, 3);
  EXPECT_EQ(WordAt(m, 0), 8u);
}

}  // namespace

namespace {

TEST(SmsbTable, ScratchAndDataMemoryRecords) {
  SmsbLib lib;
  EXPECT_EQ(WordAt(lib.Get(0x201B, 4), 0), 55368u);
  EXPECT_EQ(lib.inst().h.scratchMemSize, 55368u);
  std::vector<uint8_t> scratch(64, 0xEE);
  EXPECT_EQ(lib.Set(0x201C, Bytes(sizeof(SmsbMemRecord) - 1)), 1);
  ASSERT_EQ(lib.SetMemory(0x201C, scratch.data(), 64), 0);
  EXPECT_EQ(scratch, std::vector<uint8_t>(64, 0));
  Bytes back(sizeof(SmsbMemRecord), 0x77);
  uint32_t n = 0;
  ASSERT_EQ(smsb_get_param(lib.handle(), 0x201C, back.data(), back.size(), &n), 0);
  EXPECT_EQ(back[0], 0x77);  // the address word is left as it was
  EXPECT_EQ(WordAt(back, offsetof(SmsbMemRecord, size)), 64u);
  Bytes q = lib.Get(0x201D, 8);
  EXPECT_EQ(WordAt(q, 4), 1u);
  EXPECT_EQ(WordAt(q, 0) % 8, 0u);
  EXPECT_EQ(lib.inst().h.dataReady, 0u);
  ASSERT_EQ(lib.Build(), 0);
  EXPECT_EQ(WordAt(lib.Get(0x201E, sizeof(SmsbMemRecord)), offsetof(SmsbMemRecord, size)),
            WordAt(q, 0));
  // A new sizing query takes the library out of ready until the next build.
  lib.Get(0x201D, 8);
  EXPECT_EQ(lib.inst().h.dataReady, 0u);
  EXPECT_EQ(smsb_process(lib.handle(), nullptr, nullptr, 20, 24, 0, 0), 1);
}

}  // namespace
