// Roll-off capture (the bin below which 85 % of the energy lies, two state
// machines that capture the louder microphone's spectrum on a sharp drop in
// a periodic stretch) and stationary-band marking.
#include <string.h>

#include "mm_pitch.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

// Tracks the spectral roll-off from frame to frame, captures spectra around sudden drops and marks
// groups of bins whose level holds steady. mm_rolloff_init prepares the shared record; then
// mm_rolloff_capture runs before mm_band_mark in a frame, because the marking reads the machine
// states and the reference roll-off that the capture step leaves. Both write the captured
// spectrum: the capture clears and fills it, and the marking either leaves it alone or replaces it
// with the marked bins.
static_assert(sizeof(mm_rolloff_state_t) == MM_ROLLOFF_BYTES, "roll-off record");

namespace {

constexpr int32_t kMaxUnits = 128;

// Adds powers until the running sum passes 27853/32768 (0.85) of the total. For n = 5 and powers
// 50, 30, 10, 10 the total is 100 and the threshold 85; the sums 50, 80, 90 give bin 2. The last
// bin, p[n - 1], is never read. 255 means no bin passed the threshold, as with all-zero powers.
int32_t RollOff(const int32_t* p, int32_t n) {
  if (n <= 1) return 255;
  int32_t total = 0;
  for (int32_t i = 0; i < n - 1; ++i) total = vxf_sat32((int64_t)total + p[i]);
  if (n == 129) total = vxf_sat32(2 * (int64_t)total);
  const int32_t thr = vxf_sat32(((int64_t)total * 27853) >> 15);
  int32_t sum = 0;
  for (int32_t i = 0; i + 1 < n - 1; ++i) {
    sum = vxf_sat32((int64_t)sum + p[i]);
    if (sum > thr) return i;
  }
  return 255;
}

// The larger of the two microphones' spectra, aligned to their larger
// exponent, for bins 0..count-1.
void Capture(const mm_rolloff_params_t* t, mm_rolloff_state_t* st, const int16_t* spectra,
             const int16_t* exps, int32_t count) {
  if (count > MM_NF_BINS) count = MM_NF_BINS;
  // Taking the larger exponent means the quieter spectrum is shifted down and neither is shifted
  // up, so the alignment cannot overflow.
  const int32_t e = exps[0] > exps[1] ? exps[0] : exps[1];
  for (int32_t k = 0; k < count; ++k) {
    const int16_t a = vxf_sat16(vxf_shl32(spectra[k], exps[0] - e));
    // The second microphone's spectrum starts MM_NF_BINS entries into the array, whatever the
    // count is.
    const int16_t b = vxf_sat16(vxf_shl32(spectra[MM_NF_BINS + k], exps[1] - e));
    const int16_t v = a >= b ? a : b;
    st->captured[k] = vxf_sat16(vxf_shl32(v, t->capture_shift));
  }
  st->captured_exp = (int16_t)(15 - e);
}

}  // namespace

extern "C" int32_t mm_rolloff_init(mm_rolloff_state_t* st, int32_t wide, int32_t n) {
  if (st == nullptr) return (int32_t)sizeof(mm_rolloff_state_t);
  memset(st, 0, sizeof(*st));
  vx_fill32(st->band_min, MM_NF_BINS, VX_MAX32);
  st->steady_level = VX_MAX32;
  // Any n other than 512 gets the smaller sizes. mm_band_mark later tells the wide case by n_bins
  // being equal to n_bins_full.
  const bool full = (int16_t)n == 512;
  st->n_bins_full = (int16_t)(full ? 513 : 257);
  st->n_bins = (int16_t)(full ? (wide ? 513 : 257) : (wide ? 257 : 129));
  return 0;
}

extern "C" int32_t mm_rolloff_capture(const mm_rolloff_params_t* t, const mm_pitch_t* per,
                                      mm_rolloff_state_t* st, const int32_t* powers,
                                      const int16_t* spectra, const int16_t* exps) {
  const int32_t n = per->bins;
  // 1. Roll-off.
  const int32_t r = RollOff(powers, n);
  // 2. Periodicity countdown.
  const int32_t ref1 = per->position_prev, ref2 = per->position_prev2;
  // The trigger is not tested while the count runs, so a new jump cannot extend it. A jump is a
  // position more than per_margin above one of the two earlier positions, where that earlier one
  // was under per_ceiling.
  if (st->hold_periodic != 0) {
    st->hold_periodic = (int16_t)(st->hold_periodic - 1);
  } else if ((vxf_sat32((int64_t)per->position - ref1) > t->per_margin && ref1 < t->per_ceiling) ||
             (vxf_sat32((int64_t)per->position - ref2) > t->per_margin && ref2 < t->per_ceiling)) {
    st->hold_periodic = t->hold_periodic_len;
  }
  // 3. Drop countdown.
  if (st->hold_drop != 0) {
    // A negative count is never run down, and the first machine still takes it as set.
    if (st->hold_drop > 0) st->hold_drop = (int16_t)(st->hold_drop - 1);
  } else if (!(st->roll_hist[1] - r <= t->drop_prev2 && st->roll_hist[0] - r <= t->drop_prev) &&
             r < t->drop_level) {
    st->hold_drop = t->hold_drop_len;
  }
  // 4. First machine.
  switch (st->roll_state) {
    case 0:
      if (st->hold_periodic != 0 && st->hold_drop != 0) st->roll_state = 1;
      break;
    case 1:
      if (r < t->low_roll) {
        st->roll_state = 2;
        st->roll_ref = (int16_t)r;
      } else {
        st->roll_state = (int16_t)(r < t->mid_roll ? 3 : 0);
      }
      break;
    case 2:
      // Averaging two frames rides out a single jump. With roll_ref 8 and roll_tol 10, a previous
      // 14 and a current 20 average 17 and stay; a current 22 averages 18 and leaves.
      if (!(((st->roll_hist[0] + r) >> 1) < t->roll_tol + st->roll_ref)) st->roll_state = 0;
      break;
    case 3:
      if (r < t->low_roll) {
        st->roll_state = 2;
        st->roll_ref = (int16_t)r;
      } else {
        st->roll_state = 0;
      }
      break;
    default:
      break;
  }
  // 5. Capture while the first machine runs.
  const int32_t len = n > MM_NF_BINS ? MM_NF_BINS : (n < 0 ? 0 : n);
  memset(st->captured, 0, sizeof(int16_t) * (size_t)len);
  st->captured_exp = 15;
  if (st->roll_state > 0) Capture(t, st, spectra, exps, len);
  // 6. Second machine.
  bool stop = false;
  switch (st->roll_state2) {
    case 2:
      if (!(((st->roll_hist[0] + r) >> 1) < t->roll_tol + st->roll_ref2)) {
        st->roll_state2 = 0;
        stop = true;
      }
      break;
    case 1:
      // The roll-off may only stay or fall by one bin: after 12, values 11 and 12 go on, while 10
      // and 13 reset the machine.
      if (r > st->roll_hist[0] || r <= st->roll_hist[0] - 2 || r > t->low_roll) {
        st->roll_state2 = 0;
        stop = true;
      } else {
        st->roll_state2 = 2;
        st->roll_ref2 = (int16_t)r;
      }
      break;
    case 0:
      if (ref1 > t->per_ceiling && ref2 > t->per_ceiling && r <= t->low_roll) {
        st->roll_state2 = 1;
      } else {
        stop = true;
      }
      break;
    default:
      stop = true;
      break;
  }
  if (!stop) {
    const int32_t count = (int32_t)t->capture_extra + st->roll_ref2;
    // Bins that the first machine has already captured get the same values again, as the inputs
    // are the same; a larger count only adds bins.
    if (count > 0) Capture(t, st, spectra, exps, count);
  }
  // 7. History.
  const int32_t prev = st->roll_hist[0];
  // The shift must follow both machines, which read roll_hist[0] as the previous frame. The caller
  // gets that previous roll-off, not the new one.
  st->roll_hist[2] = st->roll_hist[1];
  st->roll_hist[1] = st->roll_hist[0];
  st->roll_hist[0] = (int16_t)r;
  return prev;
}

extern "C" int32_t mm_band_mark(const mm_band_mark_params_t* t, mm_rolloff_state_t* st,
                                const int32_t* p, const int16_t* mag, int32_t exponent) {
  const bool same = st->n_bins == st->n_bins_full;
  const bool full = st->n_bins_full == 513;
  const int32_t nb = st->n_bins > MM_NF_BINS ? MM_NF_BINS : st->n_bins;
  // 1. Analysis units: region r in units of r bins.
  const int32_t regions = same ? 16 : 7;
  int32_t start[kMaxUnits], width[kMaxUnits];
  int32_t units = 0;
  // Region r is cut into units r bins wide, so resolution gets coarser with frequency. With the
  // settings below, region 3 runs from 65 to 97 and gives 11 units; the last starts at 95 and also
  // takes bin 97, the first bin of region 4.
  for (int32_t r = 1; r <= regions && units < kMaxUnits; ++r) {
    for (int32_t b = t->region_edges[r - 1]; b < t->region_edges[r] && units < kMaxUnits; b += r) {
      start[units] = b;
      width[units] = r;
      ++units;
    }
  }
  const int32_t u_count = same ? (full ? 128 : 64) : (full ? 105 : 52);
  const int32_t e2 = 2 * exponent;
  for (int32_t u = 0; u < u_count; ++u) {
    int32_t energy = 0;
    // start and width are filled only up to units, while u_count is fixed by the frame size. Units
    // past the end get zero energy.
    if (u < units) {
      for (int32_t k = start[u]; k < start[u] + width[u]; ++k) {
        if (k >= 0 && k < nb) energy = vxf_sat32((int64_t)energy + vxf_shl32(p[k], e2));
      }
    }
    st->unit_energy[u] = energy;
  }
  // 2. Steadiness per unit.
  st->n_marked = 0;
  st->n_marked_mid = 0;
  st->dev_sum = 0;
  const int32_t mid_lo = full ? 32 : 16, mid_hi = full ? 128 : 64;
  for (int32_t u = 0; u < u_count; ++u) {
    int32_t l = vx_log_q32(st->unit_energy[u], 31, 17, 16384);
    if (l < 0) l = 0;
    const int32_t d = vxf_sat32((int64_t)st->unit_smooth[u] - l);
    // Computes alpha * old + (1 - alpha) * l. With band_alpha 29491, an old value of 1000 and l =
    // 1050, the result is 1005 and dev is 45. A threshold of 1638 allows 52, so the unit is
    // steady; l = 1100 gives dev 90 against 54 and is not.
    st->unit_smooth[u] = vxf_sat32((int64_t)l + (((int64_t)t->band_alpha * d) >> 15));
    const int32_t dev = vxf_abs32(vxf_sat32((int64_t)l - st->unit_smooth[u]));
    const int32_t thr = u < t->dev_limits[0]   ? t->dev_thr[0]
                        : u < t->dev_limits[1] ? t->dev_thr[1]
                        : u < t->dev_limits[2] ? t->dev_thr[2]
                                               : t->dev_thr[3];
    int16_t e = 0;
    const int32_t m = vx_div_bfp32(dev, l, &e);
    st->dev_sum = vxf_sat32((int64_t)st->dev_sum + vxf_shl32(m, e - 4));
    // The limit scales with l, so a unit whose level is 0 can never be steady.
    const bool steady = dev < vxf_sat32(((int64_t)thr * l) >> 15);
    if (steady && st->unit_steady[u] == 1) {
      st->unit_count[u] = vxf_sat16((int32_t)st->unit_count[u] + 1);
      // The mark comes on the fifth steady call in a row and is lost on the first unsteady one.
      if (st->unit_count[u] >= 5) {
        st->unit_marked[u] = 1;
        st->n_marked = (uint16_t)(st->n_marked + 1);
        if (mid_lo < u && u < mid_hi) st->n_marked_mid = (uint16_t)(st->n_marked_mid + 1);
      }
    } else if (steady) {
      st->unit_count[u] = 1;
    } else {
      st->unit_count[u] = 0;
      if (st->unit_steady[u] == 1) st->unit_marked[u] = 0;
    }
    st->unit_steady[u] = (int16_t)(steady ? 1 : 0);
  }
  // 3. Nothing is marked while the roll-off capture runs.
  memset(st->bin_flag, 0, sizeof(int16_t) * (size_t)nb);
  // The flags are already cleared, but the spectrum and exponent from mm_rolloff_capture stay as
  // they are.
  if (st->roll_state != 0) return 0;
  // 4. Bins of the marked units above the lower limit.
  const int32_t lower = st->roll_state2 > 0 ? st->roll_ref2 + (full ? 30 : 15) : (full ? 16 : 8);
  for (int32_t u = 0; u < u_count && u < units; ++u) {
    if (st->unit_marked[u] == 0) continue;
    for (int32_t k = start[u]; k < start[u] + width[u]; ++k) {
      if (k < 0 || k >= nb || k <= lower) continue;
      st->bin_flag[k] = 1;
      st->captured[k] = vxf_sat16(vxf_shl32(mag[k], t->mark_shift));
    }
  }
  st->captured_exp = (int16_t)(15 - exponent);
  // 5. Unmarked bins.
  for (int32_t k = 0; k < nb; ++k) {
    if (st->bin_flag[k] == 0) st->captured[k] = 0;
  }
  return 0;
}

extern "C" {

const mm_rolloff_params_t mm_rolloff_settings = {0,  0x7FFFFFFF, 10, 16, 16, 64,
                                                 10, 24,         48, 6,  8,  0};
// The last list needs one more edge than there are regions: 17 for the 16 regions of the wide
// case. The narrow case uses the first eight.
const mm_band_mark_params_t mm_band_mark_settings = {
    29491,
    {1638, 1638, 1638, 1638},
    {32, 64, 96},
    0,
    {1, 33, 65, 97, 129, 161, 209, 257, 289, 321, 353, 385, 417, 449, 481, 497, 513}};

}  // extern "C"
