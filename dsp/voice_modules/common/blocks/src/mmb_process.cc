// Microphone gain calibrator frame process: the histogram mode on
// time-domain samples and the noise-floor mode on band powers.
#include "mmb_calib.h"
#include "vx_filter.h"

namespace {

// A vx_bfp_t stands for mantissa / 2^exponent, so {217450, 28} below is about 0.00081 and a larger
// exponent means a smaller value.
vx_bfp_t Add(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_add(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
vx_bfp_t Mul(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_mul(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
vx_bfp_t Sub(vx_bfp_t a, vx_bfp_t b) { return Add(a, mmb_bfp_neg(b)); }
bool Gt(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_gt(a.mantissa, a.exponent, b.mantissa, b.exponent) != 0;
}

constexpr int32_t kSub = MMB_FRAME / MMB_SUBBLOCKS;  // 40 samples

// Sliding update of a 4-entry ring and its sum: sum - oldest + new.
void Slide(mmb_bfp_ring_t* ring, vx_bfp_t* sum, vx_bfp_t v) {
  // The oldest entry has to be read before the push, which overwrites it. Subtracting it is right
  // only on a full ring, since a push into a partly filled ring drops nothing; the first call of
  // Run fills these rings before Slide is used.
  vx_bfp_t old{0, 0};
  mmb_bfp_ring_front(ring, &old);
  mmb_bfp_ring_push(ring, v);
  *sum = Add(Sub(*sum, old), v);
}

// M += f f^T - g g^T (g null: no subtraction); upper triangle, lower copied.
void Moments(vx_bfp_t* m, const vx_bfp_t* f, const vx_bfp_t* g) {
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = r; c < 3; ++c) {
      vx_bfp_t v = Add(m[3 * r + c], Mul(f[r], f[c]));
      if (g != nullptr) v = Sub(v, Mul(g[r], g[c]));
      m[3 * r + c] = v;
      m[3 * c + r] = v;
    }
  }
}

// Works on one frame in place. Pair p compares microphone p + 1 with microphone 0, the reference.
// In the pair arrays entry 2p belongs to the cross product and 2p + 1 to the power of the second
// microphone. The view points into the same arrays as w, so what the peak updates write through it
// is seen by Output at once.
struct Mode1 {
  const mmb_cfg_t* cfg;
  const mmb_hist_prm_t& t;
  mmb_work1_t* w;
  mmb_hist_view_t view;

  // Turns an accepted sub-block into one vote in each of the two gain histograms of pair p, then
  // refreshes their peaks. s0 and pk are the sliding power sums of the reference and of microphone
  // p + 1.
  void Estimate(int32_t p, vx_bfp_t s0, vx_bfp_t pk) {
    const int32_t k = p + 1;
    const int32_t lb = (int32_t)t.pow_l * t.pow_b;
    // Tracker 0 is shared by the pairs, so pair 0 alone advances it; feeding it from each pair
    // would count the same sub-block several times.
    if (p == 0) mmb_min_track_update(&w->power_floors[0], t.pow_l, t.pow_b, s0);
    mmb_min_track_update(&w->power_floors[k], t.pow_l, t.pow_b, pk);
    vx_bfp_t a = s0, b = pk;
    // Until both trackers have counted pow_l * pow_b updates, for example 4 * 5 = 20, the current
    // sums are compared directly; after that the tracker outputs take their place.
    if (w->power_floors[0].count >= lb && w->power_floors[k].count >= lb) {
      a = w->power_floors[0].out;
      b = w->power_floors[k].out;
    }
    int16_t i31 = -1, i61 = -1;
    // A failed solve leaves the index at -1, and the histogram concerned then gets no vote.
    if (mmb_grid_solve_square(a, b, MMB_NARROW_BINS, mmb_narrow_gains, &i31) != 0) i31 = -1;
    if (mmb_grid_solve_square(a, b, MMB_WIDE_BINS, mmb_wide_gains, &i61) != 0) i61 = -1;
    int32_t* narrow = w->narrow + p * MMB_NARROW_BINS;
    int32_t* wide = w->wide + p * MMB_WIDE_BINS;
    // Counts loaded by mmb_set_calibration can sit anywhere in int32: the
    // increment saturates and the halving runs at or past the limit.
    if (i31 != -1) {
      if (narrow[i31] < VX_MAX32) ++narrow[i31];
      // Halving keeps the proportions between bins while making room to count on. A bin at
      // 0x3FFFFFFF drops to 0x1FFFFFFF, a count of 1 becomes 0, and a negative loaded count
      // becomes 0 too.
      if (narrow[i31] >= 0x3FFFFFFF) {
        for (int32_t i = 0; i < MMB_NARROW_BINS; ++i)
          narrow[i] = narrow[i] > 0 ? narrow[i] >> 1 : 0;
      }
    }
    if (i61 != -1) {
      // The wide histogram covers just the votes still held in the index ring. When the ring is
      // full, the bin of its oldest vote is decremented first, because the push below overwrites
      // that entry.
      mmb_ring8_t* ring = &w->index[p];
      uint8_t oldest = 0;
      if (ring->count == (int16_t)ring->capacity && mmb_ring8_front(ring, &oldest) == 0 &&
          oldest < MMB_WIDE_BINS && wide[oldest] > 0)
        --wide[oldest];
      mmb_ring8_push(ring, (uint8_t)i61);
      ++wide[i61];
    }
    mmb_hist31_peak_update(&t, &view, p);
    mmb_hist61_peak_update(&view, p);
  }

  // Moves the output gain of pair p towards the histogram peak. Without a peak it keeps gout as it
  // is, be it the initial unity or a loaded calibration.
  void Output(int32_t p) {
    if (w->pk31[p] == MMB_NO_PEAK) return;
    const int32_t pk = w->pk31[p];
    const int32_t count = w->narrow[p * MMB_NARROW_BINS + pk];
    // With few votes in the peak bin the gain is taken over unsmoothed. The factor 16 converts
    // from 512 = 1.0 to 8192 = 1.0; a gain of 2048 would give 32768 and saturates to 32767.
    if (count < t.thr_max) {
      w->gout[p] = vxf_sat16(16 * (int32_t)w->g31[p]);
      return;
    }
    int16_t target = (int16_t)w->g31[p];
    // The wide gain may replace the narrow one only strictly inside 0.5 to 2.0 (257/512 to
    // 1022/512) and when both peak levels lie within agree_limit of each other. The test for -1
    // must come before pk61 is used as an index.
    if (cfg->wide == 1 && w->pk61[p] != -1 && w->g61[p] >= 257 && w->g61[p] <= 1022) {
      const int32_t d = (int32_t)mmb_narrow_levels[pk] - mmb_wide_levels[w->pk61[p]];
      if (d <= t.agree_limit && -d <= t.agree_limit) target = w->g61[p];
    }
    // The previous gout is both input and destination, so each call continues the smoothing from
    // the last result.
    mmb_smooth_clamp_q13(w->gout[p], target, t.out_factor, t.out_limit1, t.out_limit2, &w->gout[p]);
  }

  // Runs for each pair and sub-block once Run has updated the levels, sums and moments. It adapts
  // the peak threshold, ages the narrow histogram, decides whether the sub-block may vote, and
  // refreshes the output.
  void Decide(int32_t p, vx_bfp_t s0, vx_bfp_t pk) {
    const int32_t k = p + 1;
    if (w->valid[p] == 1) {
      // For a valid pair only each valid_interval-th call goes on. With an interval of 4, three
      // calls return with just valid_count changed and the fourth does the full work.
      if (++w->valid_count[p] < t.valid_interval) return;
    }
    w->valid_count[p] = 0;
    const vx_bfp_t f0 = w->levels[0].f, fk = w->levels[k].f;
    const vx_bfp_t loud_level{217450, 28};
    // Fifty processed sub-blocks in a row with both floors above the level lower thr by 7, and
    // fifty in a row without lift it by 7. One sub-block of the other kind restarts the count. The
    // result is held within thr_min and thr_max: 100 with a minimum of 95 becomes 95, not 93.
    if (Gt(f0, loud_level) && Gt(fk, loud_level)) {
      w->quiet[p] = 0;
      if (++w->loud[p] >= 50) {
        w->thr[p] = (int16_t)(w->thr[p] - 7 < t.thr_min ? t.thr_min : w->thr[p] - 7);
        w->loud[p] = 0;
      }
    } else {
      w->loud[p] = 0;
      if (++w->quiet[p] >= 50) {
        w->thr[p] = (int16_t)(w->thr[p] + 7 > t.thr_max ? t.thr_max : w->thr[p] + 7);
        w->quiet[p] = 0;
      }
    }
    const vx_bfp_t gate{w->gate_thr, 25};
    // The window power sums of both microphones must reach the gate; equality passes.
    const bool pass = !Gt(gate, w->ps[0]) && !Gt(gate, w->ps[k]);
    if (pass) {
      // The count must never return to 0, because Run takes 0 in pair 0 as the sign of its first
      // call; hence both resets go to 1.
      int32_t& n = w->gate_count[p];
      n = n < 0x7FFFFFFF ? n + 1 : n;
      if (t.decay_interval > 0) {
        // With decay_interval 10 the count climbs from 1 to 11 in ten passing sub-blocks, and then
        // decay_amount is taken from each bin, stopping at 0. An interval of 0 or less turns this
        // ageing off.
        if (n >= t.decay_interval + 1) {
          n = 1;
          int32_t* narrow = w->narrow + p * MMB_NARROW_BINS;
          for (int32_t i = 0; i < MMB_NARROW_BINS; ++i)
            narrow[i] = vxf_sat32(
                (int64_t)narrow[i] - t.decay_amount > 0 ? (int64_t)narrow[i] - t.decay_amount : 0);
          // The counts have just changed, so the stored peak has to be found again before Output
          // reads it.
          mmb_hist31_peak_update(&t, &view, p);
        }
      } else if (n == 0x7FFFFFFF) {
        n = 1;
      }
    }
    const vx_bfp_t floor_thr{t.floor_thr, 20};
    const bool full = w->pair_windows[2 * p].count == MMB_WINDOW;
    bool take = false;
    // A vote needs both floors at or above floor_thr, the power gate passed and a full window, so
    // that the moments span MMB_WINDOW entries.
    if (!Gt(floor_thr, f0) && pass && full && !Gt(floor_thr, fk)) {
      const vx_bfp_t d0 = w->levels[0].d, dk = w->levels[k].d;
      const vx_bfp_t fa{t.factor_a, 10}, fb{t.factor_b, 10};
      // Steady sound keeps the smoothed amplitude d close to its floor f. The sub-block is
      // accepted when d is below factor_a / 1024 times f on both microphones.
      take = Gt(Mul(fa, f0), d0) && Gt(Mul(fa, fk), dk);
      if (!take && Gt(Mul(fb, f0), d0) && Gt(Mul(fb, fk), dk)) {
        vx_bfp_t e[3];
        mmb_eig3_sym(w->moments + 9 * p, e);
        // The second chance, under factor_b, also asks that one eigenvalue dominates, as happens
        // when the three window powers keep fixed proportions. With eigenvalues 0, 1 and 40 and
        // gap_factor 10240, which is 10, the test 40 > 10 holds.
        take = Gt(Sub(e[2], e[0]), Mul(vx_bfp_t{t.gap_factor, 10}, Sub(e[1], e[0])));
      }
    }
    if (take) Estimate(p, s0, pk);
    // Output also runs when no vote was cast, so the smoothing goes on between votes.
    Output(p);
  }

  // n: the microphone count the memory was laid out for.
  int32_t Run(const int16_t* const* x, int32_t n) {
    const int32_t pairs = n - 1;
    // Mean products per sub-block: pw holds each microphone's power, cr its product with the
    // reference. Row 0 of cr stays unset and is not read.
    vx_bfp_t pw[MMB_MAX_MICS][MMB_SUBBLOCKS], cr[MMB_MAX_MICS][MMB_SUBBLOCKS];
    for (int32_t b = 0; b < MMB_SUBBLOCKS; ++b) {
      const int16_t* r = x[0] + kSub * b;
      mmb_mean_product16(r, r, kSub, &pw[0][b]);
      for (int32_t k = 1; k < n; ++k) {
        const int16_t* s = x[k] + kSub * b;
        mmb_mean_product16(s, r, kSub, &cr[k][b]);
        mmb_mean_product16(s, s, kSub, &pw[k][b]);
      }
    }
    const int32_t al = t.amp_l, ab = t.amp_b;
    // This branch loads whole rings, since the sliding updates of later frames need full ones. The
    // frame gives one window entry and one outer product per pair, makes no decision and leaves
    // gout alone.
    if (w->gate_count[0] == 0) {  // first call: fill the rings and windows
      for (int32_t b = 0; b < MMB_SUBBLOCKS; ++b)
        for (int32_t m = 0; m < n; ++m) mmb_level_floor_update(&w->levels[m], al, ab, pw[m][b]);
      for (int32_t b = 0; b < MMB_SUBBLOCKS; ++b) {
        mmb_bfp_ring_push(&w->ref_sub, pw[0][b]);
        for (int32_t p = 0; p < pairs; ++p) {
          mmb_bfp_ring_push(&w->pair_sub[2 * p], cr[p + 1][b]);
          mmb_bfp_ring_push(&w->pair_sub[2 * p + 1], pw[p + 1][b]);
        }
      }
      if (mmb_bfp_ring_sum(&w->ref_sub, &w->s0) != 0) return 1;
      mmb_bfp_ring_push(&w->ref_window, w->s0);
      w->ps[0] = w->s0;
      for (int32_t p = 0; p < pairs; ++p) {
        vx_bfp_t* sums = w->pair_sums + 2 * p;
        mmb_bfp_ring_sum(&w->pair_sub[2 * p], &sums[0]);
        mmb_bfp_ring_sum(&w->pair_sub[2 * p + 1], &sums[1]);
        mmb_bfp_ring_push(&w->pair_windows[2 * p], sums[0]);
        mmb_bfp_ring_push(&w->pair_windows[2 * p + 1], sums[1]);
        w->ps[p + 1] = sums[1];
        vx_bfp_t* m = w->moments + 9 * p;
        for (int32_t i = 0; i < 9; ++i) m[i] = vx_bfp_t{0, 0};
        const vx_bfp_t f[3] = {w->s0, sums[0], sums[1]};
        Moments(m, f, nullptr);
        w->gate_count[p] = 1;
      }
      return 0;
    }
    for (int32_t b = 0; b < MMB_SUBBLOCKS; ++b) {
      mmb_level_floor_update(&w->levels[0], al, ab, pw[0][b]);
      Slide(&w->ref_sub, &w->s0, pw[0][b]);
      vx_bfp_t s_old{0, 0};
      // Both the oldest entry and the fullness test are needed before the push: the push
      // overwrites that entry, and afterwards a window that has just become full would look as if
      // it had dropped one.
      mmb_bfp_ring_front(&w->ref_window, &s_old);
      w->ps[0] = Add(w->ps[0], w->s0);
      if (w->ref_window.count == MMB_WINDOW) w->ps[0] = Sub(w->ps[0], s_old);
      mmb_bfp_ring_push(&w->ref_window, w->s0);
      for (int32_t p = 0; p < pairs; ++p) {
        const int32_t k = p + 1;
        mmb_level_floor_update(&w->levels[k], al, ab, pw[k][b]);
        vx_bfp_t* sums = w->pair_sums + 2 * p;
        Slide(&w->pair_sub[2 * p], &sums[0], cr[k][b]);
        Slide(&w->pair_sub[2 * p + 1], &sums[1], pw[k][b]);
        mmb_bfp_ring_t* cw = &w->pair_windows[2 * p];
        mmb_bfp_ring_t* pwin = &w->pair_windows[2 * p + 1];
        const vx_bfp_t f[3] = {w->s0, sums[0], sums[1]};
        // Reference and pair windows get one push each per sub-block, so they fill together and
        // s_old, c_old and p_old belong to the same moment. While they fill, terms are added and
        // none removed.
        if (cw->count < MMB_WINDOW || pwin->count < MMB_WINDOW) {
          mmb_bfp_ring_push(cw, sums[0]);
          mmb_bfp_ring_push(pwin, sums[1]);
          w->ps[k] = Add(w->ps[k], sums[1]);
          Moments(w->moments + 9 * p, f, nullptr);
        } else {
          vx_bfp_t c_old{0, 0}, p_old{0, 0};
          mmb_bfp_ring_front(cw, &c_old);
          mmb_bfp_ring_front(pwin, &p_old);
          mmb_bfp_ring_push(cw, sums[0]);
          mmb_bfp_ring_push(pwin, sums[1]);
          w->ps[k] = Sub(Add(w->ps[k], sums[1]), p_old);
          // The leaving vector is subtracted as the new one is added, which keeps the moments
          // equal, apart from rounding, to the sum over what the windows now hold.
          const vx_bfp_t g[3] = {s_old, c_old, p_old};
          Moments(w->moments + 9 * p, f, g);
        }
        Decide(p, w->s0, sums[1]);
      }
    }
    return 0;
  }
};

// Estimates each gain from band powers: the level of a microphone is averaged over the configured
// bands, its minimum is tracked over a block, and the root of the ratio of minima to the reference
// becomes the gain. Returns 1 for counts out of range and 2 for a missing pointer.
int32_t RunMode0(const mmb_state_t* st, const void* const* signals, const int16_t* exps) {
  const mmb_cfg_t* cfg = st->cfg;
  const int32_t n = st->mics;
  if (n > MMB_MAX_MICS) return 1;
  mmb_work0_t* w = static_cast<mmb_work0_t*>(st->work);
  if (w == nullptr || exps == nullptr) return 2;
  const mmb_floor_prm_t& t = cfg->tail.floor;
  if (t.count <= 0 || t.count > MMB_MAX_BANDS) return 1;
  for (int32_t m = 0; m < n; ++m)
    if (signals[m] == nullptr) return 2;
  int32_t level[MMB_MAX_MICS];
  for (int32_t m = 0; m < n; ++m) {
    const int32_t* pw = static_cast<const int32_t*>(signals[m]);
    int64_t sum = 0;
    for (int32_t b = 0; b < t.count; ++b) {
      const int32_t first = t.bands[b][0], last = t.bands[b][1];
      // Init0 skips bands by the same test when it counts the bins, so inv_bins matches the number
      // of bins summed here. Changing one test without the other would bias the mean.
      if (first < 0 || first > last || last > 256) continue;
      for (int32_t i = first; i <= last; ++i) sum += pw[i];
    }
    const int32_t sh = sum == 0 ? 0 : vxf_norm64(sum) - 32;
    const int64_t shifted = sh >= 0 ? (int64_t)((uint64_t)sum << sh) : sum >> -sh;
    const int32_t mant = (int32_t)(uint32_t)(uint64_t)shifted;
    // The signal exponent counts twice because these are powers, and sh is taken off again to undo
    // the normalising shift.
    const int32_t e = 2 * (int32_t)exps[m] - sh;
    const int32_t scaled = (int32_t)(((int64_t)mant * w->inv_bins) >> 31);
    int32_t v = vxf_shl32(scaled, e);
    if (v < w->floor[m]) v = w->floor[m];
    level[m] = v;
    w->smoothed[m] = vx_smooth32(w->smoothed[m], v, 16384);
  }
  for (int32_t k = 1; k < n; ++k) {
    // Pairs whose levels differ by more than a factor of 2^shift are skipped, with countdown and
    // minima frozen. With shift 2, levels of 400 and 100 still pass, but 408 and 100 do not, as
    // 408 >> 2 is 102.
    if (vxf_shl32(level[k], -t.shift) > level[0] || vxf_shl32(level[0], -t.shift) > level[k])
      continue;
    // A countdown of 0 means the last block is complete. Blocks grow from 50 frames through 100
    // and 150 to 200, and the smoothing factor rises in steps of 656 up to 22938.
    if (w->countdown[k] == 0) {
      w->block_len[k] = (int16_t)(w->block_len[k] + 50 > 200 ? 200 : w->block_len[k] + 50);
      w->ratio_factor[k] =
          (int16_t)(w->ratio_factor[k] + 656 > 22938 ? 22938 : w->ratio_factor[k] + 656);
    }
    w->countdown[k] = (int16_t)((w->countdown[k] != 0 ? w->countdown[k] : w->block_len[k]) - 1);
    // The reference minimum is kept once per microphone, because skipped frames let the countdowns
    // of the pairs drift apart.
    vx_min_track3(&w->smoothed[0], &w->run_min_ref[k], &w->block_min_ref[k], 22938,
                  w->countdown[k]);
    vx_min_track3(&w->smoothed[k], &w->run_min[k], &w->block_min[k], 22938, w->countdown[k]);
    if (w->countdown[k] != 0) continue;
    const int32_t r = vx_div_q32(w->block_min_ref[k], w->block_min[k], 4);
    w->ratio[k] = vx_smooth32(w->ratio[k], r, w->ratio_factor[k]);
    // The ratio is one of powers with 1.0 at 2^27. Its root is an amplitude gain in Q29, rounded
    // to Q13 below and limited to 0.5 to 2.0 (4096 to 16384).
    const int32_t g = vx_sqrt_q32(w->ratio[k], 4, 2);
    int32_t gain = vxf_sat32((int64_t)g + 0x8000) >> 16;
    gain = gain < 4096 ? 4096 : (gain > 16384 ? 16384 : gain);
    // The trim is applied after the limit, so the stored gain may leave that range. At 8192 each,
    // gain and trim give 2^27, then 2^29, then 8192 again, which is unity. A trim of 0 means none.
    if (cfg->trim != 0)
      gain = vxf_sat32((int64_t)4 * vxf_sat32((int64_t)2 * gain * cfg->trim)) >> 16;
    w->gain[k] = (int16_t)gain;
  }
  return 0;
}

}  // namespace

extern "C" {

// Checks the arguments and picks the mode. aux points to the sample count in mode 1 and to one
// exponent per microphone in mode 0.
int32_t mmb_process(mmb_state_t* st, const void* const* signals, const void* aux, int32_t hold) {
  if (st == nullptr || signals == nullptr || st->cfg == nullptr) return 2;
  const mmb_cfg_t* cfg = st->cfg;
  // Holding needs both the call and the configuration to ask for it; the state is then left
  // untouched and the call succeeds.
  if (hold == 1 && cfg->hold == 1) return 0;
  if (st->mode == 1) {
    mmb_work1_t* w = static_cast<mmb_work1_t*>(st->work);
    if (aux == nullptr || w == nullptr) return 2;
    // Longer input is accepted, but just the first MMB_FRAME samples are read.
    if (*static_cast<const int16_t*>(aux) < MMB_FRAME) return 2;
    const int16_t* x[MMB_MAX_MICS];
    const int32_t n = st->mics;
    if (n < 2 || n > MMB_MAX_MICS) return 1;
    for (int32_t m = 0; m < n; ++m) {
      x[m] = static_cast<const int16_t*>(signals[m]);
      if (x[m] == nullptr) return 2;
    }
    Mode1 run{cfg, cfg->tail.hist, w, mmb_hist_view(w)};
    return run.Run(x, n);
  }
  if (st->mode == 0) return RunMode0(st, signals, static_cast<const int16_t*>(aux));
  return 1;
}

}  // extern "C"
