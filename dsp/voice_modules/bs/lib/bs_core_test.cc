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
