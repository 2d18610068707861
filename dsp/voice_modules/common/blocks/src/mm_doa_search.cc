// Sound direction estimator: the azimuth map over the circle and the sector
// decision with its three tracking variants.
#include <string.h>

#include "mm_blocks.h"
#include "mm_doa.h"
#include "vx_compat.h"

namespace {

// Condenses a grid of direction scores into a map over 360 degrees and picks two directions, a
// primary and a secondary one. mm_doa_search chooses a tracker from the mode bits. The sector and
// vote trackers first rebuild the map and the four sector maxima, then call DecideSectors, then
// Reselect, because each step reads state fields that the step before has just written. The target
// tracker instead searches the scores itself and smooths one target pair and one noise pair.
// Levels, counters and smoothed pairs stay in the state between calls, and reported azimuths
// change only when both directions lie far enough apart.
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t Sat32(int64_t v) { return vxf_sat32(v); }
int16_t Sat16(int64_t v) { return vxf_sat16(v); }
int32_t Shift(int32_t x, int32_t s) { return vxf_shl32(x, Clamp(s, -63, 63)); }
// Saturates after adding the rounding half, so an input near the int32 maximum gives 32767 instead
// of wrapping to a negative value.
int16_t Round16(int32_t x) { return vxf_hi16(vxf_sat32((int64_t)x + 32768)); }
int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Computes value * gain * 2^(shift - 16), saturated to 32 bits. With gain 16384 and shift 2 the
// product is shifted right by 14, which returns value itself; shift 3 doubles it.
int32_t Threshold(int16_t gain, int16_t shift, int32_t value) {
  const int64_t p = (int64_t)gain * value;
  const int32_t s = shift - 16;
  if (s >= 0) return Sat32(vx_shl64_sat(p, Min(s, 63)));
  return Sat32(p >> Min(-s, 63));
}

// Q16 smoothing towards x with weight a (Q15) for the old value.
void SmoothQ16(int32_t* y, int16_t* r, int32_t x, int16_t a) {
  // The state stays in Q16 so that steps smaller than one index still add up, while *r gets the
  // rounded integer. Old value 10, x 20 and a = 16384 give 15.
  const int64_t target = (int64_t)x << 16;
  *y = Sat32(target + (((int64_t)a * (*y - target)) >> 15));
  *r = Sat16(((int64_t)*y + 32768) >> 16);
}

// The bounds must ascend within one turn, and sector 3 runs from b[3] across the wrap to b[0] +
// 360. With bounds 45, 135, 225 and 315, azimuth 10 becomes 370 and falls in sector 3. One turn is
// added or removed at most, so a must already be near that range.
int32_t SectorOf(const int16_t* b, int32_t a) {
  // Brought into b0 .. b0 + 359: an azimuth b0 + 360 is the boundary b0
  // itself and so belongs to sector 0.
  if (a >= b[0] + 360) a -= 360;
  if (a < b[0]) a += 360;
  if (a < b[1]) return 0;
  if (a < b[2]) return 1;
  if (a < b[3]) return 2;
  return 3;
}

// Azimuth in whole degrees of the candidate pair (row i, column j).
int32_t AzimuthOf(const mm_doa_state_t* st, int32_t i, int32_t j) {
  // Smoothing weights from outside the Q15 range can carry an index off the grid.
  i = Clamp(i, 0, Max(0, st->n_dirs - 1));
  // The inner Max keeps the upper limit at 0 when the grid is empty. Rows supply y and columns
  // supply x, the same convention as in MatrixMap.
  j = Clamp(j, 0, Max(0, st->n_dirs - 1));
  const int32_t x = Round16(vx_sin_q31(st->dir_phase[j]));
  const int32_t y = Round16(vx_sin_q31(st->dir_phase[i]));
  return vx_azimuth_deg(y, x);
}

void Bytes(const mm_doa_tuning_t* t, const int32_t* v, uint8_t* out, int32_t n) {
  for (int32_t a = 0; a < n; ++a) {
    // Rounds to nearest by adding the highest bit that the shift drops, read by shifting one place
    // less. With byte_shift -2, 7 gives 1 plus the low bit of 3, so 2.
    const int32_t b =
        Sat16(Shift(v[a], t->byte_shift)) + (Sat16(Shift(v[a], t->byte_shift + 1)) & 1);
    out[a] = (uint8_t)Clamp(b, 0, 255);
  }
}

// The gap filling: straight lines between successive local maxima.
void FillGaps(mm_doa_state_t* st) {
  int32_t* m = st->az_max;
  int32_t* d = st->az_slope;
  // All slopes are taken before any line is drawn, because drawing overwrites the map they come
  // from. The last one wraps from degree 359 to 0.
  for (int32_t a = 0; a < 360; ++a) d[a] = Sat32((int64_t)m[(a + 1) % 360] - m[a]);
  int32_t np = 0;
  // Degree 0 needs its own test since its left neighbour is degree 359. A peak is a rise followed
  // by no rise, so a flat top counts once, at its first degree. Two adjacent degrees cannot both
  // qualify, which limits the list to 180 entries.
  if (m[0] > m[359] && d[0] <= 0) st->az_peaks[np++] = 0;
  for (int32_t a = 1; a < 360; ++a) {
    if (d[a - 1] > 0 && d[a] <= 0) st->az_peaks[np++] = (int16_t)a;
  }
  auto line = [m](int32_t p, int32_t q) {  // q > p, indices modulo 360
    const int32_t mp = m[p % 360];
    int16_t e = 0;
    // The quotient comes as a mantissa with exponent e, hence the shift by 31 - e after
    // multiplying by the offset. Peaks of 100 at 350 and 300 at 370 rise by 10 per degree, so
    // degree 355 becomes 150. The end points stay as they are, but everything between is replaced,
    // whether above or below the line.
    const int32_t slope = vx_div_bfp32(Sat32((int64_t)m[q % 360] - mp), q - p, &e);
    for (int32_t o = 1; o < q - p; ++o) {
      const int64_t prod = (int64_t)slope * o;
      const int32_t s = 31 - e;
      const int64_t step = s >= 0 ? vxf_asr64(prod, s) : vx_shl64_sat(prod, -s);
      m[(p + o) % 360] = Sat32(mp + (int64_t)Sat32(step));
    }
  };
  if (np >= 3) {
    for (int32_t k = 0; k + 1 < np; ++k) line(st->az_peaks[k], st->az_peaks[k + 1]);
  }
  if (np >= 2) line(st->az_peaks[np - 1], st->az_peaks[0] + 360);
}

void Smooth5(const mm_doa_tuning_t* t, mm_doa_state_t* st) {
  // Filtering reads from a copy, because in place the two left neighbours would already be
  // smoothed. The + 360 in the index keeps it positive: degree 0 with k = -2 reads degree 358.
  memcpy(st->az_copy, st->az_max, sizeof(st->az_copy));
  for (int32_t a = 0; a < 360; ++a) {
    int32_t s = 0;
    for (int32_t k = -2; k <= 2; ++k) {
      const int32_t term =
          Sat32(((int64_t)t->smooth5[k + 2] * st->az_copy[(a + k + 360) % 360]) >> 15);
      s = Sat32((int64_t)s + term);
    }
    st->az_max[a] = s;
  }
}

void MatrixMap(const mm_doa_tuning_t* t, mm_doa_state_t* st, bool fill) {
  const int32_t n = st->n_dirs, h = (n - 1) / 2, w = st->band_width[st->config];
  memset(st->az_max, 0, sizeof(st->az_max));
  memset(st->sector_max, 0, sizeof(st->sector_max));
  int32_t sines[MM_DOA_MAX_DIRS];
  for (int32_t i = 0; i < n; ++i) sines[i] = vx_sin_q31(st->dir_phase[i]);
  struct Part {
    int32_t r0, r1;
  };
  // Four overlapping blocks cover the usable cells around the middle index h, with row limits
  // inclusive. For n = 5 and w = 0 they form a diamond: row 0 has just column 2, row 2 has all
  // five. A nonzero w moves the edges, so the loops below clip rows and columns to the grid.
  const Part parts[4] = {{0, h - w}, {h - w, n - 1}, {h + w, n - 1}, {0, h + w}};
  for (int32_t part = 0; part < 4; ++part) {
    for (int32_t i = Max(0, parts[part].r0); i <= Min(n - 1, parts[part].r1); ++i) {
      int32_t c0 = 0, c1 = 0;
      switch (part) {
        case 0:
          c0 = h - w - i, c1 = h - w;
          break;
        case 1:
          c0 = i - h + w, c1 = h + w;
          break;
        case 2:
          c0 = h + w, c1 = n - 1 - i + h + w;
          break;
        default:
          c0 = h - w, c1 = h + i - w;
          break;
      }
      for (int32_t j = Max(0, c0); j <= Min(n - 1, c1); ++j) {
        if (i == h && j == h) continue;
        const int32_t x = Round16(sines[j]);
        int32_t yv = sines[i];
        if (w != 0) {
          // With a nonzero band width the row sine is corrected for the column sine: about 0.171
          // (5615 / 32768) of the column sine is subtracted and the rest is scaled by about 1.015
          // (16630 / 16384).
          yv = Sat32(
              (((int64_t)Sat32((int64_t)sines[i] - (((int64_t)sines[j] * 5615) >> 15))) * 16630) >>
              14);
        }
        const int32_t y = Round16(yv);
        // Twice the product of two Q15 values is Q31. For -32768 squared that is 2^31, one more
        // than int32 holds, so each term saturates before the sum is formed.
        const int32_t r2 = Sat32((int64_t)Sat32(2 * (int64_t)x * x) + Sat32(2 * (int64_t)y * y));
        // Close to the origin a small change in x or y swings the angle widely, so such cells are
        // left out of the map and of the sector maxima.
        if (r2 <= t->min_radius2) continue;
        int32_t a = 0;
        if (w == 0 && (part == 1 || part == 3)) {
          const int32_t tt = vx_fast_atan(y, x);
          // The angle has six fractional bits and is rounded by adding bit 5: 2912 is 45.5 degrees
          // and becomes 46. The block then fixes the quadrant, so a magnitude of 30 gives 150 in
          // block 1 and 330 in block 3. Magnitude 0 in block 3 must give 0, as 360 is outside the
          // map.
          const int32_t deg = Sat16((int64_t)(tt >> 6) + ((tt >> 5) & 1));
          const int32_t m = Min(Abs(deg), 90);
          a = part == 1 ? 180 - m : (m == 0 ? 0 : 360 - m);
        } else {
          a = vx_azimuth_deg(y, x);
        }
        a = Clamp(a, 0, 359);
        const int32_t m = st->map_rows[i][j];
        if (m > st->az_max[a]) st->az_max[a] = m;
        const int32_t s = SectorOf(st->sector_bounds, a);
        // Maxima start at 0 and must be strictly exceeded, so a sector without a positive score
        // keeps its candidate pair from an earlier call. On equal scores the first cell visited
        // wins.
        if (m > st->sector_max[s]) {
          st->sector_max[s] = m;
          st->sector_cand[s][0] = (int16_t)i;
          st->sector_cand[s][1] = (int16_t)j;
        }
      }
    }
  }
  // Filling comes after the sector maxima are collected, so interpolated degrees affect the
  // azimuth map and its bytes but not the sector decision.
  if (fill) {
    FillGaps(st);
    Smooth5(t, st);
  }
  Bytes(t, st->az_max, st->az_bytes, 360);
  Bytes(t, st->sector_max, st->sector_bytes, 4);
}

// The weights are symmetric about index 13 and add up to 32766, just under 1 in Q15, so the
// smoothing keeps the level of a flat histogram almost unchanged.
const int16_t kHalfSine27[27] = {206,  409,  608,  798,  979,  1147, 1301, 1439, 1558,
                                 1658, 1737, 1794, 1829, 1840, 1829, 1794, 1737, 1658,
                                 1558, 1439, 1301, 1147, 979,  798,  608,  409,  206};

void PairwiseMap(const mm_doa_tuning_t* t, mm_doa_state_t* st, const mm_doa_work_t* wk) {
  // Without bin energies the previous map and bytes stay in place. This path does not write the
  // sector maxima either.
  if (st->bin_energy == nullptr) return;
  const int32_t n = st->n_dirs, mid = (n - 1) / 2;
  int32_t* hist = st->az_hist;
  memset(hist, 0, sizeof(st->az_hist));
  // Kernel column k goes with energy entry k + 1. Tuning limits 5 and 8 visit k = 4, 5 and 6 and
  // so read energies 5, 6 and 7.
  const int32_t hi = Min(t->bin_hi_a - 1, st->table_bins);
  for (int32_t k = Max(0, t->bin_lo_a - 1); k < hi; ++k) {
    int32_t win[2] = {-1, -1};
    for (int32_t p = 0; p < 2; ++p) {
      int32_t best = 0;
      for (int32_t r = 0; r < n; ++r) {
        const int32_t v = wk->kernel[p][r][k];
        // Negative kernel values are ignored. A winner still at -1 means that its pair had no
        // usable value, and the bin is then dropped.
        if (v >= 0 && (win[p] < 0 || v > best)) {
          best = v;
          win[p] = r;
        }
      }
    }
    if (win[0] < 0 || win[1] < 0) continue;
    if (win[0] == mid && win[1] == mid) continue;
    const int32_t A0 = st->dir_angle[win[0]] - 90, A1 = st->dir_angle[win[1]] - 90;
    int32_t az = mm_atan2_deg(mm_sin_deg(A0), mm_sin_deg(A1));
    // Angles carry six fractional bits, so 23040 is a full turn. An angle of -5760 (-90 degrees)
    // becomes 17280, then 270 whole degrees, and the half turn added below brings it to 90.
    if (az < 0) az += 23040;
    const int32_t deg = ((az >> 6) + 180) % 360;
    hist[deg] = Sat32((int64_t)hist[deg] + Shift(st->bin_energy[k + 1], st->bin_energy_exp - 15));
  }
  for (int32_t a = 0; a < 360; ++a) {
    int32_t s = 0;
    for (int32_t tp = 0; tp < 27; ++tp) {
      s = Sat32((int64_t)s + ((int64_t)hist[(a + tp - 13 + 360) % 360] * kHalfSine27[tp] >> 15));
    }
    st->az_max[a] = s;
    st->az_bytes[a] = (uint8_t)Clamp(Shift(s, t->byte_shift), 0, 255);
  }
}

// Steps 1 to 5 of the first variant; `alpha` smooths the sector candidates.
void DecideSectors(const mm_doa_tuning_t* t, mm_doa_state_t* st, int32_t active, int32_t freeze,
                   int16_t alpha) {
  // 1. Best sector and the floor.
  if (st->sector_max[0] > 0) {
    // If no sector has a positive maximum, best_sector keeps its value from the previous call
    // while best_value becomes 0.
    st->best_value = st->sector_max[0];
    st->best_sector = 0;
  } else {
    st->best_value = 0;
  }
  int32_t floor = st->sector_max[0];
  for (int32_t s = 1; s < 4; ++s) {
    if (st->sector_max[s] > st->best_value) {
      st->best_value = st->sector_max[s];
      st->best_sector = (int16_t)s;
    }
    floor = Min(floor, st->sector_max[s]);
  }
  st->floor_value = floor;
  // 2. Distinctness.
  st->distinct = 1;
  // Ambiguous calls are tolerated until distinct_hold of them have been counted: with a hold of 3
  // the fourth one clears distinct. A clear call in between does not restart the count;
  // mm_doa_track_sectors does so when it picks a new candidate.
  if (st->best_value < Threshold(t->distinct_gain, t->distinct_shift, floor)) {
    if (st->distinct_count < t->distinct_hold) {
      if (st->distinct_count < 32767) ++st->distinct_count;
    } else {
      st->distinct = 0;
    }
  }
  // 3. Level.
  if (!freeze && !active && st->best_value < t->level_max) {
    // The background level moves only on inactive, unfrozen calls with a moderate maximum, so an
    // active source does not raise the level it is compared with. Level 1000, maximum 200 and
    // bg_alpha 24576 (0.75) give 800.
    st->level = Sat32(st->best_value +
                      (((int64_t)t->bg_alpha * ((int64_t)st->level - st->best_value)) >> 15));
  }
  // 4. Presence.
  st->present = st->best_value < Threshold(t->present_gain, t->present_shift, st->level) ? 0 : 1;
  // 5. Significant sectors.
  st->flag_count = 0;
  for (int32_t s = 0; s < 4; ++s) {
    // A sector counts when its maximum exceeds a share of the best one: with sector_gain 16384 and
    // a best value of 1000 it needs more than 500. If the best value is 0, no sector is flagged.
    if (active && st->present &&
        ((int64_t)t->sector_gain * st->best_value >> 15) < st->sector_max[s]) {
      st->sector_flag[s] = 1;
      ++st->flag_count;
      for (int32_t a = 0; a < 2; ++a) {
        SmoothQ16(&st->sector_smooth_q16[s][a], &st->sector_smooth[s][a], st->sector_cand[s][a],
                  alpha);
      }
    } else {
      st->sector_flag[s] = 0;
      // An insignificant sector falls back to its last smoothed pair, so later steps do not report
      // the cell that happened to win on this call.
      st->sector_cand[s][0] = st->sector_smooth[s][0];
      st->sector_cand[s][1] = st->sector_smooth[s][1];
    }
  }
}

// Step 6: enabled sectors and the re-selection of primary and secondary.
void Reselect(mm_doa_state_t* st) {
  st->enabled_count = 0;
  for (int32_t s = 0; s < 4; ++s)
    st->enabled_count = (uint16_t)(st->enabled_count + st->sector_enable[s]);
  // The sector (enabled or not, as asked) with the largest maximum: sector 0
  // only when its maximum is positive, a later one only when strictly larger.
  auto best_of = [st](bool enabled, int32_t keep) {
    // The given sector is returned when no sector of the requested kind qualifies, so the caller's
    // choice then stands.
    int32_t pick = keep, best = 0;
    bool found = false;
    for (int32_t s = 0; s < 4; ++s) {
      if ((st->sector_enable[s] == 1) != enabled) continue;
      const int32_t v = st->sector_max[s];
      if (s == 0 && v <= 0) continue;
      if (!found || v > best) {
        pick = s;
        best = v;
        found = true;
      }
    }
    return pick;
  };
  if (st->sector_enable[Clamp(st->primary, 0, 3)] != 1)
    st->primary = (int16_t)best_of(true, st->primary);
  // With 0 or 1 in each enable flag, a count of at most 3 means that a disabled sector exists. The
  // secondary is then moved out of the enabled ones, while the primary is moved into them.
  if (st->enabled_count <= 3 && st->sector_enable[Clamp(st->secondary, 0, 3)] == 1) {
    st->secondary = (int16_t)best_of(false, st->secondary);
  }
}

// Distance is measured the short way round, so 350 and 10 are 20 degrees apart. Pairs that are too
// close leave the previous azimuths and candidates untouched as a set.
void Report(const mm_doa_tuning_t* t, mm_doa_state_t* st, const int16_t* a, const int16_t* b) {
  const int32_t za = AzimuthOf(st, a[0], a[1]), zb = AzimuthOf(st, b[0], b[1]);
  int32_t diff = Abs(za - zb);
  if (diff > 180) diff = 360 - diff;
  if (diff < t->min_separation) return;
  st->out_az[0] = (int16_t)za;
  st->out_az[1] = (int16_t)zb;
  st->out_cand[0] = a[0];
  st->out_cand[1] = a[1];
  st->out_cand[2] = b[0];
  st->out_cand[3] = b[1];
}

// Keeps index v at least g away from u on a grid of n (moved g away on its own
// side, or to the other side when that would leave the grid).
int16_t Guard(int32_t u, int32_t v, int32_t g, int32_t n) {
  if (Abs(v - u) >= g) return (int16_t)v;
  int32_t to = v >= u ? u + g : u - g;
  if (to > n - 1) to = u - g;
  if (to < 0) to = u + g;
  // On a small grid neither side may have room, and the clamp then wins over the distance: u = 1,
  // v = 2, g = 3 and n = 4 give 3, just two steps away.
  return (int16_t)Clamp(to, 0, n - 1);
}

}  // namespace

extern "C" {

void mm_doa_azimuth_map(const mm_doa_tuning_t* t, mm_doa_state_t* st, const mm_doa_work_t* wk,
                        int32_t force) {
  if (!force && st->frame_counter < t->update_period) return;
  // A forced update restarts the period as well, so the next periodic one comes a full
  // update_period later.
  st->frame_counter = 0;
  if (t->mode_word & MM_DOA_BIT_PAIRWISE) {
    PairwiseMap(t, st, wk);
  } else {
    MatrixMap(t, st, true);
  }
}

int32_t mm_doa_track_sectors(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* /*wk*/,
                             int32_t active, int32_t freeze) {
  MatrixMap(t, st, t->grid_step > 1);
  DecideSectors(t, st, active, freeze, t->bg_alpha);
  Reselect(st);
  const int16_t start = st->primary;
  // 7. Switching the primary sector.
  if (!freeze) {
    int32_t cand = st->primary;
    for (int32_t s = 0; s < 4; ++s) {
      // cand changes inside the loop, so a later sector must also beat the one chosen before it.
      // If the maxima are not distinct, the choice goes to default_sector rather than to the
      // louder sector.
      if (st->sector_max[s] > st->sector_max[Clamp(cand, 0, 3)] && st->sector_flag[s] &&
          st->sector_enable[s] == 1 &&
          st->sector_max[s] > Threshold(t->switch_gain, t->switch_shift, st->level)) {
        if (st->distinct == 1) {
          cand = s;
          st->distinct_count = 0;
        } else {
          cand = Clamp(t->default_sector, 0, 3);
        }
      }
    }
    if (cand != start) {
      // A change must persist before it takes effect: with switch_hold_len 3, three calls only
      // count and the fourth switches. Any unfrozen call whose candidate equals the current
      // primary resets the count.
      if (st->switch_hold < t->switch_hold_len) {
        ++st->switch_hold;
      } else {
        st->switch_hold = 0;
        st->primary = (int16_t)cand;
      }
    } else {
      st->switch_hold = 0;
    }
    // 8. Secondary sector.
    bool taken = false;
    for (int32_t s = 3; s >= 0; --s) {
      if (st->sector_max[s] > st->sector_max[Clamp(st->secondary, 0, 3)] && active &&
          s != st->primary && st->sector_flag[st->primary] == 0 &&
          st->sector_max[s] > Threshold(t->second_gain, t->second_shift, st->level)) {
        st->secondary = (int16_t)s;
        taken = true;
      }
    }
    if (!taken || st->secondary == st->primary) {
      // The fallback is the opposite sector: 0 pairs with 2, and 1 with 3. It uses the primary as
      // it stands after a possible switch above.
      st->secondary = (int16_t)(st->primary + 2 <= 3 ? st->primary + 2 : st->primary - 2);
    }
  }
  st->prev_primary = start;
  // 9. Output.
  Report(t, st, st->sector_cand[st->primary], st->sector_cand[st->secondary]);
  return st->primary;
}

int32_t mm_doa_track_vote(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                          int32_t active, int32_t freeze) {
  // Forced, because DecideSectors needs sector maxima from this call rather than from the last
  // periodic update.
  mm_doa_azimuth_map(t, st, wk, 1);
  DecideSectors(t, st, active, freeze, t->track_alpha);
  // 2. Vote history.
  const int32_t len = Max(0, t->track_len);
  if (active && !freeze && st->present && st->vote_list != nullptr && len > 0) {
    if (st->vote_fill < len) {
      st->vote_list[st->vote_fill++] = st->best_sector;
    } else {
      // Once the list is full, the oldest vote leaves the counts before the list shifts, so the
      // counts keep matching its contents. With length 3, the list 1, 1, 2 and a new vote 2 become
      // 1, 2, 2.
      const int32_t old = Clamp(st->vote_list[0], 0, 3);
      if (st->vote_count[old] > 0) --st->vote_count[old];
      memmove(st->vote_list, st->vote_list + 1, sizeof(int16_t) * (size_t)(len - 1));
      st->vote_list[len - 1] = st->best_sector;
    }
    ++st->vote_count[Clamp(st->best_sector, 0, 3)];
  }
  int32_t over = 0, top = 0, top_count = -1;
  for (int32_t s = 0; s < 4; ++s) {
    // over tells whether exactly one sector stands out in the history. On equal counts the lowest
    // sector number becomes top.
    if (st->vote_count[s] > t->vote_thr + t->vote_margin) ++over;
    if (st->vote_count[s] > top_count) {
      top_count = st->vote_count[s];
      top = s;
    }
  }
  // 3. Re-selection.
  Reselect(st);
  // 4. Switching.
  if (freeze) {
    // Reselect may have moved the secondary just before, so a frozen call restores the one saved
    // by the last unfrozen call.
    st->secondary = st->stored_secondary;
  } else {
    for (int32_t s = 0; s < 4; ++s) {
      if (st->sector_max[s] > st->sector_max[st->primary] && st->sector_flag[s] &&
          st->sector_enable[s] == 1 &&
          st->sector_max[s] > Threshold(t->switch_gain, t->switch_shift, st->level)) {
        st->primary = (int16_t)s;
        st->distinct = 1;
      }
      // Tested after the level switch on each pass, so a clear vote has the last word on the
      // primary, and the next sector is then compared with the voted one.
      if (over == 1 && top_count > t->vote_min && st->sector_enable[top] == 1) {
        st->primary = (int16_t)top;
      }
      if (st->sector_max[s] > st->sector_max[st->secondary] && st->sector_flag[s] == 0) {
        st->secondary = (int16_t)s;
      }
    }
    // 5. All sectors enabled: the opposite sector, or any with a larger maximum.
    if (st->enabled_count == 4) {
      st->secondary = (int16_t)(st->primary + 2 <= 3 ? st->primary + 2 : st->primary - 2);
      for (int32_t s = 0; s < 4; ++s) {
        if (s != st->primary && st->sector_max[s] > st->sector_max[st->secondary]) {
          st->secondary = (int16_t)s;
        }
      }
    }
    st->stored_secondary = st->secondary;
  }
  // 6. Output with the guard.
  const int16_t* a = st->sector_cand[st->primary];
  const int16_t* b = st->sector_cand[st->secondary];
  const int32_t za = AzimuthOf(st, a[0], a[1]), zb = AzimuthOf(st, b[0], b[1]);
  int32_t diff = Abs(za - zb);
  if (diff > 180) diff = 360 - diff;
  if (diff >= t->min_separation) {
    const int32_t n = st->n_dirs;
    // The guard distance is in grid steps and limited to 1 .. n - 1. It is applied to row and
    // column separately and shifts the second candidate pair only; the reported azimuths still
    // belong to the unguarded pairs.
    const int32_t g =
        Clamp(Sat32((int64_t)vx_div_q32(t->guard_angle, t->grid_step, 31) + 1), 1, Max(1, n - 1));
    st->out_cand[0] = a[0];
    st->out_cand[1] = a[1];
    st->out_cand[2] = Guard(a[0], b[0], g, n);
    st->out_cand[3] = Guard(a[1], b[1], g, n);
    st->out_az[0] = (int16_t)za;
    st->out_az[1] = (int16_t)zb;
  }
  return st->primary;
}

int32_t mm_doa_track_target(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                            int32_t active, int32_t freeze, int32_t force) {
  // The azimuth map is just refreshed here on request; the tracking below reads the score and
  // background arrays directly.
  if (force) mm_doa_azimuth_map(t, st, wk, 1);
  const int32_t n = st->n_dirs;
  st->primary = 1;
  st->secondary = 3;
  st->best_sector = 1;
  for (int32_t s = 0; s < 4; ++s) st->sector_enable[s] = 1;
  st->enabled_count = 4;
  // 2. Peaks of the scores and of the background.
  int32_t tgt[2] = {0, 0}, noi[2] = {0, 0};
  const int32_t* bg = wk->bg_map[st->config];
  if (!(t->mode_word & MM_DOA_BIT_PAIRWISE)) {
    const int32_t h = (n - 1) / 2, w = st->band_width[st->config];
    int32_t best = -1, bbest = -1;
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < n; ++j) {
        // Keeps the search inside the usable cells. For n = 5 and w = 0, row 0 admits just column
        // 2 and row 2 admits all columns.
        if (Abs(j - h) > Min(i, n - 1 - i) + w) continue;
        if (st->map_rows[i][j] > best) {
          best = st->map_rows[i][j];
          tgt[0] = i;
          tgt[1] = j;
        }
        if (bg[i * n + j] > bbest) {
          bbest = bg[i * n + j];
          noi[0] = i;
          noi[1] = j;
        }
      }
    }
    st->best_value = Max(0, best);
  } else {
    int32_t top = 0;
    for (int32_t p = 0; p < 2; ++p) {
      int32_t best = -1, bbest = -1;
      for (int32_t r = 0; r < n; ++r) {
        if (st->map[p * n + r] > best) {
          best = st->map[p * n + r];
          tgt[p] = r;
        }
        if (bg[p * n + r] > bbest) {
          bbest = bg[p * n + r];
          noi[p] = r;
        }
      }
      top = Max(top, best);
    }
    st->best_value = top;
  }
  // 3. Level and presence.
  if (!freeze && !active && st->best_value < t->level_max) {
    st->level = Sat32(st->best_value +
                      (((int64_t)t->bg_alpha * ((int64_t)st->level - st->best_value)) >> 15));
  }
  st->present = st->best_value < Threshold(t->present_gain, t->present_shift, st->level) ? 0 : 1;
  for (int32_t s = 0; s < 4; ++s) st->sector_flag[s] = st->present;
  // 4. Noise pair.
  for (int32_t a = 0; a < 2; ++a)
    SmoothQ16(&st->noise_q16[a], &st->noise[a], noi[a], t->noise_alpha2);
  // The target moves on active, unfrozen calls with a clearly raised peak, whereas the noise pair
  // above is smoothed on every call.
  const bool go = active && !freeze && st->present &&
                  st->best_value > Threshold(t->switch_gain, t->switch_shift, st->level);
  if (!(t->mode_word & MM_DOA_BIT_PEAK_HISTORY)) {
    // 5. Smoothing of the target pair.
    if (go) {
      for (int32_t a = 0; a < 2; ++a) {
        SmoothQ16(&st->target_q16[a], &st->target[a], tgt[a], t->track_alpha);
      }
    }
  } else if (st->recent_rows != nullptr) {
    // 6. Peak history.
    if (st->track_mode == 0 && !active) {
      st->track_mode = 1;
      st->lost_count = 10;
    }
    const int32_t len = Max(0, t->list_len);
    if (go && st->track_mode != 0 && len > 0) {
      uint8_t* rings[2] = {st->recent_rows, st->recent_cols};
      int16_t* counts[2] = {st->row_counts, st->col_counts};
      // vote_fill serves as the write position of the ring here. The entry being overwritten
      // leaves its count first, so the counts describe the last len peaks; 255 marks an unused
      // slot and is not counted.
      const int32_t at = st->vote_fill % len;
      for (int32_t a = 0; a < 2; ++a) {
        const uint8_t old = rings[a][at];
        if (old != 255 && old < n && counts[a][old] > 0) --counts[a][old];
        rings[a][at] = (uint8_t)tgt[a];
        ++counts[a][tgt[a]];
      }
      st->vote_fill = (int16_t)((at + 1) % len);
      // Both coordinates must lie near the smoothed target for the pair to follow. A farther peak
      // leaves the target alone and lowers the score, and each time the score reaches its limit
      // lost_count moves by one and the score restarts at 0.
      if (Abs(tgt[0] - st->target[0]) <= t->max_jump &&
          Abs(tgt[1] - st->target[1]) <= t->max_jump) {
        for (int32_t a = 0; a < 2; ++a) {
          SmoothQ16(&st->target_q16[a], &st->target[a], tgt[a], t->track_alpha);
        }
        st->track_score = Sat16((int32_t)st->track_score + t->score_step);
      } else {
        st->track_score = Sat16((int32_t)st->track_score - t->score_step);
      }
      if (st->track_score >= t->score_limit) {
        if (st->lost_count > 0) --st->lost_count;
        st->track_score = 0;
      } else if (st->track_score <= -t->score_limit) {
        if (st->lost_count < 10) ++st->lost_count;
        st->track_score = 0;
      }
      if (st->lost_count == 10) {
        for (int32_t a = 0; a < 2; ++a) {
          const int32_t peak = mm_peak_near(counts[a], n, tgt[a]);
          // While lost_count is at 10, the target may jump to the history peak if that is closer
          // to the current measurement. The Q16 state must jump too, or the next smoothing step
          // would start again from the old position.
          if (Abs(peak - tgt[a]) < Abs(st->target[a] - tgt[a])) {
            st->target[a] = (int16_t)peak;
            st->target_q16[a] = peak << 16;
          }
        }
      }
    }
  }
  // 7. Guard.
  for (int32_t a = 0; a < 2; ++a) st->noise[a] = Guard(st->target[a], st->noise[a], st->guard, n);
  // 8. Report.
  const int32_t za = AzimuthOf(st, st->target[0], st->target[1]);
  const int32_t zb = AzimuthOf(st, st->noise[0], st->noise[1]);
  int32_t diff = Abs(za - zb);
  if (diff > 180) diff = 360 - diff;
  if (diff >= t->min_separation) {
    st->out_az[0] = (int16_t)za;
    st->out_az[1] = (int16_t)zb;
  }
  // The target pair is stored for its sector even when the azimuths above were held back.
  st->sector_cand[st->best_sector][0] = st->target[0];
  st->sector_cand[st->best_sector][1] = st->target[1];
  return st->primary;
}

int32_t mm_doa_search(const mm_doa_tuning_t* t, mm_doa_state_t* st, mm_doa_work_t* wk,
                      int32_t active, int32_t freeze, int32_t force) {
  const uint32_t m = t->mode_word;
  if (st->n_dirs < 1) return st->primary;  // no candidates: nothing to decide
  if (m & MM_DOA_BIT_PAIRWISE) return mm_doa_track_target(t, st, wk, active, freeze, force);
  const bool b19 = (m & MM_DOA_BIT_VOTE) != 0, b23 = (m & MM_DOA_BIT_NO_VOTE) != 0;
  // Voting needs its own bit set and the no-vote bit clear. The target bit has an effect only in
  // that case, while the pairwise bit has already been handled above and overrides all of these.
  if (!(b19 && !b23)) return mm_doa_track_sectors(t, st, wk, active, freeze);
  if (m & MM_DOA_BIT_TARGET) return mm_doa_track_target(t, st, wk, active, freeze, force);
  return mm_doa_track_vote(t, st, wk, active, freeze);
}

}  // extern "C"
