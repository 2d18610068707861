// The EF data memory: the size query and the installation walk the same
// regions, and the layout's checks refuse what the blocks cannot serve.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ef_lib_impl.h"
#include "mm_mic.h"
#include "voice/vx_module_entries.h"
#include "vpb_level.h"
#include "vx_compat.h"

namespace {

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(ef_lib);
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kGuard = 64;

struct alignas(16) Instance {
  uint8_t bytes[EF_LIB_MEM_SIZE];
};

class EfData : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ = std::make_unique<Instance>();
    std::memset(mem_.get(), 0, sizeof(Instance));
    ASSERT_EQ(kLib.init(&h_, mem_.get(), EF_LIB_MEM_SIZE, nullptr), 0);
  }
  ef_lib_t* lib() { return static_cast<ef_lib_t*>(h_); }
  void Configure(uint32_t rate, uint32_t near, uint32_t far, uint32_t flags0) {
    SetUp();
    sonvyre_io_cfg_t io = {20, 16, rate, near, far, 3, 0};
    ASSERT_EQ(kLib.set_param(h_, SONVYRE_PID_IO_CFG, &io, sizeof(io)), 0);
    uint32_t head[6] = {flags0, 0, 0, 0, 0, 0};
    ASSERT_EQ(kLib.set_param(h_, 2, head, sizeof(head)), 0);
  }
  // Size query, then installation in exactly that size with a guard after it.
  int32_t Install(uint32_t* size) {
    uint32_t actual = 0;
    const int32_t q = kLib.get_param(h_, SONVYRE_PID_DATA_SIZE, size, 4, &actual);
    if (q != 0) return q;
    data_.assign(*size + kGuard, kCanary);
    uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_.data())), *size};
    return kLib.set_param(h_, SONVYRE_PID_DATA_MEM, rec, sizeof(rec));
  }
  bool GuardIntact(uint32_t size) const {
    for (uint32_t i = 0; i < kGuard; ++i) {
      if (data_[size + i] != kCanary) return false;
    }
    return true;
  }
  const ef_data_named_t& hdr() const {
    return reinterpret_cast<const ef_data_hdr_t*>(data_.data())->f;
  }

  std::unique_ptr<Instance> mem_;
  void* h_ = nullptr;
  std::vector<uint8_t> data_;
};

TEST_F(EfData, LayoutFitsTheQueriedSize) {
  const uint32_t bits[] = {0, 2, 3, 4, 6, 7, 8, 9, 19, 23, 24, 25, 26, 29};
  const uint32_t base = 1u << 3;
  int layouts = 0;
  for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    for (uint32_t near : {2u, 3u}) {
      for (uint32_t far : {1u, 2u}) {
        for (int b = -1; b < static_cast<int>(sizeof(bits) / sizeof(bits[0])); ++b) {
          const uint32_t flags = b < 0 ? base : (base ^ (1u << bits[b]));
          Configure(rate, near, far, flags);
          uint32_t size = 0;
          ASSERT_EQ(Install(&size), 0) << rate << " " << near << " " << far << " bit " << b;
          EXPECT_GT(lib()->f.data_used, EF_DATA_HEADER_SIZE);
          EXPECT_LE(lib()->f.data_used, size) << rate << " " << near << " " << far;
          EXPECT_EQ(hdr().cursor, lib()->f.data_used);
          EXPECT_TRUE(GuardIntact(size));
          EXPECT_EQ(hdr().rate_code, ef_rate_code(rate));
          int16_t weight_bits;  // the level-and-ratio estimator is initialised
          std::memcpy(&weight_bits, hdr().level_ratio, 2);
          EXPECT_EQ(weight_bits, 15);
          // Band split states only above 8000 Hz.
          EXPECT_EQ(hdr().split_near[0] != nullptr, rate != 8000) << rate;
          // The echo canceller's resampler bank runs it full band at 8000 Hz.
          const bool bank = rate == 8000 && (flags & (1u << 6)) != 0 && (flags & 1u) == 0;
          const auto* at = static_cast<const uint8_t*>(hdr().rsmp_bank);
          EXPECT_EQ(at != nullptr, bank) << near << " " << far;
          if (at != nullptr) {
            EXPECT_GE(at, data_.data() + EF_DATA_HEADER_SIZE);
            EXPECT_LT(at, data_.data() + lib()->f.data_used);
          }
          ++layouts;
        }
      }
    }
  }
  EXPECT_EQ(layouts, 4 * 2 * 2 * 15);
}

TEST_F(EfData, ChecksAndTooLittleMemory) {
  Configure(16000, 2, 1, 1u << 3);
  uint32_t size = 0;
  ASSERT_EQ(Install(&size), 0);
  ef_core_cfg_t cfg = lib()->f.cfg;
  const sonvyre_io_cfg_t io = lib()->f.io;
  uint32_t used = 0;
  struct Case {
    const char* what;
    void (*edit)(ef_core_named_t*);
    int32_t result;
  } cases[] = {
      {"as configured", [](ef_core_named_t*) {}, 0},
      {"input map entry twice", [](ef_core_named_t* c) { c->in_map[1] = 0; }, 2},
      {"input map past the microphones", [](ef_core_named_t* c) { c->in_map[1] = 2; }, 2},
      {"output map past the microphones", [](ef_core_named_t* c) { c->out_map[2] = 2; }, 2},
      {"look-ahead -2049", [](ef_core_named_t* c) { c->look_ahead = -2049; }, 2},
      {"look-ahead -2048", [](ef_core_named_t* c) { c->look_ahead = -2048; }, 0},
      {"four near channels",
       [](ef_core_named_t* c) {
         c->near_channels = 4;
         for (int i = 0; i < 4; ++i) c->in_map[i] = static_cast<int16_t>(i);
       },
       0},
      {"five near channels", [](ef_core_named_t* c) { c->near_channels = 5; }, 2},
      {"no far channel", [](ef_core_named_t* c) { c->far_channels = 0; }, 2},
      {"primary microphone 4", [](ef_core_named_t* c) { c->primary_mic = 4; }, 2},
  };
  for (const Case& c : cases) {
    ef_core_cfg_t edited = cfg;
    c.edit(&edited.f);
    EXPECT_EQ(ef_lib_setup_data_mem(&edited, nullptr, 0, &used, &io), c.result) << c.what;
  }
  // The look-ahead lines grow the memory: -2048 against none.
  ef_core_cfg_t far_ahead = cfg;
  far_ahead.f.look_ahead = -2048;
  uint32_t with_lines = 0, without = 0;
  ASSERT_EQ(ef_lib_setup_data_mem(&far_ahead, nullptr, 0, &with_lines, &io), 0);
  ASSERT_EQ(ef_lib_setup_data_mem(&cfg, nullptr, 0, &without, &io), 0);
  // Two microphones of (16000 Hz rate code 2) x (2048 + 161) 16-bit samples,
  // and the canceller's two reference histories (two band blocks at 16000
  // Hz) each 2048 samples longer.
  EXPECT_EQ(with_lines - without, 2u * ((2u * 2u * (2048u + 161u) + 7u) & ~7u) + 2u * 2u * 2048u);
  // Too little memory: 3, and nothing written.
  std::vector<uint8_t> small(size - 8 + kGuard, kCanary);
  EXPECT_EQ(ef_lib_setup_data_mem(&cfg, small.data(), size - 8, &used, &io), 3);
  for (uint8_t b : small) ASSERT_EQ(b, kCanary);
  EXPECT_EQ(ef_lib_setup_data_mem(nullptr, nullptr, 0, &used, &io), 1);
}

TEST_F(EfData, StatusRecords) {
  std::vector<uint8_t> out(64, 0xCC);
  uint32_t actual = 0;
  // No data memory yet.
  EXPECT_EQ(kLib.get_param(h_, 21, out.data(), 20, &actual), 1);
  Configure(8000, 2, 1, 0);
  uint32_t size = 0;
  ASSERT_EQ(Install(&size), 0);
  struct Case {
    uint32_t id, buffer;
    int32_t result;
    uint32_t actual;
  } cases[] = {
      {0x1013, 4, 0, 4},   {0x1013, 3, 3, 0},
      {0x1015, 16, 0, 16}, {16, 8, 0, 8},
      {16, 7, 3, 0},       {21, 16, 1, 0},
      {21, 20, 0, 20},     {0x1012, 12, 0, 12},
      {0x1022, 24, 0, 24}, {0x1016 + 0x10, 64, 1, 0},
  };
  for (const Case& c : cases) {
    out.assign(64, 0xCC);
    actual = 0;
    EXPECT_EQ(kLib.get_param(h_, c.id, out.data(), c.buffer, &actual), c.result)
        << std::hex << c.id;
    EXPECT_EQ(actual, c.actual) << std::hex << c.id;
    if (c.id == 0x1013 && c.result == 0) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], 0);
    }
    if (c.id == 16 && c.result == 0) {
      EXPECT_EQ(out[4] | out[5] | out[6] | out[7], 0);
    }
    if (c.id == 21 && c.result == 0) {
      int32_t rate_code;
      std::memcpy(&rate_code, out.data() + 16, 4);
      EXPECT_EQ(rate_code, 1);
    }
  }
}

// The echo canceller's status and filter dump read the laid-out canceller:
// at 8000 Hz two channel entries, above it one band entry more (two with
// three microphones); the dump carries each path's taps, zero after a
// layout.
TEST_F(EfData, CancellerStatusAndDump) {
  struct Case {
    uint32_t rate, near, status, dump_channels;
  } cases[] = {
      {8000, 2, 16 + 20 * 2, 2},
      {16000, 2, 16 + 20 * 3, 3},
      {32000, 3, 16 + 20 * 5, 4},
  };
  for (const Case& k : cases) {
    Configure(k.rate, k.near, 1, 1u << 3);
    uint32_t size = 0;
    ASSERT_EQ(Install(&size), 0);
    uint32_t want = 0, actual = 0;
    ASSERT_EQ(kLib.get_param(h_, 0x2001, &want, 4, &actual), 0);
    EXPECT_EQ(want, k.status) << k.rate;
    std::vector<uint8_t> out(want, 0xCC);
    EXPECT_EQ(kLib.get_param(h_, 0x1015, out.data(), want - 1, &actual), 3) << k.rate;
    ASSERT_EQ(kLib.get_param(h_, 0x1015, out.data(), want, &actual), 0) << k.rate;
    EXPECT_EQ(actual, k.status);
    int16_t n, e;
    std::memcpy(&n, &out[12], 2);
    std::memcpy(&e, &out[14], 2);
    EXPECT_EQ(n, static_cast<int16_t>(k.near));
    EXPECT_EQ(16u + 20u * static_cast<uint32_t>(n + e), k.status);
    int16_t bits;  // tap-length bits of the default 576 taps
    std::memcpy(&bits, &out[16 + 12], 2);
    EXPECT_EQ(bits, 10);
    ASSERT_EQ(kLib.get_param(h_, 0x2005, &want, 4, &actual), 0);
    EXPECT_EQ(want, 4 + k.dump_channels * (4 + 4 * 576));
    out.assign(want, 0xCC);
    ASSERT_EQ(kLib.get_param(h_, 0x1013, out.data(), want, &actual), 0);
    EXPECT_EQ(actual, want);
    uint32_t channels;
    std::memcpy(&channels, out.data(), 4);
    EXPECT_EQ(channels, k.dump_channels);
    int16_t taps;
    std::memcpy(&taps, &out[4], 2);
    EXPECT_EQ(taps, 576);
    for (uint32_t i = 8; i < 8 + 2 * 576; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(kLib.get_param(h_, 0x1013, out.data(), want - 1, &actual), 3);
  }
}

// A non-zero first field of the level-gate record (0x100B) brings in the
// second activity detector and the gate's 80-byte level tracker.
TEST_F(EfData, LevelGateLaysOutItsTracker) {
  uint32_t sizes[2] = {};
  for (int16_t on : {0, 1}) {
    Configure(16000, 2, 1, 1u << 3);
    int16_t gate[10] = {on, 160, 3, 2, 50, 10, 1000, 0, 2000, 0};
    ASSERT_EQ(kLib.set_param(h_, 0x100B, gate, sizeof(gate)), 0);
    ASSERT_EQ(Install(&sizes[on]), 0);
    EXPECT_TRUE(GuardIntact(sizes[on]));
    EXPECT_LE(lib()->f.data_used, sizes[on]);
    if (on == 0) {
      EXPECT_EQ(hdr().level_track, nullptr);
      EXPECT_EQ(hdr().actdet2, nullptr);
      continue;
    }
    ASSERT_NE(hdr().level_track, nullptr);
    EXPECT_NE(hdr().actdet2, nullptr);
    const auto* t = static_cast<const vpb_actgate_state_t*>(hdr().level_track);
    EXPECT_EQ(t->words[0], VPB_ACTGATE_WORD_INIT);
    const auto* base = data_.data();
    EXPECT_GE(static_cast<const uint8_t*>(hdr().level_track) + 80, base);
    EXPECT_LE(static_cast<const uint8_t*>(hdr().level_track) + 80, base + lib()->f.data_used);
  }
  EXPECT_EQ(sizes[1], sizes[0] + 80 + 136);
}

// Bit 4: the pre-processing block from the main tuning's bytes 28 to 156
// (its prefilter's section count first, held to 0 .. 2 by the tuning) and a
// 64-byte companion at 50 Hz.
TEST_F(EfData, PreProcessingBlock) {
  struct Case {
    uint32_t near;
    int32_t sections;
  };
  for (const Case& k : {Case{2, 0}, Case{3, 2}, Case{2, 5}, Case{2, -1}}) {
    Configure(16000, k.near, 1, (1u << 3) | (1u << 4));
    std::vector<uint8_t> main(2952, 0);
    std::memcpy(&main[28], &k.sections, 4);
    ASSERT_EQ(kLib.set_param(h_, 6, main.data(), static_cast<uint32_t>(main.size())), 0);
    uint32_t size = 0;
    ASSERT_EQ(Install(&size), 0) << k.near << " " << k.sections;
    EXPECT_TRUE(GuardIntact(size));
    const auto* corr = static_cast<const mm_mic_corr_t*>(hdr().preproc);
    const auto* hpf = static_cast<const mm_steered_hpf_t*>(hdr().preproc_companion);
    ASSERT_NE(corr, nullptr);
    ASSERT_NE(hpf, nullptr);
    EXPECT_EQ(corr->channels, k.near);
    EXPECT_EQ(hpf->cutoff, 50);
    EXPECT_EQ(hpf->channels, static_cast<int32_t>(k.near));
    // The channel buffers and the filter memory of the sections in use lie
    // before the companion.
    mm_mic_corr_params_t prm = {};
    prm.prefilter.count = k.sections < 0 ? 0 : (k.sections > 2 ? 2 : k.sections);
    const auto* end = reinterpret_cast<const uint8_t*>(corr) +
                      mm_mic_corr_init(&prm, nullptr, 160, static_cast<int32_t>(k.near));
    EXPECT_LE(end, reinterpret_cast<const uint8_t*>(hpf));
    EXPECT_LE(reinterpret_cast<const uint8_t*>(hpf) + 64, data_.data() + lib()->f.data_used);
  }
  Configure(16000, 2, 1, 1u << 3);
  uint32_t size = 0;
  ASSERT_EQ(Install(&size), 0);
  EXPECT_EQ(hdr().preproc, nullptr);
  EXPECT_EQ(hdr().preproc_companion, nullptr);
}

// Each feature bit brings its block into the data memory, initialised, and
// leaves it out when clear; every block lies between the header and the
// used size.
TEST_F(EfData, FeatureBlocks) {
  struct Case {
    const char* what;
    uint32_t rate, near, flags;
    void* ef_data_named_t::*slot;
  } cases[] = {
      {"time-domain canceller", 16000, 2, 1u << 3, &ef_data_named_t::lec},
      {"frequency-domain filter", 16000, 2, (1u << 3) | 1u, &ef_data_named_t::fdaf},
      {"band statistics", 16000, 2, (1u << 3) | (1u << 8), &ef_data_named_t::band_stats},
      {"band noise floor", 48000, 3, 1u << 9, &ef_data_named_t::band_floor},
      {"calibrator", 16000, 3, 1u << 24, &ef_data_named_t::calib},
      {"auxiliary block", 8000, 2, 1u << 24, &ef_data_named_t::aux_region},
      {"bit-29 block", 32000, 2, 1u << 29, &ef_data_named_t::bit29},
      {"suppression front", 16000, 2, 1u << 23, &ef_data_named_t::ns_front},
      {"suppression control", 8000, 3, 1u << 23, &ef_data_named_t::nsctl},
      {"suppression state", 48000, 2, 1u << 23, &ef_data_named_t::ns},
  };
  for (const Case& k : cases) {
    for (bool on : {false, true}) {
      Configure(k.rate, k.near, 1, on ? k.flags : 0);
      uint32_t size = 0;
      ASSERT_EQ(Install(&size), 0) << k.what << " " << on;
      EXPECT_TRUE(GuardIntact(size));
      const auto* p = static_cast<const uint8_t*>(hdr().*k.slot);
      EXPECT_EQ(p != nullptr, on) << k.what;
      if (p == nullptr) continue;
      EXPECT_GE(p, data_.data() + EF_DATA_HEADER_SIZE) << k.what;
      EXPECT_LT(p, data_.data() + lib()->f.data_used) << k.what;
    }
  }
  // What each block was set up with.
  Configure(16000, 3, 2, (1u << 3) | 1u | (1u << 8) | (1u << 9));
  uint32_t size = 0;
  ASSERT_EQ(Install(&size), 0);
  const auto* lec = static_cast<const vpb_lec_state_t*>(hdr().lec);
  EXPECT_EQ(lec->paths, 3 + 2);  // two band blocks at 16000 Hz: a second group of two
  EXPECT_EQ(lec->refs, 2);       // two far channels, mode bits 0: two references
  EXPECT_EQ(lec->frame_len, 160);
  EXPECT_EQ(lec->energy_shift, 7);
  const auto* fdaf = static_cast<const vpb_fdaf_state_t*>(hdr().fdaf);
  EXPECT_EQ(fdaf->b1, 513);
  const auto* lay = static_cast<const vpb_band_layout_t*>(hdr().band_layout);
  EXPECT_EQ(lay->n_bins, 513);
  EXPECT_EQ(lay->n_bands, 32);
  EXPECT_EQ(lay->edges[32], 513);
  EXPECT_EQ(*hdr().gain_ceiling, 32767);
  const auto* stats = static_cast<const vpb_band_stats_state_t*>(hdr().band_stats);
  EXPECT_EQ(stats->g[0], 32767);
  EXPECT_EQ(stats->exp_word, 700 + 3);
  EXPECT_EQ(hdr().band_exp_word, 700 + 3);
  EXPECT_EQ(static_cast<const vpb_band_floor_state_t*>(hdr().band_floor)->fft_len, 512);
  // Look-ahead: the second reference gets a delay line per band block.
  int32_t ahead = 100;
  ASSERT_EQ(kLib.set_param(h_, 0x1005, &ahead, 4), 0);
  uint32_t with_lines = 0;
  ASSERT_EQ(Install(&with_lines), 0);
  EXPECT_EQ(with_lines - size, 2u * ((2u * 100u + 329u) & ~7u));
  EXPECT_NE(hdr().ref_delay[1][1], nullptr);
  EXPECT_EQ(hdr().ref_delay[0][0], nullptr);
}

// Two microphones and bit 24: the auxiliary block is laid out with its
// defaults and the derived record says so; three microphones leave it out
// and grow the noise-suppression group by the state's work size.
TEST_F(EfData, AuxiliaryBlockAndThirdMicrophone) {
  Configure(16000, 2, 1, (1u << 23) | (1u << 24));
  uint32_t size = 0;
  ASSERT_EQ(Install(&size), 0);
  EXPECT_EQ(hdr().aux_word, EF_AUX_LAID_OUT);
  EXPECT_EQ(hdr().aux.params.window_frames, 40);
  EXPECT_EQ(hdr().aux.params.step_near_low, 256);
  ASSERT_NE(hdr().aux.anchor.work, nullptr);
  const auto* work = reinterpret_cast<const uint8_t*>(hdr().aux.anchor.work);
  EXPECT_GE(work, static_cast<const uint8_t*>(hdr().aux_region) + 16);
  EXPECT_EQ(hdr().ns_extra, nullptr);
  // Its status record: the frame length and its gain (unity) at half-word 11.
  std::vector<uint8_t> out(52, 0xCC);
  uint32_t actual = 0;
  ASSERT_EQ(kLib.get_param(h_, 0x1014, out.data(), 52, &actual), 0);
  int32_t frame;
  int16_t g;
  std::memcpy(&frame, out.data(), 4);
  std::memcpy(&g, &out[22], 2);
  EXPECT_EQ(frame, hdr().aux.frame);
  EXPECT_EQ(g, 32767);
  Configure(16000, 3, 1, (1u << 23) | (1u << 24));
  ASSERT_EQ(Install(&size), 0);
  EXPECT_EQ(hdr().aux_word, 0u);
  EXPECT_EQ(hdr().aux_region, nullptr);
  const auto* extra = static_cast<const uint8_t*>(hdr().ns_extra);
  ASSERT_NE(extra, nullptr);
  EXPECT_LE(extra + 159632, data_.data() + lib()->f.data_used);
  EXPECT_TRUE(GuardIntact(size));
}

// The suppression and band status records read the laid-out blocks: PID 16
// carries one output gain per bin of the suppression state, its size as
// 0x2018 gives it; 0x1011 the band statistics' smoothed gains (32767).
TEST_F(EfData, SuppressionAndBandStatus) {
  Configure(16000, 2, 1, (1u << 3) | (1u << 8) | (1u << 23));
  uint32_t size = 0;
  ASSERT_EQ(Install(&size), 0);
  EXPECT_EQ(hdr().ns_bins, 513);
  uint32_t want = 0, actual = 0;
  ASSERT_EQ(kLib.get_param(h_, 0x2018, &want, 4, &actual), 0);
  EXPECT_EQ(want, (2u * 513u + 11u) & ~3u);
  std::vector<uint8_t> out(want, 0xCC);
  EXPECT_EQ(kLib.get_param(h_, 16, out.data(), want - 1, &actual), 3);
  ASSERT_EQ(kLib.get_param(h_, 16, out.data(), want, &actual), 0);
  EXPECT_EQ(actual, want);
  int16_t len;
  std::memcpy(&len, &out[4], 2);
  EXPECT_EQ(len, 513);
  out.assign(640, 0xCC);
  ASSERT_EQ(kLib.get_param(h_, 0x1011, out.data(), 640, &actual), 0);
  int16_t g;
  std::memcpy(&g, &out[384], 2);
  EXPECT_EQ(g, 32767);
  EXPECT_EQ(out[600], 0xCC);  // no band noise floor: its bytes untouched
  // The debug descriptor flags the present blocks and gives their arrays'
  // addresses inside the data memory.
  out.assign(876, 0xCC);
  ASSERT_EQ(kLib.get_param(h_, 0xEEEE, out.data(), 876, &actual), 0);
  const int16_t present[9] = {1, 1, 0, 0, 0, 1, 1, 1, 0};
  for (int i = 0; i < 9; ++i) {
    int16_t flag;
    std::memcpy(&flag, &out[2 * i], 2);
    EXPECT_EQ(flag, present[i]) << i;
  }
  // The summary: the calibrator is not laid out (no bit 24), the
  // suppression fields are, so the record is built and 336 bytes long.
  out.assign(336, 0xCC);
  ASSERT_EQ(kLib.get_param(h_, 8, out.data(), 336, &actual), 0);
  EXPECT_EQ(actual, 336u);
  EXPECT_EQ(out[2 * 115], 0);
  EXPECT_EQ(out[335], 0);
  out.assign(876, 0xCC);
  ASSERT_EQ(kLib.get_param(h_, 0xEEEE, out.data(), 876, &actual), 0);
  uint32_t gains;  // the suppression state's output gains
  std::memcpy(&gains, &out[64 + 4 * 8], 4);
  const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_.data()));
  EXPECT_GT(gains, at + EF_DATA_HEADER_SIZE);
  EXPECT_LT(gains, at + lib()->f.data_used);
}

// PID 9 at half resolution writes every other complex entry only.
TEST_F(EfData, SuppressionSpectrumAtHalfResolution) {
  Configure(16000, 2, 1, (1u << 23) | (1u << 26));
  uint32_t size = 0;
  ASSERT_EQ(Install(&size), 0);
  std::vector<uint8_t> out(4096, 0xCC);
  uint32_t actual = 0;
  EXPECT_EQ(kLib.get_param(h_, 9, out.data(), 4095, &actual), 3);
  ASSERT_EQ(kLib.get_param(h_, 9, out.data(), 4096, &actual), 0);
  EXPECT_EQ(actual, 4096u);
  for (uint32_t k = 0; k < 256; ++k) {
    ASSERT_EQ(out[16 * k], 0) << k;         // written: the cleared spectrum
    ASSERT_EQ(out[16 * k + 8], 0xCC) << k;  // left as it was
  }
}

// Bit 29 lays the block out only at full resolution; the pattern
// detectors run pattern 3 at 8000 Hz; the neural detector stays disabled
// without an accelerator and a model.
TEST_F(EfData, Bit29PatternAndNeuralDetectors) {
  for (uint32_t half : {0u, 1u << 26}) {
    Configure(16000, 2, 1, (1u << 29) | half);
    uint32_t size = 0;
    ASSERT_EQ(Install(&size), 0);
    EXPECT_EQ(hdr().bit29 != nullptr, half == 0);
  }
  Configure(8000, 2, 1, 0);
  uint32_t none = 0;
  ASSERT_EQ(Install(&none), 0);
  EXPECT_EQ(hdr().pdet_rfft[0], nullptr);
  for (uint32_t rate : {8000u, 16000u}) {
    Configure(rate, 2, 1, 1u << 25);
    uint32_t size = 0;
    ASSERT_EQ(Install(&size), 0);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(hdr().pdet_cfg[k].mode, rate == 8000 ? 3 : 0);
      EXPECT_EQ(hdr().pdet_cfg[k].rfft.n, 128u);
      EXPECT_EQ(hdr().pdet[k].rfft, hdr().pdet_rfft[k]);
      EXPECT_EQ(hdr().pdet[k].packed_exp[0], EFNN_PDET_EMPTY_EXP);
    }
    EXPECT_EQ(lib()->f.cfg.f.nd.enable, 0u);
    EXPECT_EQ(lib()->f.cfg.f.model_present, 0u);
  }
}

// The calibrator needs its enable word's bit 12: a record its block
// refuses (mode 2) clears it when the tuning is applied.
TEST_F(EfData, CalibratorEnableWord) {
  Configure(16000, 2, 1, 1u << 24);
  std::vector<uint8_t> main(2952, 0);
  const int16_t head[5] = {2, 2, 32, 0, 0};  // microphones, mode 2, check, trim, hold
  std::memcpy(&main[782], head, sizeof(head));
  const uint32_t enable = 1u << 12;
  std::memcpy(&main[792], &enable, 4);
  ASSERT_EQ(kLib.set_param(h_, 6, main.data(), static_cast<uint32_t>(main.size())), 0);
  uint32_t size = 0;
  ASSERT_EQ(Install(&size), 0);
  EXPECT_EQ(hdr().calib, nullptr);
  EXPECT_EQ(lib()->f.cfg.f.calib.enable_word & (1u << 12), 0u);
  main[784] = 0;  // noise-floor mode
  ASSERT_EQ(kLib.set_param(h_, 6, main.data(), static_cast<uint32_t>(main.size())), 0);
  ASSERT_EQ(Install(&size), 0);
  ASSERT_NE(hdr().calib, nullptr);
  EXPECT_EQ(static_cast<const mmb_state_t*>(hdr().calib)->mics, 2);
  // The summary carries the calibrator's gain of microphone 1: unity (Q13)
  // before any frame.
  std::vector<uint8_t> out(336, 0xCC);
  uint32_t actual = 0;
  ASSERT_EQ(kLib.get_param(h_, 8, out.data(), 336, &actual), 0);
  int16_t gain;
  std::memcpy(&gain, &out[2 * 115], 2);
  EXPECT_EQ(gain, 8192);
}

// The frame processing's names for the post-filter, control and shaping
// routines are those routines, not copies.
static_assert(&ef_pf_classify == &mm_level_diff_process);
static_assert(&ef_pf_band_sums == &mm_level_diff_band_sums);
static_assert(&ef_pf_peak_pick == &mm_harmonic_mark);
static_assert(&ef_nsctl_band_presence == &efnn_sector_fractions);
static_assert(&ef_nsctl_level_smooth == &efnn_band_diff_smooth);
static_assert(&ef_band_count_smooth == &efnn_spectral_mismatch);
static_assert(&ef_region_gain_update == &efnn_feature_normalise);
static_assert(&ef_nsctl_gain_scale == &efnn_decision_scale);
static_assert(&ef_hb_level_track == &efnn_level_floor);
static_assert(&ef_hb_spec_feature == &efnn_tonal_notch);
static_assert(&ef_hb_gain_update == &efnn_scaled_add);
static_assert(&ef_band_gain_shape == &efnn_spatial_gain);
static_assert(&ef_pf_frame_update == &efnn_bin_direction);
static_assert(&ef_pf_spec_feature == &mm_pitch_analyse);
static_assert(&ef_pf_level_track == &mm_pitch_track);
static_assert(&ef_pf_peak_ratio == &mm_pitch_confidence);
static_assert(&ef_spec_postproc_run == &efnn_tonal_process);

void Put16(uint8_t* b, int32_t off, int16_t v) { std::memcpy(b + off, &v, 2); }
void Put32(uint8_t* b, int32_t off, int32_t v) { std::memcpy(b + off, &v, 4); }

// The control state machine takes its invalid-bin count from the feature set
// it is given: with few invalid bins the first sector wins over a stronger
// slow share whose fast share is lower, the frame grades strong and the
// simple mode holds the decision; with many the stronger sector stays and
// the frame grades weak.
TEST(EfFrameNames, StateUpdateReadsTheFeatureSetsInvalidCount) {
  struct Case {
    int16_t invalid;
    int8_t speech;
    int8_t sector;
    int16_t hold;
  };
  for (const Case& c : {Case{0, 1, 0, 5}, Case{3, 1, 0, 5}, Case{4, 0, 1, 0}, Case{40, 0, 1, 0}}) {
    efnn_speech_params_t sp = {};
    Put16(sp.bytes, 386, 2 | 32);  // sector choice, simple mode
    Put16(sp.bytes, 388, 3);       // invalid_max
    Put16(sp.bytes, 390, 5);       // hold_frames
    Put16(sp.bytes, 398, 500);     // share_low
    Put16(sp.bytes, 400, 800);     // share_high
    efnn_speech_state_t st = {};
    st.feature_on = 1;
    st.mismatch = 100;
    st.sector_frac[0] = 9000;
    st.sector_frac[1] = 4000;
    st.sector_frac_slow[0] = 1000;
    st.sector_frac_slow[1] = 20000;
    efnn_feature_set_t fs = {};
    fs.in_dir_count = c.invalid;
    ef_nsctl_state_update(&sp, &st, &fs);
    EXPECT_EQ(st.speech, c.speech) << c.invalid;
    EXPECT_EQ(st.best_sector, c.sector) << c.invalid;
    EXPECT_EQ(st.hold, c.hold) << c.invalid;
  }
}

// The two spatial enables: both set, then cleared by the record's decision
// (active clears the second, inactive the first), by a second level below
// its threshold (control word bit 2) and by the state's level (bit 0).
TEST(EfFrameNames, SpatialStageGate) {
  struct Case {
    int8_t speech;
    int32_t word;
    int16_t level_b;
    int32_t level;
    uint8_t a, b;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 1, 0},           {0, 0, 0, 0, 0, 1},   {1, 4, 100, 0, 0, 0},
      {1, 4, 300, 0, 1, 0},         {0, 1, 0, 999, 0, 0}, {0, 1, 0, 1000, 0, 1},
      {0, 0x7fff, 300, 5000, 0, 1},
  };
  uint8_t cfg[1562] = {};
  Put16(cfg, 338, 200);   // second level's threshold while active
  Put16(cfg, 340, -100);  // first level's thresholds, active and not
  Put16(cfg, 1560, -100);
  Put16(cfg, 342, 1000);  // the state's level
  for (const Case& c : cases) {
    efnn_speech_state_t rec = {};
    rec.speech = c.speech;
    rec.level_out_b = c.level_b;
    uint8_t en[3] = {7, 7, 7};
    ef_spatial_stage_gate(cfg, en, c.word, &rec, c.level);
    EXPECT_EQ(en[0], c.a) << int{c.speech} << " " << c.word << " " << c.level;
    EXPECT_EQ(en[1], c.b) << int{c.speech} << " " << c.word << " " << c.level;
    EXPECT_EQ(en[2], 7);
  }
}

// The floor gain (Q12): toward the target (2048, half way per frame) while
// the state's level exceeds the threshold brought to its exponent, else back
// toward 4096; with bit 3 only while the control record is active.
TEST(EfFrameNames, GainFloorTrack) {
  struct Case {
    uint32_t flags;
    int8_t active;
    int32_t level;
    int16_t exp;
    int16_t from, to;
  };
  const Case cases[] = {
      {0, 0, 3000, 8, 4096, 3072},  {0, 0, 1000, 8, 4096, 4096}, {0, 0, 3000, 10, 4096, 4096},
      {0, 0, 5000, 10, 4096, 3072}, {0, 0, 500, 8, 2048, 3072},  {8, 0, 3000, 8, 4096, 4096},
      {8, 0, 3000, 8, 2048, 3072},  {8, 1, 3000, 8, 4096, 3072},
  };
  uint8_t cfg[194] = {};
  Put32(cfg, 184, 1000);   // threshold at exponent 8
  Put16(cfg, 188, 16384);  // approach
  Put16(cfg, 190, 16384);  // relax
  Put16(cfg, 192, 2048);   // target
  for (const Case& c : cases) {
    Put32(cfg, 4, static_cast<int32_t>(c.flags));
    ef_gain_floor_t st = {c.level, c.exp, c.from};
    efnn_speech_state_t rec = {};
    rec.speech = c.active;
    ef_gain_floor_track(cfg, &st, &rec);
    EXPECT_EQ(st.floor_gain, c.to) << c.flags << " " << c.level << " " << c.exp << " " << c.from;
    EXPECT_EQ(st.level, c.level);
  }
}

}  // namespace
