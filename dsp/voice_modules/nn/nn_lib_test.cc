// The NN library through its table operations, as the adapter drives them:
// memory query, creation, the memory protocol, the tuning records and the
// load estimate.
#include <gtest/gtest.h>

#include "nn_test_util.h"
#include "vx_compat.h"

namespace {

using nn_test::Bytes;
using nn_test::HalfAt;
using nn_test::Lib;
using nn_test::PutHalf;
using nn_test::PutWord;
using nn_test::WordAt;

// A short record gives 3, while a wrong static id or query id gives 1. Word 0 starts at 100 to
// show that the instance size is added to it.
TEST(NnTableTest, MemoryQueryAndCreation) {
  uint32_t req[4] = {100, 0, 0, 0};
  uint32_t align = 0;
  uint32_t zero = 0;
  EXPECT_EQ(nn_get_mem_req(0x2009, req, 19, &zero, 15, &align), 3);
  EXPECT_EQ(nn_get_mem_req(0x2009, req, 18, &zero, 16, &align), 1);
  EXPECT_EQ(nn_get_mem_req(0x2008, req, 19, &zero, 16, &align), 1);
  ASSERT_EQ(nn_get_mem_req(0x2009, req, 19, &zero, 16, &align), 0);
  EXPECT_EQ(req[0], 100u + 35920u);
  EXPECT_EQ(req[2], 30720u);
  EXPECT_EQ(align, 16u);

  Bytes block(35920, 0);
  void* handle = nullptr;
  // One byte under the instance size is refused; the exact size is accepted and the handle equals
  // the block's address.
  EXPECT_EQ(nn_init(&handle, block.data(), 35919, &zero), 1);
  EXPECT_EQ(nn_init(&handle, block.data(), 35920, &zero), 0);
  EXPECT_EQ(handle, block.data());
}

// Walks the stages in order, with nn_process returning 1 at each: no data memory, memory sized but
// not laid out, and laid out but called without descriptors.
TEST(NnTableTest, ProtocolAtSixteenKilohertzEndsReady) {
  Lib lib;
  ASSERT_EQ(lib.init_result(), 0);
  Bytes out;
  ASSERT_EQ(lib.Get(0x2007, &out), 0);
  // The load report works without a state and then gives a fixed 5000 with no delay.
  EXPECT_EQ(WordAt(out, 0), 5000u);  // no data memory yet
  EXPECT_EQ(WordAt(out, 4), 0u);
  EXPECT_EQ(nn_process(lib.handle(), nullptr, 0, nullptr, 0), 1);

  ASSERT_EQ(lib.SetIo(16000, 2, 1, 3), 0);
  ASSERT_NE(lib.GetWord(0x200E), 0xDEADBEEF);
  EXPECT_EQ(nn_process(lib.handle(), nullptr, 0, nullptr, 0), 1);  // sized, not laid out
  ASSERT_EQ(lib.Protocol(16000, 2, 1, 3), 0);
  EXPECT_EQ(lib.inst().ready, 1u);
  EXPECT_EQ(nn_process(lib.handle(), nullptr, 0, nullptr, 0), 1);  // ready, no descriptors
  // 16000 Hz gives a rate factor of 2 and 513 bins, the same bin figure the scratch size uses.
  EXPECT_EQ(lib.state().rateFactor, 2);
  EXPECT_EQ(lib.state().binCount, 513);
  ASSERT_EQ(lib.Get(0x1000, &out), 0);
  EXPECT_EQ(WordAt(out, 4), 0x0B000200u);
}

TEST(NnTableTest, ScratchSizeFollowsTheRate) {
  // 91912 is 89856 + 8 x 257, and 95392 is 89856 + 8 x 513 + 1432.
  for (auto [rate, scratch] : {std::pair{8000u, 91912u}, {16000u, 95392u}}) {
    Lib lib;
    ASSERT_EQ(lib.Protocol(rate, 1, 1, 1), 0) << rate;
    EXPECT_EQ(lib.GetWord(0x200C), scratch) << rate;
    // Asking for 0x200C just before stored the size, so a block one byte smaller is refused before
    // its pointer is kept.
    Bytes small(scratch - 1);
    EXPECT_EQ(nn_set_param(lib.handle(), 0x200D, small.data(), scratch - 1), 3);
  }
}

// A layout refused for size returns 3 and leaves ready at 0. The same instance then succeeds with
// full memory, so a refusal does not need a new instance.
TEST(NnTableTest, DataMemoryOneByteShortIsRefused) {
  Lib lib;
  ASSERT_EQ(lib.SetIo(8000, 1, 1, 1), 0);
  EXPECT_EQ(lib.SizeAndLayout(1), 3);
  EXPECT_EQ(lib.inst().ready, 0u);
  EXPECT_EQ(nn_process(lib.handle(), nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(lib.SizeAndLayout(0), 0);
  EXPECT_EQ(lib.inst().ready, 1u);
}

TEST(NnTableTest, InvalidIoParametersAreRefusedAndKeepThePrevious) {
  Lib lib;
  ASSERT_EQ(lib.SetIo(16000, 1, 1, 2), 0);
  struct Case {
    NnIoParams io;
  };
  // Each row spoils one field: rate 44100, 24 bits, 3 near channels, 0 outputs, 4 outputs, 3 far
  // channels.
  const NnIoParams bad[] = {{20, 16, 44100, 1, 1, 1, 2}, {20, 24, 16000, 1, 1, 1, 2},
                            {20, 16, 16000, 3, 1, 1, 2}, {20, 16, 16000, 1, 1, 0, 2},
                            {20, 16, 16000, 1, 1, 4, 2}, {20, 16, 16000, 1, 3, 1, 2}};
  for (const NnIoParams& io : bad) {
    Bytes b(sizeof(io));
    std::memcpy(b.data(), &io, sizeof(io));
    EXPECT_EQ(lib.Set(0x200A, b), 2) << io.sampleRate << " " << io.nearChannels;
  }
  Bytes out;
  ASSERT_EQ(lib.Get(0x200A, &out), 0);
  // Byte 8 is the rate and byte 20 the output count, both still from the accepted record. The
  // defaults under 0x200B are unaffected by either.
  EXPECT_EQ(WordAt(out, 8), 16000u);
  EXPECT_EQ(WordAt(out, 20), 2u);
  ASSERT_EQ(lib.Get(0x200B, &out), 0);
  EXPECT_EQ(WordAt(out, 8), 8000u);
  EXPECT_EQ(WordAt(out, 24), 0xFFFFFFFFu);
}

TEST(NnTableTest, UnknownAndUnreadablePidsGiveOne) {
  Lib lib;
  Bytes out;
  // 17 and 39 can be set but not read. 0x100C follows record 0x100B, which has no default read.
  for (uint32_t pid : {17u, 39u, 0x100Cu, 0x1234u}) EXPECT_EQ(lib.Get(pid, &out), 1) << pid;
  EXPECT_EQ(lib.SetWord(0x4444, 1), 1);
  // The null payload is refused before the record's size is looked at, hence 1 and not 3.
  EXPECT_EQ(nn_set_param(lib.handle(), 3, nullptr, 12), 1);
  EXPECT_EQ(nn_get_param(nullptr, 3, out.data(), 12, nullptr), 1);
  EXPECT_EQ(lib.Get(0x1A, &out), 0);
  EXPECT_EQ(WordAt(out, 0), 8u);  // no model
}

// ---- Tuning records ----

Bytes Record5(int16_t filter_length) {
  // Record 5 is 92 bytes long, with its mode in word 0 and the filter length in the halfword at
  // byte 40.
  Bytes r(92, 0);
  PutWord(r, 0, 3);
  PutHalf(r, 40, filter_length);
  return r;
}

TEST(NnRecordTest, FilterLengthsAreRoundedAndClamped) {
  // A length of 1 is raised to 4, 1499 goes to 1500, and 3000 is cut to 1500.
  for (auto [set, stored] : {std::pair<int16_t, int16_t>{1, 4}, {1499, 1500}, {3000, 1500}}) {
    Lib lib;
    ASSERT_EQ(lib.Set(5, Record5(set)), 0);
    Bytes out;
    ASSERT_EQ(lib.Get(5, &out), 0);
    EXPECT_EQ(HalfAt(out, 40), set);  // pending: the bytes set
    // Reading the data memory size applies the pending record. From here on the read comes from
    // config and shows the stored length.
    ASSERT_NE(lib.GetWord(0x200E), 0xDEADBEEF);
    ASSERT_EQ(lib.Get(5, &out), 0);
    EXPECT_EQ(HalfAt(out, 40), stored) << set;
  }
}

// The two instances differ only in record 0x1005, so the difference in size is the delay line
// alone: 2 x 2209 = 4418 bytes, rounded up to 4424. That holds because both sizes are rounded to
// 8.
TEST(NnRecordTest, NearDelayIsClampedAndSizesItsLine) {
  Lib plain;
  ASSERT_EQ(plain.SetIo(8000, 1, 1, 1), 0);
  ASSERT_EQ(plain.SizeAndLayout(), 0);
  Lib lib;
  ASSERT_EQ(lib.SetIo(8000, 1, 1, 1), 0);
  // -3000 is limited to -2048 when applied, and the state holds the magnitude, 2048 samples.
  ASSERT_EQ(lib.SetWord(0x1005, static_cast<uint32_t>(-3000)), 0);
  ASSERT_EQ(lib.SizeAndLayout(), 0);
  EXPECT_EQ(static_cast<int32_t>(lib.GetWord(0x1005)), -2048);
  EXPECT_EQ(lib.state().nearDelaySamples, 2048);
  // One 2209-sample line for the one near channel.
  EXPECT_EQ(lib.inst().dataMemSize - plain.inst().dataMemSize, (2u * 2209u + 7u) & ~7u);
}

// With the value 2, bit 3 set by record 3 is cleared and bits 23 and 24 are raised. The flags are
// looked at in config, after the sizing read has applied both parameters.
TEST(NnRecordTest, GlobalEffectDrivesTheFeatureBits) {
  Lib lib;
  Bytes r3(12, 0);
  PutWord(r3, 0, (1u << 3) | (1u << 5));
  ASSERT_EQ(lib.Set(3, r3), 0);
  ASSERT_EQ(lib.SetWord(0x1009, 2), 0);
  ASSERT_NE(lib.GetWord(0x200E), 0xDEADBEEF);
  const uint32_t flags = lib.inst().config.featureFlags;
  EXPECT_EQ(flags & (1u << 3), 0u);
  EXPECT_NE(flags & (1u << 23), 0u);
  EXPECT_NE(flags & (1u << 24), 0u);
  EXPECT_EQ(lib.GetWord(0x1009), 2u);
  // Value 0 leaves the flags as record 3 set them.
  Lib zero;
  ASSERT_EQ(zero.Set(3, r3), 0);
  // Sent explicitly, so the pending bit is raised and the value 0 itself is what gets applied.
  ASSERT_EQ(zero.SetWord(0x1009, 0), 0);
  ASSERT_NE(zero.GetWord(0x200E), 0xDEADBEEF);
  EXPECT_EQ(zero.inst().config.featureFlags, (1u << 3) | (1u << 5));
}

// Half of 16000 is 8000, so 9000 is cut to 8000 while 1000 passes. The limit needs the rate, which
// is why the I/O parameters are set before the sizing read.
TEST(NnRecordTest, FrequenciesAreLimitedToHalfTheRate) {
  Lib lib;
  ASSERT_EQ(lib.SetIo(16000, 1, 1, 1), 0);
  Bytes r13(72, 0);
  PutWord(r13, 4, 9000);
  PutWord(r13, 8, 1000);
  ASSERT_EQ(lib.Set(13, r13), 0);
  ASSERT_NE(lib.GetWord(0x200E), 0xDEADBEEF);
  Bytes out;
  ASSERT_EQ(lib.Get(13, &out), 0);
  EXPECT_EQ(WordAt(out, 4), 8000u);
  EXPECT_EQ(WordAt(out, 8), 1000u);
  EXPECT_EQ(WordAt(out, 0), 0u);  // the forced flag bits are not read back
}

// One byte too many and one too few both give 3. The size check stands before the copy and the
// flag, so pendingFlags must not move.
TEST(NnRecordTest, WrongSizesLeaveThePendingBit) {
  Lib lib;
  for (uint32_t pid : {3u, 5u, 0x1016u, 0x1005u, 42u}) {
    const uint32_t before = lib.inst().pendingFlags;
    EXPECT_EQ(lib.Set(pid, Bytes(nn_record_size(pid) + 1, 0)), 3) << pid;
    EXPECT_EQ(lib.Set(pid, Bytes(nn_record_size(pid) - 1, 0)), 3) << pid;
    EXPECT_EQ(lib.inst().pendingFlags, before) << pid;
  }
}

TEST(NnRecordTest, DefaultsReadBackWhateverWasSet) {
  Lib lib;
  ASSERT_EQ(lib.Set(5, Record5(700)), 0);
  Bytes def;
  // PID 6 is record 5's default read. It gives a length of 100 although 700 is pending in the
  // instance.
  ASSERT_EQ(lib.Get(6, &def), 0);
  EXPECT_EQ(HalfAt(def, 40), 100);
  EXPECT_EQ(WordAt(def, 0), 3u);
  // Band count 600 becomes 513; band count 40 raises +32 and +180 to 3000.
  for (auto [bands, expect] : {std::pair<int16_t, int16_t>{600, 513}, {40, 40}}) {
    Lib l;
    Bytes r(220, 0);
    // Halfword 30 of record 0x1016 is the band count; the halfwords at 32 and 180 are raised
    // depending on it, so all three are set together.
    PutHalf(r, 30, bands);
    PutHalf(r, 32, 800);
    PutHalf(r, 180, 800);
    ASSERT_EQ(l.Set(0x1016, r), 0);
    ASSERT_NE(l.GetWord(0x200E), 0xDEADBEEF);
    Bytes out;
    ASSERT_EQ(l.Get(0x1016, &out), 0);
    EXPECT_EQ(HalfAt(out, 30), expect);
    // 800 survives with 600 bands, whose count is cut to 513, but becomes 3000 with 40 bands.
    EXPECT_EQ(HalfAt(out, 32), bands == 40 ? 3000 : 800);
    EXPECT_EQ(HalfAt(out, 180), bands == 40 ? 3000 : 800);
  }
}

// ---- Layout ----

NnConfig Config(int16_t near, int16_t far, int16_t outs) {
  NnConfig c;
  // The defaults must be loaded first, as they fill the whole config and would overwrite the
  // channel counts. The layout tests edit config directly and so bypass the pending records.
  nn_load_default_config(&c);
  c.nearChannels = near;
  c.farChannels = far;
  c.outputCount = outs;
  return c;
}

TEST(NnLayoutTest, InvalidChannelConfigurationsGiveTwo) {
  // These parameters are valid for every case, so a refusal can come only from the config.
  const NnIoParams io{20, 16, 8000, 1, 1, 1, 2};
  struct Case {
    int16_t near, far, outs, primary, ref;
  };
  // In order: no output, four outputs, three near channels, a primary microphone index of 2 and
  // then a reference index of 1 with just one near channel, and three far channels.
  for (const Case& k : {Case{1, 1, 0, 0, 0}, Case{1, 1, 4, 0, 0}, Case{3, 1, 1, 0, 0},
                        Case{1, 1, 1, 2, 0}, Case{1, 1, 1, 0, 1}, Case{1, 3, 1, 0, 0}}) {
    NnConfig c = Config(k.near, k.far, k.outs);
    c.primaryMic = k.primary;
    c.refMic = k.ref;
    uint32_t size = 0;
    EXPECT_EQ(nn_layout_data_memory(&c, nullptr, 0, &size, &io), 2)
        << k.near << k.far << k.outs << k.primary << k.ref;
  }
}

// Runs the layout with null memory for the size and again with a block of exactly that size. The
// cases mix rates, channels and feature bits so that optional stages appear in one and not in
// another.
TEST(NnLayoutTest, SizingAndLayoutAgree) {
  struct Case {
    uint32_t rate;
    int16_t near, far, outs;
    uint32_t features;
    uint32_t rec5_mode;
    bool spectral_stage;  // record 15 enabled
  };
  const Case cases[] = {
      {8000, 1, 1, 1, 0x20, 3, false},
      {16000, 2, 2, 3, 0x20 | (1u << 3) | (1u << 2), 2, false},
      {8000, 1, 2, 1, (1u << 3) | (1u << 6), 1, false},
      {8000, 2, 2, 2, (1u << 3) | (1u << 6) | (1u << 23), 0, true},
      {32000, 2, 1, 2, (1u << 24) | (1u << 23), 0, false},
      {48000, 1, 1, 1, 0x20 | (1u << 3) | (1u << 8), 3, false},
      {16000, 1, 1, 1, 0x20 | (1u << 3) | (1u << 8) | (1u << 9) | (1u << 23), 3, true},
      {8000, 2, 1, 1, 0x20 | (1u << 3) | (1u << 6) | (1u << 8) | (1u << 9), 3, false},
      {8000, 1, 1, 1, 0x20 | (1u << 25) | (1u << 26), 3, true},
      {16000, 2, 1, 1, (1u << 25) | (1u << 2), 0, false},
      {48000, 2, 2, 3, (1u << 23) | (1u << 26), 0, true},
  };
  for (const Case& k : cases) {
    NnConfig c = Config(k.near, k.far, k.outs);
    c.sampleRate = k.rate;
    c.featureFlags = k.features;
    // The first word of record 5 is its mode. The first word of ef, the config's form of record
    // 15, switches the spectral stage on.
    std::memcpy(c.rec5, &k.rec5_mode, 4);
    const uint32_t on = k.spectral_stage ? 1 : 0;
    std::memcpy(c.ef, &on, 4);
    const NnIoParams io{20, 16, k.rate, 1, 1, 1, 2};
    uint32_t size = 0;
    ASSERT_EQ(nn_layout_data_memory(&c, nullptr, 0, &size, &io), 0) << k.rate;
    // Filled with 0xEE and not zero, so a pointer expected to be null below is null because the
    // layout wrote it.
    Bytes mem(size, 0xEE);
    uint32_t used = 0;
    ASSERT_EQ(nn_layout_data_memory(&c, mem.data(), size, &used, &io), 0) << k.rate;
    // This size comes straight from the layout, without the rounding to 8 that PID 0x200E adds, so
    // the two must match to the byte.
    EXPECT_EQ(used, size) << k.rate;
    const auto& st = *reinterpret_cast<const NnProcState*>(mem.data());
    EXPECT_EQ(st.frameDetector[1] != nullptr, (k.features & (1u << 25)) != 0);
    EXPECT_NE(st.analysis[0], nullptr);
    // Transform lengths of 512 and 1024 fit the 257 and 513 bins used elsewhere, as a real
    // transform of N points has N / 2 + 1 bins.
    EXPECT_EQ(st.analysisPlan[0], k.rate == 8000 ? 512u : 1024u);
    // The split exists from 32000 Hz up, and the output stage at 16000 Hz alone; 8000 Hz has
    // neither.
    EXPECT_EQ(st.nearSplit[0] != nullptr, k.rate >= 32000);
    EXPECT_EQ(st.outputStage[0] != nullptr, k.rate == 16000);
    const uint32_t f = k.features;
    const bool lec = (f & (1u << 3)) != 0;
    // The canceller's converters need bits 3 and 6 together, and the 8000 Hz rate.
    EXPECT_EQ(st.lecResampler != nullptr, lec && k.rate == 8000 && (f & (1u << 6)) != 0);
    // The classic post-filter needs bits 3, 5 (0x20) and 8. Its comfort noise needs bit 9 as well,
    // so bit 9 alone builds nothing.
    const bool classic_pf = lec && (f & (1u << 8)) != 0 && (f & 0x20) != 0;
    EXPECT_EQ(st.pfState != nullptr, classic_pf);
    EXPECT_EQ(st.pfFft[3] != nullptr, classic_pf);
    EXPECT_EQ(st.pfComfort != nullptr, classic_pf && (f & (1u << 9)) != 0);
    EXPECT_EQ(st.efSpectral != nullptr, k.spectral_stage);
    EXPECT_EQ(st.nsState != nullptr, (f & (1u << 23)) != 0);
    EXPECT_NE(st.agc, nullptr);
    // A block one byte short must be refused with 3, not partly used.
    EXPECT_EQ(nn_layout_data_memory(&c, mem.data(), size - 1, &used, &io), 3) << k.rate;
    uint32_t again = 0;
    // Sizing again after the layouts shows that they left the config's size unchanged.
    ASSERT_EQ(nn_layout_data_memory(&c, nullptr, 0, &again, &io), 0);
    EXPECT_EQ(again, size);
  }
}

// The stages' set-ups as they read the settings: the 8 kHz canceller's
// converters, the classic post-filter's bin map and gain tables, the
// suppressor's bin counts and the spectral stage's gain.
TEST(NnLayoutTest, StagesTakeTheirSettings) {
  NnConfig c = Config(2, 1, 1);
  c.sampleRate = 8000;
  // Bit 6 brings in the converters at 8000 Hz, bits 3, 5 and 8 the classic post-filter, and bit 23
  // the suppressor. Without them the pointers read below would be null.
  c.featureFlags = 0x20 | (1u << 3) | (1u << 6) | (1u << 8) | (1u << 23) | (1u << 26);
  const uint32_t on = 1;
  std::memcpy(c.ef, &on, 4);
  const int16_t gains[4] = {16384, 8192, 2, 4096};  // record 44 +66 .. +72
  std::memcpy(c.rec44 + 66, gains, sizeof(gains));
  const NnIoParams io{20, 16, 8000, 2, 1, 1, 2};
  uint32_t size = 0;
  ASSERT_EQ(nn_layout_data_memory(&c, nullptr, 0, &size, &io), 0);
  Bytes mem(size);
  ASSERT_EQ(nn_layout_data_memory(&c, mem.data(), size, &size, &io), 0);
  const auto& st = *reinterpret_cast<const NnProcState*>(mem.data());
  const auto* pair = static_cast<const vpb_dualrate_t*>(st.lecResampler);
  ASSERT_NE(pair, nullptr);
  // Indexes 0 and 1 belong to the two near channels; the references start at
  // VPB_DUALRATE_NEAR_MAX.
  EXPECT_NE(pair->mem_a[0], nullptr);
  EXPECT_NE(pair->mem_a[1], nullptr);
  EXPECT_NE(pair->mem_a[VPB_DUALRATE_NEAR_MAX], nullptr);  // the one reference
  EXPECT_NE(pair->mem_b[VPB_DUALRATE_NEAR_MAX], nullptr);  // the shared converter
  const auto* map = static_cast<const vpb_band_layout_t*>(st.pfBinMap);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->fft_len, 512);
  EXPECT_EQ(map->n_bands, 32);
  EXPECT_EQ(st.pfClassic, 1);
  EXPECT_EQ(st.pfGainCount, 2 + 3);
  const auto* pf = static_cast<const vpb_band_stats_state_t*>(st.pfState);
  // No slope (4096): every band's factor is 4096 (1/8 in Q15).
  EXPECT_EQ(pf->set_a[0], 16384 / 8);
  // The first gain feeds set_a and the second set_b, so the last of the 32 bands holds 8192 / 8 =
  // 1024.
  EXPECT_EQ(pf->set_b[31], 8192 / 8);
  EXPECT_EQ(pf->g[0], 32767);
  EXPECT_EQ(*st.pfUnity, 32767);
  EXPECT_EQ(static_cast<const vpb_nsctl_state_t*>(st.nsFrameState)->n_bins, 257);
  EXPECT_EQ(static_cast<const efnn_tonal_state_t*>(st.efSpectral)->lim.cut_gain, 24576);
}

// A stage that refuses its settings fails the layout with 1.
TEST(NnLayoutTest, RefusedStageSettingsGiveOne) {
  const NnIoParams io{20, 16, 16000, 1, 1, 1, 2};
  struct Case {
    const char* what;
    void (*edit)(NnConfig*);
  };
  const Case cases[] = {
      {"suppressor tracker beyond its bins",
       [](NnConfig* c) {
         c->featureFlags = 1u << 23;
         // 600 is beyond even the larger count of 513 bins.
         const int16_t last_bin = 600;  // record 11 +14
         std::memcpy(c->rec11 + 14, &last_bin, 2);
       }},
      {"comfort noise order 41",
       [](NnConfig* c) {
         // All four bits are needed, or the comfort noise stage would not be built and its order
         // never looked at.
         c->featureFlags = 0x20 | (1u << 3) | (1u << 8) | (1u << 9);
         const int16_t order = 41;  // record 0x1016 +198
         std::memcpy(c->rec1016 + 198, &order, 2);
       }},
      {"spectral stage with three channels",
       [](NnConfig* c) {
         // The stage has to be switched on for its channel count to matter.
         const uint32_t on = 1;
         const uint32_t channels = 3;  // record 15 +16
         std::memcpy(c->ef, &on, 4);
         std::memcpy(c->ef + 16, &channels, 4);
       }},
  };
  for (const Case& k : cases) {
    NnConfig c = Config(1, 1, 1);
    k.edit(&c);
    uint32_t size = 0;
    // No memory is passed, so the refusal already shows in the sizing pass, before a block would
    // be requested.
    EXPECT_EQ(nn_layout_data_memory(&c, nullptr, 0, &size, &io), 1) << k.what;
  }
}

// The pair product comes back as one 64-bit value, real part low.
TEST(NnCoreNamesTest, PairProductPacksRealLow) {
  // 16384 is 0.5 in Q15: 1000 becomes 500, and the shift by 1 brings it back to 1000. The
  // imaginary part, -2000, goes the same way.
  const int64_t v = vx_mul_shift_pair(1000, -2000, 16384, 1);  // x 0.5, then << 1
  EXPECT_EQ(static_cast<int32_t>(v & 0xFFFFFFFF), 1000);
  EXPECT_EQ(static_cast<int32_t>(v >> 32), -2000);
  // Nearly 0x40000000 shifted left by 4 does not fit in 32 bits, so the result saturates at the
  // largest positive value.
  const int64_t sat = vx_mul_shift_pair(0x40000000, 0, 32767, 4);
  EXPECT_EQ(static_cast<int32_t>(sat & 0xFFFFFFFF), 0x7FFFFFFF);
}

// Two far channels come in, but with bit 3 set and mode 2 in record 5 they are merged, so the
// canceller uses one reference.
TEST(NnLayoutTest, TwoCombinedReferences) {
  NnConfig c = Config(1, 2, 1);
  c.featureFlags = 1u << 3;
  const uint32_t mode = 2;
  std::memcpy(c.rec5, &mode, 4);
  const NnIoParams io{20, 16, 8000, 1, 2, 1, 2};
  uint32_t size = 0;
  ASSERT_EQ(nn_layout_data_memory(&c, nullptr, 0, &size, &io), 0);
  Bytes mem(size);
  ASSERT_EQ(nn_layout_data_memory(&c, mem.data(), size, &size, &io), 0);
  const auto& st = *reinterpret_cast<const NnProcState*>(mem.data());
  EXPECT_EQ(st.referencesCombined, 1);
  EXPECT_EQ(st.referencesUsed, 1);
  EXPECT_EQ(st.referencesIn, 2);
}

TEST(NnLayoutTest, PairFilterDesign) {
  Bytes r46(52, 0);
  PutWord(r46, 0, 1);
  // 0x5 sets bits 0 and 2. The section count follows the highest bit, not the number of bits set,
  // hence 3 and not 2.
  PutWord(r46, 4, 0x5);  // highest bit 2: three sections
  PutWord(r46, 8, 200);
  int32_t c[5] = {};
  EXPECT_EQ(nn_pair_filter_design(r46.data(), 0, c), 3);
  EXPECT_EQ(c[0], 960847112);
  // Exactly -2 times the first coefficient.
  EXPECT_EQ(c[1], -1921694224);
  EXPECT_EQ(c[3], -1909791329);
  EXPECT_EQ(c[4], 859855294);
  // Changing this word from 200 to 300 makes the design return 0 sections.
  PutWord(r46, 8, 300);
  EXPECT_EQ(nn_pair_filter_design(r46.data(), 0, c), 0);
}

TEST(NnFifoTest, OverflowDropsTheOldest) {
  int16_t buf[4];
  NnFrameFifo f;
  EXPECT_EQ(nn_frame_fifo_init(&f, buf, 0, 1, 16), 1);
  // 70000 samples of 16 bits take 140000 bytes, over the limit. A length of zero is refused just
  // above with the same code.
  EXPECT_EQ(nn_frame_fifo_init(&f, buf, 70000, 1, 16), 1);  // above 131071 bytes
  ASSERT_EQ(nn_frame_fifo_init(&f, buf, 4, 1, 16), 0);
  const int16_t a[3] = {1, 2, 3};
  const int16_t b[3] = {4, 5, 6};
  // Five samples can never fit a queue of four, so the write is refused and nothing is queued.
  EXPECT_EQ(nn_frame_fifo_write(&f, a, 5), 1);
  EXPECT_EQ(nn_frame_fifo_write(&f, a, 3), 0);
  // Three held and three new make six for four places, so the two oldest go and the read pointer
  // moves on to 3.
  EXPECT_EQ(nn_frame_fifo_write(&f, b, 3), 2);
  EXPECT_EQ(f.count, 4u);
  EXPECT_EQ(*reinterpret_cast<const int16_t*>(f.read), 3);  // 1 and 2 dropped
}

// ---- Monitor records ----

TEST(NnMonitorTest, RecordSizesAndCapacity) {
  Lib lib;
  Bytes r3(12, 0);
  // Bit 3 turns the echo canceller on, which the filter record further down depends on.
  PutWord(r3, 0, 1u << 3);
  ASSERT_EQ(lib.Set(3, r3), 0);
  ASSERT_EQ(lib.Set(5, Record5(128)), 0);
  ASSERT_EQ(lib.Protocol(16000, 2, 1, 1), 0);
  Bytes out;
  ASSERT_EQ(lib.Get(0x1012, &out), 0);  // mute detection off
  EXPECT_EQ(out, Bytes(12, 0));
  // The capacity of 2048 is larger than the record; the size reported back is the record's own
  // 1052, the same figure that 0x2000 gives.
  ASSERT_EQ(lib.Get(0x14, &out, 2048), 0);
  EXPECT_EQ(out.size(), 1052u);
  EXPECT_EQ(lib.GetWord(0x2000), 1052u);
  // Echo canceller filters: 4 + 2 x (4 + 4 x 128); record 48 never set, so
  // the second channel's filter keeps its default length of 100.
  const uint32_t size = 4 + (4 + 4 * 128) + (4 + 4 * 100);
  // The total is 4 + 516 + 404 = 924 bytes. The size PID and the record itself must agree on it.
  EXPECT_EQ(lib.GetWord(0x2005), size);
  ASSERT_EQ(lib.Get(0x1013, &out, 2048), 0);
  EXPECT_EQ(out.size(), size);
  EXPECT_EQ(WordAt(out, 0), 2u);
  EXPECT_EQ(HalfAt(out, 4), 128);
  // A capacity of 923 is refused whole; a monitor record is not cut to fit.
  EXPECT_EQ(lib.Get(0x1013, &out, size - 1), 3);
  EXPECT_EQ(lib.Get(0xEEEE, &out, 815), 3);
  ASSERT_EQ(lib.Get(0xEEEE, &out, 816), 0);
  EXPECT_EQ(out.size(), 816u);
  // 16 + 40 = 56 bytes.
  EXPECT_EQ(lib.GetWord(0x2001), 16u + 2u * 20u);
}

// ---- Load ----

TEST(NnLoadTest, EchoCancellerAloneAtEightKilohertz) {
  struct Case {
    uint32_t rate;
    uint32_t features;
    uint32_t load;
  };
  // Rate, channels and filter length are the same in both cases, so the rise from 3500 to 6560 is
  // due to bit 6, which adds the converters at 8000 Hz.
  for (const Case& k : {Case{8000, 1u << 3, 3500}, Case{8000, (1u << 3) | (1u << 6), 6560}}) {
    Lib lib;
    Bytes r3(12, 0);
    PutWord(r3, 0, k.features);
    ASSERT_EQ(lib.Set(3, r3), 0);
    // The filter length is set explicitly, so the expected load does not rest on the default of
    // 100.
    ASSERT_EQ(lib.Set(5, Record5(128)), 0);
    ASSERT_EQ(lib.Protocol(k.rate, 1, 1, 1), 0);
    Bytes out;
    ASSERT_EQ(lib.Get(0x2007, &out), 0);
    EXPECT_EQ(WordAt(out, 0), k.load) << k.features;
    EXPECT_EQ(WordAt(out, 4), 0u);
  }
}

// Both instances have the same record 3 and channel counts. Only the rate differs, and the delay
// in the second word is 4000 at 48000 Hz against 0 at 16000 Hz.
TEST(NnLoadTest, FortyEightKilohertzAddsItsDelay) {
  Lib lib;
  Bytes r3(12, 0);
  PutWord(r3, 0, 1u << 3);
  ASSERT_EQ(lib.Set(3, r3), 0);
  ASSERT_EQ(lib.Protocol(48000, 1, 1, 1), 0);
  Bytes out;
  ASSERT_EQ(lib.Get(0x2007, &out), 0);
  EXPECT_EQ(WordAt(out, 4), 4000u);
  Lib at16;
  ASSERT_EQ(at16.Set(3, r3), 0);
  ASSERT_EQ(at16.Protocol(16000, 1, 1, 1), 0);
  ASSERT_EQ(at16.Get(0x2007, &out), 0);
  EXPECT_EQ(WordAt(out, 4), 0u);
}

}  // namespace
