// Sound direction estimator: set-up, scoring, azimuth map and the sector
// decision, on hand-made spectra and on talkers rendered onto the arrays.
#include "mm_doa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "voice/vx_direction_scenes.h"
#include "voice/vx_signal_kit.h"
#include "vx_fixed.h"

namespace {

constexpr int kN = 512;

mm_doa_tuning_t BaseTuning(bool pairwise) { return vx::kit::SquareDirectionTuning(pairwise); }

struct Estimator {
  mm_doa_tuning_t t;
  std::vector<uint64_t> state, work;
  mm_doa_state_t* st = nullptr;
  mm_doa_work_t* wk = nullptr;
  explicit Estimator(const mm_doa_tuning_t& tuning) : t(tuning) {
    mm_doa_sizes_t sz{};
    EXPECT_EQ(mm_doa_init(&t, nullptr, nullptr, &sz, kN), 0);
    state.assign(sz.state_bytes / 8 + 1, 0x5555555555555555ull);
    work.assign(sz.work_bytes / 8 + 1, 0x5555555555555555ull);
    st = reinterpret_cast<mm_doa_state_t*>(state.data());
    wk = reinterpret_cast<mm_doa_work_t*>(work.data());
    EXPECT_EQ(mm_doa_init(&t, st, wk, &sz, kN), 0);
  }
  void Score(int32_t active, const std::vector<std::vector<int32_t>>& spectra) {
    const int32_t* p[8] = {};
    for (size_t m = 0; m < spectra.size(); ++m) p[m] = spectra[m].data();
    if (t.mode_word & MM_DOA_BIT_PAIRWISE) {
      mm_doa_score_pairs(&t, st, wk, active, p);
    } else {
      mm_doa_score_matrix(&t, st, wk, active, p);
    }
  }
};

// Shares of a scene's frames after the first second.
struct SceneResult {
  int speech_frames = 0;
  int right_sector = 0;
  int map_near = 0;
  int frames_to_follow = -1;
  int flagged_noise_frames = 0;
  int noise_frames = 0;
};

SceneResult RunScene(int deg, int deg2, double switch_s, double talk_s, bool talker) {
  SceneResult r;
  double switched = -1;
  for (const auto& f : vx::kit::RunDirectionScene(deg, deg2, switch_s, talk_s, talker)) {
    if (f.time_s <= 1.0) continue;
    if (!talker) {
      ++r.noise_frames;
      if (f.flag_count > 0) ++r.flagged_noise_frames;
      continue;
    }
    if (deg2 >= 0 && f.truth == deg2 && switched < 0) switched = f.time_s;
    if (!f.active) continue;
    ++r.speech_frames;
    if (f.primary == vx::kit::SquareSectorOf(f.truth)) ++r.right_sector;
    if (vx::kit::AngleDistance(f.map_peak, f.truth) <= 15) ++r.map_near;
    if (switched >= 0 && r.frames_to_follow < 0 && f.primary == vx::kit::SquareSectorOf(deg2)) {
      r.frames_to_follow = (int)std::lround((f.time_s - switched) / 0.02) + 1;
    }
  }
  return r;
}

TEST(MmDoaQuality, TalkerSectorAndMapPeakFromFourDirections) {
  for (const int deg : {30, 120, 210, 300}) {
    SCOPED_TRACE(deg);
    const SceneResult r = RunScene(deg, -1, 0, 3.0, true);
    ASSERT_GT(r.speech_frames, 50);
    const double sector = (double)r.right_sector / r.speech_frames;
    const double near = (double)r.map_near / r.speech_frames;
    RecordProperty("sector_share_" + std::to_string(deg), std::to_string(sector));
    std::printf(
        "talker at %3d: right sector in %.1f %% of %d speech frames, map peak within 15"
        " degrees in %.1f %%\n",
        deg, 100 * sector, r.speech_frames, 100 * near);
    EXPECT_GE(sector, 0.90);
    EXPECT_GE(near, 0.90);
  }
}

TEST(MmDoaQuality, MovingTalkerIsFollowedWithinOneSecond) {
  const SceneResult r = RunScene(30, 210, 2.0, 4.0, true);
  std::printf("talker 30 -> 210 degrees: followed after %d frames\n", r.frames_to_follow);
  ASSERT_GE(r.frames_to_follow, 0);
  EXPECT_LE(r.frames_to_follow, 50);
}

TEST(MmDoaQuality, NoiseAloneLocksNoSector) {
  // Every frame after the first second is flagged active, as a detector
  // fooled by the noise would flag it.
  const SceneResult r = RunScene(30, -1, 0, 3.0, false);
  ASSERT_GT(r.noise_frames, 100);
  std::printf("noise alone: a sector flagged in %d of %d frames\n", r.flagged_noise_frames,
              r.noise_frames);
  EXPECT_LE(r.flagged_noise_frames, r.noise_frames / 20);
}

TEST(MmDoaQuality, PairwiseHistogramAndTargetFromFourDirections) {
  for (const int deg : {30, 120, 210, 300}) {
    SCOPED_TRACE(deg);
    int speech = 0, near = 0, target = 0;
    for (const auto& f : vx::kit::RunDirectionScene(deg, -1, 0, 3.0, true, true)) {
      if (f.time_s <= 1.5 || !f.active) continue;  // the histogram is rebuilt every 10 frames
      ++speech;
      near += vx::kit::AngleDistance(f.map_peak, deg) <= 15;
      target += vx::kit::AngleDistance(f.target_az, deg) <= 15;
    }
    ASSERT_GT(speech, 50);
    std::printf(
        "pairwise, talker at %3d: histogram peak within 15 degrees in %.1f %%, target in"
        " %.1f %% of %d speech frames\n",
        deg, 100.0 * near / speech, 100.0 * target / speech, speech);
    EXPECT_GE(near, speech * 9 / 10);
    EXPECT_GE(target, speech * 9 / 10);
  }
}

TEST(MmDoaQuality, VoteVariantFollowsTheMovingTalker) {
  // Bit 19 alone: the sector decision by votes over the last frames.
  int speech = 0, right = 0, follow = -1;
  double switched = -1;
  for (const auto& f :
       vx::kit::RunDirectionScene(30, 210, 2.0, 4.0, true, false, MM_DOA_BIT_VOTE)) {
    if (f.truth == 210 && switched < 0) switched = f.time_s;
    if (f.truth < 0 || !f.active) continue;
    ++speech;
    right += f.primary == vx::kit::SquareSectorOf(f.truth);
    if (switched >= 0 && follow < 0 && f.primary == vx::kit::SquareSectorOf(210)) {
      follow = (int)std::lround((f.time_s - switched) / 0.02) + 1;
    }
  }
  std::printf("vote variant: right sector in %.1f %% of %d speech frames, followed after %d\n",
              100.0 * right / speech, speech, follow);
  EXPECT_GE(right, speech * 9 / 10);
  ASSERT_GE(follow, 0);
  EXPECT_LE(follow, 50);
}

// ---- Set-up ------------------------------------------------------------------

TEST(MmDoaInit, GridTablesAndRefusal) {
  mm_doa_tuning_t t = BaseTuning(false);
  t.n_dirs = 40;
  t.bin_hi_a = 400;
  mm_doa_sizes_t big{}, ref{};
  ASSERT_EQ(mm_doa_init(&t, nullptr, nullptr, &big, kN), 0);
  mm_doa_tuning_t t31 = t;
  t31.n_dirs = 31;
  t31.bin_hi_a = 255;
  ASSERT_EQ(mm_doa_init(&t31, nullptr, nullptr, &ref, kN), 0);
  EXPECT_EQ(big.state_bytes, ref.state_bytes);  // more than 31 candidates behave as 31
  EXPECT_EQ(big.work_bytes, ref.work_bytes);    // tables never longer than 255 bins
  Estimator e(t);
  EXPECT_EQ(e.st->n_dirs, 31);
  EXPECT_EQ(e.st->table_bins, 255);
  EXPECT_EQ(e.st->dir_angle[30], 180);
  EXPECT_EQ(e.st->dir_phase[0], -90 * 46604);
  EXPECT_EQ(e.wk->phase_tab[0][0][30 - 0] != nullptr, true);
  // The built-in background: zero at the grid's edges, a few hundred in the middle.
  EXPECT_EQ(e.wk->bg_map[0][0], 0);
  EXPECT_GT(e.wk->bg_map[0][15 * 31 + 15], 100);
  EXPECT_LE(e.wk->bg_map[0][15 * 31 + 15], 500);

  // A second area one word short of the layout.
  mm_doa_sizes_t small = big;
  small.work_bytes -= 8;
  std::vector<uint64_t> a(big.state_bytes / 8 + 1), b(big.work_bytes / 8 + 1);
  EXPECT_EQ(mm_doa_init(&t, reinterpret_cast<mm_doa_state_t*>(a.data()),
                        reinterpret_cast<mm_doa_work_t*>(b.data()), &small, kN),
            MM_DOA_TOO_SMALL);

  // Another grid step leaves the background maps at zero.
  t.grid_step = 5;
  Estimator z(t);
  int64_t sum = 0;
  for (int i = 0; i < 31 * 31; ++i) sum += z.wk->bg_map[0][i] + z.wk->bg_map[1][i];
  EXPECT_EQ(sum, 0);
}

// ---- Scoring -------------------------------------------------------------------

// Spectra of `mics` microphones, every one a copy of the same noise spectrum.
std::vector<std::vector<int32_t>> SameSpectra(int mics, uint32_t seed) {
  vx::kit::Rng r{seed};
  std::vector<int32_t> one(kN / 2 + 1);
  for (auto& w : one) w = vxf_pack16((int16_t)(r.Uniform() * 8000), (int16_t)(r.Uniform() * 8000));
  return std::vector<std::vector<int32_t>>(mics, one);
}

TEST(MmDoaScore, IdenticalSpectraScoreBroadsideHighest) {
  for (const bool pairwise : {false, true}) {
    SCOPED_TRACE(pairwise);
    Estimator e(BaseTuning(pairwise));
    e.Score(1, SameSpectra(4, 3));
    const int n = 31, h = 15;
    if (pairwise) {
      for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < n; ++r) {
          if (r != h) {
            EXPECT_GT(e.st->map[p * n + h], e.st->map[p * n + r]) << r;
          }
        }
      }
    } else {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          if (i != h || j != h) {
            EXPECT_GT(e.st->map_rows[h][h], e.st->map_rows[i][j]);
          }
        }
      }
    }
  }
}

TEST(MmDoaScore, ZeroSpectrumScoresAsNinetyDegreesInPairwiseMode) {
  // mm_atan2_deg(0, 0) is 90 degrees: with the first microphone of pair 0
  // (microphone 1) silent the kernels equal those of a pair whose second
  // microphone is the first turned by a quarter (B = i A: phase +90 degrees).
  auto z1 = SameSpectra(4, 5);
  for (auto& w : z1[1]) w = 0;
  auto q1 = SameSpectra(4, 5);
  for (size_t k = 0; k < q1[0].size(); ++k) {
    const int16_t re = vxf_re16(q1[0][k]), im = vxf_im16(q1[0][k]);
    q1[0][k] = vxf_pack16((int16_t)-im, re);  // microphone 0 = i x microphone 1
  }
  Estimator c(BaseTuning(true)), d(BaseTuning(true));
  c.Score(1, z1);
  d.Score(1, q1);
  for (int r = 0; r < 31; ++r) {
    for (int k = 8; k < 179; ++k) ASSERT_EQ(c.wk->kernel[0][r][k - 1], d.wk->kernel[0][r][k - 1]);
  }
}

TEST(MmDoaScore, BackgroundAdaptsOnlyWhenInactive) {
  mm_doa_tuning_t t = BaseTuning(false);
  t.bg_alpha = 0;  // the background takes each inactive frame's scores
  t.bg_thr = 0;
  Estimator e(t);
  const auto one = SameSpectra(4, 11), other = SameSpectra(4, 12);
  e.Score(0, one);
  const std::vector<int32_t> bg(e.wk->bg_map[0], e.wk->bg_map[0] + 31 * 31);
  for (int i = 0; i < 31; ++i) {
    for (int j = 0; j < 31; ++j) ASSERT_EQ(e.st->map_rows[i][j], 0);
  }
  e.Score(1, other);  // active: background kept, and still subtracted
  EXPECT_EQ(std::vector<int32_t>(e.wk->bg_map[0], e.wk->bg_map[0] + 31 * 31), bg);
  Estimator fresh(t);
  fresh.Score(1, other);
  std::vector<int32_t> raw(31 * 31);
  for (int i = 0; i < 31; ++i) {
    for (int j = 0; j < 31; ++j) {
      // `fresh` subtracts its built-in background; add it back for the raw score.
      const int32_t s = fresh.st->map_rows[i][j] + fresh.wk->bg_map[0][i * 31 + j];
      EXPECT_EQ(e.st->map_rows[i][j], std::max(0, s - bg[i * 31 + j]));
    }
  }
  // The busy-background count stops at 32767.
  e.st->bg_count = 32766;
  e.Score(1, other);
  e.Score(1, other);
  EXPECT_EQ(e.st->bg_flag, 1);
  EXPECT_EQ(e.st->bg_count, 32767);
}

// ---- Azimuth map and sector decision -------------------------------------------

// The first candidate pair (row, column) whose azimuth is `deg`, or (-1, -1).
std::pair<int, int> PairAt(Estimator& e, int deg) {
  for (int i = 0; i < 31; ++i) {
    for (int j = 0; j < 31; ++j) {
      std::memset(e.st->map, 0, 31 * 32 * 4);
      if (std::abs(j - 15) > std::min(i, 30 - i)) continue;
      e.st->map_rows[i][j] = 1000;
      e.st->frame_counter = 1000;
      mm_doa_azimuth_map(&e.t, e.st, e.wk, 1);
      int peak = 0;
      for (int a = 1; a < 360; ++a) {
        if (e.st->az_copy[a] > e.st->az_copy[peak]) peak = a;
      }
      if (e.st->az_copy[peak] == 1000 && peak == deg) return {i, j};
    }
  }
  return {-1, -1};
}

TEST(MmDoaMap, SectorBoundaryBelongsToTheSectorStartingThere) {
  Estimator e(BaseTuning(false));
  const auto at = PairAt(e, 90);
  ASSERT_GE(at.first, 0);
  const struct {
    int16_t bounds[4];
    int sector;
  } cases[] = {
      {{0, 90, 180, 270}, 1},        // on b1
      {{-180, -90, 0, 90}, 3},       // on b3
      {{90, 180, 270, 360}, 0},      // on b0
      {{-270, -200, -100, -50}, 0},  // on b0 + 360
  };
  for (const auto& c : cases) {
    std::memcpy(e.st->sector_bounds, c.bounds, sizeof(c.bounds));
    std::memset(e.st->map, 0, 31 * 32 * 4);
    e.st->map_rows[at.first][at.second] = 5000;
    mm_doa_azimuth_map(&e.t, e.st, e.wk, 1);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(e.st->sector_max[s], s == c.sector ? 5000 : 0) << s;
  }
}

TEST(MmDoaMap, BytesSaturateAndUnforcedRebuildWaitsForThePeriod) {
  Estimator e(BaseTuning(false));
  std::memset(e.st->map, 0, 31 * 32 * 4);
  e.st->map_rows[5][10] = 0x7FFFFFFF;
  e.st->map_rows[20][5] = 100;
  mm_doa_azimuth_map(&e.t, e.st, e.wk, 1);
  int top = 0;
  for (int a = 0; a < 360; ++a) top = std::max<int>(top, e.st->az_bytes[a]);
  EXPECT_EQ(top, 255);
  EXPECT_EQ(e.st->frame_counter, 0);
  const std::vector<uint8_t> before(e.st->az_bytes, e.st->az_bytes + 360);
  std::memset(e.st->map, 0, 31 * 32 * 4);
  for (int f = 1; f < e.t.update_period; ++f) {
    e.st->frame_counter = f;  // the frame core counts the frames
    mm_doa_azimuth_map(&e.t, e.st, e.wk, 0);
    ASSERT_EQ(std::vector<uint8_t>(e.st->az_bytes, e.st->az_bytes + 360), before);
  }
  e.st->frame_counter = e.t.update_period;
  e.st->map_rows[15][15] = 0x7FFFFFFF;  // broadside of both pairs: never on the map
  mm_doa_azimuth_map(&e.t, e.st, e.wk, 0);
  EXPECT_EQ(e.st->frame_counter, 0);
  for (int a = 0; a < 360; ++a) ASSERT_EQ(e.st->az_bytes[a], 0);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(e.st->sector_max[s], 0);
}

TEST(MmDoaMap, GridStepOneFillsGapsOnlyInTheSlowMap) {
  mm_doa_tuning_t t = BaseTuning(false);
  t.grid_step = 1;
  Estimator e(t);
  auto fill = [&](bool slow) {
    std::memset(e.st->map, 0, 31 * 32 * 4);
    e.st->map_rows[2][15] = 40000;
    e.st->map_rows[15][2] = 40000;
    e.st->map_rows[28][15] = 40000;
    if (slow) {
      mm_doa_azimuth_map(&e.t, e.st, e.wk, 1);
    } else {
      mm_doa_track_sectors(&e.t, e.st, e.wk, 0, 0);
    }
    int zeros = 0;
    for (int a = 0; a < 360; ++a) zeros += e.st->az_max[a] == 0;
    return zeros;
  };
  EXPECT_GT(fill(false), 300);  // three lone degrees, nothing filled or smoothed
  EXPECT_EQ(fill(true), 0);     // lines between the maxima, around the circle
}

TEST(MmDoaSearch, EqualSectorMaximaChooseSectorZero) {
  Estimator e(BaseTuning(false));
  std::memset(e.st->map, 0, 31 * 32 * 4);
  // One candidate pair in each sector, all scoring the same.
  const int pts[4][2] = {{5, 10}, {20, 5}, {25, 20}, {10, 25}};
  for (const auto& p : pts) e.st->map_rows[p[0]][p[1]] = 90000;
  e.st->best_sector = 3;
  mm_doa_track_sectors(&e.t, e.st, e.wk, 1, 0);
  for (int s = 0; s < 4; ++s) ASSERT_GT(e.st->sector_max[s], 0);
  EXPECT_EQ(e.st->sector_max[0], e.st->sector_max[3]);
  EXPECT_EQ(e.st->best_sector, 0);
}

}  // namespace
