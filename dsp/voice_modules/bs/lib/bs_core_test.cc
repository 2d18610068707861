// The per-frame core's frame start, direction gate, hold levels, direct
// branch and gain copy.
#include "bs_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bs_lib_impl.h"

namespace {

struct Gate {
  Gate() : cfg(bs_default_image(), bs_default_image() + BS_CFG_SIZE) {
    bs_doa_read_tuning(cfg.data() + BS_T_DOA, &t);
    EXPECT_EQ(bs_doa_init(&t, nullptr, nullptr, &sz), 0);
    state.assign(sz.state_bytes / 8 + 1, 0);
    work.assign(sz.work_bytes / 8 + 1, 0);
    EXPECT_EQ(bs_doa_init(&t, st(), wk(), &sz), 0);
    st()->active_config = 0;  // no search: the test sets what it would leave
    st()->busy_flag = 1;
    st()->busy_count = 100;
    st()->primary = 1;
  }
  bs_doa_state_t* st() { return reinterpret_cast<bs_doa_state_t*>(state.data()); }
  bs_doa_work_t* wk() { return reinterpret_cast<bs_doa_work_t*>(work.data()); }
  // One frame entered active; the flag it leaves.
  int32_t Frame(int32_t echo) {
    int32_t active = 1;
    const bs_doa_levels_t lv{};
    bs_core_direction(cfg.data(), &t, st(), wk(), &active, nullptr, 0, 0, &lv, echo);
    EXPECT_EQ(st()->active_saved, 1);
    return active;
  }
  std::vector<uint8_t> cfg;
  bs_doa_tuning_t t{};
  bs_doa_sizes_t sz{};
  std::vector<uint64_t> state, work;
};

// A primary sector without updates silences the activity flag after the
// tuned three echo-free frames, as long as one to three sectors are enabled
// and the estimator is busy; an update, an echo or all four sectors keep it.
TEST(BsCore, DirectionGate) {
  ASSERT_EQ(bs_cfg_rd16(bs_default_image(), BS_T_DOA_GATE_FRAMES), 3);
  struct Case {
    const char* name;
    int16_t enabled, updated, busy;
    int32_t echo;
    int32_t first_cleared;  // frame (1-based) from which active is 0; 0: never
  } cases[] = {
      {"two sectors, primary idle", 2, 0, 1, 0, 3},
      {"three sectors, primary idle", 3, 0, 1, 0, 3},
      {"primary updated", 2, 1, 1, 0, 0},
      {"echo", 2, 0, 1, 1, 0},
      {"all four sectors", 4, 0, 1, 0, 0},
      {"no sector", 0, 0, 1, 0, 0},
      {"not busy", 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Gate g;
    g.st()->enabled = c.enabled;
    g.st()->updated[1] = c.updated;
    g.st()->busy_flag = c.busy;
    for (int32_t frame = 1; frame <= 6; ++frame) {
      const bool cleared = c.first_cleared != 0 && frame >= c.first_cleared;
      EXPECT_EQ(g.Frame(c.echo), cleared ? 0 : 1) << c.name << " frame " << frame;
    }
  }
  // An update clears the count: three more idle frames are needed.
  Gate g;
  g.st()->enabled = 2;
  EXPECT_EQ(g.Frame(0), 1);
  EXPECT_EQ(g.Frame(0), 1);
  g.st()->updated[1] = 1;
  EXPECT_EQ(g.Frame(0), 1);
  g.st()->updated[1] = 0;
  EXPECT_EQ(g.Frame(0), 1);
  EXPECT_EQ(g.Frame(0), 1);
  EXPECT_EQ(g.Frame(0), 0);
  // Leaving the busy state clears it too.
  g.st()->busy_flag = 0;
  EXPECT_EQ(g.Frame(0), 1);
  EXPECT_EQ(g.st()->gate_count, 0);
}

// The hold level climbs by 100 in frames whose roll-off is captured while
// it is below the tuned 400 (so it can pass it once), falls by 1 in the
// others down to -400, and its flag is set above the tuned 50. The quiet
// flag follows the spectral change's first level against the tuned level
// while feature bit 5 asks for it. Frames with an echo change nothing.
TEST(BsCore, HoldLevelsAndQuietFlag) {
  Gate g;
  ASSERT_EQ(bs_cfg_rd16(g.cfg.data(), BS_T_HOLD_TOP), 400);
  ASSERT_EQ(bs_cfg_rd16(g.cfg.data(), BS_T_HOLD_LEVEL), 50);
  auto flux = std::make_unique<mm_flux_state_t>();
  auto roll = std::make_unique<mm_rolloff_state_t>();
  std::memset(flux.get(), 0, sizeof(*flux));
  std::memset(roll.get(), 0, sizeof(*roll));
  bs_cfg_wr32(g.cfg.data(), BS_T_QUIET_LEVEL, 1000);
  const int16_t climb[] = {100, 200, 300, 400, 399, 499, 498};
  for (size_t i = 0; i < sizeof(climb) / sizeof(climb[0]); ++i) {
    roll->roll_state = i < 6 ? 1 : 0;
    roll->roll_state2 = 0;
    flux->level_a = i % 2 == 0 ? 999 : 1000;
    bs_core_hold_levels(g.cfg.data(), g.st(), flux.get(), roll.get(), 0);
    EXPECT_EQ(g.st()->hold_level, climb[i]) << i;
    EXPECT_EQ(g.st()->hold_level_flag, 1);
    EXPECT_EQ(g.st()->quiet, i % 2 == 0 ? 1 : 0) << i;
  }
  roll->roll_state = 0;
  roll->roll_state2 = 1;  // the second capture counts as well
  bs_core_hold_levels(g.cfg.data(), g.st(), flux.get(), roll.get(), 0);
  EXPECT_EQ(g.st()->hold_level, 497);  // at or above 400: falls
  roll->roll_state2 = 0;
  for (int32_t i = 0; i < 446; ++i) {
    bs_core_hold_levels(g.cfg.data(), g.st(), flux.get(), roll.get(), 0);
  }
  EXPECT_EQ(g.st()->hold_level, 51);
  EXPECT_EQ(g.st()->hold_level_flag, 1);
  bs_core_hold_levels(g.cfg.data(), g.st(), flux.get(), roll.get(), 0);
  EXPECT_EQ(g.st()->hold_level_flag, 0);
  for (int32_t i = 0; i < 1000; ++i) {
    bs_core_hold_levels(g.cfg.data(), g.st(), flux.get(), roll.get(), 0);
  }
  EXPECT_EQ(g.st()->hold_level, -400);
  // With an echo, and for the quiet flag without feature bit 5, nothing moves.
  roll->roll_state = 1;
  flux->level_a = 0;
  const int16_t quiet = g.st()->quiet;
  bs_core_hold_levels(g.cfg.data(), g.st(), flux.get(), roll.get(), 1);
  EXPECT_EQ(g.st()->hold_level, -400);
  EXPECT_EQ(g.st()->quiet, quiet);
  bs_cfg_wr32(g.cfg.data(), BS_T_DOA,
              bs_cfg_rd32(g.cfg.data(), BS_T_DOA) & ~static_cast<int32_t>(BS_DOA_F_QUIET));
  bs_core_hold_levels(g.cfg.data(), g.st(), flux.get(), roll.get(), 0);
  EXPECT_EQ(g.st()->quiet, quiet);
  EXPECT_EQ(g.st()->hold_level, -300);
}

// Without a held direction neither the separation nor the direction
// windows shape the frame: the activity flag from before the gate returns,
// the first window is unity, the separation silent, and the spectral state
// holds the primary spectrum (halves widened to the upper 16 bits) and its
// magnitudes, at exponents 31 - e and 15 - e.
TEST(BsCore, DirectBranchTakesThePrimaryAsItIs) {
  Gate g;
  auto window = std::make_unique<mm_dirgain_state_t>();
  auto sep = std::make_unique<mm_steer_sep_state_t>();
  auto spec = std::make_unique<mm_spec_state_t>();
  std::memset(window.get(), 0x11, sizeof(*window));
  std::memset(sep.get(), 0x11, sizeof(*sep));
  std::memset(spec.get(), 0x11, sizeof(*spec));
  constexpr int32_t kN = 257;
  std::vector<int32_t> x(kN);
  std::vector<int16_t> mag(kN);
  for (int32_t k = 0; k < kN; ++k) {
    const int16_t re = static_cast<int16_t>(-300 * k), im = static_cast<int16_t>(7 * k + 1);
    x[k] = static_cast<int32_t>(static_cast<uint16_t>(re) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(im)) << 16));
    mag[k] = static_cast<int16_t>(k);
  }
  g.st()->active_saved = 1;
  int32_t active = 0;  // cleared by the gate
  bs_core_direct(g.cfg.data(), g.st(), window.get(), sep.get(), spec.get(), x.data(), mag.data(), 4,
                 kN, &active);
  EXPECT_EQ(active, 1);
  for (int16_t v : window->gain_main) ASSERT_EQ(v, 16384);
  for (int16_t v : sep->magnitude) ASSERT_EQ(v, 0);
  EXPECT_EQ(sep->exponent, 15);
  for (int32_t k = 0; k < kN; ++k) {
    EXPECT_EQ(spec->acc[k][0], static_cast<int32_t>(static_cast<int16_t>(-300 * k)) * 65536) << k;
    EXPECT_EQ(spec->acc[k][1], (7 * k + 1) * 65536) << k;
    EXPECT_EQ(spec->mag[k], k);
  }
  EXPECT_EQ(spec->acc[kN][0], 0x11111111);  // bins beyond the transform untouched
  EXPECT_EQ(spec->mag_exp, 11);
  EXPECT_EQ(spec->acc_exp, 27);
  // Without the direction windows (bit 3) the window and separation stay.
  bs_cfg_wr32(g.cfg.data(), BS_T_DOA,
              bs_cfg_rd32(g.cfg.data(), BS_T_DOA) & ~static_cast<int32_t>(BS_DOA_F_WINDOWS));
  std::memset(window.get(), 0x11, sizeof(*window));
  bs_core_direct(g.cfg.data(), g.st(), window.get(), sep.get(), spec.get(), x.data(), mag.data(), 4,
                 kN, &active);
  EXPECT_EQ(window->gain_main[0], 0x1111);
}

// With no sector enabled the frame's gains are not applied and the gain
// copy is unity in all 513 bins; otherwise it is the current gains.
TEST(BsCore, GainCopyIsUnityWithoutSectors) {
  Gate g;
  auto spec = std::make_unique<mm_spec_state_t>();
  std::memset(spec.get(), 0x22, sizeof(*spec));
  for (int32_t k = 0; k < MM_SPEC_BINS; ++k) spec->gain[k] = static_cast<int16_t>(k * 31);
  const uint8_t flag = spec->core_flag;
  g.st()->enabled = 0;
  EXPECT_EQ(bs_core_gain_copy(g.st(), spec.get()), 0);
  for (int32_t k = 0; k < MM_SPEC_BINS; ++k) ASSERT_EQ(spec->gain_copy[k], 16384) << k;
  g.st()->enabled = 2;
  EXPECT_EQ(bs_core_gain_copy(g.st(), spec.get()), 1);
  for (int32_t k = 0; k < MM_SPEC_BINS; ++k) ASSERT_EQ(spec->gain_copy[k], k * 31) << k;
  EXPECT_EQ(spec->core_flag, flag);  // nothing written past the copy
}

// Frames are counted up to the tuned 5; the first block exponent is kept
// before the tuned offset moves all eight.
TEST(BsCore, FrameStartCountsAndOffsetsExponents) {
  Gate g;
  ASSERT_EQ(bs_cfg_rd16(g.cfg.data(), BS_T_FRAME_LIMIT), 5);
  ASSERT_EQ(bs_cfg_rd16(g.cfg.data(), BS_T_EXP_OFFSET), 0);
  const int32_t powers[4] = {};
  int16_t exps[8] = {3, 4, 5, 6, 7, 8, 9, 32767};
  for (int32_t i = 0; i < 3; ++i) bs_core_frame_start(g.cfg.data(), g.st(), powers, exps);
  EXPECT_EQ(g.st()->frame_count, 3);
  for (int32_t i = 0; i < 6; ++i) bs_core_frame_start(g.cfg.data(), g.st(), powers, exps);
  EXPECT_EQ(g.st()->frame_count, 5);
  EXPECT_EQ(g.st()->powers, powers);
  EXPECT_EQ(exps[7], 32767);  // no offset: unchanged
  bs_cfg_wr16(g.cfg.data(), BS_T_EXP_OFFSET, -2);
  bs_core_frame_start(g.cfg.data(), g.st(), powers, exps);
  EXPECT_EQ(g.st()->frame_exp, 3);
  const int16_t want[8] = {1, 2, 3, 4, 5, 6, 7, 32765};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(exps[i], want[i]) << i;
  bs_cfg_wr16(g.cfg.data(), BS_T_EXP_OFFSET, 10);
  bs_core_frame_start(g.cfg.data(), g.st(), powers, exps);
  EXPECT_EQ(exps[7], 32767);  // saturated
  EXPECT_EQ(exps[0], 11);
}

}  // namespace

namespace {

int32_t Pack(int16_t re, int16_t im) {
  return static_cast<int32_t>(static_cast<uint16_t>(re) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(im)) << 16));
}

void SetDoaBits(std::vector<uint8_t>& cfg, uint32_t set, uint32_t clear) {
  const uint32_t w = static_cast<uint32_t>(bs_cfg_rd32(cfg.data(), BS_T_DOA));
  bs_cfg_wr32(cfg.data(), BS_T_DOA, static_cast<int32_t>((w | set) & ~clear));
}

}  // namespace

// The hold arms once the search has been busy for two frames, counts quiet
// frames to its length and then keeps or releases on the band ratio of the
// two microphones, the primary sector's update and the hold level.
TEST(BsCore, HoldDetectorArmsCountsAndDecides) {
  struct Case {
    const char* name;
    int16_t primary_band, second_band;  // per-bin magnitudes inside the band
    int16_t updated, hold_level;
    int16_t flag, count;  // after the frame that reaches the length
  } cases[] = {
      {"second holds, primary updated", 1000, 800, 1, 0, 1, 2},
      {"second holds, hold level high", 1000, 800, 0, 60, 1, 2},
      {"second holds, neither", 1000, 800, 0, 60 - 1, 0, 0},
      {"primary outgrows the second", 1000, 600, 1, 60, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate g;
    SetDoaBits(g.cfg, BS_DOA_F_HOLD, 0);
    bs_cfg_wr16(g.cfg.data(), BS_T_HOLD_DETECT, 3);      // length
    bs_cfg_wr16(g.cfg.data(), BS_T_HOLD_DETECT + 2, 2);  // band 2..5
    bs_cfg_wr16(g.cfg.data(), BS_T_HOLD_DETECT + 4, 6);
    bs_cfg_wr16(g.cfg.data(), BS_T_HOLD_DETECT + 6, 60 - 1);  // level threshold
    bs_cfg_wr32(g.cfg.data(), BS_T_QUIET_LEVEL, 500);
    constexpr int32_t kN = 16;
    std::vector<int16_t> a(kN, 9000), b(kN, 0);  // outside the band: ignored
    for (int32_t k = 2; k < 6; ++k) {
      a[k] = c.primary_band;
      b[k] = c.second_band;
    }
    mm_flux_state_t flux{};
    flux.level_a = 100;  // quiet
    g.st()->busy_count = 1;
    g.st()->updated[1] = c.updated;
    g.st()->hold_level = c.hold_level;
    auto frame = [&](int32_t echo = 0) {
      bs_core_hold_detect(g.cfg.data(), g.st(), &flux, a.data(), b.data(), 0, 0, kN, echo);
    };
    frame();
    EXPECT_EQ(g.st()->hold_flag, 0);  // a busy count of 1 does not arm
    g.st()->busy_count = 2;
    frame(1);
    EXPECT_EQ(g.st()->hold_flag, 0);  // nothing with an echo
    frame();
    EXPECT_EQ(g.st()->hold_flag, 1);
    EXPECT_EQ(g.st()->hold_count, 0);  // the arming frame does not count
    frame();
    flux.level_a = 600;  // not quiet: the counter steps back
    frame();
    EXPECT_EQ(g.st()->hold_count, 0);
    flux.level_a = 100;
    frame();
    frame();
    EXPECT_EQ(g.st()->hold_count, 2);
    frame();
    EXPECT_EQ(g.st()->hold_flag, c.flag);
    EXPECT_EQ(g.st()->hold_count, c.count);
  }
}

// The tuned band is kept within the spectrum: the default band end reaches
// far beyond a 16-bin spectrum, whose last bins would otherwise be summed
// from outside it.
TEST(BsCore, HoldBandKeptWithinTheSpectrum) {
  Gate g;
  SetDoaBits(g.cfg, BS_DOA_F_HOLD, 0);
  ASSERT_GT(bs_cfg_rd16(g.cfg.data(), BS_T_HOLD_DETECT + 4), 16);
  bs_cfg_wr16(g.cfg.data(), BS_T_HOLD_DETECT, 1);
  bs_cfg_wr16(g.cfg.data(), BS_T_HOLD_DETECT + 2, 0);
  // Both spectra in one buffer: the second microphone's lies behind the
  // primary's 8 bins, so a band not kept to 8 bins would read it as the
  // primary's and release the hold.
  std::vector<int16_t> both(16, 100);
  for (int32_t k = 8; k < 16; ++k) both[k] = 30000;
  mm_flux_state_t flux{};
  flux.level_a = INT32_MIN;
  g.st()->busy_count = 2;
  g.st()->updated[1] = 1;
  g.st()->hold_flag = 1;
  bs_core_hold_detect(g.cfg.data(), g.st(), &flux, both.data(), both.data() + 8, 0, 0, 8, 0);
  EXPECT_EQ(g.st()->hold_flag, 1);
  EXPECT_EQ(g.st()->hold_count, 0);
}

struct Held : Gate {
  Held() {
    std::memset(sep.get(), 0, sizeof(*sep));
    std::memset(spec.get(), 0x11, sizeof(*spec));
    for (int32_t k = 0; k < kN; ++k) x[k] = Pack(3000, static_cast<int16_t>(-4000));
    st()->enabled = 2;
  }
  void Run(int32_t band_flag, int32_t echo) {
    for (int32_t k = 0; k < 513; ++k) sep->second_out[k] = Pack(1000, 0);
    bs_core_held(cfg.data(), st(), band_flag, sep.get(), spec.get(), x.data(), copy.data(),
                 power.data(), exps, kN, echo);
  }
  static constexpr int32_t kN = 257;
  std::unique_ptr<mm_steer_sep_state_t> sep = std::make_unique<mm_steer_sep_state_t>();
  std::unique_ptr<mm_spec_state_t> spec = std::make_unique<mm_spec_state_t>();
  std::vector<int32_t> x = std::vector<int32_t>(kN), copy = std::vector<int32_t>(kN, 0),
                       power = std::vector<int32_t>(kN, 0);
  int16_t exps[8] = {4, 6, 0, 0, 0, 0, 0, 0};
};

// The direction windows of a held frame, the per-bin directions set as the
// search would leave them: bins 20-89 from the primary direction (30
// degrees), bins 90-160 from 150 degrees. Beam 0 keeps the first and lowers
// the second; beam 1, on the second window, does the opposite to the
// separation's second output. Not busy, nothing changes.
TEST(BsCore, HeldWindowsFollowThePerBinDirections) {
  for (int16_t busy : {0, 1}) {
    SCOPED_TRACE(busy);
    Held h;
    const auto* dg = reinterpret_cast<const int16_t*>(h.cfg.data() + BS_T_DIRGAIN);
    const auto* bands = reinterpret_cast<const int16_t*>(h.cfg.data() + BS_T_MM_ACTIVITY);
    std::unique_ptr<mm_dirgain_state_t> win[2] = {std::make_unique<mm_dirgain_state_t>(),
                                                  std::make_unique<mm_dirgain_state_t>()};
    for (auto& w : win) ASSERT_EQ(mm_dirgain_init(dg, w.get(), bands, 512), 0);
    const bs_core_windows_t windows{&h.t, h.wk(), {win[0].get(), win[1].get()}, 512};
    h.st()->busy_flag = busy;
    h.st()->primary_angle = 30;
    h.st()->hold_level = 0;
    for (int32_t b = 20; b <= 160; ++b) win[0]->bin_direction[b - 1] = b < 90 ? 30 : 150;
    for (int32_t frame = 0; frame < 60; ++frame) {
      for (int32_t k = 0; k < 513; ++k) h.sep->second_out[k] = Pack(1000, 0);
      bs_core_windows(h.cfg.data(), h.st(), &windows, h.sep.get(), h.power.data(), Held::kN, 0);
    }
    const int16_t* g = win[0]->gain_main;
    const int32_t near = vxf_re16(h.sep->second_out[50]), far = vxf_re16(h.sep->second_out[120]);
    if (busy == 0) {
      EXPECT_EQ(g[50], 16384);
      EXPECT_EQ(g[120], 16384);
      EXPECT_EQ(near, 1000);
      EXPECT_EQ(far, 1000);
      continue;
    }
    EXPECT_GE(g[50], 16000);
    EXPECT_LT(g[120], 8192);
    EXPECT_LT(near, 500);
    EXPECT_GE(far, 950);
  }
}

// With a held direction the spectral state takes the copy of the primary
// spectrum and its magnitudes; the separation's magnitudes are those of its
// second output with the tuned scale (Q13) and the second exponent.
TEST(BsCore, HeldBranchTakesTheCopy) {
  Held h;
  ASSERT_EQ(bs_cfg_rd16(h.cfg.data(), BS_T_SEP_SCALE), 32767);
  h.Run(0, 0);
  for (int32_t k = 0; k < Held::kN; ++k) {
    ASSERT_EQ(h.copy[k], h.x[k]);
    ASSERT_EQ(h.spec->acc[k][0], 3000 << 15);
    ASSERT_EQ(h.spec->acc[k][1], -4000 * 32768);
    ASSERT_NEAR(h.spec->mag[k], 5000, 25);  // the root is good to 0.5 %
  }
  EXPECT_EQ(h.spec->acc[Held::kN][0], 0x11111111);
  EXPECT_EQ(h.spec->mag_exp, 11);
  EXPECT_EQ(h.spec->acc_exp, 26);
  EXPECT_NEAR(h.sep->magnitude[0], 1000, 5);  // bin 0 is not scaled
  EXPECT_NEAR(h.sep->magnitude[1], 4000, 20);
  EXPECT_EQ(h.sep->exponent, 9);
  // The copy's exponent one higher with bit 21; the equaliser's switches
  // leave the separation's magnitudes unscaled.
  SetDoaBits(h.cfg, BS_DOA_F_COPY_EXP | BS_DOA_F_CLEAR_SECOND | BS_DOA_F_SEPARATE | BS_DOA_F_EQ, 0);
  h.Run(0, 0);
  EXPECT_EQ(h.spec->acc_exp, 27);
  EXPECT_EQ(h.sep->magnitude[1], 0);  // bit 0 cleared the second output
}

// The second output is cleared by bit 0, or, with separation on and the
// direction established, when no sector is enabled, on an echo unless bit
// 12 allows it, or when the band detector has fired.
TEST(BsCore, HeldBranchClearsTheSecondOutput) {
  struct Case {
    const char* name;
    uint32_t set, clear;
    int16_t enabled, busy_count, switched;
    int32_t echo, band_flag;
    bool cleared;
  } cases[] = {
      {"separation off", 0, BS_DOA_F_SEPARATE, 0, 100, 1, 1, 1, false},
      {"bit 0", BS_DOA_F_CLEAR_SECOND, BS_DOA_F_SEPARATE, 2, 100, 1, 0, 0, true},
      {"no sector", BS_DOA_F_SEPARATE, 0, 0, 100, 1, 0, 0, true},
      {"echo", BS_DOA_F_SEPARATE, BS_DOA_F_SEP_ECHO, 2, 100, 1, 1, 0, true},
      {"echo allowed", BS_DOA_F_SEPARATE | BS_DOA_F_SEP_ECHO, 0, 2, 100, 1, 1, 0, false},
      {"band detector", BS_DOA_F_SEPARATE, 0, 2, 100, 1, 0, 1, true},
      {"busy count short", BS_DOA_F_SEPARATE, 0, 0, 9, 1, 0, 1, false},
      {"not switched", BS_DOA_F_SEPARATE | BS_DOA_F_SWITCHED, 0, 0, 100, 0, 0, 1, false},
      {"switched", BS_DOA_F_SEPARATE | BS_DOA_F_SWITCHED, 0, 0, 100, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Held h;
    SetDoaBits(h.cfg, c.set, c.clear);
    bs_cfg_wr16(h.cfg.data(), BS_T_DOA_BUSY_MIN, 10);
    h.st()->enabled = c.enabled;
    h.st()->busy_count = c.busy_count;
    h.st()->switched = c.switched;
    h.Run(c.band_flag, c.echo);
    EXPECT_EQ(h.sep->second_out[512] == 0, c.cleared);
    EXPECT_EQ(h.sep->magnitude[1] == 0, c.cleared);
  }
}
