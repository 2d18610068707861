// Sound direction estimator: set-up of the grid and tables, phase scoring
// with background maps, azimuth map, sector decision and tracking.
#include "mm_doa.h"

#include <stddef.h>
#include <string.h>

#include "mm_blocks.h"
#include "vx_compat.h"

// Plan places the first variable array at kFixedBytes, so a larger structure would overlap it.
static_assert(sizeof(mm_doa_state_t) == 8672, "direction estimator fixed fields");

static_assert(offsetof(mm_doa_state_t, spacing) == 64, "pointer slots first");
static_assert(sizeof(mm_doa_tuning_t) == 168 && offsetof(mm_doa_tuning_t, level_start) == 80 &&
                  offsetof(mm_doa_tuning_t, guard_angle) == 162,
              "tuning record without hidden padding");

namespace {

constexpr int32_t kFixedBytes = 8672;

int32_t Round8(int32_t v) { return (v + 7) & ~7; }
int32_t Round16b(int32_t v) { return (v + 15) & ~15; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t Dirs(const mm_doa_tuning_t* t) { return Clamp(t->n_dirs, 0, MM_DOA_MAX_DIRS); }
bool Pairwise(const mm_doa_tuning_t* t) { return (t->mode_word & MM_DOA_BIT_PAIRWISE) != 0; }
int32_t HiBin(const mm_doa_tuning_t* t) { return Max(t->bin_hi_a, t->bin_hi_b); }
int32_t TableBins(const mm_doa_tuning_t* t) { return Clamp(HiBin(t), 0, MM_DOA_MAX_BINS); }
// The row length is the bin count rounded up to an even number, at least 2: 85 bins take 86
// entries.
int32_t Stride(const mm_doa_tuning_t* t) { return Max(2, (TableBins(t) + 1) & ~1); }

// The byte lists (and their count lists) exist in pairwise mode and when bit
// 19 is set without bit 23; the vote list only when bit 19 alone is set.
bool HasRings(uint32_t m) {
  return (m & MM_DOA_BIT_PAIRWISE) || ((m & MM_DOA_BIT_VOTE) && !(m & MM_DOA_BIT_NO_VOTE));
}
bool HasVotes(uint32_t m) {
  const uint32_t sel =
      MM_DOA_BIT_VOTE | MM_DOA_BIT_NO_VOTE | MM_DOA_BIT_TARGET | MM_DOA_BIT_PAIRWISE;
  return (m & sel) == MM_DOA_BIT_VOTE;
}

// Signed shift: left (saturating) for s >= 0, right for s < 0.
int32_t Shift(int32_t x, int32_t s) { return vxf_shl32(x, Clamp(s, -63, 63)); }
int32_t Sat32(int64_t v) { return vxf_sat32(v); }
int16_t Sat16(int64_t v) { return vxf_sat16(v); }
int16_t Rnd16(int32_t x) { return vxf_hi16(vxf_sat32((int64_t)x + 32768)); }
int32_t Mul15(int32_t a, int32_t b) { return Sat32(((int64_t)a * b) >> 15); }

// A part that the mode leaves out keeps offset 0. No part can really start there, because the
// fixed fields do.
struct Layout {
  int32_t state_bytes = 0;
  int32_t work_bytes = 0;
  // Offsets in the state.
  int32_t rows = 0, map = 0, rring = 0, cring = 0, rcount = 0, ccount = 0, votes = 0;
  // Offsets in the work area.
  int32_t phase = 0, weight = 0, pexp = 0, wshift = 0, kernel = 0, bg = 0;
};

// The one source of all sizes and offsets, for the size check as well as for the pointers, so an
// array added here needs its pointer set in mm_doa_init. In matrix mode each map row is padded to
// 8 bytes: 31 candidates take 128 bytes per row, not 124.
Layout Plan(const mm_doa_tuning_t* t) {
  Layout l;
  const int32_t n = Dirs(t), L = Stride(t);
  int32_t at = kFixedBytes;
  if (Pairwise(t)) {
    l.map = at;
    at += Round16b(8 * n);
  } else {
    l.rows = at;
    at += Round8(n * (int32_t)sizeof(int32_t*));
    l.map = at;
    at += n * Round8(4 * n);
  }
  if (HasRings(t->mode_word)) {
    const int32_t len = Max(0, t->list_len);
    l.rring = at;
    at += Round8(len);
    l.cring = at;
    at += Round8(len);
    l.rcount = at;
    at += Round8(2 * n);
    l.ccount = at;
    at += Round8(2 * n);
  }
  if (HasVotes(t->mode_word)) {
    l.votes = at;
    at += Round8(2 * Max(0, t->track_len));
  }
  l.state_bytes = at;
  at = Round8((int32_t)sizeof(mm_doa_work_t));
  l.phase = at;
  // The factor 2 * 2 stands for two configurations with two pairs each.
  at += 2 * 2 * Round8(2 * n * L);
  l.weight = at;
  at += 2 * 2 * Round8(2 * n * L);
  l.pexp = at;
  at += 2 * 2 * Round8(n);
  l.wshift = at;
  at += 2 * 2 * Round8(L);
  // The stride is even, so this size is a multiple of 8 without rounding.
  l.kernel = at;
  at += 2 * n * 4 * L;
  l.bg = at;
  at += 2 * Round8(4 * (Pairwise(t) ? 2 * n : n * n));
  l.work_bytes = at;
  return l;
}

// ---- Set-up ------------------------------------------------------------------

// Expected phase of candidate angle `angle` over the bins of one pair in
// pairwise mode: step of the phase per bin and its half-turn exponent.
void PairStep(int32_t q31, int32_t d, int32_t F, int64_t* step, int32_t* H) {
  const int32_t D = Sat32(((int64_t)q31 * 3130443) >> 22);
  const int32_t D2 = Sat32(((int64_t)D * F) >> 29);
  const int64_t P = (int64_t)d * D2;
  const int32_t r = P == 0 ? 0 : vxf_norm64(P);
  // A shift by r - 32 just fits the product into 32 bits. The limit of -21 stops small products
  // from being scaled up further, so the half-turn exponent v + 50 stays within 18..29.
  const int32_t v = Min(r - 32, -21);
  *H = v + 50;
  *step = P >> (-v);
}

// Brings phi into -2^H..2^H by whole turns, both ends included. With H = 10 a turn is 2048, so
// 3000 becomes 952 while 1024 stays.
int32_t WrapPhase(int64_t phi, int32_t H) {
  const int64_t half = (int64_t)1 << H, turn = half << 1;
  if (phi > half) phi -= ((phi - half + turn - 1) / turn) * turn;
  if (phi < -half) phi += ((-half - phi + turn - 1) / turn) * turn;
  return Sat32(phi);
}

// Fills the phase and weight tables for each configuration and pair. Phases share one exponent per
// candidate over all bins, weights share one shift per bin over all candidates, and the scoring
// passes both to the kernel.
void SetupPairwise(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk, int32_t F) {
  const int32_t n = st->n_dirs, B = st->table_bins;
  int32_t phi[MM_DOA_MAX_BINS];
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t p = 0; p < 2; ++p) {
      const int32_t d = Shift(st->spacing[c][p], st->spacing_exp[c][p] + 10);
      // Expected phases (step 4 of the set-up).
      for (int32_t i = 0; i < n; ++i) {
        int64_t step = 0;
        int32_t H = 0;
        PairStep(mm_sin_deg(st->dir_angle[i] - 90), d, F, &step, &H);
        int32_t big = 0;
        for (int32_t k = 1; k <= B; ++k) {
          phi[k - 1] = WrapPhase(vxf_sat32(((int64_t)k * step) >> 8), H);
          big = Max(big, vxf_abs32(phi[k - 1]));
        }
        // The largest phase of the candidate sets the common scale, so the 16-bit entries keep as
        // much precision as possible. A full turn in table units is then 2^phase_exp: with H = 29
        // and nb = 2 the exponent is 16, and a quarter turn of 2^28 is stored as 16384.
        const int32_t nb = big == 0 ? 0 : vxf_norm32(big);
        wk->phase_exp[c][p][i] = (int8_t)(nb + H - 15);
        for (int32_t k = 0; k < B; ++k) {
          wk->phase_tab[c][p][i][k] = (int16_t)(Sat32((int64_t)Shift(phi[k], nb) + 32768) >> 16);
        }
      }
      // Weights (step 5): reciprocal of each candidate's phase slope, brought
      // to the bin's common shift.
      for (int32_t k = 1; k <= B; ++k) {
        int32_t m[MM_DOA_MAX_DIRS], x[MM_DOA_MAX_DIRS];
        int32_t top = -1000;
        for (int32_t i = 0; i < n; ++i) {
          int32_t a = st->dir_angle[i] - 90;
          if (a < 0) a = -a;
          // The slope of the sine is the cosine, which vanishes at 90 degrees. Stopping at 89
          // keeps the reciprocal finite for the outermost candidates.
          if (a >= 90) a = 89;
          int64_t step = 0;
          int32_t H = 0;
          PairStep(mm_cos_table[a], d, F, &step, &H);
          const int32_t q = Sat32(-(((int64_t)k * step) >> 8));
          // A slope that rounds to zero has no reciprocal. The weight becomes 0, and -1000 marks
          // the entry so that it does not affect the common shift.
          if (q == 0) {
            m[i] = 0;
            x[i] = -1000;
            continue;
          }
          const int32_t nq = vxf_norm32(q);
          int16_t e = 0;
          m[i] = vx_div_bfp32(1 << 30, vxf_shl32(q, nq), &e);
          // Weight = m 2^x: 2^12 over the slope in half turns of 2^29.
          x[i] = e + H + nq - 78;
          top = Max(top, x[i]);
        }
        // Chosen so that the candidate with the largest exponent keeps its mantissa unshifted and
        // the others move right by their exponent gap: three less means a shift by 3. The clamp
        // fits the value into int8.
        const int32_t sh = Clamp(-32 - top, -127, 127);
        wk->weight_shift[c][p][k - 1] = (int8_t)sh;
        for (int32_t i = 0; i < n; ++i) {
          const int32_t s = x[i] == -1000 ? -64 : x[i] + sh + 16;
          wk->weight_tab[c][p][i][k - 1] = Rnd16(Shift(m[i], s + 16 > 63 ? 63 : s + 16));
        }
      }
    }
  }
}

// Matrix mode keeps its phases in a fixed unit given by the spacing exponent, so no exponent per
// candidate is written, and the weights depend on the bin alone.
void SetupMatrix(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk) {
  const int32_t n = st->n_dirs, B = st->table_bins;
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t p = 0; p < 2; ++p) {
      // The limits keep the half turn 2^(10 - e) between 1 and 2^14, so a wrapped phase fits 16
      // bits. mm_doa_score_matrix applies the same clamp, and the two must agree.
      const int32_t e = Clamp(st->spacing_exp[c][p], -4, 10);
      // Entries wrapped into one turn, 2^(10 - e) the half turn.
      int32_t top = 0;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t u = Sat32(((int64_t)vx_sin_q31(st->dir_phase[i]) * 24457) >> 15);
        const int32_t S = Mul15(Mul15(u, t->steer_gain[c]), st->spacing[c][p]);
        top = Max(top, vxf_abs32(S));
        int16_t* tab = wk->phase_tab[c][p][i];
        for (int32_t k = 1; k <= B; ++k) {
          const int32_t ks = Sat32(((int64_t)k * S) >> 7);
          // Takes the rounded upper half and reverses the sign; the sign convention of the
          // measured phase in mm_doa_score_matrix has to match it.
          const int32_t v = Sat16(-((int64_t)(Sat32((int64_t)ks + 32768) >> 16)));
          tab[k - 1] = (int16_t)WrapPhase(v, 10 - e);
        }
      }
      // Weights: the reciprocal of the bin's phase step, B / k, the same for
      // every candidate; two bins at a time, the last odd one alone.
      for (int32_t k = 1; k <= B; k += 2) {
        int16_t ea = 0, eb = 0;
        int32_t mb = 0;
        int32_t ma = 0;
        // Dividing two bins at once needs k + 1 to exist. With an odd bin count the last pass uses
        // the single division, and the k < B tests below keep it from writing a second column.
        if (k + 1 <= B) {
          ma = vx_div_bfp32x2(B, k, &ea, B, k + 1, &eb, &mb);
        } else {
          ma = vx_div_bfp32(B, k, &ea);
        }
        // Mantissa and exponent are folded back into the plain quotient: 84 bins and k = 2 give a
        // weight of 42.
        const int32_t wa = Shift(vxf_shr_rnd32(ma, 16), ea - 15);
        const int32_t wb = Shift(vxf_shr_rnd32(mb, 16), eb - 15);
        wk->weight_shift[c][p][k - 1] = (int8_t)ea;
        if (k < B) wk->weight_shift[c][p][k] = (int8_t)eb;
        for (int32_t i = 0; i < n; ++i) {
          wk->weight_tab[c][p][i][k - 1] = Sat16(wa);
          if (k < B) wk->weight_tab[c][p][i][k] = Sat16(wb);
        }
      }
      (void)top;
    }
  }
}

}  // namespace

extern "C" {

// Plans the layout, has the areas checked against it, then sets the pointers, starting background,
// grid, tables and search fields in that order. The tables read the spacings and grid angles from
// the state, so those copies must come first.
int32_t mm_doa_init(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                    mm_doa_sizes_t* sizes, int32_t N) {
  if (t == nullptr || sizes == nullptr) return MM_DOA_TOO_SMALL;
  const Layout l = Plan(t);
  // The first area's fields too are laid out from the size given: an area
  // smaller than the layout is refused like a small second area.
  const int32_t areas =
      mm_doa_areas(st, wk, &sizes->state_bytes, &sizes->work_bytes, l.state_bytes, l.work_bytes);
  // A positive answer ends the call with 0 before this function sets any state field; a negative
  // one reports an area that is too small.
  if (areas != 0) return areas > 0 ? 0 : MM_DOA_TOO_SMALL;
  const int32_t n = Dirs(t), L = Stride(t);
  const bool pairwise = Pairwise(t);
  uint8_t* sb = (uint8_t*)st;
  uint8_t* wb = (uint8_t*)wk;
  // 1. Layout.
  st->n_dirs = (int16_t)n;
  st->table_bins = (int16_t)TableBins(t);
  st->table_stride = (int16_t)L;
  st->map = (int32_t*)(sb + l.map);
  if (!pairwise) {
    st->map_rows = (int32_t**)(sb + l.rows);
    // Map rows are padded, so they have to be reached through map_rows. The background map is
    // dense and is indexed as i * n + j.
    for (int32_t i = 0; i < n; ++i) st->map_rows[i] = (int32_t*)(sb + l.map + i * Round8(4 * n));
  }
  if (HasRings(t->mode_word)) {
    st->recent_rows = sb + l.rring;
    st->recent_cols = sb + l.cring;
    st->row_counts = (int16_t*)(sb + l.rcount);
    st->col_counts = (int16_t*)(sb + l.ccount);
  }
  if (HasVotes(t->mode_word)) st->vote_list = (int16_t*)(sb + l.votes);
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t p = 0; p < 2; ++p) {
      const int32_t cp = 2 * c + p;
      for (int32_t i = 0; i < n; ++i) {
        // All candidate rows of a pair lie in one block, L entries apart. The scoring passes just
        // the first row and the stride to the kernels, so the rows must stay contiguous and in
        // this order.
        wk->phase_tab[c][p][i] = (int16_t*)(wb + l.phase + cp * Round8(2 * n * L)) + i * L;
        wk->weight_tab[c][p][i] = (int16_t*)(wb + l.weight + cp * Round8(2 * n * L)) + i * L;
      }
      wk->phase_exp[c][p] = (int8_t*)(wb + l.pexp + cp * Round8(n));
      wk->weight_shift[c][p] = (int8_t*)(wb + l.wshift + cp * Round8(L));
    }
    for (int32_t i = 0; i < n; ++i)
      wk->kernel[c][i] = (int32_t*)(wb + l.kernel + (c * n + i) * 4 * L);
    wk->bg_map[c] = (int32_t*)(wb + l.bg + c * Round8(4 * (pairwise ? 2 * n : n * n)));
  }
  wk->size = l.work_bytes;
  // 2. Initial background maps.
  if (pairwise) {
    if (n > 0) {
      // Both pairs start with a background of 1 at the middle candidate; the second pair's entries
      // begin at n.
      const int32_t mid = (int16_t)(n / 2);
      for (int32_t c = 0; c < 2; ++c) wk->bg_map[c][mid] = wk->bg_map[c][n + mid] = 1;
    }
  } else if (t->grid_step == 6 && n > 0) {
    // The starting table has 31 columns, the number of candidates from 0 to 180 degrees in steps
    // of 6, so it is read only for that step. A smaller n takes the leading part of each row.
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) wk->bg_map[c][i * n + j] = mm_doa_bg_table[c][i * 31 + j];
      }
    }
  }
  // 3. Copies and the grid.
  memcpy(st->spacing, t->spacing, sizeof(st->spacing));
  memcpy(st->spacing_exp, t->spacing_exp, sizeof(st->spacing_exp));
  for (int32_t c = 0; c < 2; ++c) {
    const int16_t* m = t->pair_mics[c][0];  // m0, m1, m2, m3 of the configuration
    if (pairwise) {
      st->pair_mics[c][0][0] = m[0];
      st->pair_mics[c][0][1] = m[1];
      st->pair_mics[c][1][0] = m[0];
      // In pairwise mode both pairs share microphone m0. The second partner is m3, or m2 when m3
      // is m0 again, as a microphone paired with itself carries no phase.
      st->pair_mics[c][1][1] = m[3] == m[0] ? m[2] : m[3];
    } else {
      memcpy(st->pair_mics[c], t->pair_mics[c], sizeof(st->pair_mics[c]));
    }
    st->band_width[c] = t->band_width[c];
  }
  st->n_pairs = t->n_pairs;
  memcpy(st->sector_bounds, t->sector_bounds, sizeof(st->sector_bounds));
  for (int32_t i = 0; i < n; ++i) {
    st->dir_angle[i] = (int16_t)(t->grid_step * i);
    // Angles are counted from the perpendicular, and 180 degrees times 46604 is close to 2^23, the
    // half turn of this phase. With a step of 6, candidate 15 is at 90 degrees and gets phase 0.
    st->dir_phase[i] = (st->dir_angle[i] - 90) * 46604;
  }
  // 4.-6. Tables.
  if (pairwise) {
    // The factor for a length of 256 is twice the other one, as bins of a transform half as long
    // lie twice as far apart in frequency.
    SetupPairwise(t, st, wk, N == 256 ? 524288000 : 262144000);
  } else {
    SetupMatrix(t, st, wk);
  }
  // 7. Search fields.
  const int32_t h = (n - 1) >> 1;
  if (!(t->mode_word & (MM_DOA_BIT_VOTE | MM_DOA_BIT_PAIRWISE))) {
    // The four sectors start at the tips of the diamond that mm_doa_score_matrix fills. With 31
    // candidates these are (15,0), (30,15), (15,30) and (0,15), as row and column.
    const int16_t start[4][2] = {{(int16_t)h, 0},
                                 {(int16_t)(n - 1), (int16_t)h},
                                 {(int16_t)h, (int16_t)(n - 1)},
                                 {0, (int16_t)h}};
    for (int32_t s = 0; s < 4; ++s) {
      for (int32_t a = 0; a < 2; ++a) {
        st->sector_cand[s][a] = st->sector_smooth[s][a] = start[s][a];
        st->sector_smooth_q16[s][a] = (int32_t)start[s][a] << 16;
      }
      st->sector_enable[s] = t->sector_enable_init[s];
      if (st->sector_enable[s] == 1) {
        // Later sectors overwrite earlier ones, so the highest enabled index becomes primary and
        // the highest disabled one secondary. Sector 0 takes precedence as primary below, and with
        // all four enabled no disabled one exists, so secondary is set to 2.
        ++st->enabled_count;
        st->primary = (int16_t)s;
      } else {
        st->secondary = (int16_t)s;
      }
    }
    if (st->sector_enable[0] == 1) st->primary = 0;
    if (st->enabled_count > 3) st->secondary = 2;
    st->track_mode = 1;
  } else {
    // With the vote or pairwise bit set, all sectors are enabled and start from the middle
    // candidate, as do target and noise.
    for (int32_t s = 0; s < 4; ++s) {
      st->sector_enable[s] = 1;
      for (int32_t a = 0; a < 2; ++a) {
        st->sector_cand[s][a] = st->sector_smooth[s][a] = (int16_t)h;
        st->sector_smooth_q16[s][a] = h << 16;
      }
    }
    st->enabled_count = 4;
    st->primary = 1;
    st->secondary = 3;
    for (int32_t a = 0; a < 2; ++a) {
      st->target[a] = st->noise[a] = (int16_t)h;
      st->target_q16[a] = st->noise_q16[a] = h << 16;
    }
    const bool peaks = (t->mode_word & MM_DOA_BIT_PEAK_HISTORY) != 0;
    st->lost_count = peaks ? 10 : 0;
    st->track_mode = peaks ? 0 : 1;
  }
  st->prev_primary = st->primary;
  st->level = t->level_start;
  st->config = (int16_t)(t->start_config == 1 ? 1 : 0);
  st->distinct = 1;
  st->floor_value = 0x7FFFFFFF;
  st->min_value = 32767;
  st->exp_a = st->exp_b = 15;
  st->value200 = 200;
  // The guard angle in whole grid steps plus one, kept within 1..n - 1: 20 degrees on a grid of 6
  // gives 3 + 1 = 4.
  st->guard = (int16_t)Clamp(Sat32((int64_t)vx_div_q32(t->guard_angle, t->grid_step, 31) + 1), 1,
                             Max(1, n - 1));
  if (HasRings(t->mode_word)) {
    if (t->list_len > 0) {
      memset(st->recent_rows, 255, (size_t)t->list_len);
      memset(st->recent_cols, 255, (size_t)t->list_len);
    }
  }
  return 0;
}

// ---- Scoring -----------------------------------------------------------------

namespace {

// Counts consecutive calls in which the background sum reaches the threshold. The count stops at
// 32767 instead of wrapping, and one call below the threshold resets it.
void UpdateFlag(const mm_doa_tuning_t* t, mm_doa_state_t* st) {
  if (st->bg_sum >= t->bg_thr) {
    st->bg_flag = 1;
    if (st->bg_count < 32767) ++st->bg_count;
  } else {
    st->bg_flag = 0;
    st->bg_count = 0;
  }
}

int32_t AddSat(int32_t a, int32_t b) { return Sat32((int64_t)a + b); }

}  // namespace

// Pairwise scoring: for each bin the phase between the two microphones is compared with the
// expected phases, the kernels are summed over bins, and the background is taken off. The map
// holds n scores for each pair, one pair after the other.
void mm_doa_score_pairs(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                        int32_t active, const int32_t* const* spectra) {
  const int32_t n = st->n_dirs, B = st->table_bins, L = st->table_stride;
  memset(st->map, 0, sizeof(int32_t) * 2 * (size_t)n);
  // The map and the background have room for two rows of n. The reduced count is stored in the
  // state.
  if (st->n_pairs > 2) st->n_pairs = 2;
  const int32_t c = st->config;
  const int32_t k0 = Max(1, Min(t->bin_lo_a, t->bin_lo_b));
  const int32_t k1 = Min(HiBin(t), B + 1);  // the tables cover B bins
  for (int32_t p = 0; p < st->n_pairs && n > 0; ++p) {
    const int32_t* A = spectra[Clamp(st->pair_mics[c][p][0], 0, 7)];
    const int32_t* Bm = spectra[Clamp(st->pair_mics[c][p][1], 0, 7)];
    for (int32_t k = k0; k < k1; ++k) {
      const int32_t are = vxf_re16(A[k]), bre = vxf_re16(Bm[k]), bim = vxf_im16(Bm[k]);
      // Negating through a saturation turns -32768 into -32767, which keeps the products below
      // within 32 bits.
      const int32_t aim = -(int32_t)vxf_sat16(-(int32_t)vxf_im16(A[k]));
      const int32_t re = Sat32((int64_t)are * bre + (int64_t)aim * bim);
      // The difference can exceed 32 bits, so it is formed in unsigned arithmetic, where wrapping
      // is defined.
      const int32_t im = (int32_t)((uint32_t)(are * bim) - (uint32_t)(aim * bre));
      // Converts 1/64 degree into a phase whose half turn is about 2^29: 11520 * 46604 =
      // 536878080.
      const int32_t P = (int32_t)((uint32_t)mm_atan2_deg(re, im) * 46604u);
      // Bin k uses table column k - 1; bin 0 has no column, which is why k0 is at least 1.
      vx_phase_kernel(&wk->kernel[p][0][k - 1], wk->phase_tab[c][p][0] + (k - 1),
                      wk->weight_tab[c][p][0] + (k - 1), t->kernel_eps, P, n, L,
                      wk->weight_shift[c][p][k - 1], wk->phase_exp[c][p]);
    }
  }
  const int32_t lo = Max(1, t->bin_lo_a), hi = Min(t->bin_hi_a, B + 1);
  // Kernels were built over the a and b ranges together, but the score sums the a range alone. The
  // upper bin is exclusive.
  if (hi > lo && n > 0) vx_kernel_sum(st->map, wk->kernel[0][0], st->n_pairs, n, lo - 1, hi - 1, L);
  int32_t* bg = wk->bg_map[c];
  int32_t sum = 0;
  for (int32_t e = 0; e < Max(0, st->n_pairs) * n; ++e) {
    const int32_t S = st->map[e];
    // bg_alpha is the Q15 share of the old background, which moves only while active is zero. With
    // 24576, an old value of 100 and a score of 200 give 125.
    if (!active) bg[e] = Sat32(S + (((int64_t)t->bg_alpha * Sat32((int64_t)bg[e] - S)) >> 15));
    // Comes after the update, so an inactive call is measured against its new background: 200
    // against 125 leaves 75. Scores below the background become 0.
    st->map[e] = Max(0, Sat32((int64_t)S - bg[e]));
    sum = AddSat(sum, bg[e]);
  }
  st->bg_sum = st->n_pairs <= 0 ? 0 : sum;
  UpdateFlag(t, st);
}

// Matrix scoring: row i is a candidate of the first pair, column j one of the second, and a cell
// combines both kernels over the a range. Cells outside the diamond keep the zero set here and
// their old background.
void mm_doa_score_matrix(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                         int32_t active, const int32_t* const* spectra) {
  const int32_t n = st->n_dirs, B = st->table_bins, L = st->table_stride;
  for (int32_t i = 0; i < n; ++i) memset(st->map_rows[i], 0, sizeof(int32_t) * (size_t)n);
  const int32_t c = st->config;
  const int32_t pairs = Min(st->n_pairs, 2);
  const int32_t k0 = Max(1, t->bin_lo_b), k1 = Min(HiBin(t), B + 1);
  for (int32_t p = 0; p < pairs && n > 0; ++p) {
    const int32_t* A = spectra[Clamp(st->pair_mics[c][p][0], 0, 7)];
    const int32_t* Bm = spectra[Clamp(st->pair_mics[c][p][1], 0, 7)];
    const int32_t e = Clamp(st->spacing_exp[c][p], -4, 10);  // as the tables take it
    for (int32_t k = k0; k < k1; ++k) {
      // Each spectrum value is scaled up by its own headroom before the product. This changes the
      // magnitude but not the angle, and only the angle is used, so the two shifts need not be
      // undone.
      const int32_t na = vx_headroom16((const int16_t*)&A[k], 2);
      const int32_t nb = vx_headroom16((const int16_t*)&Bm[k], 2);
      const int32_t are = vxf_re16(A[k]) << na, aim = vxf_im16(A[k]) << na;
      const int32_t bre = vxf_re16(Bm[k]) << nb, bim = vxf_im16(Bm[k]) << nb;
      const int32_t re = Sat32(
          (2 * ((int64_t)Sat16(are) * Sat16(bre) + (int64_t)Sat16(aim) * Sat16(bim)) + 32768) >>
          16);
      const int32_t im = Sat32(
          (2 * ((int64_t)Sat16(aim) * Sat16(bre) - (int64_t)Sat16(are) * Sat16(bim)) + 32768) >>
          16);
      const int32_t phi = vx_fast_atan2(re, im);
      const int64_t prod = (int64_t)phi * 46604;
      // Brings the measured phase into the unit of the tables, where the half turn is 2^(10 - e)
      // after Rnd16 takes the upper half. For a negative shift the product is multiplied instead.
      const int32_t sh = 3 + e;
      const int32_t P = sh >= 0 ? Sat32(vxf_asr64(prod, sh)) : Sat32(prod * ((int64_t)1 << -sh));
      vx_phase_kernel16(&wk->kernel[p][0][k - 1], wk->phase_tab[c][p][0] + (k - 1),
                        wk->weight_tab[c][p][0] + (k - 1), t->kernel_eps, Rnd16(P), n, 2 * L);
    }
  }
  const int32_t h = (n - 1) / 2, w = st->band_width[c];
  const int32_t lo = Max(1, t->bin_lo_a), hi = Min(t->bin_hi_a, B + 1);
  int32_t* bg = wk->bg_map[c];
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      int32_t dj = j - h;
      if (dj < 0) dj = -dj;
      // Keeps the cells with |i - h| + |j - h| <= h + w for an odd n. With 31 candidates and w =
      // 0, row 10 uses columns 5 to 25; the band width w widens each row on both sides.
      if (dj > Min(i, n - 1 - i) + w) continue;
      int32_t M = 0;
      // A cell needs both pairs. With fewer, or with an empty bin range, M stays 0 and an inactive
      // call lets the background decay towards it.
      if (hi > lo && pairs == 2) {
        vx_min_dot(&M, wk->kernel[0][i] + lo - 1, wk->kernel[1][j] + lo - 1, hi - lo);
      }
      int32_t& b = bg[i * n + j];
      if (!active) b = Sat32(M + (((int64_t)t->bg_alpha * Sat32((int64_t)b - M)) >> 15));
      st->map_rows[i][j] = Max(0, Sat32((int64_t)M - b));
    }
  }
  int32_t sum = 0;
  for (int32_t e = 1; e < (n - 1) * (n - 1); ++e) sum = AddSat(sum, bg[e]);
  st->bg_sum = sum;
  UpdateFlag(t, st);
}

}  // extern "C"
