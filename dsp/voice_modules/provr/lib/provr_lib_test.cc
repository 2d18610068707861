// The PRO VR library driven through its table as the adapter drives it: the
// memory requirement, staging and read-back of tuning blocks, the I/O block,
// the data-memory cycle and the ids that read the data memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "provr_beam.h"
#include "provr_data.h"
#include "provr_lib_impl.h"
#include "provr_test_fixture.h"

namespace {

using provr_test::Instance;
using provr_test::kLib;
using provr_test::ProvrLib;

TEST(ProvrLibTable, MemoryRequirementAndInit) {
  struct Case {
    uint32_t query, record, result;
  };
  for (const Case& c : {Case{0x2009, 15, 3}, Case{0x200A, 16, 1}, Case{0x2009, 16, 0}}) {
    uint32_t rec[4] = {1, 2, 3, 4};
    uint32_t align = 0;
    EXPECT_EQ(kLib.get_mem_req(c.query, rec, 0, nullptr, c.record, &align),
              static_cast<int32_t>(c.result));
    if (c.result == 0) {
      EXPECT_EQ(rec[0], 48040u);
      EXPECT_EQ(rec[1], 2u);
      EXPECT_EQ(rec[2], 3u);
      EXPECT_EQ(rec[3], 30780u);
      EXPECT_EQ(align, 16u);
    } else {
      EXPECT_EQ(rec[0], 1u);
    }
  }
  uint32_t align = 7;
  EXPECT_EQ(kLib.get_mem_req(0x2009, nullptr, 0, nullptr, 16, &align), 0);
  EXPECT_EQ(align, 7u);

  auto mem = std::make_unique<Instance>();
  void* h = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(kLib.init(&h, mem.get(), 48039, nullptr), 1);
  EXPECT_EQ(h, reinterpret_cast<void*>(0x1234));
}

TEST_F(ProvrLib, BlocksAreStagedAsSentAndReadBackFromTheTuningOnceApplied) {
  // Id 2 with 24 bytes: six words stored, the seventh zero.
  const uint32_t p2[6] = {PROVR_F_CALIB_RECORD, 0x00020001, 0x00040003,
                          0x00060005,           0x00080007, 0x0000ABCD};
  ASSERT_EQ(Set(2, p2, 24), 0);
  std::vector<uint8_t> b;
  uint32_t actual = 0;
  ASSERT_EQ(Get(2, &b, 28, &actual), 0);
  EXPECT_EQ(actual, 28u);
  EXPECT_EQ(std::memcmp(b.data(), p2, 24), 0);
  EXPECT_EQ(b[24] | b[25] | b[26] | b[27], 0);

  // Wrong sizes are refused whole; a short buffer gives 3.
  struct Size {
    uint32_t id, size;
  };
  for (const Size& s :
       {Size{2, 20}, Size{2, 32}, Size{4, 299}, Size{6, 1188}, Size{11, 10}, Size{0x1001, 280},
        Size{0x1003, 62}, Size{0x1005, 2}, Size{0x100B, 24}, Size{0x1016, 224}, Size{0x1009, 8}}) {
    const std::vector<uint8_t> p(s.size, 1);
    EXPECT_EQ(Set(s.id, p.data(), s.size), 3) << s.id;
  }
  EXPECT_EQ(Get(2, &b, 27), 3);
  EXPECT_EQ(Get(0x1005, &b, 3), 3);

  // Right after init the reference delay reads back from the tuning set.
  ASSERT_EQ(Get(0x1005, &b, 4), 0);
  int32_t delay;
  std::memcpy(&delay, b.data(), 4);
  EXPECT_EQ(delay, 0);
  // Staged, it reads as sent; applied, as the tuning holds it (clamped).
  ASSERT_EQ(SetWord(0x1005, -5000), 0);
  ASSERT_EQ(Get(0x1005, &b, 4), 0);
  std::memcpy(&delay, b.data(), 4);
  EXPECT_EQ(delay, -5000);
  ASSERT_EQ(SetIo(16000), 0);
  DataSize();
  ASSERT_EQ(Get(0x1005, &b, 4), 0);
  std::memcpy(&delay, b.data(), 4);
  EXPECT_EQ(delay, -2048);
  // The block 0x100B read-back carries the clamps of its application.
  const int16_t mb[10] = {1, 3, -4, 40, -1, 32767, -1, -1, 100, 0};
  ASSERT_EQ(Set(0x100B, mb, 20), 0);
  DataSize();
  ASSERT_EQ(Get(0x100B, &b, 20), 0);
  const int16_t want[10] = {1, 10, 0, 31, 0, 32767, 0, 0, 100, 0};
  EXPECT_EQ(std::memcmp(b.data(), want, 20), 0);
  EXPECT_EQ(GetWord(SONVYRE_PID_MUTE_DET_FLAG), 1u);
  // Defaults come from the built-in image, whatever was applied.
  ASSERT_EQ(Get(0x1006, &b, 4), 0);
  std::memcpy(&delay, b.data(), 4);
  EXPECT_EQ(delay, 0);
  ASSERT_EQ(Get(3, &b, 28), 0);
  EXPECT_EQ(b[0] | (b[1] << 8), 0x32C);
}

TEST_F(ProvrLib, AnInvalidIoBlockIsRefusedAndTheLastOneStays) {
  ASSERT_EQ(SetIo(16000, 3, 1, 2), 0);
  EXPECT_EQ(SetIo(16000, 3, 1, 2, 24), 1);
  EXPECT_EQ(SetIo(16000, 5), 1);
  EXPECT_EQ(SetIo(16000, 3, 3), 1);
  EXPECT_EQ(SetIo(16000, 3, 1, 4), 1);
  EXPECT_EQ(SetIo(11025), 1);
  const uint8_t short_block[24] = {};
  EXPECT_EQ(Set(SONVYRE_PID_IO_CFG, short_block, 24), 3);
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(SONVYRE_PID_IO_CFG, &b, 28), 0);
  sonvyre_io_cfg_t io;
  std::memcpy(&io, b.data(), 28);
  EXPECT_EQ(io.sample_rate, 16000u);
  EXPECT_EQ(io.near_channels, 3u);
  EXPECT_EQ(io.output_ports, 2u);
}

TEST_F(ProvrLib, GlobalEffectAndBlockTwoShapeTheFeatureWord) {
  ASSERT_EQ(SetIo(16000), 0);
  SetFlags(0);
  ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
  DataSize();
  const uint32_t ge = (1u << 16) | (1u << 23) | (1u << 28);
  EXPECT_EQ(Feature() & ge, ge);
  EXPECT_EQ(Feature() & PROVR_F_LEC, 0u);
  EXPECT_NE(Feature() & PROVR_F_ALWAYS, 0u);
  ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 1), 0);
  DataSize();
  EXPECT_EQ(Feature() & ge, 0u);
  EXPECT_NE(Feature() & PROVR_F_LEC, 0u);
  // Bits 16 and 28 never stay without bit 23; the frequency-domain canceller
  // turns the 16 kHz full-band mode off.
  SetFlags((1u << 16) | (1u << 28) | PROVR_F_LEC_FD | PROVR_F_WIDE16);
  DataSize();
  EXPECT_EQ(Feature() & (ge | PROVR_F_WIDE16), 0u);
}

TEST_F(ProvrLib, BlockTwoResetsBothChannelMaps) {
  DataInit(16000);
  uint8_t* t = lib()->f.tuning;
  for (uint32_t k = 0; k < 4; ++k) {
    provr_wr16(t, PROVR_T_CHANNEL_MAP + 2 * k, 3 - static_cast<int32_t>(k));
    provr_wr16(t, PROVR_T_OUTPUT_MAP + 2 * k, 1);
  }
  provr_wr16(t, PROVR_T_REF_OUT, 2);
  SetFlags(PROVR_F_LEC);
  DataSize();
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(Tuning16(PROVR_T_CHANNEL_MAP + 2 * k), static_cast<int32_t>(k));
    EXPECT_EQ(Tuning16(PROVR_T_OUTPUT_MAP + 2 * k), static_cast<int32_t>(k));
  }
  EXPECT_EQ(Tuning16(PROVR_T_REF_OUT), 0);
}

TEST_F(ProvrLib, DataMemoryCycle) {
  // Two near channels pass the I/O block but not the set-up.
  ASSERT_EQ(SetIo(16000, 2), 0);
  int32_t r = -1;
  DataSize(&r);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(Install(PROVR_DATA_HEADER_SIZE), 1);
  EXPECT_EQ(Process(), 1);

  // A memory below the reported size is refused and left as it was.
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t size = DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(size % 8, 0u);
  EXPECT_GE(size, PROVR_DATA_HEADER_SIZE);
  EXPECT_EQ(Install(size - 8), 3);
  for (uint32_t k = 0; k < size - 8; ++k) ASSERT_EQ(base_[k], 0xEE) << k;
  EXPECT_EQ(GetWord(SONVYRE_PID_SCRATCH_SIZE, &r), 0xCCCCCCCCu);
  EXPECT_EQ(r, 1);

  ASSERT_EQ(Install(size), 0);
  EXPECT_EQ(GetWord(SONVYRE_PID_SCRATCH_SIZE), 1432u);
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(SONVYRE_PID_DATA_MEM, &b, 8), 0);
  uint32_t given;
  std::memcpy(&given, b.data() + 4, 4);
  EXPECT_EQ(given, size);
  // A later 0x200E turns processing off until the next 0x200F.
  DataSize();
  EXPECT_EQ(GetWord(SONVYRE_PID_SCRATCH_SIZE, &r), 0xCCCCCCCCu);
  EXPECT_EQ(r, 1);
}

TEST_F(ProvrLib, NegativeReferenceDelayAddsANearDelayLinePerChannel) {
  // Without the echo canceller, whose reference history also grows.
  SetFlags(0);
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t plain = DataSize();
  ASSERT_EQ(SetWord(0x1005, -100), 0);
  const uint32_t delayed = DataSize();
  EXPECT_EQ(delayed - plain, 3u * 1048u);
  // A second application from the defaults keeps the received blocks.
  EXPECT_EQ(DataSize(), delayed);
  ASSERT_EQ(Install(delayed), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  EXPECT_EQ(h->near_delay_samples, 100);
  EXPECT_EQ(h->near_delay[0], base_ + PROVR_DATA_HEADER_SIZE);
  EXPECT_EQ(h->near_delay[2] - h->near_delay[1], 1048);
}

TEST_F(ProvrLib, PreFilterMemoryAndSpectraAreLaidOutInTheArena) {
  ASSERT_EQ(SetIo(16000), 0);
  SetFlags(0);
  const uint32_t plain = DataSize();
  SetFlags(PROVR_F_PREFILTER);  // the defaults' pre-filter has one section
  const uint32_t filtered = DataSize();
  EXPECT_EQ(filtered - plain, 3u * 16u);
  // Band-split states 256 x (3 near + 1 far) + 128 x 3 outputs and an 88-byte
  // record per output; working buffers 2 x 3 x 320 + 640 + (640 + 640) +
  // 2 x 3 x 640; the 112-byte sector record and the 16-byte growth record.
  EXPECT_EQ(plain, PROVR_DATA_HEADER_SIZE + 1672u + 7680u + 136u + 8u * 2056u + 4u * 4112u + 128u);
  // Microphone-break detection adds its record and the second level tracker.
  const int16_t mb[10] = {1, 10, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(Set(0x100B, mb, 20), 0);
  EXPECT_EQ(DataSize() - filtered, 136u + 80u);
  const int16_t off[10] = {0, 10, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(Set(0x100B, off, 20), 0);
  ASSERT_EQ(DataSize(), filtered);
  ASSERT_EQ(Install(filtered), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  EXPECT_EQ(h->prefilter_mem[2] - h->prefilter_mem[1], 16);
  EXPECT_EQ(h->prefilter[0], 1);
  EXPECT_EQ(h->pairs[2] - h->pairs[1], 4112);
  EXPECT_EQ(h->pairs[3], nullptr);
  EXPECT_NE(h->level1, nullptr);
  EXPECT_EQ(h->level2, nullptr);
  EXPECT_EQ(h->transform_len, 512);
  EXPECT_EQ(h->cursor, base_ + filtered);
}

TEST_F(ProvrLib, IdsThatReadTheDataMemoryWaitForIt) {
  SetFlags(PROVR_F_LEC | PROVR_F_CALIB_RECORD);
  ASSERT_EQ(SetIo(8000), 0);
  DataSize();
  const int32_t debug = 5;
  EXPECT_EQ(Set(0xEEED, &debug, 4), 1);
  const uint8_t calib[6] = {1, 0, 0x02, 0x20, 0, 0};
  EXPECT_EQ(Set(0x100E, calib, 6), 1);
  for (uint32_t id : {0x2001u, 0x2005u, 0x2010u, 0x200Cu, 0x100Eu}) {
    std::vector<uint8_t> b;
    EXPECT_EQ(Get(id, &b, 8), 1) << id;
  }
  const uint32_t tables[1] = {0};
  EXPECT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, tables, 4), 3);

  ASSERT_EQ(Install(DataSize()), 0);
  EXPECT_EQ(Set(0xEEED, &debug, 4), 0);
  EXPECT_EQ(reinterpret_cast<const provr_data_hdr_t*>(base_)->debug_word, 5u);
  // Three near channels at 8 kHz with the time-domain canceller.
  EXPECT_EQ(GetWord(0x2001), 76u);
  EXPECT_EQ(GetWord(SONVYRE_PID_SCRATCH_SIZE), 328u);
  EXPECT_EQ(GetWord(0x2000), 984u);
}

TEST_F(ProvrLib, EchoCancellerFilterStatusFollowsTheCanceller) {
  struct Case {
    uint32_t rate, flags;
    uint32_t size;  // 0x2001, and the bytes 0x1015 writes
    int16_t extra;  // the high-band entry flag
  };
  for (const Case& c : {Case{8000, PROVR_F_LEC, 76, 0}, Case{16000, PROVR_F_LEC, 96, 1},
                        Case{16000, PROVR_F_LEC | PROVR_F_WIDE16, 76, 0},
                        Case{32000, PROVR_F_LEC | PROVR_F_WIDE16, 76, 0},
                        // The frequency-domain canceller replaces the time-domain one.
                        Case{16000, PROVR_F_LEC | PROVR_F_LEC_FD, 16, 0}, Case{16000, 0, 16, 0}}) {
    SetFlags(c.flags);
    DataInit(c.rate);
    EXPECT_EQ(GetWord(0x2001), c.size) << c.rate << " " << c.flags;
    std::vector<uint8_t> b;
    uint32_t actual = 0;
    EXPECT_EQ(Get(0x1015, &b, c.size - 1), 3);
    ASSERT_EQ(Get(0x1015, &b, c.size, &actual), 0);
    EXPECT_EQ(actual, c.size);
    int16_t head[2];
    std::memcpy(head, b.data() + 12, 4);
    EXPECT_EQ(head[0], c.size > 16 ? 3 : 0);
    EXPECT_EQ(head[1], c.extra);
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    EXPECT_EQ(h->lec_td != nullptr, c.size > 16);
    EXPECT_EQ(h->lec_fd != nullptr, (c.flags & PROVR_F_LEC_FD) != 0);
  }
}

TEST_F(ProvrLib, EchoCancellerCoefficientRecordHoldsEveryFilter) {
  struct Case {
    uint32_t rate, flags, filters;
  };
  // Three near channels of the default 100 taps, and the high band above
  // 8 kHz unless 16 kHz is one full band.
  for (const Case& c : {Case{8000, PROVR_F_LEC, 3}, Case{16000, PROVR_F_LEC, 4},
                        Case{16000, PROVR_F_LEC | PROVR_F_WIDE16, 3},
                        Case{32000, PROVR_F_LEC | PROVR_F_WIDE16, 4}, Case{16000, 0, 0}}) {
    SetFlags(c.flags);
    DataInit(c.rate);
    const uint32_t size = c.filters == 0 ? 4 : 4 + c.filters * (4 + 4 * 100);
    EXPECT_EQ(GetWord(0x2005), size) << c.rate << " " << c.flags;
    std::vector<uint8_t> b;
    uint32_t actual = 0;
    ASSERT_EQ(Get(0x1013, &b, size, &actual), 0);
    EXPECT_EQ(actual, size);
    uint32_t n;
    std::memcpy(&n, b.data(), 4);
    EXPECT_EQ(n, c.filters);
    if (c.filters == 0) continue;
    int16_t head[2];
    std::memcpy(head, b.data() + 4 + (c.filters - 1) * 404, 4);
    EXPECT_EQ(head[0], 100);
    // A buffer one byte short of the last filter ends the record there.
    EXPECT_EQ(Get(0x1013, &b, size - 1, &actual), 3);
    EXPECT_EQ(actual, size - 404);
  }
}

TEST_F(ProvrLib, EchoCancellerFollowsTheFarChannelsAndFilterLengths) {
  SetFlags(PROVR_F_LEC);
  // Two far channels with control bits 01: only the first one is a path.
  const sonvyre_io_cfg_t io = {20, 16, 8000, 3, 2, 3, 2};
  ASSERT_EQ(Set(SONVYRE_PID_IO_CFG, &io, sizeof(io)), 0);
  std::vector<uint8_t> p4;
  ASSERT_EQ(Get(4, &p4, 300), 0);
  p4[0] = 1;
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  const uint32_t first_only = DataSize();
  ASSERT_EQ(Install(first_only), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  EXPECT_EQ(h->effective_far, 1);
  EXPECT_EQ(h->far_stereo, 0);
  ASSERT_NE(h->lec_td, nullptr);
  EXPECT_EQ(h->lec_td->refs, 1);
  // Both channels kept: a second reference's history and taps.
  p4[0] = 0;
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  const uint32_t both = DataSize();
  EXPECT_GT(both, first_only);
  ASSERT_EQ(Install(both), 0);
  h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  EXPECT_EQ(h->effective_far, 2);
  EXPECT_EQ(h->lec_td->refs, 2);
  // Longer filters of block 4 (bytes 40 + 52k) grow the canceller.
  for (uint32_t k = 0; k < 5; ++k) {
    p4[40 + 52 * k] = 0x00;
    p4[41 + 52 * k] = 0x02;  // 512 taps
  }
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  EXPECT_GT(DataSize(), both);
}

TEST_F(ProvrLib, BandSplitStatesAndWorkingBuffersFollowTheRate) {
  struct Case {
    uint32_t rate, split, work;
  };
  // Three near channels, one far channel, three outputs (output 0 carries
  // the reference-output channel).
  for (const Case& c : {Case{8000, 264, 3840}, Case{16000, 1672, 7680}, Case{32000, 5384, 14080},
                        Case{48000, 7040, 14736}}) {
    SetFlags(0);
    DataInit(c.rate);
    const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
    EXPECT_EQ(h->band_split_size, c.split) << c.rate;
    EXPECT_EQ(h->work_buffers_size, c.work) << c.rate;
    EXPECT_EQ(h->work_buffers, h->band_split + c.split);
  }
  // The far-end high-pass (block 4 bytes 4-7): 12 bytes a far channel,
  // rounded to 8, and its 104-byte section, designed from the cutoff.
  SetFlags(0);
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t plain = DataSize();
  std::vector<uint8_t> p4;
  ASSERT_EQ(Get(4, &p4, 300), 0);
  p4[4] = 1;
  p4[6] = 200;
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  const uint32_t filtered = DataSize();
  EXPECT_EQ(filtered - plain, 16u + 104u);
  ASSERT_EQ(Install(filtered), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->far_hpf_bank, nullptr);
  EXPECT_EQ(h->far_hpf_bank->count, 1);
  EXPECT_NE(h->far_hpf_bank->num[0][0], 0);
  p4[4] = 0;
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  // Echo cancellation with the suppression chain adds a far spectrum and,
  // after the working buffers, the chain's band layout (12312 bytes), its
  // band statistics and its 8-byte gain ceiling; its gate adds the band
  // noise floor. The level tracker follows.
  SetFlags(PROVR_F_LEC);
  ASSERT_EQ(SetIo(8000), 0);
  const uint32_t lec = DataSize();
  SetFlags(PROVR_F_LEC | PROVR_F_SUPPRESS);
  const uint32_t chain = DataSize();
  ASSERT_EQ(Install(chain), 0);
  const auto* d = reinterpret_cast<const provr_data_hdr_t*>(base_);
  const auto* layout = reinterpret_cast<const uint8_t*>(d->sup_layout);
  ASSERT_EQ(layout, d->work_buffers + d->work_buffers_size);
  EXPECT_EQ(d->sup_layout->n_bands, 32);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(d->sup_stats), layout + 12312);
  const uint32_t stats = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(d->sup_ceiling) -
                                               reinterpret_cast<const uint8_t*>(d->sup_stats));
  EXPECT_GT(stats, static_cast<uint32_t>(VPB_BAND_STATS_FIXED_BYTES));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(d->level1),
            reinterpret_cast<const uint8_t*>(d->sup_ceiling) + 8);
  EXPECT_EQ(d->sup_gate, nullptr);
  EXPECT_EQ(chain - lec, 2056u + 12312u + stats + 8u);
  SetFlags(PROVR_F_LEC | PROVR_F_SUPPRESS | PROVR_F_SUP_GATE);
  ASSERT_EQ(Install(DataSize()), 0);
  const auto* g = reinterpret_cast<const provr_data_hdr_t*>(base_);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(g->sup_gate),
            reinterpret_cast<const uint8_t*>(g->sup_ceiling) + 8);
  EXPECT_GT(DataSize(), chain + static_cast<uint32_t>(VPB_BAND_FLOOR_FIXED_BYTES));
}

TEST_F(ProvrLib, CalibrationRecordRoundTrip) {
  SetFlags(PROVR_F_CALIB_RECORD);
  // Block 6 turns the record on (flag half-word bit 12) in histogram mode.
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(6, &p6, 1184), 0);
  p6[345] |= 0x10;
  p6[578] = 1;   // mode
  p6[580] = 16;  // check width
  ASSERT_EQ(Set(6, p6.data(), 1184), 0);
  DataInit(16000);
  ASSERT_NE(reinterpret_cast<const provr_data_hdr_t*>(base_)->vp3, nullptr);
  std::vector<uint8_t> b;
  uint32_t actual = 0;
  ASSERT_EQ(Get(0x100E, &b, 402, &actual), 0);
  // Three microphones: the mode, two pair gains and 2 x 31 narrow values.
  constexpr uint32_t kBody = 2 + 126 * 2;
  ASSERT_EQ(actual, 6 + kBody);
  EXPECT_EQ(b[0] | (b[1] << 8), 1);
  EXPECT_EQ(b[2] | (b[3] << 8), 0x1001);
  EXPECT_EQ(b[4] | (b[5] << 8), static_cast<int>(kBody));
  EXPECT_EQ(b[6] | (b[7] << 8), 1);
  // A restored body reads back intact from the seventh byte.
  b.resize(actual);
  for (uint32_t k = 8; k < actual; ++k) b[k] = static_cast<uint8_t>(k * 7 + 3);
  ASSERT_EQ(Set(0x100E, b.data(), actual), 0);
  std::vector<uint8_t> again;
  ASSERT_EQ(Get(0x100E, &again, 402, &actual), 0);
  again.resize(actual);
  EXPECT_EQ(again, b);
  // A body of the wrong length is refused and leaves the record alone.
  std::vector<uint8_t> short_body(b.begin(), b.end() - 2);
  short_body[4] = static_cast<uint8_t>(kBody - 2);
  EXPECT_EQ(Set(0x100E, short_body.data(), static_cast<uint32_t>(short_body.size())), 2);
  ASSERT_EQ(Get(0x100E, &again, 402, &actual), 0);
  again.resize(actual);
  EXPECT_EQ(again, b);
  // A buffer too small for the body writes nothing.
  EXPECT_EQ(Get(0x100E, &again, 100), 2);
}

TEST_F(ProvrLib, NoiseAnalysisStatesFollowTheirFeatureBit) {
  SetFlags(PROVR_F_ALWAYS);
  ASSERT_EQ(SetIo(16000), 0);
  const uint32_t plain = DataSize();
  SetFlags(PROVR_F_ALWAYS | PROVR_F_NOISE);
  const uint32_t noise = DataSize();
  ASSERT_GT(noise, plain);
  ASSERT_EQ(Install(noise), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->analysis, nullptr);
  const auto* a = reinterpret_cast<const uint8_t*>(h->analysis);
  const auto* v = reinterpret_cast<const uint8_t*>(h->activity);
  const auto* g = reinterpret_cast<const uint8_t*>(h->spec);
  EXPECT_LT(a, v);
  EXPECT_LT(v, g);
  EXPECT_LT(g, reinterpret_cast<const uint8_t*>(h->sector));
  EXPECT_EQ(h->cursor, base_ + noise);
  EXPECT_EQ(h->beam, nullptr);
}

TEST_F(ProvrLib, PersistentDirectionRecord) {
  uint8_t rec[28] = {};
  const uint16_t values[8] = {10, 100, 200, 300, 1, 2, 3, 4};
  std::memcpy(rec, values, 16);
  for (uint32_t k = 0; k < 8; ++k) rec[16 + k] = static_cast<uint8_t>(k + 1);
  rec[24] = 3;  // growth step
  rec[26] = 0x55;
  std::vector<uint8_t> b;
  EXPECT_EQ(Set(0x100F, rec, 27), 3);
  EXPECT_EQ(Set(0x100F, rec, 28), 1);  // no data memory yet
  EXPECT_EQ(Get(0x100F, &b, 28), 1);

  // Growth on (word 0 bit 0) from a base of 16384 towards 65536, doubling a
  // step, through block 6.
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(6, &p6, 1184), 0);
  const int32_t growth[6] = {1, 0, 16384, 65536, 16384, 2 << 16};
  std::memcpy(p6.data() + 608, growth, sizeof(growth));
  ASSERT_EQ(Set(6, p6.data(), 1184), 0);
  DataInit(16000);
  EXPECT_EQ(Get(0x100F, &b, 27), 3);
  ASSERT_EQ(Get(0x100F, &b, 28), 0);
  int16_t current[8];
  std::memcpy(current, b.data(), 16);
  EXPECT_EQ(current[0], 45);
  EXPECT_EQ(current[3], 315);
  EXPECT_EQ(current[4], -1);
  EXPECT_EQ(b[24] | (b[25] << 8), 0xFFFF);  // no step yet

  ASSERT_EQ(Set(0x100F, rec, 28), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  // The values are the restored ones; the current ones stay.
  EXPECT_EQ(h->sector->centres_b[1], 100);
  EXPECT_EQ(h->sector->values_bcd[0][3], 4);
  EXPECT_EQ(h->growth->applied_step, 3);
  EXPECT_EQ(h->growth->target, 65536);  // 16384 x 2^3, held at the maximum
  ASSERT_EQ(Get(0x100F, &b, 28), 0);
  std::memcpy(current, b.data(), 16);
  EXPECT_EQ(current[1], 135);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(b[16 + k], k + 1) << k;
  EXPECT_EQ(b[24], 3);
  EXPECT_EQ(b[26] | b[27], 0);
}

TEST_F(ProvrLib, CalibrationRecordWalkStaysInsideThePayload) {
  SetFlags(PROVR_F_CALIB_RECORD);
  DataInit(16000);
  // Two foreign records passed over by their lengths.
  const uint8_t foreign[] = {2, 0, 0x05, 0x00, 3, 0, 9, 9, 9, 0x06, 0x00, 0, 0};
  EXPECT_EQ(Set(0x100E, foreign, sizeof(foreign)), 0);
  // A length past the end, a header cut short, a count beyond the records.
  const uint8_t long_body[] = {1, 0, 0x05, 0x00, 30, 0, 1, 2};
  const uint8_t cut_header[] = {1, 0, 0x05, 0x00};
  const uint8_t too_many[] = {2, 0, 0x05, 0x00, 0, 0};
  EXPECT_EQ(Set(0x100E, long_body, sizeof(long_body)), 3);
  EXPECT_EQ(Set(0x100E, cut_header, sizeof(cut_header)), 3);
  EXPECT_EQ(Set(0x100E, too_many, sizeof(too_many)), 3);
  // A calibration body with nowhere to go is a failure, not a success.
  const uint8_t calib[] = {1, 0, 0x01, 0x10, 2, 0, 7, 7};
  EXPECT_EQ(Set(0x100E, calib, sizeof(calib)), 2);
  std::vector<uint8_t> b;
  EXPECT_EQ(Get(0x100E, &b, 402), 2);
  EXPECT_EQ(GetWord(0x100D), 402u);
}

TEST_F(ProvrLib, LoadAndDelay) {
  std::vector<uint32_t> load(64), delay(16);
  for (uint32_t k = 0; k < load.size(); ++k) load[k] = 1000 + k;
  for (uint32_t k = 0; k < delay.size(); ++k) delay[k] = 100 * (k + 1);
  const uint32_t tables[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(load.data())),
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(delay.data()))};
  ASSERT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, tables, 8), 0);
  SetFlags(PROVR_F_LEC | PROVR_F_LEC_FD);
  ASSERT_EQ(SetWord(0x1005, -160), 0);
  DataInit(16000);
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &b, 8), 0);
  uint32_t v[2];
  std::memcpy(v, b.data(), 8);
  // Normal transform at 16 kHz: L[54], plus the frequency-domain canceller
  // L[2] x (1 + 3 near) x 2; delay D[2] + 4 D[0] + 160 samples at 16 kHz.
  EXPECT_EQ(v[0], 1054u + 1002u * 4u * 2u);
  EXPECT_EQ(v[1], 300u + 4u * 100u + 10000u);
}

TEST_F(ProvrLib, StatusRecordsWithTheirSizesAndClearedParts) {
  SetFlags(0);
  std::vector<uint8_t> b;
  EXPECT_EQ(Get(0x1012, &b, 12), 1);  // no data memory
  DataInit(8000);
  struct Case {
    uint32_t id, size, cleared_from, cleared_to;
  };
  // Bytes outside the cleared range stay as passed (0xCC) while no stage
  // behind them is held.
  for (const Case& c :
       {Case{9, 984, 0, 0}, Case{0x1011, 640, 0, 0}, Case{0x1012, 12, 0, 12}, Case{0x1013, 4, 0, 4},
        Case{0x1014, 52, 0, 0}, Case{0x1015, 16, 12, 16}, Case{0xEEEE, 644, 0, 20}}) {
    uint32_t actual = 0;
    EXPECT_EQ(Get(c.id, &b, c.size - 1), 3) << c.id;
    ASSERT_EQ(Get(c.id, &b, c.size, &actual), 0) << c.id;
    EXPECT_EQ(actual, c.size) << c.id;
    for (uint32_t k = 0; k < c.size; ++k) {
      ASSERT_EQ(b[k], k >= c.cleared_from && k < c.cleared_to ? 0 : 0xCC) << c.id << " " << k;
    }
  }
  // Output gains: the bin count, a zero, then one zero gain a bin.
  const uint32_t n = GetWord(0x2010);
  ASSERT_EQ(n, 4u + 2u * 257u);
  uint32_t actual = 0;
  ASSERT_EQ(Get(13, &b, n, &actual), 0);
  EXPECT_EQ(actual, n);
  EXPECT_EQ(b[0] | (b[1] << 8), 257);
  for (uint32_t k = 2; k < n; ++k) ASSERT_EQ(b[k], 0) << k;
}

TEST_F(ProvrLib, SteeringVectorsGoIntoTheTuningAtOnceAndSurviveReapplication) {
  const int16_t bins = 129;
  const uint32_t one = 4 + 8 * bins;
  std::vector<uint8_t> p(8 + 3 * one, 0);
  auto header = [&](int16_t b, int16_t n) {
    std::memcpy(&p[0], &b, 2);
    std::memcpy(&p[2], &n, 2);
  };
  for (uint32_t m = 0; m < 3; ++m) {
    std::memcpy(&p[8 + m * one], &m, 4);
    const int32_t v = 0x01000000 + static_cast<int32_t>(m);
    std::memcpy(&p[8 + m * one + 4], &v, 4);
  }
  // The header is signed: negative bins and negative or zero counts fail.
  struct Bad {
    int16_t bins, count;
    uint32_t size;
  };
  for (const Bad& b : {Bad{-1, 3, 8}, Bad{bins, 0, 8}, Bad{bins, -3, 8}, Bad{bins, 4, 8 + 4 * one},
                       Bad{bins, 3, 8 + 3 * one - 1}, Bad{bins, 3, 7}}) {
    header(b.bins, b.count);
    std::vector<uint8_t> q = p;
    q.resize(std::max<size_t>(q.size(), b.size));
    EXPECT_EQ(Set(8, q.data(), b.size), 3) << b.bins << " " << b.count << " " << b.size;
  }
  header(bins, 3);
  ASSERT_EQ(Set(8, p.data(), static_cast<uint32_t>(p.size())), 0);
  std::vector<uint8_t> b;
  uint32_t actual = 0;
  EXPECT_EQ(Get(8, &b, 8), 3);
  ASSERT_EQ(Get(8, &b, 4096, &actual), 0);
  EXPECT_EQ(actual, 8u + 3u * (4u + 8u * 129u));
  EXPECT_EQ(std::memcmp(b.data(), p.data(), 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 8, p.data() + 8, 3 * one), 0);
  // Two applications from the defaults keep the vectors.
  ASSERT_EQ(SetIo(16000), 0);
  DataSize();
  DataSize();
  ASSERT_EQ(Get(8, &b, 4096, &actual), 0);
  EXPECT_EQ(actual, 8u + 3u * (4u + 8u * 129u));
  EXPECT_EQ(std::memcmp(b.data() + 8, p.data() + 8, 3 * one), 0);
  ASSERT_EQ(Get(0x000A, &b, 8, &actual), 0);
  EXPECT_EQ(actual, 8u);

  // Spatial processing lays the beam stage out with the data memory's bins.
  const uint32_t plain = DataSize();
  ASSERT_EQ(SetWord(SONVYRE_PID_GLOBAL_EFFECT, 2), 0);
  const uint32_t spatial = DataSize();
  ASSERT_GT(spatial, plain);
  ASSERT_EQ(Install(spatial), 0);
  const auto* h = reinterpret_cast<const provr_data_hdr_t*>(base_);
  ASSERT_NE(h->beam, nullptr);
  EXPECT_EQ(h->beam->bins, 513);
  // The fixed range 1..129, checked at twice its value against 257 bins,
  // ends at 128.
  EXPECT_EQ(h->beam->na, 128);
  EXPECT_LE(reinterpret_cast<const uint8_t*>(h->cursor), base_ + spatial);
}

}  // namespace
